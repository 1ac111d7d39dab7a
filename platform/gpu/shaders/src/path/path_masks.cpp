/*
 * Writes per-pixel masks from the first hit of each sample: means of colours derived from the
 * object and material ids, and byte counts of the samples that each multimatte channel selects.
 * The constructor settles which outputs are bound, and `store` then touches just those. The
 * samples of a pixel have to start at 0, because sample 0 restarts the matte counts instead of
 * reading what the buffers held.
 */
#include "gpu/path/path_masks.h"

#include <cmath>

#include "gpu/path/instance_lists.h"
#include "gpu/kernels.h"
#include "gpu/path/path_elements.h"
#include "gpu/path/shadow_kernels.h"
#include "gpu/view_readers.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

constexpr uint32_t kMaterialIdBit = 0x80000000u;
constexpr UINT kChannels = 4;
// The counts a byte holds.
constexpr UINT kMostSamples = 255;

using Halves = std::array<UINT16, 4>;

// Whether a multimatte channel {id, list} selects the first hit.
bool selects(const Bindings& b, const std::array<uint32_t, 2>& channel, const HitIds& first) {
  if (!first.hit) return false;
  const uint32_t id = channel[0] & ~kMaterialIdBit;
  // The top bit picks which id of the hit is compared: 0x80000005 asks for material 5, 5 for
  // object 5. A negative id on the hit matches no channel.
  const int32_t hitId = channel[0] & kMaterialIdBit ? first.materialId : first.objectId;
  const bool idMatches = hitId >= 0 && static_cast<uint32_t>(hitId) == id;
  const bool inList = instanceListed(b, channel[1], first.instance);
  // In an inclusive channel either the id or the list is enough, and id 0 adds nothing. Otherwise
  // the list excludes, and id 0 admits every hit that is not listed.
  if (channel[1] & kListInclusive) return (id != 0 && idMatches) || inList;
  return (id == 0 || idMatches) && !inList;
}

}  // namespace

float3 maskColour(int32_t id) {
  if (id == 0) return {};
  // The hue's sextant and the place in it; saturation and value 1.
  const float hue = std::fmod(static_cast<float>(static_cast<uint32_t>(id)) * 0.618034f, 1.0f) * 6.0f;
  // For id 1 the hue is 0.618034 * 6 = 3.708; the offsets 5, 3 and 1 then give k = 2.708, 0.708
  // and 4.708, so the colour is about (0, 0.292, 1).
  const auto channel = [hue](float offset) {
    const float k = std::fmod(offset + hue, 6.0f);
    return 1.0f - std::max(0.0f, std::min({k, 4.0f - k, 1.0f}));
  };
  return {channel(5.0f), channel(3.0f), channel(1.0f)};
}

PathMaskOutputs::PathMaskOutputs(const Bindings& b) : sums_(b) {
  if (outputBound(b, kObjectMask)) objectMask_.emplace(b, kObjectMask);
  if (outputBound(b, kMaterialMask)) materialMask_.emplace(b, kMaterialMask);
  if (!outputBound(b, kMatteCounter)) return;
  // Four channel entries describe one matte, and a partial group is ignored: 10 entries allow 2
  // mattes. The loop also ends at the first unbound matte, so the mattes in use are consecutive.
  const UINT64 described = b.bufferElements(kSrv, kMultiMatteData) / kChannels;
  while (mattes_.size() < kMatteCount && mattes_.size() < described &&
         outputBound(b, kFirstMatte + static_cast<UINT>(mattes_.size()))) {
    mattes_.emplace_back(b, kFirstMatte + static_cast<UINT>(mattes_.size()));
  }
  if (mattes_.empty()) return;
  matteCounter_.emplace(b, kMatteCounter);
  matteData_.emplace(b, kSrv, kMultiMatteData);
}

void PathMaskOutputs::store(const Bindings& b, UINT64 pixel, UINT sample, const HitIds& first) const {
  const float coverage = first.hit ? 1.0f : 0.0f;
  const auto mean = [&](const ViewWriter& out, UINT slot, int32_t id) {
    const float3 c = first.hit ? maskColour(id) : float3{};
    const std::array<float, 4> m = sums_.mean(pixel, slot, sample, {c.x, c.y, c.z, coverage}, [&] {
      const Halves previous = out.load<Halves>(pixel);
      return std::array<float, 4>{fromHalf(previous[0]), fromHalf(previous[1]), fromHalf(previous[2]),
                                  fromHalf(previous[3])};
    });
    out.store(pixel, Halves{toHalf(m[0]), toHalf(m[1]), toHalf(m[2]), toHalf(m[3])});
  };
  if (objectMask_) mean(*objectMask_, ElementSums::kObjectMask, first.objectId);
  if (materialMask_) mean(*materialMask_, ElementSums::kMaterialMask, first.materialId);
  if (mattes_.empty()) return;
  const UINT counted = sample == 0 ? 0 : matteCounter_->load<UINT8>(pixel);
  // At 255 samples the counter and the hits stop together, so no byte wraps and the hits still
  // relate to the stored count.
  if (counted >= kMostSamples) return;
  matteCounter_->store(pixel, static_cast<UINT8>(counted + 1));
  for (size_t m = 0; m < mattes_.size(); ++m) {
    for (UINT k = 0; k < kChannels; ++k) {
      const UINT64 at = pixel * kChannels + k;
      const UINT hits = sample == 0 ? 0 : mattes_[m].load<UINT8>(at);
      const auto channel = matteData_->load<std::array<uint32_t, 2>>(UINT64{m} * kChannels + k);
      mattes_[m].store(at, static_cast<UINT8>(hits + (selects(b, channel, first) ? 1 : 0)));
    }
  }
}

}  // namespace gpu::shaders
