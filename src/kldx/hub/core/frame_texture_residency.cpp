// The frame's texture steps: textures queued mid-session finish loading,
// the GPU's mip feedback reaches the texture manager, and the manager puts
// the levels the textures need on the devices and frees what no longer has
// a user.
#include "tirsel_core.h"

namespace kldx {
namespace {

// Reasons a previous frame may have had without making this frame the first
// pass of a new image: residency itself, the ray-reconstruction start and
// moved geometry.
constexpr uint32_t kNotRestartingReasons = 0x40 | 0x80 | 0x100;

}  // namespace

void TirselCore::gatherTextureFeedback() {
  if (services_.waitForQueuedTextures) services_.waitForQueuedTextures();
  // The feedback of an image's first sample was copied out at the end of
  // that frame; the devices have finished it by now.
  if (samplesAccumulated != 1 || !services_.mergeTextureFeedback) return;
  for (size_t d = 0; d < devices.size(); ++d) services_.mergeTextureFeedback(d == 0, scene->textureFeedback(d));
}

bool TirselCore::updateTextureResidency(uint32_t reasons) {
  if (!services_.updateTextureResidency) return false;
  TextureResidencyRequest request;
  request.firstPass =
      samplesAccumulated == 1 && reasons == 0 && (previousResetReasons & ~kNotRestartingReasons) != 0;
  request.dynamicTextures = renderOptions->enable_dynamic_textures->value().asBool();
  request.useMinMipThreshold = renderOptions->debug_enable_min_mip_thresh->value().asBool();
  // Fast updates need the scene to ask for them, which no scene does here.
  request.fastMipUpdates = false;
  const TextureResidencyOutcome outcome = services_.updateTextureResidency(request);
  if (!outcome.memoryChanged) return false;
  updateMemoryStats(0);
  return outcome.resetWanted;
}

}  // namespace kldx
