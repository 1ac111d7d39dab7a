#pragma once
// What tests read back from the OptiX stand-in: the objects alive, how the
// last denoiser was made and sized, and what the last calls were given.

#include <cstddef>

#include "vendor/optix.h"

namespace vendor {

struct OptixRecord {
  int tableQueries = 0;
  int contextsLive = 0;
  int logCallbackLevel = -1;
  int denoisersLive = 0;
  // The last denoiser made: its kind (-1 from a user model), guide switches
  // and the user model's size.
  int createdKind = 0;
  OptixDenoiserOptions createdOptions;
  size_t userModelBytes = 0;
  int setups = 0;
  unsigned int setupWidth = 0;
  unsigned int setupHeight = 0;
  size_t setupStateBytes = 0;
  size_t setupScratchBytes = 0;
  int intensityComputations = 0;
  int invocations = 0;
  OptixDenoiserParams lastParams;
  OptixDenoiserGuideLayer lastGuideLayer;
  OptixDenoiserLayer lastLayer;
  unsigned int lastLayerCount = 0;
};

// Since the kits were last set.
OptixRecord optixRecord();

}  // namespace vendor
