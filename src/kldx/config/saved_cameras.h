#pragma once
// The user's saved cameras and their groups as the configuration file keeps
// them ("cameras", legacy "camera_slot0" to "camera_slot11", and
// "camera_groups").

#include <QImage>

#include <rapidjson/document.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "anim/camera_transition.h"
#include "kldx/config/json_helpers.h"
#include "kutils/strings/charstring.h"
#include "kutils/maths/vector.h"

namespace kldx {

// One placement of a saved camera; the first is its placement when still.
struct CameraKeyframe {
  KUtils::Transform transform{KUtils::Matrix::identity(), {}};
  float rollAngle = 0.0f;
  float focalLength = 0.0f;  // millimetres
  float orthoWidth = 0.0f;
  float time = 0.0f;  // seconds
};

// A saved camera, as far as the configuration file carries it.
struct SavedCameraRecord {
  KUtils::CharString name;
  CameraSettings settings;
  int32_t cameraType = 0;
  std::vector<CameraKeyframe> keyframes;
  bool animated = false;
  QImage thumbnail;
  int32_t sceneStateIndex = -1;  // none
  int32_t resolutionX = 0;
  int32_t resolutionY = 0;
  int32_t groupIndex = -1;  // ungrouped
};

// One group of the camera list. `firstIndex` comes from legacy files only,
// whose entries have group index -2.
struct CameraGroupEntry {
  KUtils::CharString name;
  bool visible = true;
  int32_t sceneStateIndex = 0;
  int32_t firstIndex = 0;
  int32_t groupIndex = 0;
  int32_t count = 0;
};

// The camera list, which rebuilds its groups from the entries read.
class CameraGroupListing {
 public:
  virtual void setGroupEntries(const std::vector<CameraGroupEntry>& entries) = 0;

 protected:
  ~CameraGroupListing() = default;
};

// "thumbnail": the picture as a PNG in standard Base64 with padding; nothing
// for a null picture or one that cannot be encoded.
void addJsonThumbnail(rapidjson::Value& object, const QImage& picture, JsonAllocator& allocator);

// Appends the "cameras" elements: one per camera with a keyframe.
void addSavedCameras(rapidjson::Value& array, std::span<const SavedCameraRecord> cameras, JsonAllocator& allocator);
// Appends the "camera_groups" elements.
void addCameraGroups(rapidjson::Value& array, std::span<const CameraGroupEntry> groups, JsonAllocator& allocator);

// A saved camera from one element: the defaults, with one keyframe at the
// identity, overlaid by the members present. `path` names the element in
// warnings; `metersScale` converts film sizes to scene units.
SavedCameraRecord cameraConfigFromJSON(const rapidjson::Value& camera, const CameraSettings& defaults,
                                       float metersScale, const std::string& path);
// The entries of a "camera_groups" array; incomplete elements are dropped.
std::vector<CameraGroupEntry> cameraGroupsFromJSON(const rapidjson::Value& groups);

}  // namespace kldx
