/*
 * Carries the effects of one command list on its resources: states, held objects and buffer
 * copies. use and transition check and update the state of each subresource and note in touched_
 * whether it was promoted, which finish reads to decide what decays. Copies are collected by
 * copyBuffer and moved together by settleCopies. finish has to run before the object is destroyed,
 * because the destructor ends the held uses but moves no waiting copies.
 */
#include "execution.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>

#include "accel.h"
#include "device.h"

namespace gpu {
namespace {

std::string hex(int state) {
  std::ostringstream out;
  out << "0x" << std::hex << std::uppercase << state;
  return out.str();
}

}  // namespace

void copyBytes(BYTE* dst, const BYTE* src, UINT64 n) {
  constexpr UINT64 kChunk = 1 << 20;
  if (n < 4 * kChunk) {
    std::memcpy(dst, src, n);
    return;
  }
  // Rounds up to whole 1 MiB chunks, the last one cut to what is left. For 4 MiB + 1 byte that
  // makes five chunks, the fifth of a single byte.
  tbb::parallel_for(UINT64{0}, (n + kChunk - 1) / kChunk, [&](UINT64 i) {
    const UINT64 at = i * kChunk;
    std::memcpy(dst + at, src + at, std::min(kChunk, n - at));
  });
}

Execution::Execution(Device& device, bool copyQueue, std::string listLabel,
                     const std::map<UINT64, TrackedObject*>& objects)
    : device_(device), copyQueue_(copyQueue), listLabel_(std::move(listLabel)), objects_(objects) {}

Execution::~Execution() {
  // One endUse for each hold, so an object held twice is ended twice.
  for (TrackedObject* o : held_) o->endUse();
}

void Execution::use(Resource& r, UINT subresource, D3D12_RESOURCE_STATES wanted, const char* call,
                    bool keepPristine) {
  constexpr D3D12_RESOURCE_STATES kWriting = D3D12_RESOURCE_STATE_RENDER_TARGET | D3D12_RESOURCE_STATE_UNORDERED_ACCESS |
                                             D3D12_RESOURCE_STATE_DEPTH_WRITE | D3D12_RESOURCE_STATE_STREAM_OUT |
                                             D3D12_RESOURCE_STATE_COPY_DEST | D3D12_RESOURCE_STATE_RESOLVE_DEST |
                                             D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE;
  // COMMON counts as a writing use here, beside the states in kWriting.
  if (!keepPristine && ((wanted & kWriting) != 0 || wanted == D3D12_RESOURCE_STATE_COMMON)) r.markWritten();
  if (subresource != D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES) {
    useOne(r, subresource, wanted, call);
    return;
  }
  for (UINT s = 0; s < r.subresourceCount(); ++s) useOne(r, s, wanted, call);
}

void Execution::useOne(Resource& r, UINT s, D3D12_RESOURCE_STATES wanted, const char* call) {
  // A subresource first touched here starts as not promoted.
  const auto touch = touched_.try_emplace({&r, s}, false).first;
  const bool promotedBefore = touch->second;
  const D3D12_RESOURCE_STATES current = r.state(s);
  // Whether the use is allowed depends on the promotion flag as well as the state. A refused use
  // is reported and leaves both unchanged; the caller is not told.
  const UseCheck check = checkUse(r.traits(), current, promotedBefore, wanted);
  if (!check.allowed) {
    device_.report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageWrongState,
                   std::string(call) + ": " + r.label() + " subresource " + std::to_string(s) + " is in state " +
                       hex(current) + " but the command needs " + hex(wanted) + " (list " + listLabel_ + ")");
    return;
  }
  r.setState(s, check.after);
  // Once set, the flag survives later uses in the same list, and only an explicit transition
  // clears it.
  touch->second = promotedBefore || check.promoted;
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
  // Set even after a mismatch was reported, so later commands are checked against the state the
  // barrier names.
  r.setState(s, after);
  // An explicit transition ends any promotion.
  touched_[{&r, s}] = false;
}

// Takes over a use the caller has already acquired; the destructor ends it.
void Execution::hold(TrackedObject* object) {
  // Shaders may write whatever their descriptors reach.
  if (auto* resource = dynamic_cast<Resource*>(object)) resource->markWritten();
  held_.push_back(object);
}

BYTE* Execution::bufferBytes(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64 size, D3D12_RESOURCE_STATES wanted,
                             const char* call, UINT64* serial) {
  const auto [found, offset] = device_.bufferAt(address, size);
  // The lookup yields a serial, not a pointer, and acquiring it can still fail, so both steps can
  // lead to null.
  TrackedObject* o = found ? TrackedObject::acquire(found) : nullptr;
  if (!o) return nullptr;
  // Held before the state check, so the use is given back at the end of the list whatever the
  // check finds.
  hold(o);
  auto* r = static_cast<Resource*>(o);
  use(*r, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, wanted, call);
  if (serial) *serial = found;
  return r->bytes() + offset;
}

void Execution::settleBeside(std::shared_ptr<AccelScene> scene) {
  // Recorded before the move below empties `scene`.
  scenesBeside_.push_back(scene);
  device_.accel().settleBeside(std::move(scene));
}

void Execution::journal(const std::string& entry) {
  if (device_.journalOn()) device_.journalAdd(entry);
}

bool Execution::journaling() const { return device_.journalOn(); }

// Ranges are half-open and kept disjoint by add, so looking at the neighbour on each side of
// `from` is enough. With 100-200 stored, a query from 200 misses and one from 150 hits.
bool Execution::ByteRanges::overlaps(const BYTE* begin, UINT64 size) const {
  const auto from = reinterpret_cast<std::uintptr_t>(begin);
  const auto after = ranges_.upper_bound(from);  // the first range starting past `from`
  if (after != ranges_.end() && after->first < from + size) return true;
  return after != ranges_.begin() && std::prev(after)->second > from;
}

// Merges the new range with those it overlaps or touches. Adding 200-300 to 100-200 and 300-400
// steps back to the first, absorbs both and leaves the single range 100-400.
void Execution::ByteRanges::add(const BYTE* begin, UINT64 size) {
  auto from = reinterpret_cast<std::uintptr_t>(begin);
  auto to = from + size;
  auto it = ranges_.upper_bound(from);
  if (it != ranges_.begin() && std::prev(it)->second >= from) --it;
  while (it != ranges_.end() && it->first <= to) {
    from = std::min(from, it->first);
    to = std::max(to, it->second);
    it = ranges_.erase(it);
  }
  ranges_.emplace(from, to);
}

void Execution::copyBuffer(Resource& dst, UINT64 dstOffset, Resource& src, UINT64 srcOffset, UINT64 size) {
  BYTE* to = dst.bytes() + dstOffset;
  const BYTE* from = src.bytes() + srcOffset;
  // Copies in one batch may run in any order, so a write may not meet an earlier write or read,
  // nor a read an earlier write. After A to B, a copy from B to C settles the batch first, while A
  // to C joins it, as shared reads do no harm.
  if (copyWrites_.overlaps(to, size) || copyReads_.overlaps(to, size) || copyWrites_.overlaps(from, size)) {
    settleCopies();
  }
  copies_.push_back({to, from, size});
  copyBytes_ += size;
  copyWrites_.add(to, size);
  copyReads_.add(from, size);
}

void Execution::settleCopies() {
  if (copies_.empty()) return;
  // A few small copies are not worth handing to the pool.
  constexpr UINT64 kPoolBytes = UINT64{1} << 20;
  const auto run = [this](size_t i) { copyBytes(copies_[i].dst, copies_[i].src, copies_[i].size); };
  // A lone copy takes the plain loop however large it is; copyBytes splits it from 4 MiB up.
  if (copies_.size() > 1 && copyBytes_ >= kPoolBytes) {
    tbb::parallel_for(size_t{0}, copies_.size(), run);
  } else {
    for (size_t i = 0; i < copies_.size(); ++i) run(i);
  }
  copies_.clear();
  copyBytes_ = 0;
  copyWrites_.clear();
  copyReads_.clear();
}

void Execution::finish() {
  settleCopies();
  for (const auto& [touch, promoted] : touched_) {
    const auto [resource, s] = touch;
    // Only a promoted subresource still in a read-only state counts; one promoted to a writing
    // state is passed as false. The queue type and the resource's traits also enter into the
    // decision.
    const bool promotedReadOnly = promoted && isReadOnlyState(resource->state(s));
    if (decays(resource->traits(), copyQueue_, promotedReadOnly)) resource->setState(s, D3D12_RESOURCE_STATE_COMMON);
  }
  touched_.clear();
}

}  // namespace gpu
