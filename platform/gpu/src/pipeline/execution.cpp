/*
 * Runs one list's work against host memory and keeps track of resource states while doing so.
 * Commands declare what they need through use and transition, which check and change the state of
 * subresources and note how they were touched. Buffer copies are only queued by copyBuffer;
 * settleCopies moves them, side by side where their bytes do not clash. finish must come last: it
 * moves the copies still queued, then uses the noted touches to decay states to COMMON. Objects
 * passed to hold stay held until the Execution is destroyed.
 */
#include "pipeline/execution.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "raytracing/accel.h"
#include "device/device.h"

namespace gpu {
namespace {

std::string hex(int state) {
  std::ostringstream out;
  out << "0x" << std::hex << std::uppercase << state;
  return out.str();
}

// Host byte ranges, merged as they are added. Copies are checked by the
// bytes they touch, not by resource: placed resources share their heap's.
class ByteRanges {
 public:
  // Stored ranges are disjoint, so only two can matter: the last that starts at or before `from`,
  // and the first that starts after it. With [0, 10) and [20, 30) stored, [10, 20) overlaps
  // neither, as ends are exclusive.
  bool overlaps(const BYTE* begin, UINT64 size) const {
    const auto from = reinterpret_cast<std::uintptr_t>(begin);
    const auto after = ranges_.upper_bound(from);  // the first range starting past `from`
    if (after != ranges_.end() && after->first < from + size) return true;
    return after != ranges_.begin() && std::prev(after)->second > from;
  }
  // Swallows the ranges the new one overlaps or touches, which keeps the map disjoint. With [0,
  // 10) and [20, 30) stored, adding [10, 20) leaves [0, 30).
  void add(const BYTE* begin, UINT64 size) {
    auto from = reinterpret_cast<std::uintptr_t>(begin);
    auto to = from + size;
    auto it = ranges_.upper_bound(from);
    // The range before may reach the new one though it starts earlier; the loop must then begin
    // there.
    if (it != ranges_.begin() && std::prev(it)->second >= from) --it;
    while (it != ranges_.end() && it->first <= to) {
      from = std::min(from, it->first);
      to = std::max(to, it->second);
      it = ranges_.erase(it);
    }
    ranges_.emplace(from, to);
  }
  void clear() { ranges_.clear(); }

 private:
  std::map<std::uintptr_t, std::uintptr_t> ranges_;  // begin to end
};

// A byte range as addresses, [begin, end).
struct Span {
  std::uintptr_t begin;
  std::uintptr_t end;
};

// Integers, since `<` between pointers into different allocations has no specified result.
Span spanOf(const void* at, UINT64 size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(at);
  return {begin, begin + size};
}

// Placed resources may alias in one heap: a copy whose bytes overlap its
// own moves as one copy would move them, never in pieces side by side.
bool overlapsItself(const BYTE* dst, const BYTE* src, UINT64 n) {
  const Span to = spanOf(dst, n), from = spanOf(src, n);
  return to.begin < from.end && from.begin < to.end;
}

}  // namespace

void copyBytes(BYTE* dst, const BYTE* src, UINT64 n) {
  constexpr UINT64 kChunk = 1 << 20;
  // Must come first: memcpy and the parallel chunks below need disjoint ranges.
  if (overlapsItself(dst, src, n)) {
    std::memmove(dst, src, n);
    return;
  }
  if (n < 4 * kChunk) {
    std::memcpy(dst, src, n);
    return;
  }
  // Rounded up so that the tail gets a chunk: 4 MiB + 1 byte makes 5, and the last one copies 1
  // byte.
  tbb::parallel_for(UINT64{0}, (n + kChunk - 1) / kChunk, [&](UINT64 i) {
    const UINT64 at = i * kChunk;
    std::memcpy(dst + at, src + at, std::min(kChunk, n - at));
  });
}

// `objects` is kept by reference and must outlive this, unchanged: touches are stored under the
// same indices, and find needs the order by serial.
Execution::Execution(Device& device, bool copyQueue, std::string listLabel, const std::vector<HeldObject>& objects)
    : device_(device),
      copyQueue_(copyQueue),
      listLabel_(std::move(listLabel)),
      objects_(objects),
      touchedObjects_(objects.size(), Touch::None) {}

// Releases the uses passed to hold. Copies still queued are not moved here.
Execution::~Execution() { TrackedObject::endUses(held_); }

void Execution::use(Resource& r, UINT subresource, D3D12_RESOURCE_STATES wanted, const char* call,
                    bool keepPristine) {
  constexpr D3D12_RESOURCE_STATES kWriting = D3D12_RESOURCE_STATE_RENDER_TARGET | D3D12_RESOURCE_STATE_UNORDERED_ACCESS |
                                             D3D12_RESOURCE_STATE_DEPTH_WRITE | D3D12_RESOURCE_STATE_STREAM_OUT |
                                             D3D12_RESOURCE_STATE_COPY_DEST | D3D12_RESOURCE_STATE_RESOLVE_DEST |
                                             D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE;
  // COMMON is 0, so the mask cannot match it and it has a test of its own. The mark is set before
  // the state check and stays even if that reports an error.
  if (!keepPristine && ((wanted & kWriting) != 0 || wanted == D3D12_RESOURCE_STATE_COMMON)) r.markWritten();
  if (subresource != D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES) {
    useOne(r, subresource, wanted, call);
    return;
  }
  for (UINT s = 0; s < r.subresourceCount(); ++s) useOne(r, s, wanted, call);
}

std::vector<HeldObject>::const_iterator Execution::find(UINT64 serial) const {
  const auto found = std::lower_bound(objects_.begin(), objects_.end(), serial,
                                      [](const HeldObject& held, UINT64 s) { return held.serial < s; });
  return found != objects_.end() && found->serial == serial ? found : objects_.end();
}

size_t Execution::indexOf(UINT64 serial) const {
  const auto found = find(serial);
  if (found == objects_.end()) {
    throw std::out_of_range("object " + std::to_string(serial) + " is not one of the submission's");
  }
  return static_cast<size_t>(found - objects_.begin());
}

Execution::Touch& Execution::touchOf(Resource& r, UINT s) {
  Touch* touch = nullptr;
  // Only a resource with one subresource can be kept by object index, as that slot holds a single
  // touch.
  if (r.subresourceCount() == 1) {
    const auto found = find(r.serial());
    // Serials are never reused: the object held under r's is r.
    if (found != objects_.end()) {
      touch = &touchedObjects_[static_cast<size_t>(found - objects_.begin())];
    }
  }
  if (!touch) touch = &touchedOthers_.try_emplace({&r, s}, Touch::None).first->second;
  if (*touch == Touch::None) *touch = Touch::Plain;
  return *touch;
}

// Records the touch even when the check fails. A failed check leaves the state as it is, and the
// caller is not told, so the command carries on.
void Execution::useOne(Resource& r, UINT s, D3D12_RESOURCE_STATES wanted, const char* call) {
  // A subresource first touched here starts as not promoted.
  Touch& touch = touchOf(r, s);
  const bool promotedBefore = touch == Touch::Promoted;
  const D3D12_RESOURCE_STATES current = r.state(s);
  // The check is told whether the current state came from promotion, which the state alone does
  // not show.
  const UseCheck check = checkUse(r.traits(), current, promotedBefore, wanted);
  if (!check.allowed) {
    device_.report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageWrongState,
                   std::string(call) + ": " + r.label() + " subresource " + std::to_string(s) + " is in state " +
                       hex(current) + " but the command needs " + hex(wanted) + " (list " + listLabel_ + ")");
    return;
  }
  if (check.after != current) r.setState(s, check.after);
  if (check.promoted) touch = Touch::Promoted;
}

void Execution::transition(Resource& r, UINT subresource, D3D12_RESOURCE_STATES before,
                           D3D12_RESOURCE_STATES after) {
  if (subresource != D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES) {
    transitionOne(r, subresource, before, after);
    return;
  }
  for (UINT s = 0; s < r.subresourceCount(); ++s) transitionOne(r, s, before, after);
}

void Execution::transitionOne(Resource& r, UINT s, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
  const D3D12_RESOURCE_STATES current = r.state(s);
  if (!beforeStateMatches(r.traits(), current, before)) {
    device_.report(D3D12_MESSAGE_CATEGORY_RESOURCE_MANIPULATION, D3D12_MESSAGE_SEVERITY_ERROR,
                   testing::kMessageWrongBeforeState,
                   "ID3D12GraphicsCommandList::ResourceBarrier: before state " + hex(before) + " of " + r.label() +
                       " subresource " + std::to_string(s) + " does not match its state " + hex(current) +
                       " (list " + listLabel_ + ")");
  }
  // Set even after a mismatch, so later commands are checked against the state the barrier names.
  r.setState(s, after);
  // An explicit transition ends any promotion.
  touchOf(r, s) = Touch::Plain;
}

void Execution::hold(TrackedObject* object) {
  // Shaders may write whatever their descriptors reach.
  if (auto* resource = dynamic_cast<Resource*>(object)) resource->markWritten();
  held_.push_back({object->serial(), object});
}

// `serial` is written only on success. A wrong state is reported, but the bytes are still
// returned.
BYTE* Execution::bufferBytes(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64 size, D3D12_RESOURCE_STATES wanted,
                             const char* call, UINT64* serial) {
  const auto [found, offset] = device_.bufferAt(address, size);
  TrackedObject* o = found ? TrackedObject::acquire(found) : nullptr;
  if (!o) return nullptr;
  hold(o);
  auto* r = static_cast<Resource*>(o);
  use(*r, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, wanted, call);
  if (serial) *serial = found;
  return r->bytes() + offset;
}

void Execution::settleBeside(std::shared_ptr<AccelScene> scene) {
  // Noted first, because the next line gives `scene` away. The note is weak and does not keep the
  // scene alive.
  scenesBeside_.push_back(scene);
  device_.accel().settleBeside(std::move(scene));
}

void Execution::journal(const std::string& entry) {
  if (device_.journalOn()) device_.journalAdd(entry);
}

bool Execution::journaling() const { return device_.journalOn(); }

void Execution::copyBuffer(Resource& dst, UINT64 dstOffset, Resource& src, UINT64 srcOffset, UINT64 size) {
  // Only addresses are queued: both resources must stay alive until settleCopies has run. Neither
  // states nor bounds are checked here.
  copies_.push_back({dst.bytes() + dstOffset, src.bytes() + srcOffset, size});
}

// A copy that overlaps itself also gives false, as its read meets its own write; settleCopies then
// works run by run.
bool independentCopies(const std::vector<ByteCopy>& copies) {
  std::vector<Span> writes, reads;
  writes.reserve(copies.size());
  reads.reserve(copies.size());
  for (const ByteCopy& c : copies) {
    // An empty copy touches nothing.
    if (c.size == 0) continue;
    writes.push_back(spanOf(c.dst, c.size));
    reads.push_back(spanOf(c.src, c.size));
  }
  const auto byBegin = [](const Span& a, const Span& b) { return a.begin < b.begin; };
  std::sort(writes.begin(), writes.end(), byBegin);
  // Sorted by begin, any overlapping pair implies an overlapping pair of neighbours, so comparing
  // neighbours is enough.
  for (size_t i = 1; i < writes.size(); ++i) {
    if (writes[i].begin < writes[i - 1].end) return false;
  }
  // The writes are disjoint and in order: one sweep over the reads in order
  // finds any write a read overlaps.
  std::sort(reads.begin(), reads.end(), byBegin);
  // `w` never moves back: a write that ends before this read begins also ends before each later
  // read.
  size_t w = 0;
  for (const Span& read : reads) {
    while (w < writes.size() && writes[w].end <= read.begin) ++w;
    if (w < writes.size() && writes[w].begin < read.end) return false;
  }
  return true;
}

void Execution::runCopies(const ByteCopy* copies, size_t count) {
  // A few small copies are not worth handing to the pool.
  constexpr UINT64 kPoolBytes = UINT64{1} << 20;
  // The pool takes copies in pieces, so that a few large ones spread over
  // its threads: first touches of fresh destination pages are most of a
  // copy's time.
  constexpr UINT64 kPiece = UINT64{256} << 10;
  UINT64 bytes = 0;
  for (size_t i = 0; i < count; ++i) bytes += copies[i].size;
  if (bytes < kPoolBytes) {
    for (size_t i = 0; i < count; ++i) copyBytes(copies[i].dst, copies[i].src, copies[i].size);
    return;
  }
  std::vector<ByteCopy> pieces;
  // Enough for all pieces: a copy of 1 MiB + 1 byte makes 5, and 1 + 4 are reserved.
  pieces.reserve(count + static_cast<size_t>(bytes / kPiece));
  for (size_t i = 0; i < count; ++i) {
    const ByteCopy& c = copies[i];
    // Pieces run in any order, which would spoil a copy that overlaps itself, so it stays whole.
    if (c.size <= kPiece || overlapsItself(c.dst, c.src, c.size)) {
      pieces.push_back(c);
      continue;
    }
    for (UINT64 at = 0; at < c.size; at += kPiece) {
      pieces.push_back({c.dst + at, c.src + at, std::min(kPiece, c.size - at)});
    }
  }
  tbb::parallel_for(size_t{0}, pieces.size(),
                    [&pieces](size_t i) { copyBytes(pieces[i].dst, pieces[i].src, pieces[i].size); });
}

void Execution::settleCopies() {
  if (copies_.empty()) return;
  // A copy alone needs no clash check: its own bytes move as one copy.
  if (copies_.size() == 1 || independentCopies(copies_)) {
    runCopies(copies_.data(), copies_.size());
  } else {
    // Runs end before a copy that reads or writes what an earlier copy of
    // the run writes, or writes what it reads.
    ByteRanges writes, reads;
    size_t first = 0;
    for (size_t i = 0; i < copies_.size(); ++i) {
      const ByteCopy& c = copies_[i];
      // Shared reads are no clash. A to B then A to C is one run; A to B then B to C is two, since
      // the second reads what the first writes.
      if (writes.overlaps(c.dst, c.size) || reads.overlaps(c.dst, c.size) || writes.overlaps(c.src, c.size)) {
        runCopies(copies_.data() + first, i - first);
        writes.clear();
        reads.clear();
        first = i;
      }
      writes.add(c.dst, c.size);
      reads.add(c.src, c.size);
    }
    runCopies(copies_.data() + first, copies_.size() - first);
  }
  copies_.clear();
}

void Execution::finish() {
  settleCopies();
  const auto decay = [this](Resource& resource, UINT s, Touch touch) {
    // Judged by the state at the end of the list, not by the one the promotion first gave.
    const bool promotedReadOnly = touch == Touch::Promoted && isReadOnlyState(resource.state(s));
    if (decays(resource.traits(), copyQueue_, promotedReadOnly)) resource.setState(s, D3D12_RESOURCE_STATE_COMMON);
  };
  for (size_t i = 0; i < touchedObjects_.size(); ++i) {
    if (touchedObjects_[i] == Touch::None) continue;
    // Subresource 0 is the only one, as touchOf uses this vector just for resources with a single
    // subresource. The cast holds for the same reason: only resources are ever marked as touched.
    decay(*static_cast<Resource*>(objects_[i].object), 0, touchedObjects_[i]);
    touchedObjects_[i] = Touch::None;
  }
  for (const auto& [touched, touch] : touchedOthers_) decay(*touched.first, touched.second, touch);
  touchedOthers_.clear();
}

}  // namespace gpu
