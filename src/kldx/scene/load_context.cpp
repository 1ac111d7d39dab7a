/*
 * Hands a dropped asset's renderer scene to background deletion and ties a load context to its
 * asset.
 */
#include "kldx/scene/load_context.h"

#include <utility>

namespace kldx {

Scene::LoadedAsset::~LoadedAsset() {
  if (rendererScene) hub->sceneDeletion.deleteInBackground(hub->threadManager, rendererScene);
}

void Scene::LoadContext::setAsset(std::shared_ptr<LoadedAsset> loaded, const KUtils::CharString& rootName) {
  asset = std::move(loaded);
  name = rootName;
  // The host pointer follows the asset, so setting a null asset also clears it.
  liveLinkHost = asset ? asset->liveLinkHost : nullptr;
}

}  // namespace kldx
