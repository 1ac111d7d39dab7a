/*
 * Checks the arguments of command list calls as they are made and turns the accepted ones into
 * entries of the current Recording, which Command::run later replays against an Execution. A
 * recording method typically asks recordable(), validates, notes the objects it touches through
 * use() and then appends with record() or add(). Commands keep serials rather than pointers, so
 * objects are looked up again when the command runs. A refused command is reported and left out,
 * and recording goes on. Close() settles the recording and gives back the allocator's open count;
 * Reset() starts a fresh recording, leaving the old one to whoever still shares it.
 */
#include "pipeline/command_list.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <sstream>

#include "device/descriptor_heap.h"
#include "pipeline/execution.h"
#include "device/query_heap.h"
#include "device/resource.h"

namespace gpu {
namespace {

// Stands at file scope because the call is named both while recording, in CopyBufferRegion, and
// while running, in Command::run.
constexpr const char* kCopyBufferRegion = "ID3D12GraphicsCommandList::CopyBufferRegion";

// Appends a command made in place.
template <typename Action>
void record(Recording& recording, Action action) {
  // `Action` must be exactly one of the variant's types, so a bare lambda does not fit here: it
  // has to become a std::function first, as add() makes it.
  recording.commands.emplace_back().action.template emplace<Action>(std::move(action));
}

// The node of a single-node mask (0 for none).
UINT nodeOf(UINT mask) { return mask ? static_cast<UINT>(std::countr_zero(mask)) : 0; }

std::string quoted(const TrackedObject& o) {
  const std::string n = o.name();
  return "'" + n + "'";
}

// One side of a texture copy: a texture subresource or a placed footprint in
// a buffer, as a box of rows in host memory.
struct Surface {
  // Good only while the command is being recorded; the stored closure replaces it with the object
  // found by serial before touching memory.
  Resource* resource = nullptr;
  UINT subresource = 0;  // of the texture; 0 for a footprint
  // Bytes from the start of the resource's memory to the first texel of this surface.
  UINT64 offset = 0;
  UINT rowPitch = 0;
  // Bytes from one depth slice to the next; surfaceOf derives it as rowPitch * height for both
  // kinds of surface.
  UINT64 slicePitch = 0;
  UINT width = 0;
  UINT height = 0;
  UINT depth = 0;
  // Bytes per texel. CopyTextureRegion requires it to be equal on both sides, which lets copyRows
  // move raw bytes without converting.
  UINT texel = 0;
  bool footprint = false;
};

// The surface of a copy location, or the reason it is refused.
std::string surfaceOf(const D3D12_TEXTURE_COPY_LOCATION& location, Surface& out) {
  // An empty string means success. On a refusal `out` may be partly filled, so the caller has to
  // test the string before using it.
  auto* r = implOf<Resource>(location.pResource);
  if (!r) return "no resource";
  out.resource = r;
  if (location.Type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX) {
    if (r->isBuffer()) return "a buffer named by subresource index";
    if (location.SubresourceIndex >= r->subresourceCount()) return "subresource index out of range";
    // Textures lie in host memory in the same row-and-slice form as a placed footprint, so from
    // here on both kinds are handled by the same arithmetic.
    const SubresourceLayout& l = r->layout(location.SubresourceIndex);
    out.subresource = location.SubresourceIndex;
    out.offset = l.placed.Offset;
    out.rowPitch = l.placed.Footprint.RowPitch;
    out.width = l.placed.Footprint.Width;
    out.height = l.placed.Footprint.Height;
    out.depth = l.placed.Footprint.Depth;
    out.texel = bytesPerTexel(r->desc().Format);
  } else if (location.Type == D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT) {
    if (!r->isBuffer()) return "a footprint in a texture";
    const auto& p = location.PlacedFootprint;
    out.footprint = true;
    out.offset = p.Offset;
    out.rowPitch = p.Footprint.RowPitch;
    out.width = p.Footprint.Width;
    out.height = p.Footprint.Height;
    out.depth = p.Footprint.Depth;
    out.texel = bytesPerTexel(p.Footprint.Format);
    if (out.texel == 0) return "footprint format cannot be copied";
    if (p.Offset % D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT) return "footprint offset is not a multiple of 512";
    if (p.Footprint.RowPitch % D3D12_TEXTURE_DATA_PITCH_ALIGNMENT) return "row pitch is not a multiple of 256";
    // Also guards the end computation below, where height * depth - 1 would wrap for an empty
    // footprint.
    if (out.width == 0 || out.height == 0 || out.depth == 0) return "empty footprint";
    // A row of 100 texels of 4 bytes takes 400 bytes, so a pitch of 256 is refused and 512 is the
    // smallest that passes both pitch checks.
    if (UINT64{out.width} * out.texel > out.rowPitch) return "row pitch is smaller than a row";
    // Wide arithmetic: a footprint of absurd sizes must not wrap into range.
    using Wide = unsigned __int128;
    // The last row counts only its texels, not its whole pitch. With offset 512, pitch 512, 3
    // rows, 1 slice and 100 texels of 4 bytes, the end is 512 + 2 * 512 + 400 = 1936, so a buffer
    // of 1936 bytes is enough.
    const Wide end = Wide{p.Offset} + (Wide{out.height} * out.depth - 1) * out.rowPitch + Wide{out.width} * out.texel;
    if (end > r->byteSize()) return "footprint reaches past the end of the buffer";
  } else {
    return "unknown copy location type";
  }
  // Widened before multiplying, since pitch times height can exceed 32 bits.
  out.slicePitch = UINT64{out.rowPitch} * out.height;
  return {};
}

// Copies the box, given in source coordinates, to the destination point row by row. It checks
// nothing itself: the caller must have shown that the box is not empty, that both regions lie
// inside their surfaces and that the texel sizes agree.
void copyRows(const Surface& dst, UINT dstX, UINT dstY, UINT dstZ, const Surface& src, const D3D12_BOX& box) {
  const UINT64 rowBytes = UINT64{box.right - box.left} * src.texel;
  const UINT rows = box.bottom - box.top;
  const UINT slices = box.back - box.front;
  BYTE* const dstBase = dst.resource->bytes() + dst.offset;
  const BYTE* const srcBase = src.resource->bytes() + src.offset;
  // Rows are numbered through all slices, so one index gives both coordinates: with 3 rows per
  // slice, index 7 is slice 2, row 1. Each index writes a destination row of its own, so the rows
  // may be copied in any order.
  const auto copyRow = [&](UINT64 i) {
    const UINT z = static_cast<UINT>(i / rows);
    const UINT y = static_cast<UINT>(i % rows);
    std::memcpy(dstBase + (dstZ + z) * dst.slicePitch + UINT64{dstY + y} * dst.rowPitch + UINT64{dstX} * dst.texel,
                srcBase + (box.front + z) * src.slicePitch + UINT64{box.top + y} * src.rowPitch +
                    UINT64{box.left} * src.texel,
                rowBytes);
  };
  const UINT64 total = UINT64{rows} * slices;
  // From 4 MiB upwards the rows are spread over threads; a region of 1024 x 1024 texels of 4 bytes
  // just reaches that. Smaller copies stay on the calling thread.
  if (total * rowBytes >= (4u << 20)) {
    tbb::parallel_for(UINT64{0}, total, copyRow);
  } else {
    for (UINT64 i = 0; i < total; ++i) copyRow(i);
  }
}

}  // namespace

// The counter is shared by all recordings and is atomic, so recordings created on different
// threads at once still get different ids. The first id is 1, which leaves 0 unused.
Recording::Recording() : id([] {
  static std::atomic<UINT64> last{0};
  return ++last;
}()) {}

// Serials noted as 7, 3, 7 become 3, 7, and the 7 that stays is the one noted first. That relies
// on the sort being stable.
void Recording::settle() {
  keepFirstOfEachSerial(objects, [](const RecordedObject& o) { return o.serial; });
}

CommandAllocator::CommandAllocator(Device& owner, D3D12_COMMAND_LIST_TYPE type)
    : DeviceChild(owner, testing::ObjectKind::CommandAllocator), type_(type) {}

// Only tests the two counters and frees nothing: commands live in each list's Recording, which is
// released when its last holder lets go.
HRESULT CommandAllocator::Reset() {
  const auto refuse = [&](const std::string& why) {
    owner().report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageAllocatorInUse,
                   "ID3D12CommandAllocator::Reset: " + label() + " " + why);
    return E_FAIL;
  };
  if (pendingSubmissions.load() > 0) return refuse("is still used by submitted lists");
  if (openLists.load() > 0) return refuse("has a list recording on it");
  return S_OK;
}

CommandList::CommandList(Device& owner, D3D12_COMMAND_LIST_TYPE type, UINT nodeMask, CommandAllocator& allocator)
    : DeviceChild(owner, testing::ObjectKind::CommandList),
      type_(type),
      nodeMask_(nodeMask),
      allocator_(&allocator),
      recording_(std::make_shared<Recording>()) {
  // A new list starts out open, so it counts against the allocator at once. Exactly one of Close()
  // and the destructor takes this count back.
  ++allocator.openLists;
  recording_->allocator = allocator.serial();
  use(allocator);
}

CommandList::~CommandList() {
  // A closed list has already given its count back in Close(). The allocator is still alive here,
  // because the member holding it is released only after this body.
  if (!closed_) --implOf<CommandAllocator>(allocator_.get())->openLists;
}

// Succeeds even if commands were refused during recording: those were reported when they were made
// and leave no mark on the list.
HRESULT CommandList::Close() {
  if (closed_) {
    refuse("ID3D12GraphicsCommandList::Close", testing::kMessageClosedList, "the list is already closed");
    return E_FAIL;
  }
  closed_ = true;
  // Must happen before the recording is handed out, since recording() shares it as const and its
  // objects are expected in serial order, once each.
  recording_->settle();
  --implOf<CommandAllocator>(allocator_.get())->openLists;
  return S_OK;
}

// Nothing is changed until the last check has passed, so a refused Reset leaves the list with its
// previous recording and allocator.
HRESULT CommandList::Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState*) {
  auto* a = implOf<CommandAllocator>(allocator);
  if (!a || a->type() != type_) {
    refuse("ID3D12GraphicsCommandList::Reset", testing::kMessageBadArgument, "no allocator of the list's type");
    return E_INVALIDARG;
  }
  // Has to come before the test of openLists: a list that is still open is counted there itself
  // and would be reported as another list.
  if (!closed_) {
    refuse("ID3D12GraphicsCommandList::Reset", testing::kMessageListNotClosed, "the list is still recording");
    return E_FAIL;
  }
  // This list is closed by now, so any count belongs to a different one. Pending submissions do
  // not matter here, only in the allocator's own Reset.
  if (a->openLists.load() > 0) {
    refuse("ID3D12GraphicsCommandList::Reset", testing::kMessageAllocatorInUse,
           "another list is recording on " + a->label());
    return E_INVALIDARG;
  }
  closed_ = false;
  allocator_ = a;
  ++a->openLists;
  // A new object rather than a cleared one, because submissions may still share the old recording.
  // Its new id also makes objects count as not yet noted.
  recording_ = std::make_shared<Recording>();
  recording_->allocator = a->serial();
  use(*a);
  return S_OK;
}

bool CommandList::recordable(const char* call) {
  if (!closed_) return true;
  refuse(call, testing::kMessageClosedList, "the list is closed");
  return false;
}

// Only reports; the list stays usable. It returns void so that command methods can leave with
// `return refuse(...)`, while Close and Reset return their error code separately.
void CommandList::refuse(const char* call, testing::MessageId id, const std::string& why) {
  owner().report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR, id,
                 std::string(call) + ": " + why + " (list " + label() + "); the command is dropped");
}

// If lists A and B take turns naming the same buffer, each turn looks new to the object, and A may
// hold the buffer several times until settle() runs.
void CommandList::use(const TrackedObject& object) {
  // Lists name the same buffers in thousands of commands: an object is
  // noted again only when another recording noted it in between, and the
  // list drops such repeats when it closes.
  if (object.noteRecording(recording_->id)) {
    // The name is shared rather than read later, so a message can still give it after the object
    // is gone.
    recording_->objects.push_back({object.serial(), object.sharedName(), object.kind()});
  }
}

// The closure runs after the recording call has returned, so it must own what it captures: caller
// arrays are copied into vectors and objects are kept as serials.
void CommandList::add(std::function<void(Execution&)> run) { record(*recording_, std::move(run)); }

// Picks the action by the type the variant holds. The last branch takes whatever is left to be a
// Transition, so a further alternative needs its own branch, or std::get throws.
void Command::run(Execution& e) const {
  if (const auto* call = std::get_if<std::function<void(Execution&)>>(&action)) {
    (*call)(e);
  } else if (const auto* copy = std::get_if<BufferCopy>(&action)) {
    auto& dst = e.object<Resource>(copy->dst);
    auto& src = e.object<Resource>(copy->src);
    // Required states are declared when the command runs, not when it is recorded, because they
    // depend on what ran before. A buffer has the single subresource 0.
    e.use(dst, 0, D3D12_RESOURCE_STATE_COPY_DEST, kCopyBufferRegion);
    e.use(src, 0, D3D12_RESOURCE_STATE_COPY_SOURCE, kCopyBufferRegion);
    e.copyBuffer(dst, copy->dstOffset, src, copy->srcOffset, copy->size);
    // Asked first so that the strings are not built for nothing; lists can hold thousands of these
    // copies.
    if (e.journaling()) {
      e.journal("CopyBufferRegion(" + quoted(dst) + ", " + std::to_string(copy->dstOffset) + ", " + quoted(src) +
                ", " + std::to_string(copy->srcOffset) + ", " + std::to_string(copy->size) + ")");
    }
  } else {
    const Transition& t = std::get<Transition>(action);
    auto& resource = e.object<Resource>(t.resource);
    // Comes before the journaling test, since the state has to change whether or not a journal is
    // kept.
    e.transition(resource, t.subresource, t.before, t.after);
    if (!e.journaling()) return;
    std::ostringstream entry;
    // The subresource is written in decimal and the states in hexadecimal: a buffer going from
    // copy destination to copy source gives "Transition('name', 0, 0x400, 0x800)".
    entry << "Transition(" << quoted(resource) << ", "
          << (t.subresource == D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES ? std::string("all")
                                                                       : std::to_string(t.subresource))
          << ", 0x" << std::hex << std::uppercase << t.before << ", 0x" << t.after << ")";
    e.journal(entry.str());
  }
}

void CommandList::CopyBufferRegion(ID3D12Resource* dst, UINT64 dstOffset, ID3D12Resource* src, UINT64 srcOffset,
                                   UINT64 numBytes) {
  constexpr const char* kCall = kCopyBufferRegion;
  if (!recordable(kCall)) return;
  auto* d = implOf<Resource>(dst);
  auto* s = implOf<Resource>(src);
  if (!d || !s || !d->isBuffer() || !s->isBuffer()) return refuse(kCall, testing::kMessageBadArgument, "both resources must be buffers");
  // Each offset is checked before it is subtracted, so nothing wraps, as offset + numBytes could.
  // In a buffer of 256 bytes, offset 200 leaves 56, so a copy of 100 is refused.
  if (dstOffset > d->byteSize() || numBytes > d->byteSize() - dstOffset || srcOffset > s->byteSize() ||
      numBytes > s->byteSize() - srcOffset) {
    return refuse(kCall, testing::kMessageCopyOutOfRange,
                  "the range reaches past " + d->label() + " or " + s->label());
  }
  // The ranges are half open, so touching is allowed: 64 bytes from offset 0 may go to offset 64
  // but not to 63. An empty copy does not overlap anything. The sums cannot wrap, as both ranges
  // were just found to lie inside the buffer.
  if (d == s && dstOffset < srcOffset + numBytes && srcOffset < dstOffset + numBytes) {
    return refuse(kCall, testing::kMessageCopyOutOfRange, "source and destination ranges of " + d->label() + " overlap");
  }
  use(*d);
  use(*s);
  record(*recording_, BufferCopy{d->serial(), dstOffset, s->serial(), srcOffset, numBytes});
}

void CommandList::CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT dstX, UINT dstY, UINT dstZ,
                                    const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* srcBox) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::CopyTextureRegion";
  if (!recordable(kCall)) return;
  if (!dst || !src) return refuse(kCall, testing::kMessageBadArgument, "missing copy location");
  Surface d, s;
  // The destination is examined first, and only the first reason found is reported.
  std::string why = surfaceOf(*dst, d);
  if (why.empty()) why = surfaceOf(*src, s);
  if (!why.empty()) return refuse(kCall, testing::kMessageBadArgument, why);
  if (d.footprint && s.footprint) return refuse(kCall, testing::kMessageBadArgument, "two footprints");
  if (d.texel != s.texel) return refuse(kCall, testing::kMessageBadArgument, "formats of different texel sizes");
  // A null box stands for the whole source surface. The fields run left, top, front, right,
  // bottom, back.
  const D3D12_BOX box = srcBox ? *srcBox : D3D12_BOX{0, 0, 0, s.width, s.height, s.depth};
  // Empty and inverted boxes are refused too. The differences taken below, and the row count
  // copyRows divides by, rely on that.
  if (box.left >= box.right || box.top >= box.bottom || box.front >= box.back || box.right > s.width ||
      box.bottom > s.height || box.back > s.depth) {
    return refuse(kCall, testing::kMessageCopyOutOfRange, "the source box lies outside " + s.resource->label());
  }
  // Added in 64 bits: with dstX at 0xFFFFFFFF and a box 2 wide, a 32-bit sum would wrap to 1 and
  // pass.
  if (UINT64{dstX} + (box.right - box.left) > d.width || UINT64{dstY} + (box.bottom - box.top) > d.height ||
      UINT64{dstZ} + (box.back - box.front) > d.depth) {
    return refuse(kCall, testing::kMessageCopyOutOfRange, "the region reaches past " + d.resource->label());
  }
  // Refused even where the two regions would not overlap. Copies between different subresources of
  // one texture are allowed.
  if (d.resource == s.resource && d.subresource == s.subresource && !d.footprint) {
    return refuse(kCall, testing::kMessageCopyOutOfRange, "a subresource copied onto itself");
  }
  use(*d.resource);
  use(*s.resource);
  add([d, s, dstX, dstY, dstZ, box, dId = d.resource->serial(), sId = s.resource->serial()](Execution& e) {
    // The captured surfaces are const inside the closure, so copies take the resource pointers
    // looked up for this run. Offsets and pitches are those worked out when recording.
    Surface dd = d, ss = s;
    dd.resource = &e.object<Resource>(dId);
    ss.resource = &e.object<Resource>(sId);
    e.use(*dd.resource, dd.subresource, D3D12_RESOURCE_STATE_COPY_DEST, kCall);
    e.use(*ss.resource, ss.subresource, D3D12_RESOURCE_STATE_COPY_SOURCE, kCall);
    copyRows(dd, dstX, dstY, dstZ, ss, box);
    e.journal("CopyTextureRegion(" + quoted(*dd.resource) + ", " + std::to_string(dd.subresource) + ", " +
              quoted(*ss.resource) + ", " + std::to_string(ss.subresource) + ")");
  });
}

void CommandList::CopyResource(ID3D12Resource* dst, ID3D12Resource* src) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::CopyResource";
  if (!recordable(kCall)) return;
  auto* d = implOf<Resource>(dst);
  auto* s = implOf<Resource>(src);
  if (!d || !s || d == s) return refuse(kCall, testing::kMessageBadArgument, "two different resources are needed");
  const auto& a = d->desc();
  const auto& b = s->desc();
  // Texel sizes are compared instead of formats, because the copy moves raw bytes. The equal
  // shapes let one byte count serve both resources.
  if (a.Dimension != b.Dimension || a.Width != b.Width || a.Height != b.Height ||
      a.DepthOrArraySize != b.DepthOrArraySize || d->subresourceCount() != s->subresourceCount() ||
      bytesPerTexel(a.Format) != bytesPerTexel(b.Format)) {
    return refuse(kCall, testing::kMessageBadArgument,
                  d->label() + " and " + s->label() + " differ in dimension, size or format");
  }
  use(*d);
  use(*s);
  add([dId = d->serial(), sId = s->serial()](Execution& e) {
    auto& dr = e.object<Resource>(dId);
    auto& sr = e.object<Resource>(sId);
    // Both have to be pristine: a source of zeros must still overwrite a destination that holds
    // data.
    const bool pristine = dr.pristine() && sr.pristine();
    e.use(dr, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, D3D12_RESOURCE_STATE_COPY_DEST, kCall, pristine);
    e.use(sr, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, D3D12_RESOURCE_STATE_COPY_SOURCE, kCall);
    // Both hold only zeros: copying would only touch their pages.
    if (!pristine) copyBytes(dr.bytes(), sr.bytes(), sr.byteSize());
    // Reports the full size even when the bytes were not moved, so the device's figures do not
    // depend on that shortcut. A creation mask of 4 means node 2, and a mask of 0 means node 0.
    e.device().crossLink(nodeOf(sr.heapProperties().CreationNodeMask), nodeOf(dr.heapProperties().CreationNodeMask),
                         sr.byteSize());
    e.journal("CopyResource(" + quoted(dr) + ", " + quoted(sr) + ")");
  });
}

// Each barrier is judged on its own: a bad one is reported and skipped, while the others in the
// same call are still recorded.
void CommandList::ResourceBarrier(UINT numBarriers, const D3D12_RESOURCE_BARRIER* barriers) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::ResourceBarrier";
  if (!recordable(kCall)) return;
  if (numBarriers > 0 && !barriers) return refuse(kCall, testing::kMessageBadArgument, "no barriers given");
  for (UINT i = 0; i < numBarriers; ++i) {
    const D3D12_RESOURCE_BARRIER& b = barriers[i];
    if (b.Type == D3D12_RESOURCE_BARRIER_TYPE_TRANSITION) {
      const auto& t = b.Transition;
      auto* r = implOf<Resource>(t.pResource);
      if (!r) {
        refuse(kCall, testing::kMessageBadArgument, "a transition without a resource");
        continue;
      }
      if (t.Subresource != D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES && t.Subresource >= r->subresourceCount()) {
        refuse(kCall, testing::kMessageBadArgument, "subresource out of range for " + r->label());
        continue;
      }
      if (t.StateBefore == t.StateAfter) {
        refuse(kCall, testing::kMessageBadArgument, "before and after states of " + r->label() + " are the same");
        continue;
      }
      use(*r);
      // The before state is only noted here. Whether the resource is really in it can be told only
      // when the list runs.
      record(*recording_, Transition{r->serial(), t.Subresource, t.StateBefore, t.StateAfter});
    } else if (b.Type == D3D12_RESOURCE_BARRIER_TYPE_UAV) {
      // A UAV barrier may leave out the resource, meaning all of them; serial 0 carries that to
      // the closure. These barriers and the aliasing ones change no state when run and only leave
      // a journal entry.
      auto* r = implOf<Resource>(b.UAV.pResource);
      if (r) use(*r);
      add([id = r ? r->serial() : 0](Execution& e) {
        e.journal("UAVBarrier(" + (id ? quoted(e.object<Resource>(id)) : std::string("all")) + ")");
      });
    } else if (b.Type == D3D12_RESOURCE_BARRIER_TYPE_ALIASING) {
      add([](Execution& e) { e.journal("AliasingBarrier()"); });
    } else {
      refuse(kCall, testing::kMessageBadArgument, "unknown barrier type");
    }
  }
}

void CommandList::SetDescriptorHeaps(UINT numHeaps, ID3D12DescriptorHeap* const* heaps) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::SetDescriptorHeaps";
  if (!recordable(kCall)) return;
  for (UINT i = 0; i < numHeaps; ++i) {
    // A missing array is treated like a missing heap, so the second loop can read `heaps` without
    // testing again.
    auto* h = heaps ? implOf<DescriptorHeap>(heaps[i]) : nullptr;
    if (!h || !(h->GetDesc().Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE)) {
      return refuse(kCall, testing::kMessageBadArgument, "only shader-visible descriptor heaps can be set");
    }
    use(*h);
  }
  std::vector<UINT64> serials;
  for (UINT i = 0; i < numHeaps; ++i) serials.push_back(implOf<DescriptorHeap>(heaps[i])->serial());
  add([serials](Execution& e) {
    // Each call replaces the whole set, so setting zero heaps unbinds those set before.
    e.bound.heaps.clear();
    for (UINT64 serial : serials) e.bound.heaps.push_back(&e.object<DescriptorHeap>(serial));
    e.journal("SetDescriptorHeaps(" + std::to_string(serials.size()) + ")");
  });
}

void CommandList::RSSetViewports(UINT numViewports, const D3D12_VIEWPORT* viewports) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::RSSetViewports";
  if (!recordable(kCall)) return;
  if (numViewports > 16 || (numViewports && !viewports)) {
    return refuse(kCall, testing::kMessageBadArgument, "up to 16 viewports");
  }
  // Copied because the caller's array need only last for the call. A count of zero gives an empty
  // vector and clears the viewports at run time.
  std::vector<D3D12_VIEWPORT> v(viewports, viewports + numViewports);
  add([v](Execution& e) {
    e.bound.viewports = v;
    e.journal("RSSetViewports(" + std::to_string(v.size()) + ")");
  });
}

void CommandList::RSSetScissorRects(UINT numRects, const D3D12_RECT* rects) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::RSSetScissorRects";
  if (!recordable(kCall)) return;
  if (numRects > 16 || (numRects && !rects)) return refuse(kCall, testing::kMessageBadArgument, "up to 16 rectangles");
  // Copied for the same reason as the viewports; an empty set is recorded as such.
  std::vector<D3D12_RECT> r(rects, rects + numRects);
  add([r](Execution& e) {
    e.bound.scissors = r;
    e.journal("RSSetScissorRects(" + std::to_string(r.size()) + ")");
  });
}

void CommandList::OMSetRenderTargets(UINT numRenderTargets, const D3D12_CPU_DESCRIPTOR_HANDLE* renderTargets,
                                     BOOL singleHandleToDescriptorRange,
                                     const D3D12_CPU_DESCRIPTOR_HANDLE* depthStencil) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::OMSetRenderTargets";
  if (!recordable(kCall)) return;
  if (numRenderTargets > 8 || (numRenderTargets && !renderTargets)) {
    return refuse(kCall, testing::kMessageBadArgument, "up to 8 render targets");
  }
  // The views are read now, as the platform copies them when the call is
  // recorded.
  const auto targetOf = [&](D3D12_CPU_DESCRIPTOR_HANDLE handle, D3D12_DESCRIPTOR_HEAP_TYPE type,
                            std::optional<TargetBinding>& out) {
    // Without a descriptor the whole call is given up: returning false makes the method leave
    // before it adds a command.
    Descriptor* d = owner().descriptorAt(handle, type, kCall);
    if (!d) return false;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    UINT mip = 0;
    if (const auto* rtv = std::get_if<D3D12_RENDER_TARGET_VIEW_DESC>(&d->view)) {
      format = rtv->Format;
      mip = rtv->Texture2D.MipSlice;
    } else if (const auto* dsv = std::get_if<D3D12_DEPTH_STENCIL_VIEW_DESC>(&d->view)) {
      format = dsv->Format;
      mip = dsv->Texture2D.MipSlice;
    }
    // The view holds only a serial, so the resource may be gone. Once acquired, it must be
    // released with endUse() on each way out, after the last use of `r`.
    TrackedObject* object = TrackedObject::acquire(d->resource);
    if (!object) {
      refuse(kCall, testing::kMessageDestroyedObject, "a view's resource no longer exists");
      return false;
    }
    auto& r = *static_cast<Resource*>(object);
    use(r);
    // A view of unknown format takes the format of its resource.
    out = TargetBinding{r.serial(), format == DXGI_FORMAT_UNKNOWN ? r.desc().Format : format, mip};
    object->endUse();
    return true;
  };
  std::vector<TargetBinding> targets;
  for (UINT i = 0; i < numRenderTargets; ++i) {
    // With a single handle only the first entry is read and the targets are consecutive
    // descriptors: target 2 lies two increments after the first.
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = singleHandleToDescriptorRange
                                                   ? D3D12_CPU_DESCRIPTOR_HANDLE{renderTargets[0].ptr + i * kDescriptorIncrement}
                                                   : renderTargets[i];
    std::optional<TargetBinding> t;
    if (!targetOf(handle, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, t)) return;
    targets.push_back(*t);
  }
  std::optional<TargetBinding> depth;
  // Without a depth handle `depth` stays empty, and running the command then unbinds an earlier
  // depth target.
  if (depthStencil && !targetOf(*depthStencil, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, depth)) return;
  add([targets, depth](Execution& e) {
    e.bound.renderTargets = targets;
    e.bound.depthStencil = depth;
    e.journal("OMSetRenderTargets(" + std::to_string(targets.size()) + (depth ? ", depth)" : ")"));
  });
}

// Serves both kinds of clear. The view is read, the value encoded and the rectangles clipped while
// recording, so running only repeats a ready byte pattern. `call` is stored as a bare pointer in
// the closure, so it must be a string that lives as long as the recording, such as a literal.
void CommandList::recordClear(const char* call, D3D12_CPU_DESCRIPTOR_HANDLE view, D3D12_DESCRIPTOR_HEAP_TYPE type,
                              const float value[4], UINT numRects, const D3D12_RECT* rects) {
  if (!recordable(call)) return;
  Descriptor* descriptor = owner().descriptorAt(view, type, call);
  if (!descriptor) return;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  UINT mip = 0;
  if (const auto* rtv = std::get_if<D3D12_RENDER_TARGET_VIEW_DESC>(&descriptor->view)) {
    format = rtv->Format;
    mip = rtv->Texture2D.MipSlice;
  } else if (const auto* dsv = std::get_if<D3D12_DEPTH_STENCIL_VIEW_DESC>(&descriptor->view)) {
    format = dsv->Format;
    mip = dsv->Texture2D.MipSlice;
  } else {
    return refuse(call, testing::kMessageDescriptorInvalid, "the descriptor holds no view");
  }
  TrackedObject* object = TrackedObject::acquire(descriptor->resource);
  if (!object) return refuse(call, testing::kMessageDestroyedObject, "the view's resource no longer exists");
  auto& r = *static_cast<Resource*>(object);
  const UINT64 serial = r.serial();
  if (format == DXGI_FORMAT_UNKNOWN) format = r.desc().Format;
  BYTE texel[16] = {};
  // The range test comes first because layout(mip) is read below. The view's format may differ
  // from the resource's, but only with the same texel size, as the rows are laid out for the
  // resource.
  const bool encodable = mip < r.subresourceCount() && encodeTexel(format, value, texel) &&
                         bytesPerTexel(format) == bytesPerTexel(r.desc().Format);
  std::vector<D3D12_RECT> area;
  if (encodable) {
    const auto& f = r.layout(mip).placed.Footprint;
    // No rectangles means the whole mip level.
    if (numRects == 0 || !rects) {
      area.push_back({0, 0, static_cast<LONG>(f.Width), static_cast<LONG>(f.Height)});
    } else {
      for (UINT i = 0; i < numRects; ++i) {
        // Rectangles are clipped to the view, as the platform does.
        D3D12_RECT c{std::max<LONG>(rects[i].left, 0), std::max<LONG>(rects[i].top, 0),
                     std::min<LONG>(rects[i].right, static_cast<LONG>(f.Width)),
                     std::min<LONG>(rects[i].bottom, static_cast<LONG>(f.Height))};
        // On a 256 x 256 view, {-10, 5, 40, 300} is clipped to {0, 5, 40, 256}; one that lies
        // wholly outside ends up empty and is dropped. If none remain, the command is still
        // recorded and still declares its state, but writes nothing.
        if (c.left < c.right && c.top < c.bottom) area.push_back(c);
      }
    }
    use(r);
  }
  // The label is copied, as the serial was above, because `r` must not be touched after endUse().
  const std::string resourceLabel = r.label();
  object->endUse();
  if (!encodable) return refuse(call, testing::kMessageBadArgument, "cannot clear " + resourceLabel + " in its format");
  const D3D12_RESOURCE_STATES wanted =
      type == D3D12_DESCRIPTOR_HEAP_TYPE_RTV ? D3D12_RESOURCE_STATE_RENDER_TARGET : D3D12_RESOURCE_STATE_DEPTH_WRITE;
  const UINT size = bytesPerTexel(format);
  std::vector<BYTE> pattern(texel, texel + size);
  add([serial, mip, wanted, pattern, area, call](Execution& e) {
    auto& res = e.object<Resource>(serial);
    e.use(res, mip, wanted, call);
    const SubresourceLayout& l = res.layout(mip);
    for (const D3D12_RECT& rect : area) {
      // Clipping left no negative coordinates, which makes the casts to unsigned below correct.
      for (LONG y = rect.top; y < rect.bottom; ++y) {
        BYTE* row = res.bytes() + l.placed.Offset + UINT64(y) * l.placed.Footprint.RowPitch;
        for (LONG x = rect.left; x < rect.right; ++x) std::memcpy(row + UINT64(x) * pattern.size(), pattern.data(), pattern.size());
      }
    }
    e.journal(std::string(wanted == D3D12_RESOURCE_STATE_RENDER_TARGET ? "ClearRenderTargetView(" : "ClearDepthStencilView(") +
              quoted(res) + ", " + std::to_string(mip) + ")");
  });
}

void CommandList::ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE view, const FLOAT colour[4], UINT numRects,
                                        const D3D12_RECT* rects) {
  // Tested before recordClear, which reads the four values.
  if (!colour) return refuse("ID3D12GraphicsCommandList::ClearRenderTargetView", testing::kMessageBadArgument, "no colour");
  recordClear("ID3D12GraphicsCommandList::ClearRenderTargetView", view, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, colour,
              numRects, rects);
}

void CommandList::ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE view, D3D12_CLEAR_FLAGS flags, FLOAT depth,
                                        UINT8, UINT numRects, const D3D12_RECT* rects) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::ClearDepthStencilView";
  // A clear of both depth and stencil takes the depth path below.
  if (!(flags & D3D12_CLEAR_FLAG_DEPTH)) {
    // Stencil is not stored; a stencil-only clear changes nothing.
    if (recordable(kCall)) add([](Execution& e) { e.journal("ClearDepthStencilView(stencil)"); });
    return;
  }
  // recordClear takes four channels for either kind of view, so the depth travels in the first.
  const float value[4] = {depth, 0, 0, 0};
  recordClear(kCall, view, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, value, numRects, rects);
}

void CommandList::EndQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::EndQuery";
  if (!recordable(kCall)) return;
  auto* h = implOf<QueryHeap>(heap);
  if (!h || type != D3D12_QUERY_TYPE_TIMESTAMP || h->desc().Type != D3D12_QUERY_HEAP_TYPE_TIMESTAMP ||
      index >= h->desc().Count) {
    return refuse(kCall, testing::kMessageBadArgument, "only timestamps inside a timestamp heap are supported");
  }
  use(*h);
  add([id = h->serial(), index](Execution& e) {
    // The time is taken when the list runs, so it marks this command's place in the execution, not
    // the moment of recording.
    e.object<QueryHeap>(id).write(index, e.device().timestamp());
    e.journal("EndQuery(" + std::to_string(index) + ")");
  });
}

void CommandList::ResolveQueryData(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT startIndex, UINT numQueries,
                                   ID3D12Resource* destination, UINT64 offset) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::ResolveQueryData";
  if (!recordable(kCall)) return;
  auto* h = implOf<QueryHeap>(heap);
  auto* d = implOf<Resource>(destination);
  // Each result takes 8 bytes, hence the offset rule. The end of the query range is computed in 64
  // bits so that a large start index cannot wrap.
  if (!h || !d || !d->isBuffer() || type != D3D12_QUERY_TYPE_TIMESTAMP || offset % 8 ||
      UINT64{startIndex} + numQueries > h->desc().Count) {
    return refuse(kCall, testing::kMessageBadArgument, "bad query range or destination");
  }
  // Four results take 32 bytes: in a buffer of 256 they fit at offset 224, but at 232 only 24
  // bytes are left and the call is refused.
  if (offset > d->byteSize() || UINT64{numQueries} * 8 > d->byteSize() - offset) {
    return refuse(kCall, testing::kMessageCopyOutOfRange, "the results reach past " + d->label());
  }
  use(*h);
  use(*d);
  add([hId = h->serial(), dId = d->serial(), startIndex, numQueries, offset](Execution& e) {
    auto& q = e.object<QueryHeap>(hId);
    auto& res = e.object<Resource>(dId);
    e.use(res, 0, D3D12_RESOURCE_STATE_COPY_DEST, kCall);
    for (UINT i = 0; i < numQueries; ++i) {
      // Read while running, so timestamps written by earlier commands of the same list are
      // included.
      const UINT64 v = q.read(startIndex + i);
      std::memcpy(res.bytes() + offset + UINT64{i} * 8, &v, 8);
    }
    e.journal("ResolveQueryData(" + quoted(res) + ", " + std::to_string(numQueries) + ")");
  });
}

void CommandList::WriteBufferImmediate(UINT count, const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER* parameters,
                                       const D3D12_WRITEBUFFERIMMEDIATE_MODE*) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList2::WriteBufferImmediate";
  if (!recordable(kCall)) return;
  if (count > 0 && !parameters) return refuse(kCall, testing::kMessageBadArgument, "no parameters");
  for (UINT i = 0; i < count; ++i) {
    // The address is resolved to a buffer serial and an offset now, for the 4 bytes to be written;
    // serial 0 means that no buffer was found there.
    const auto [serial, offset] = owner().bufferAt(parameters[i].Dest, 4);
    if (serial == 0 || parameters[i].Dest % 4) {
      refuse(kCall, testing::kMessageCopyOutOfRange, "the address is not inside a buffer of this device");
      // Each parameter becomes a command of its own, so a bad address drops only its own write.
      continue;
    }
    // use() needs the object itself, not just its serial, so it is held for that moment and
    // released again.
    TrackedObject* object = TrackedObject::acquire(serial);
    if (!object) continue;
    use(*object);
    object->endUse();
    // Init-captures: clang 14 cannot capture structured bindings by name.
    add([serial = serial, offset = offset, value = parameters[i].Value](Execution& e) {
      auto& res = e.object<Resource>(serial);
      e.use(res, 0, D3D12_RESOURCE_STATE_COPY_DEST, kCall);
      std::memcpy(res.bytes() + offset, &value, 4);
      e.journal("WriteBufferImmediate(" + quoted(res) + ", " + std::to_string(offset) + ")");
    });
  }
}

}  // namespace gpu
