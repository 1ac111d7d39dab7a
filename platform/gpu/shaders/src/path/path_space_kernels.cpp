// The light cache's programs: clearing, ageing, packing for the peer device
// and merging what the peer sent.
#include <cstring>

#include "gpu/device_pass_kernels.h"
#include "gpu/kernels.h"
#include "gpu/path/light_cache.h"
#include "post/device_pass_register.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

// The group size in every registration below, and the factor in `cellOf`; the two must agree for
// threads to cover the cells without gaps or overlap. Thread 5 of group 2 handles cell 133.
constexpr UINT kPathSpaceGroup = 64;
constexpr UINT kPerFrameRegister = 6, kOptionsRegister = 5;
constexpr UINT kPreviousMap = 36, kCurrentMap = 37, kCacheCounter = 38;
constexpr UINT kPackLocal = 150, kPackRemote = 151;
constexpr UINT kCellWords = sizeof(LightHashCell) / 4;
// The word of a cell that holds `verificationHash`. `unpackCells` claims cells through it, so it
// must follow the layout of `LightHashCell`.
constexpr UINT kHashWord = 3;

// Cell index of thread `t` of the group.
UINT64 cellOf(const ComputeGroup& g, UINT t) { return UINT64{g.groupId[0]} * kPathSpaceGroup + t; }

void clearCells(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const UINT64 previous = b.bufferElements(kUav, kPreviousMap);
  const UINT64 current = b.bufferElements(kUav, kCurrentMap);
  for (UINT t = 0; t < kPathSpaceGroup; ++t) {
    const UINT64 i = cellOf(g, t);
    // The two maps are tested separately, since their sizes may differ.
    if (i < previous) b.store(kPreviousMap, i, LightHashCell{});
    if (i < current) b.store(kCurrentMap, i, LightHashCell{});
  }
  // The counters are shared by the whole dispatch, so the first group alone resets them.
  if (g.groupId[0] != 0) return;
  for (UINT w = 0; w < kLightCacheCounterWords; ++w) b.store<UINT>(kCacheCounter, w, 0);
}

void advanceCells(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const auto frame = static_cast<UINT>(b.constant<INT>(kPerFrameRegister, kFrameIndexOffset));
  const std::optional<LightCacheOptions> options = boundLightCacheOptions(b, kOptionsRegister);
  const UINT64 cells = b.bufferElements(kUav, kCurrentMap);
  for (UINT t = 0; t < kPathSpaceGroup; ++t) {
    const UINT64 i = cellOf(g, t);
    if (i >= cells) return;
    LightHashCell cell = b.load<LightHashCell>(kUav, kCurrentMap, i);
    // A zero hash marks an empty cell, which skips the age test and is not counted as dropped.
    if (cell.verificationHash != 0 && !lightCacheCellKept(cell, frame)) {
      cell = LightHashCell{};
      b.store(kCurrentMap, i, cell);
      b.atomicAdd(kCacheCounter, kDroppedCellsWord, 1);
    } else if (options && limitLightCacheCell(cell, options->sampleLimit)) {
      b.store(kCurrentMap, i, cell);
    }
    // The previous map receives the cell after dropping and limiting, so a dropped cell arrives
    // there as an empty one.
    b.store(kPreviousMap, i, cell);
  }
}

void packCells(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const UINT64 cells = b.bufferElements(kUav, kCurrentMap);
  const UINT64 room = b.bufferElements(kUav, kPackLocal);
  for (UINT t = 0; t < kPathSpaceGroup; ++t) {
    const UINT64 i = cellOf(g, t);
    if (i >= cells) return;
    const auto cell = b.load<LightHashCell>(kUav, kCurrentMap, i);
    if (cell.verificationHash == 0) continue;
    // Element 0 is the list's header.
    const UINT64 place = UINT64{b.atomicAdd(kCacheCounter, kPackedCellsWord, 1)} + 1;
    // The counter goes on rising when the list is full, so it can exceed what was written: with
    // room for 5 elements, places 1 to 4 are stored and a fifth cell is only counted.
    if (place < room) b.store(kPackLocal, place, cell);
  }
}

void unpackCells(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const UINT64 sent = b.load<UINT>(kSrv, kPackRemote, 0);
  const UINT64 listed = b.bufferElements(kSrv, kPackRemote);
  const auto capacity = static_cast<UINT>(b.bufferElements(kUav, kCurrentMap));
  if (capacity == 0) return;
  for (UINT t = 0; t < kPathSpaceGroup; ++t) {
    const UINT64 k = cellOf(g, t);
    // The header's count may be larger than the list, so both bound the loop. With 100 sent and 80
    // elements, the last cell read is element 79, for k = 78.
    if (k >= sent || k + 1 >= listed) return;
    const auto remote = b.load<LightHashCell>(kSrv, kPackRemote, k + 1);
    if (remote.verificationHash == 0) continue;
    // The exchange returns the word's earlier value: 0 means this thread claimed the place, the
    // same hash means the cell is already there, and another hash moves on to the next probe. When
    // every probe meets another hash, the remote cell is left out.
    for (UINT probe = 0; probe < kLightCacheProbes; ++probe) {
      const UINT slot = lightCacheSlot(remote.verificationHash, probe, capacity);
      // A free place is claimed by writing the hash first.
      const UINT seen =
          b.atomicCompareExchange(kCurrentMap, UINT64{slot} * kCellWords + kHashWord, 0, remote.verificationHash);
      if (seen != 0 && seen != remote.verificationHash) continue;
      LightHashCell local = b.load<LightHashCell>(kUav, kCurrentMap, slot);
      // A newly claimed cell merges into zeros under its hash, not into whatever the other words
      // of the slot held.
      if (seen == 0) local = LightHashCell{{0, 0, 0}, remote.verificationHash, 0, 0};
      mergeLightCacheCell(local, remote);
      // Other threads read the hash word atomically while they probe: only
      // the claim writes it.
      UINT words[kCellWords];
      std::memcpy(words, &local, sizeof local);
      for (UINT w = 0; w < kCellWords; ++w) {
        // `storeWord` is given a byte offset, hence the factor 4, while the exchange above takes
        // an index in words.
        if (w != kHashWord) b.storeWord(kCurrentMap, (UINT64{slot} * kCellWords + w) * 4, words[w]);
      }
      break;
    }
  }
}

}  // namespace

void registerPathSpaceKernels() {
  std::vector<KernelBinding> maps = {
      {kCbv, kPerFrameRegister}, {kUav, kPreviousMap}, {kUav, kCurrentMap}, {kUav, kCacheCounter}};
  registerComputeKernel({"Path Space Clear", {kPathSpaceGroup, 1, 1}, maps, clearCells});
  // Added after the clear kernel is registered, because `clearCells` reads no options and
  // `advanceCells` does.
  maps.push_back({kCbv, kOptionsRegister});
  registerComputeKernel({"Path Space Advance", {kPathSpaceGroup, 1, 1}, maps, advanceCells});
  registerComputeKernel({"Path Space Pack",
                         {kPathSpaceGroup, 1, 1},
                         {{kCbv, kOptionsRegister}, {kUav, kCurrentMap}, {kUav, kPackLocal}, {kUav, kCacheCounter}},
                         packCells});
  registerComputeKernel({"Path Space Unpack",
                         {kPathSpaceGroup, 1, 1},
                         {{kCbv, kPerFrameRegister}, {kSrv, kPackRemote}, {kUav, kCurrentMap}},
                         unpackCells});
}

}  // namespace gpu::shaders
