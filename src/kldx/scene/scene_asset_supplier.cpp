/*
 * Forwards a scene's missing-file requests to the live link 2 host, and offers that supplier only
 * while the host's scene is active.
 */
#include "kldx/scene/scene_asset_supplier.h"

#include <string>

#include "kldx/livelink/live_link2_asset_manager.h"
#include "kldx/livelink/live_link2_manager.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene.h"

namespace kldx {

int LiveLinkAssetSupplier::resolveMissing(KUtils::CharString& name, int32_t, int32_t,
                                          KUtils::PreTransferAssetCallback*) {
  if (!name.ptr()) return 0;
  std::string path = name.ptr();
  if (!requestLiveLinkAsset(scene_.liveLink2, &globalLogSink, path)) return 0;
  // Assigned only after the request succeeded, so a failed request leaves the caller's name as it
  // was.
  name = KUtils::CharString(path.c_str());
  return 1;
}

KUtils::TransferAssetsCallback* Scene::activeAssetSupplier() {
  return liveLink2 && liveLink2->isSceneActive() ? &liveLinkAssets : nullptr;
}

}  // namespace kldx
