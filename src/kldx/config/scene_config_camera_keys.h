#pragma once
// The camera members of a scene configuration file, with the scene property
// of the view camera and the settings field of a saved camera each one stands
// for, in the order the writer puts them.

#include <cstdint>
#include <span>
#include <string_view>

#include "anim/camera_transition.h"

class SceneProps;

namespace kldx {

// "number": a single-precision value widened to double; "flag": an integer
// 0 or 1 (any non-zero integer reads as true); "int": an integer.
struct CameraKey {
  enum Kind { Number, Flag, Int };
  const char* member;
  Kind kind;
  double (SceneProps::*getNumber)() const = nullptr;
  void (SceneProps::*setNumber)(double) = nullptr;
  bool (SceneProps::*getFlag)() const = nullptr;
  void (SceneProps::*setFlag)(bool) = nullptr;
  int (SceneProps::*getInt)() const = nullptr;
  void (SceneProps::*setInt)(int) = nullptr;
  // The saved camera's field: a number's, or a flag's or an int's.
  float CameraSettings::*number = nullptr;
  int32_t CameraSettings::*integer = nullptr;
};

// The "dof" object's members.
std::span<const CameraKey> cameraDofKeys();
// "cam_type", "use_fov", "hfov_deg": before the placement. "cam_type" has no
// settings field: a saved camera keeps its type beside the settings.
std::span<const CameraKey> cameraLeadKeys();
// "clip_enabled", "clip_near", "clip_far": after the placement.
std::span<const CameraKey> cameraClipKeys();
// "ortho_width" to "exposure_value": after the clipping keys ("white_balance"
// follows them).
std::span<const CameraKey> cameraSettingKeys();
// "focus_dist", which the reader also accepts inside "dof".
const CameraKey& cameraFocusDistanceKey();
// The key of a member of any of the lists above; the member must be one.
const CameraKey& cameraKey(std::string_view member);

}  // namespace kldx
