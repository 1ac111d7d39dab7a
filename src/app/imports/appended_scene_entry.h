#pragma once
// One scene or asset-library asset appended to the open scene; the same
// record describes an appended scene read from a configuration file.

#include <cstdint>

#include "kutils/strings/charstring.h"
#include "kutils/maths/vector.h"

struct AppendedSceneEntry {
  KUtils::CharString fileName;  // the scene file, or for an asset its key
  KUtils::Transform transform{};
  int32_t rootId = -1;  // -1: the render core made no root
  bool isAmbrelAsset = false;
  bool triplanar = false;
  bool loopAnimation = false;
  int32_t partsFlags = 0;
  int32_t sceneIndex = -1;
  KUtils::CharString configFile;  // only in entries read from a configuration file
};
