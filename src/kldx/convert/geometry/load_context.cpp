/*
 * Releases the renderer scene a loaded asset kept, points a load context at its asset and mirrors
 * the context's two placements.
 */
#include "load_context.h"

#include <utility>

#include "kldx/services/scene_services.h"

namespace kldx {

LoadedAsset::~LoadedAsset() {
  if (rendererScene) hub->sceneDeletion.deleteInBackground(hub->threadManager, rendererScene);
}

void LoadContext::setAsset(std::shared_ptr<LoadedAsset> loaded, const KUtils::CharString& rootName) {
  asset = std::move(loaded);
  name = rootName;
  liveLinkHost = asset ? asset->liveLinkHost : nullptr;
}

void LoadContext::mirrorInX() {
  // The offset is mirrored with the matrix: (2, 3, 4) becomes (-2, 3, 4). A second call undoes the
  // first.
  const KUtils::Matrix mirror{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  objectTransform = {mirror * objectTransform.m, mirror * objectTransform.offset};
  worldTransform = {mirror * worldTransform.m, mirror * worldTransform.offset};
}

}  // namespace kldx
