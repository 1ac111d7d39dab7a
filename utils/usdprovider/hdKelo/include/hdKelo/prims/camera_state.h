// Everything a camera exports, gathered into one value so that it can be
// compared with what was exported last and written by the camera writers:
// lens arithmetic, the physical lens, depth of field, motion blur, the dome
// and plug-in cameras. The exporter keeps two: the render-camera prototype
// holding the render-wide settings, and the state exported last.
#pragma once

#include "hdKelo/exporter/instance_cache.h"
#include "hdKelo/token_set.h"
#include "hdKelo/tracked_param.h"

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"
#include "pxr/usd/sdf/path.h"

#include <kutils/colour/color.h>

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <string>

PXR_NAMESPACE_OPEN_SCOPE
class HdCamera;
class HdSceneDelegate;
PXR_NAMESPACE_CLOSE_SCOPE
class HdKeloExporter;

#define HD_KELO_CAMERA_TOKENS(X)                                            \
    X(houdiniFreeCamera, "/__HoudiniFreeCamera__")                          \
    X(pluginId, "kelo:camera_plugin_id")                                    \
    X(exportDefaultCamera, "kelo:camera_export_default_camera")             \
    X(exportPhysicalCamera, "kelo:camera_export_physical_camera")           \
    X(exportDomeCamera, "kelo:camera_export_dome_camera")
#define HD_KELO_CAMERA_PHYSICAL_TOKENS(X)                        \
    X(use, "kelo:CameraPhysical_use")                            \
    X(shutter_angle, "kelo:CameraPhysical_shutter_angle")        \
    X(shutter_offset, "kelo:CameraPhysical_shutter_offset")
#define HD_KELO_SETTINGS_CAMERA_TOKENS(X)     \
    X(type, "kelo:SettingsCamera_type")       \
    X(fov, "kelo:SettingsCamera_fov")
#define HD_KELO_CAMERA_DOME_TOKENS(X) X(use, "kelo:CameraDome_use")

HD_KELO_DECLARE_TOKEN_SET(HdKeloCameraTokens, HD_KELO_CAMERA_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloCameraPhysicalTokens, HD_KELO_CAMERA_PHYSICAL_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloSettingsCameraTokens, HD_KELO_SETTINGS_CAMERA_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloCameraDomeTokens, HD_KELO_CAMERA_DOME_TOKENS)

struct HdKeloDomeCameraParams {
    TrackedParam<bool> flipX{false, PXR_NS::TfToken("kelo:CameraDome_flip_x"), "flip_x"};
    TrackedParam<bool> flipY{false, PXR_NS::TfToken("kelo:CameraDome_flip_y"), "flip_y"};
    // Degrees.
    TrackedParam<float> fov{45.0f, PXR_NS::TfToken("kelo:CameraDome_fov"), "fov"};
};

// The physical lens: one tracked field per renderer parameter, read from
// "kelo:CameraPhysical_<parameter>", plus the values the Hydra camera gives.
// X(type, member, default) in the lens table's order.
#define HD_KELO_PHYSICAL_CAMERA_FIELDS(X)              \
    X(int, type, 0)                                    \
    X(float, film_width, 36.0f)                        \
    X(float, focal_length, 40.0f)                      \
    X(float, zoom_factor, 1.0f)                        \
    X(float, distortion, 0.0f)                         \
    X(int, distortion_type, 0)                         \
    X(float, lens_shift, 0.0f)                         \
    X(float, shutter_speed, 300.0f)                    \
    X(float, shutter_angle, 180.0f)                    \
    X(float, shutter_offset, 0.0f)                     \
    X(float, latency, 0.0f)                            \
    X(float, ISO, 200.0f)                              \
    X(bool, specify_focus, true)                       \
    X(bool, targeted, false)                           \
    X(float, target_distance, 200.0f)                  \
    X(float, dof_display_threshold, 0.001f)            \
    X(int, exposure, 1)                                \
    X(float, exposure_value, 13.0f)                    \
    X(KUtils::Color, white_balance, (KUtils::Color{1.0f, 1.0f, 1.0f})) \
    X(float, vignetting, 1.0f)                         \
    X(bool, blades_enable, false)                      \
    X(int, blades_num, 5)                              \
    X(float, blades_rotation, 0.0f)                    \
    X(float, center_bias, 0.0f)                        \
    X(float, anisotropy, 0.0f)                         \
    X(bool, use_moblur, false)                         \
    X(std::string, lens_file, std::string())           \
    X(float, horizontal_shift, 0.0f)                   \
    X(float, horizontal_offset, 0.0f)                  \
    X(float, vertical_offset, 0.0f)                    \
    X(bool, parm_distortion_enable, false)             \
    X(std::string, distortion_tex, std::string())      \
    X(bool, bmpaperture_enable, false)                 \
    X(int, bmpaperture_resolution, 512)                \
    X(std::string, bmpaperture_tex, std::string())     \
    X(float, optical_vignetting, 0.0f)                 \
    X(bool, bmpaperture_affects_exposure, true)        \
    X(bool, enable_thin_lens_equation, true)           \
    X(int, rolling_shutter_mode, 0)                    \
    X(float, rolling_shutter_duration, 200.0f)         \
    X(bool, is_native, false)

struct HdKeloPhysicalCameraParams {
#define HD_KELO_PHYSICAL_FIELD(Type, name, fallback) \
    TrackedParam<Type> name{fallback, PXR_NS::TfToken("kelo:CameraPhysical_" #name), #name};
    HD_KELO_PHYSICAL_CAMERA_FIELDS(HD_KELO_PHYSICAL_FIELD)
#undef HD_KELO_PHYSICAL_FIELD
    float fNumber = 8.0f;
    float focusDistance = 200.0f;
    bool useDof = false;
};

struct HdKeloSettingsCameraParams {
    // Set from the render settings into the prototype.
    TrackedParam<int> renderWideType{0, PXR_NS::TfToken("kelo:SettingsCamera_type"), {}};
    // Read from the camera.
    TrackedParam<int> cameraType{0, PXR_NS::TfToken("kelo:SettingsCamera_type"), {}};
    // Render-wide values carried with the state and compared.
    float dist = 400.0f;
    float height = 2.0f;
    bool autoFit = true;
    float curve = 1.0f;
    // Degrees; -1 is no override.
    TrackedParam<float> fovOverride{-1.0f, PXR_NS::TfToken("kelo:SettingsCamera_fov"), {}};

    // The camera's own type when it has one, else the render-wide one.
    int settingsType() const { return cameraType.hasValue ? cameraType.value : renderWideType.effective(); }
};

struct HdKeloCameraDofParams {
    bool on = true;
    bool off = false;
    TrackedParam<float> apertureOverride{0.0f, PXR_NS::TfToken("kelo:SettingsCameraDof_aperture"), {}};
    float computedAperture = 0.0f;
    float centerBias = 0.0f;
    TrackedParam<float> focalDistOverride{200.0f, PXR_NS::TfToken("kelo:SettingsCameraDof_focal_dist"), {}};
    float hydraFocusDistance = 0.0f;
    int sidesOn = 0;
    int sidesNum = 5;
    float rotation = 0.0f;
    float anisotropy = 0.0f;
    int subdivs = 1;
};

struct HdKeloMotionBlurParams {
    bool on = true;
    TrackedParam<bool> instantaneousShutter{false, PXR_NS::TfToken("instantaneousShutter"), {}};
    int geomSamples = 0;
    float duration = 0.5f;
    float bias = 0.0f;
    float shutterEfficiency = 1.0f;
    float shutterAngle = 180.0f;
    float shutterOffset = 0.0f;
    float intervalCenter = 0.0f;
    int cameraMotionBlur = 1;
    int samplingType = 0;

    bool active() const { return on && !instantaneousShutter.effective(); }
};

struct HdKeloPluginCameraParams {
    std::string type;  // empty: no camera plug-in
    bool exportDefaultCamera = false;
    bool exportPhysicalCamera = false;
    bool exportDomeCamera = false;
    std::map<PXR_NS::TfToken, PXR_NS::VtValue> values;
};

bool operator==(const HdKeloPhysicalCameraParams& a, const HdKeloPhysicalCameraParams& b);
bool operator==(const HdKeloCameraDofParams& a, const HdKeloCameraDofParams& b);
bool operator==(const HdKeloMotionBlurParams& a, const HdKeloMotionBlurParams& b);
bool operator==(const HdKeloPluginCameraParams& a, const HdKeloPluginCameraParams& b);

// The camera's export state. `motionSamples` is the scene's default motion
// sample count, which the render settings write into the prototype.
struct HdKeloCameraState {
    enum Type : int { Default = 0, Physical = 1, Dome = 2 };
    enum ConformPolicy : int {
        AdjustApertureHeight = 0,
        AdjustApertureWidth = 1,
        ExpandAperture = 2,
        CropAperture = 3,
        AdjustPixelAspectRatio = 4
    };

    PXR_NS::SdfPath path;
    int type = Default;
    float fov = std::numbers::pi_v<float> / 4.0f;
    HdKeloMatrixSamples transform;
    int orthographic = 0;
    float orthographicWidth = 1.0f;
    bool clippingPresent = false;
    float clippingNear = 0.0f;
    float clippingFar = 1000000.0f;
    float filmOffsetX = 0.0f;
    float filmOffsetY = 0.0f;
    // Render-wide stereo settings: the switch, then the renderer's values.
    int stereoOn = 0;
    std::array<float, 7> stereoValues{6.5f, 0.0f, 0.0f, 200.0f, 0.0f, 0.0f, 0.0f};
    HdKeloDomeCameraParams dome;
    HdKeloPhysicalCameraParams physical;
    HdKeloSettingsCameraParams settingsCamera;
    HdKeloCameraDofParams dof;
    HdKeloMotionBlurParams motionBlur;
    double windowAspect = 0.0;
    int conformPolicy = AdjustPixelAspectRatio;
    HdKeloPluginCameraParams pluginCamera;
    int motionSamples = 0;
};

// Degrees to radians, in double.
inline constexpr double kHdKeloDegreesToRadians = 0.017453292519943295;

// The fov override in radians when it is set (not -1), else the lens fov.
float effectiveFov(const HdKeloCameraState& state);
// The override when authored, else the computed aperture; 5 for a result
// that is zero or negative.
float dofAperture(const HdKeloCameraDofParams& dof);
// The override when authored, else the Hydra focus distance; the override's
// default for a result that is zero or negative.
float dofFocalDistance(const HdKeloCameraDofParams& dof);

// Fills the state from the camera after its own Sync: shutter, film offsets
// in pixels, depth of field, type, plug-in camera, lens fov, transform
// samples, projection, clipping and the physical and dome lens. Viewport
// cameras keep the default type and read no lens values of their own.
void fillCameraState(HdKeloCameraState& state, HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate,
                     const PXR_NS::SdfPath& path, const PXR_NS::HdCamera& camera, bool isViewport,
                     bool projectionMode);
void readPhysicalCameraParams(HdKeloPhysicalCameraParams& physical, PXR_NS::HdSceneDelegate* delegate,
                              const PXR_NS::SdfPath& path);
// Reads the camera plug-in type and the values of its parameters; a type the
// renderer does not know is reported and cleared.
void readCameraPluginParams(HdKeloPluginCameraParams& pluginCamera, PXR_NS::HdSceneDelegate* delegate,
                            HdKeloExporter& exporter, const PXR_NS::SdfPath& path);
