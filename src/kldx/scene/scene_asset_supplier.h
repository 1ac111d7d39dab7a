#pragma once
// The live link 2 host as the supplier of the assets a scene misses: the
// path resolver asks it last, and it asks the host to send the file into
// the local asset cache.
#include <cstdint>

#include "assets/asset_path_resolver.h"
#include "kutils/charstring.h"

namespace kldx {

class Scene;

class LiveLinkAssetSupplier final : public KUtils::TransferAssetsCallback {
 public:
  explicit LiveLinkAssetSupplier(Scene& scene) : scene_(scene) {}

  void preResolve(KUtils::CharString&) override {}
  // Non-zero with `name` naming the local copy when the host sent it.
  int resolveMissing(KUtils::CharString& name, int32_t, int32_t, KUtils::PreTransferAssetCallback*) override;
  int confirmFound(const KUtils::CharString&, KUtils::PreTransferAssetCallback*) override { return 1; }

 private:
  Scene& scene_;
};

}  // namespace kldx
