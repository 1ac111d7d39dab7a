#pragma once
// What a load asks of the scene's lights: the default sun, the area lights'
// unit meshes and the lights a live-link scene reports.
#include <cstdint>
#include <vector>

#include "kutils/strings/charstring.h"

namespace kldx {

class BLASWrapper;

// The lights' part of a load.
class SceneLightSetup {
 public:
  // Creates "Pellorn Default Sun"; its light index.
  virtual int32_t addDefaultSun(bool enabled, bool flag) = 0;
  // The unit meshes of area lights; null when they could not be made.
  virtual BLASWrapper* createUnitLightRect() = 0;
  virtual BLASWrapper* createUnitLightSphere(int32_t segments) = 0;
  // The light indices of the scene's lights.
  virtual std::vector<int32_t> lights() const = 0;
  virtual KUtils::CharString lightName(int32_t light) const = 0;
  virtual void enableLight(int32_t light) = 0;
  // Tells the live link 2 manager about a light of a live-link scene.
  virtual void reportLightToLiveLink(int32_t light) = 0;

 protected:
  ~SceneLightSetup() = default;
};

}  // namespace kldx
