#pragma once
// What a load is asked for and reports, what a material-file import asks
// for and what the scene's loads took.

#include <cstdint>

#include "kldx/movable_uid.h"
#include "kutils/strings/charstring.h"

namespace kldx {

// What a material file imported as an asset asks for.
struct KLMatImportOptions {
  bool materialAsset = false;
  // Wraps the material's textures in tri-planar projections of
  // `triPlanarSize` centimetres.
  bool triPlanar = false;
  float triPlanarSize = 0.0f;
};

// What the last loads took, and the scene file of the last fresh load.
struct LoadStatistics {
  KUtils::CharString fileName;
  double copyTime = 0.0;
  double subdivisionTime = 0.0;
  double displacementTime = 0.0;
  double blasBuildTime = 0.0;
  double tlasBuildTime = 0.0;
  double textureLoadTime = 0.0;
};

// What a load reports; the bounds and asset id are the batch's.
struct LoadResult {
  int32_t rootNode = -1;
  BoundingBox bounds;
  int32_t assetId = -1;
  int32_t materialId = -1;
};

// How a load by file kind goes.
struct LoadOptions {
  // 0 a file; 2 a live-link scene keyed by live-link id, 3 one keyed by
  // node index whose lights are reported to the live link.
  int32_t sourceKind = 0;
  bool keepBatchOpen = false;
  // A fresh load of an interchange file or of nothing adds the default sun.
  bool addDefaultSun = false;
  KUtils::CharString name;
  bool loopAnimation = false;
};

}  // namespace kldx
