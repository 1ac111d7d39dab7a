/*
 * Keeps the process-wide tables of named kernels and gives running kernels checked access to the
 * views bound for them. Kernels are registered under a name, kernelToken wraps that name as text
 * passed where bytecode would go, and kernelNameOf recovers it for the find functions. A Bindings
 * object indexes its entries once, on construction, and lookups that its own entries cannot answer
 * go on to its fallback. Typed loads outside a view give zeros and stores there are dropped, and
 * the first such access is kept for firstOutOfRange to name once the work is done.
 */
#include "gpu/kernels.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "device/format_info.h"
#include "pipeline/pipeline_state.h"

namespace gpu {
namespace {

constexpr char kTokenPrefix[] = "PELLORN-KERNEL:";

// One mutex guards both maps. Kernels are held by shared_ptr to const, so a caller that found one
// keeps it alive after its name is registered again.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const ComputeKernel>> compute;
  std::map<std::string, std::shared_ptr<const GraphicsKernel>> graphics;
};

// Built on first use, so kernels can be registered from static initialisers in other translation
// units whatever order those run in.
Registry& kernelRegistry() {
  static Registry instance;
  return instance;
}

const BoundView& nullView() {
  static const BoundView none;
  return none;
}

}  // namespace

void registerComputeKernel(ComputeKernel kernel) {
  auto k = std::make_shared<const ComputeKernel>(std::move(kernel));
  std::lock_guard lock(kernelRegistry().mutex);
  // std::move is only a cast here, so k->name is still readable for the key; the pointer moves in
  // the assignment itself. A second kernel of the same name replaces the first.
  kernelRegistry().compute[k->name] = std::move(k);
}

void registerGraphicsKernel(GraphicsKernel kernel) {
  auto k = std::make_shared<const GraphicsKernel>(std::move(kernel));
  std::lock_guard lock(kernelRegistry().mutex);
  kernelRegistry().graphics[k->name] = std::move(k);
}

std::shared_ptr<const ComputeKernel> findComputeKernel(const std::string& name) {
  std::lock_guard lock(kernelRegistry().mutex);
  const auto it = kernelRegistry().compute.find(name);
  return it == kernelRegistry().compute.end() ? nullptr : it->second;
}

std::shared_ptr<const GraphicsKernel> findGraphicsKernel(const std::string& name) {
  std::lock_guard lock(kernelRegistry().mutex);
  const auto it = kernelRegistry().graphics.find(name);
  return it == kernelRegistry().graphics.end() ? nullptr : it->second;
}

std::string kernelToken(const std::string& name) { return kTokenPrefix + name; }

std::string kernelNameOf(const void* bytecode, SIZE_T length) {
  if (!bytecode) return {};
  const char* text = static_cast<const char*>(bytecode);
  // The text ends at the first NUL or at length, whichever comes first, so a token may be passed
  // with or without its terminator.
  const SIZE_T end = std::find(text, text + length, '\0') - text;
  const std::string token(text, end);
  constexpr SIZE_T prefix = sizeof(kTokenPrefix) - 1;
  // At least one character must follow the prefix. With the 15-character prefix and the name blur,
  // end is 19 and the result is blur; a bare prefix gives an empty name.
  if (end <= prefix || token.compare(0, prefix, kTokenPrefix) != 0) return {};
  return token.substr(prefix);
}

Bindings::Bindings(std::vector<Entry> entries) : entries_(std::move(entries)) {
  keys_.reserve(entries_.size());
  const auto tabled = [](const KernelBinding& b) {
    return b.space < kDirectSpaces && static_cast<UINT>(b.kind) < kDirectKinds && b.reg < kMaxDirectRegisters;
  };
  for (const Entry& e : entries_) {
    keys_.push_back(e.binding);
    // Only single entries size the table: its width is the highest tabled single register plus
    // one, so a large or unbounded array does not widen it.
    if (!e.array && tabled(e.binding)) directRegisters_ = std::max(directRegisters_, e.binding.reg + 1);
  }
  for (const Entry& e : entries_) {
    const KernelBinding& b = e.binding;
    if (b.space >= kDirectSpaces || static_cast<UINT>(b.kind) >= kDirectKinds) continue;
    // One past the last register the entry covers, in 64 bits so that reg + count cannot wrap. An
    // unbounded array reaches the largest value.
    const UINT64 end = !e.array ? UINT64{b.reg} + 1
                       : b.count == kUnboundedRegisters ? ~UINT64{0}
                                                        : UINT64{b.reg} + b.count;
    UINT64& reach = reach_[b.space * kDirectKinds + static_cast<UINT>(b.kind)];
    reach = std::max(reach, end);
  }
  // One row of directRegisters_ slots per space and kind, so the width must be final before this.
  // For entries t0, an array of four from t1, then a single t2, the width is 3 and the row reads
  // entry 0, scan, scan: the array reaches t2 before the single entry does.
  direct_.assign(size_t{kDirectSpaces} * kDirectKinds * directRegisters_, kNoEntry);
  // The scan's answer per register, in entry order: the first single entry
  // of the register unless an array reaches it first.
  for (size_t i = 0; i < entries_.size(); ++i) {
    const KernelBinding& b = entries_[i].binding;
    if (!tabled(b) || b.reg >= directRegisters_) continue;
    std::int16_t* perKind =
        direct_.data() + size_t{b.space * kDirectKinds + static_cast<UINT>(b.kind)} * directRegisters_;
    if (!entries_[i].array) {
      if (perKind[b.reg] == kNoEntry) {
        // Slots are 16-bit, so an entry index above 32767 is marked for scanning instead of being
        // stored truncated.
        perKind[b.reg] = i <= 0x7FFF ? static_cast<std::int16_t>(i) : kScanEntries;
      }
      continue;
    }
    const UINT64 last = b.count == kUnboundedRegisters ? directRegisters_
                                                       : std::min<UINT64>(UINT64{b.reg} + b.count, directRegisters_);
    for (UINT64 reg = b.reg; reg < last; ++reg) {
      if (perKind[reg] == kNoEntry) perKind[reg] = kScanEntries;
    }
  }
}

// Only the fallback's address is kept, so it must outlive this object.
Bindings::Bindings(std::vector<Entry> entries, const Bindings& fallback) : Bindings(std::move(entries)) {
  fallback_ = &fallback;
}

// Walks the entries in order and returns the first that covers the register, the same precedence
// the table is built with. keys_ and entries_ run in parallel, so an index found in one serves the
// other.
const BoundView& Bindings::scannedView(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, UINT space) const {
  for (size_t i = 0; i < keys_.size(); ++i) {
    const KernelBinding& b = keys_[i];
    // Dropping registers below b.reg here keeps the unsigned reg - b.reg further down from
    // wrapping.
    if (b.kind != kind || b.space != space || reg < b.reg) continue;
    const Entry& e = entries_[i];
    if (!e.array) {
      if (b.reg == reg) return e.view;
      continue;
    }
    const UINT index = reg - b.reg;
    if (b.count == kUnboundedRegisters || index < b.count) return e.array->element(index);
  }
  return fallback_ ? fallback_->view(kind, reg, space) : nullView();
}

// True when at least one single SRV entry, here or along the fallback chain, has this address and
// every such entry is textureTraced. Array entries are not looked at.
bool Bindings::tracesTextureView(D3D12_GPU_VIRTUAL_ADDRESS address) const {
  bool texture = false;
  for (const Bindings* b = this; b; b = b->fallback_) {
    for (const Entry& e : b->entries_) {
      if (e.array || e.binding.kind != D3D12_DESCRIPTOR_RANGE_TYPE_SRV || e.view.structure != address) continue;
      if (!e.view.textureTraced) return false;
      texture = true;
    }
  }
  return texture;
}

void Bindings::outOfRange(const BoundView& v, D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg) const {
  // An unbound view is not recorded. The exchange lets one caller through, so later accesses leave
  // the first record alone.
  if (!v.bytes || outOfRange_.exchange(true)) return;
  outOfRangeKind_ = kind;
  outOfRangeReg_ = reg;
}

std::string Bindings::firstOutOfRange() const {
  if (!outOfRange_.load()) return {};
  // Indexed by the D3D12 range type: SRV, UAV, CBV, sampler. A UAV access at register 3 gives u3;
  // the space is not part of the text.
  const char letters[] = {'t', 'u', 'b', 's'};
  return letters[outOfRangeKind_.load() & 3] + std::to_string(outOfRangeReg_.load());
}

void Bindings::storeWord(UINT reg, UINT64 byteOffset, UINT32 value, UINT space) const {
  const BoundView& v = view(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, reg, space);
  if (!inside(v, byteOffset, 4)) return outOfRange(v, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, reg);
  std::memcpy(v.bytes + byteOffset, &value, 4);
}

float4 Bindings::loadTyped(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, UINT x, UINT y, UINT space) const {
  const BoundView& v = view(kind, reg, space);
  float4 out{0, 0, 0, 0};
  // A texture is checked per axis, since an x past the width could still land inside the view's
  // bytes, in row padding or the next row. A buffer has one row, so y must be 0.
  const bool fits = v.texture ? x < v.width && y < v.height : y == 0;
  const UINT64 offset = UINT64{y} * v.rowPitch + UINT64{x} * v.elementSize;
  if (!fits || !inside(v, offset, v.elementSize) || !decodeTexel(v.format, v.bytes + offset, out.data())) {
    outOfRange(v, kind, reg);
    return {0, 0, 0, 0};
  }
  return out;
}

void Bindings::storeTyped(UINT reg, UINT x, UINT y, const float4& value, UINT space) const {
  const BoundView& v = view(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, reg, space);
  const bool fits = v.texture ? x < v.width && y < v.height : y == 0;
  const UINT64 offset = UINT64{y} * v.rowPitch + UINT64{x} * v.elementSize;
  BYTE texel[16];
  // The texel is encoded into a local first, so a failed encode leaves the view's memory
  // untouched.
  if (!fits || !inside(v, offset, v.elementSize) || !encodeTexel(v.format, value.data(), texel)) {
    return outOfRange(v, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, reg);
  }
  std::memcpy(v.bytes + offset, texel, v.elementSize);
}

// Like the other atomics, returns the word's previous value, or 0 when atomicWord gives no word.
UINT32 Bindings::atomicAdd(UINT reg, UINT64 index, UINT32 value, UINT space) const {
  UINT32* w = atomicWord(reg, index, space);
  return w ? std::atomic_ref<UINT32>(*w).fetch_add(value) : 0;
}

UINT32 Bindings::atomicOr(UINT reg, UINT64 index, UINT32 value, UINT space) const {
  UINT32* w = atomicWord(reg, index, space);
  return w ? std::atomic_ref<UINT32>(*w).fetch_or(value) : 0;
}

UINT32 Bindings::atomicExchange(UINT reg, UINT64 index, UINT32 value, UINT space) const {
  UINT32* w = atomicWord(reg, index, space);
  return w ? std::atomic_ref<UINT32>(*w).exchange(value) : 0;
}

UINT32 Bindings::atomicCompareExchange(UINT reg, UINT64 index, UINT32 expected, UINT32 value, UINT space) const {
  UINT32* w = atomicWord(reg, index, space);
  if (!w) return 0;
  // On failure this writes the value it found into expected; on success expected already equals
  // the old value. Either way, returning it gives the previous word.
  std::atomic_ref<UINT32>(*w).compare_exchange_strong(expected, value);
  return expected;
}

UINT32 Bindings::atomicMax(UINT reg, UINT64 index, UINT32 value, UINT space) const {
  UINT32* w = atomicWord(reg, index, space);
  if (!w) return 0;
  std::atomic_ref<UINT32> a(*w);
  UINT32 old = a.load();
  // A failed exchange reloads old, so the test runs again on the current word. With a word of 5
  // and a value of 9, another thread storing 12 in between ends the loop and 12 is returned.
  while (old < value && !a.compare_exchange_weak(old, value)) {
  }
  return old;
}

UINT32 Bindings::atomicMin(UINT reg, UINT64 index, UINT32 value, UINT space) const {
  UINT32* w = atomicWord(reg, index, space);
  if (!w) return 0;
  std::atomic_ref<UINT32> a(*w);
  UINT32 old = a.load();
  // The comparison is unsigned, so 0xFFFFFFFF counts as the largest value, not as -1.
  while (old > value && !a.compare_exchange_weak(old, value)) {
  }
  return old;
}

std::array<UINT, 2> Bindings::textureSize(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, UINT space) const {
  const BoundView& v = view(kind, reg, space);
  return v.texture ? std::array<UINT, 2>{v.width, v.height} : std::array<UINT, 2>{0, 0};
}

UINT Bindings::textureLevelCount(UINT reg, UINT space) const {
  const BoundView& v = view(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, reg, space);
  return v.texture ? static_cast<UINT>(v.levels.size()) : 0;
}

std::array<UINT, 2> Bindings::textureLevelSize(UINT reg, UINT level, UINT space) const {
  const BoundView& v = view(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, reg, space);
  // A level past the chain gives a zero size and is not recorded as out of range, unlike a texel
  // load from it.
  if (!v.texture || level >= v.levels.size()) return {0, 0};
  return {v.levels[level].width, v.levels[level].height};
}

float4 Bindings::loadTexel(UINT reg, UINT level, UINT x, UINT y, UINT space) const {
  return loadVolumeTexel(reg, level, x, y, 0, space);
}

float4 Bindings::loadVolumeTexel(UINT reg, UINT level, UINT x, UINT y, UINT z, UINT space) const {
  const BoundView& v = view(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, reg, space);
  float4 out{0, 0, 0, 0};
  if (!v.texture || level >= v.levels.size()) {
    outOfRange(v, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, reg);
    return out;
  }
  const TextureLevel& l = v.levels[level];
  // Coordinates are checked against the level's own size before the address is decoded, as each
  // level has its own pitches and bytes.
  if (x >= l.width || y >= l.height || z >= l.depth ||
      !decodeTexel(v.format, l.bytes + z * l.slicePitch + UINT64{y} * l.rowPitch + UINT64{x} * v.elementSize,
                   out.data())) {
    outOfRange(v, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, reg);
    return {0, 0, 0, 0};
  }
  return out;
}

UINT64 Bindings::bufferElements(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, UINT space) const {
  const BoundView& v = view(kind, reg, space);
  // Whole elements only: 70 bytes of 16-byte elements count as 4. The zero test also guards the
  // division.
  return v.texture || !v.bytes || v.elementSize == 0 ? 0 : v.size / v.elementSize;
}

}  // namespace gpu
