#pragma once
// Cameras of a parsed scene: the plug-ins that describe one camera
// (`RenderView`, `CameraPhysical`, `SettingsCameraDof`, `SettingsCamera`,
// `CameraFilmTransform`) grouped by their scene name, and each group's
// settings copied into a camera object.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kldx/params/property_copy.h"
#include "kldx/params/param_readers.h"
#include "kutils/strings/charstring.h"
#include "kutils/maths/vector.h"

namespace kldx {

class CameraEx;
class PostProcessOptions;
struct BoundingBox;

struct CameraPluginGroup {
  RendererPlugin* view = nullptr;
  RendererPlugin* physical = nullptr;
  RendererPlugin* dof = nullptr;
  RendererPlugin* settings = nullptr;
  RendererPlugin* filmTransform = nullptr;
  // The `scene_name` of the group's view.
  KUtils::CharString name;

  // The plug-in that names the camera and places it: the first present of
  // physical, view, depth of field, settings and film transform.
  RendererPlugin* namingPlugin() const;
};

// One group per view that affects the settings or has a name; the other
// plug-ins join the first group of their `scene_name`. The last view that
// affects the settings comes first.
std::vector<CameraPluginGroup> groupCameraPlugins(const PluginPtrTable& views, const PluginPtrTable& physical,
                                                  const PluginPtrTable& dof, const PluginPtrTable& settings,
                                                  const PluginPtrTable& filmTransforms);

// The group standing for the scene's own camera: with two or more groups the
// first without a name, else group 0.
size_t unnamedCameraGroup(const std::vector<CameraPluginGroup>& groups);

// A render resolution; 0 for either side means none.
struct CameraResolution {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const CameraResolution&) const = default;
};
inline constexpr int32_t kMinCameraResolution = 128;
inline constexpr int32_t kMaxCameraResolution = 16384;
// Brought into 128..16384 keeping the aspect ratio as far as both bounds
// allow.
CameraResolution limitCameraResolution(const CameraResolution& resolution);

// A view's field of view: past π it reads as 75 degrees, then it is held to
// 1.75e-5..2.443 radians.
float limitViewFov(float fov);

// The distance from the lens at which the aperture is in focus: f·d / (d - f)
// with the focal length `focalLengthMm` in scene units. None (false) when the
// focus distance does not lie beyond the focal length.
bool apertureDistance(float focalLengthMm, float metersPerUnit, float focusDistance, float& distance);

// What a group's settings are read with.
struct CameraLoadSettings {
  float metersPerUnit = 1.0f;
  // Placed before every view transform.
  KUtils::Transform objectTransform{KUtils::Matrix::identity(), {}};
  // The scene's output settings with the greatest plug-in id; may be null.
  RendererPlugin* output = nullptr;
  PropertyCopyContext copy;
};

// Resolution, view, depth of field, physical camera and film transform of a
// group into `camera`. True when the view asks to be fitted to the scene's
// bounds (an orthographic view adjusted to the scene).
bool loadCameraGroup(CameraEx& camera, const CameraPluginGroup& group, const CameraLoadSettings& settings);

// The automatic exposure a group's `SettingsCamera` asks for, written to the
// post-processing options; true when it sets an exposure bias.
bool loadAutoExposure(const RendererPlugin* settings, PostProcessOptions& options);

// Moves an orthographic camera along its third axis to where that axis
// leaves `bounds`; 1000 metres along it when the bounds are empty. Other
// cameras stay.
void fitOrthographicToBounds(CameraEx& camera, const BoundingBox& bounds, float metersPerUnit);

// Whether the camera's view can make rays: a finite transform whose axes
// span space and a finite field of view.
bool usableView(const CameraEx& camera);

// The scene's default view: the camera looks at the centre of `bounds`
// from in front of it and above, far enough back for the whole box to fit
// its field of view, upright for the up axis (`zUp`). Empty bounds leave it
// at the origin. An unusable field of view becomes the default one.
void frameDefaultView(CameraEx& camera, const BoundingBox& bounds, bool zUp);

}  // namespace kldx
