#pragma once
// What the loaded scene file sets for the whole scene: its axes and units,
// the defaults of later loads, its colour space and the program it came
// from.
#include <array>
#include <cstdint>

#include "kldx/lights/sun_sky/env_color_correction.h"
#include "kutils/strings/charstring.h"

namespace kldx {

struct SceneFileSettings {
  bool leftHanded = false;
  // Loaded scenes get a root node of their own in the transform tree.
  bool hierarchyMode = true;
  // A node brought its own pivot, which bounds must not replace.
  bool explicitPivots = false;
  int32_t defaultSubdivisionLevel = 2;
  float defaultDisplacementAmount = 1.0f;
  // "Emulate 2D displacement": the loads that follow displace 2-D
  // displacement as 3-D; without it they skip it.
  bool emulate2DDisplacement = false;
  int32_t rgbColorSpace = 1;
  // The environment's colour correction; the sun's radiance takes it too.
  EnvironmentColorCorrection environmentCorrection;
  KUtils::CharString ocioConfigFile;
  int32_t hostKind = 0;
  std::array<int32_t, 3> rendererVersion{};
  int32_t rendererBuild = 0;
  std::array<int32_t, 3> exporterVersion{};
  KUtils::CharString hostName;
  KUtils::CharString hostVersion;
  bool gpuEngine = false;
  float photometricScale = 0.001f;
  float metresPerUnit = 0.01f;
  bool upDirectionFlag = false;
  // The tree is keyed by node index (else by live-link id).
  bool treeByIndex = true;
  bool treeById = false;
};

}  // namespace kldx
