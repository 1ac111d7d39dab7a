/*
 * Reads a camera's parameters from the scene delegate into an HdKeloCameraState and defines when
 * two sets of them count as equal. fillCameraState is the entry point: it derives shutter, film
 * offset, depth of field, field of view and transform, and calls the physical and plugin readers
 * on the way. The equality operators compare floats with a tolerance-style helper, and depth of
 * field by its resulting values, because the camera sync rebuilds or updates the view on the
 * strength of their answer. The small dof and fov helpers settle which of several sources wins.
 */
#include "hdKelo/prims/camera_state.h"

#include "hdKelo/camera_readers.h"
#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/sampled_transform.h"

#include "pxr/imaging/hd/camera.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/tokens.h"

#include <algorithm>
#include <cmath>

PXR_NAMESPACE_USING_DIRECTIVE

HD_KELO_DEFINE_TOKEN_SET(HdKeloCameraTokens, HD_KELO_CAMERA_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloCameraPhysicalTokens, HD_KELO_CAMERA_PHYSICAL_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloSettingsCameraTokens, HD_KELO_SETTINGS_CAMERA_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloCameraDomeTokens, HD_KELO_CAMERA_DOME_TOKENS)

namespace {

bool cameraFloatsClose(float a, float b) { return !HdKelo::trackedValuesDiffer(a, b); }

// Every tracked lens field read from the camera parameter of its own attribute.
void readPhysicalField(HdSceneDelegate* d, const SdfPath& p, TrackedParam<int>& f) { readTrackedInt(d, p, f); }
void readPhysicalField(HdSceneDelegate* d, const SdfPath& p, TrackedParam<float>& f) { readTrackedFloat(d, p, f); }
void readPhysicalField(HdSceneDelegate* d, const SdfPath& p, TrackedParam<bool>& f) { readTrackedBool(d, p, f); }
void readPhysicalField(HdSceneDelegate* d, const SdfPath& p, TrackedParam<KUtils::Color>& f) { readTrackedColor(d, p, f); }
void readPhysicalField(HdSceneDelegate* d, const SdfPath& p, TrackedParam<std::string>& f) { readTrackedString(d, p, f); }

}  // namespace

// The macro compares every field of the physical camera list, so a field added there is covered at
// once. The three members compared by name below have to be kept up by hand.
bool operator==(const HdKeloPhysicalCameraParams& a, const HdKeloPhysicalCameraParams& b) {
#define HD_KELO_PHYSICAL_FIELD_EQUAL(Type, name, fallback) \
    if (!(a.name == b.name)) return false;
    HD_KELO_PHYSICAL_CAMERA_FIELDS(HD_KELO_PHYSICAL_FIELD_EQUAL)
#undef HD_KELO_PHYSICAL_FIELD_EQUAL
    return cameraFloatsClose(a.fNumber, b.fNumber) && cameraFloatsClose(a.focusDistance, b.focusDistance) &&
           a.useDof == b.useDof;
}

bool operator==(const HdKeloCameraDofParams& a, const HdKeloCameraDofParams& b) {
    // Compares what takes effect, not how it was set: "on" with "off" raised equals plain "not
    // on", and an override equal to the computed aperture makes no difference.
    return (a.on && !a.off) == (b.on && !b.off) && cameraFloatsClose(dofAperture(a), dofAperture(b)) &&
           cameraFloatsClose(dofFocalDistance(a), dofFocalDistance(b)) &&
           cameraFloatsClose(a.centerBias, b.centerBias) && a.focalDistOverride == b.focalDistOverride &&
           a.sidesOn == b.sidesOn && a.sidesNum == b.sidesNum && cameraFloatsClose(a.rotation, b.rotation) &&
           cameraFloatsClose(a.anisotropy, b.anisotropy) && a.subdivs == b.subdivs;
}

bool operator==(const HdKeloMotionBlurParams& a, const HdKeloMotionBlurParams& b) {
    return a.on == b.on && a.instantaneousShutter == b.instantaneousShutter && a.geomSamples == b.geomSamples &&
           cameraFloatsClose(a.duration, b.duration) && cameraFloatsClose(a.bias, b.bias) &&
           cameraFloatsClose(a.shutterEfficiency, b.shutterEfficiency) &&
           a.cameraMotionBlur == b.cameraMotionBlur && a.samplingType == b.samplingType;
}

bool operator==(const HdKeloPluginCameraParams& a, const HdKeloPluginCameraParams& b) {
    return a.type == b.type && a.exportDefaultCamera == b.exportDefaultCamera &&
           a.exportPhysicalCamera == b.exportPhysicalCamera && a.exportDomeCamera == b.exportDomeCamera &&
           a.values == b.values;
}

float effectiveFov(const HdKeloCameraState& state) {
    // An override of -1 means none is set. The override is in degrees and state.fov in radians, so
    // 90 becomes about 1.571.
    const float override = state.settingsCamera.fovOverride.effective();
    if (cameraFloatsClose(override, -1.0f)) return state.fov;
    return static_cast<float>(override * kHdKeloDegreesToRadians);
}

float dofAperture(const HdKeloCameraDofParams& dof) {
    // A set override wins over the aperture computed from the f-stop, even when it is 0; a result
    // of 0 or less then becomes 5.
    float aperture = dof.apertureOverride.hasValue ? dof.apertureOverride.value
                     : dof.computedAperture != 0.0f ? dof.computedAperture
                                                    : 0.0f;
    return aperture <= 0.0f ? 5.0f : aperture;
}

float dofFocalDistance(const HdKeloCameraDofParams& dof) {
    // The override comes first, then Hydra's focus distance. If the chosen one is 0 or less, the
    // override's default value is used.
    const float distance = dof.focalDistOverride.hasValue ? dof.focalDistOverride.value : dof.hydraFocusDistance;
    return distance <= 0.0f ? dof.focalDistOverride.defaultValue : distance;
}

void readPhysicalCameraParams(HdKeloPhysicalCameraParams& physical, HdSceneDelegate* delegate, const SdfPath& path) {
    readCameraFloat(delegate, path, HdCameraTokens->fStop, physical.fNumber);
    // An f-stop of 0 means no depth of field. This has to be recorded before the next line puts 8
    // in its place, which would hide the zero.
    physical.useDof = !cameraFloatsClose(physical.fNumber, 0.0f);
    if (!physical.useDof) physical.fNumber = 8.0f;
    readCameraFloat(delegate, path, HdCameraTokens->focusDistance, physical.focusDistance);
// Expands to one readPhysicalField call for each listed field, with the field's type choosing the
// overload. A field of a new type needs an overload of its own.
#define HD_KELO_PHYSICAL_FIELD_READ(Type, name, fallback) readPhysicalField(delegate, path, physical.name);
    HD_KELO_PHYSICAL_CAMERA_FIELDS(HD_KELO_PHYSICAL_FIELD_READ)
#undef HD_KELO_PHYSICAL_FIELD_READ
}

void readCameraPluginParams(HdKeloPluginCameraParams& pluginCamera, HdSceneDelegate* delegate,
                            HdKeloExporter& exporter, const SdfPath& path) {
    const HdKeloCameraTokensType& tokens = HdKeloCameraTokens();
    if (const VtValue id = delegate->GetCameraParamValue(path, tokens.pluginId); !id.IsEmpty())
        vtValueToString(id, pluginCamera.type, 0, HdKelo::kConvertAny);
    // Without a plugin type the export flags are left as they were, and no probe is made.
    if (pluginCamera.type.empty()) return;
    readCameraBool(delegate, path, tokens.exportDefaultCamera, pluginCamera.exportDefaultCamera);
    readCameraBool(delegate, path, tokens.exportPhysicalCamera, pluginCamera.exportPhysicalCamera);
    readCameraBool(delegate, path, tokens.exportDomeCamera, pluginCamera.exportDomeCamera);
    // A probe plug-in tells whether the renderer knows the type and which
    // parameters it has; it goes again once they are read. It has a name of
    // its own: the camera's plug-in, which an earlier sync made, must stay.
    Kelo::Plugin probe = exporter.getOrCreatePluginOfType("kfuPluginCamera|probe", pluginCamera.type);
    if (!probe.handle) {
        exporter.error(path.GetString() + ": Camera plugin " + pluginCamera.type + " is not found!");
        // Clearing the type makes the camera sync carry on as if no plugin had been asked for, so
        // the built-in camera is exported instead.
        pluginCamera.type.clear();
        return;
    }
    const Kelo::PluginMetaImpl* meta = pluginMetaOf(probe);
    for (const std::string& name : meta ? meta->propertyNames() : std::vector<std::string>()) {
        // For type "X" and parameter "p" the attribute is "kelo:X:p", while the value is stored
        // under plain "p". Parameters the scene does not set get no entry.
        VtValue value = delegate->GetCameraParamValue(path, TfToken("kelo:" + pluginCamera.type + ":" + name));
        if (!value.IsEmpty()) pluginCamera.values[TfToken(name)] = std::move(value);
    }
    exporter.deletePlugin(probe);
}

void fillCameraState(HdKeloCameraState& state, HdKeloExporter& exporter, HdSceneDelegate* delegate,
                     const SdfPath& path, const HdCamera& camera, bool isViewport, bool projectionMode) {
    // Shutter, as motion-blur interval and angles.
    float open = -0.25f;
    // Together with the opening at -0.25 this gives a duration of 0.5, centred on 0.25 - 0.25 = 0,
    // with an angle of 180 and an offset of -90 degrees.
    float close = 0.25f;
    readCameraFloat(delegate, path, HdCameraTokens->shutterOpen, open);
    readCameraFloat(delegate, path, HdCameraTokens->shutterClose, close);
    HdKeloMotionBlurParams& blur = state.motionBlur;
    blur.duration = close - open;
    blur.intervalCenter = close - blur.duration / 2.0f;
    blur.shutterAngle = blur.duration * 360.0f;
    blur.shutterOffset = open * 360.0f;

    // Film offsets, as fractions of the apertures, then in pixels with y down.
    float h = 0.0f;
    float v = 0.0f;
    readCameraFloat(delegate, path, HdCameraTokens->horizontalAperture, h);
    readCameraFloat(delegate, path, HdCameraTokens->verticalAperture, v);
    readCameraFloat(delegate, path, HdCameraTokens->horizontalApertureOffset, state.filmOffsetX);
    readCameraFloat(delegate, path, HdCameraTokens->verticalApertureOffset, state.filmOffsetY);
    // Both apertures are divisors, so if either is 0 the offsets are dropped and an error is
    // reported.
    if (h != 0.0f && v != 0.0f) {
        state.filmOffsetX /= h;
        state.filmOffsetY /= v;
    } else {
        state.filmOffsetX = 0.0f;
        state.filmOffsetY = 0.0f;
        exporter.error("Horizontal or vertical aperture of camera is 0: \"" + path.GetString() + "\"");
    }
    // An offset of 1.8 on an aperture of 36 is the fraction 0.05, or 96 pixels at a width of 1920.
    // Without a known image size the offsets stay fractions.
    if (int width = 0, height = 0; exporter.getImageSize(width, height) && width && height) {
        state.filmOffsetX *= static_cast<float>(width);
        state.filmOffsetY *= -static_cast<float>(height);
    }

    // Depth of field from the f-stop; viewport cameras have none.
    const float fStop = camera.GetFStop();
    const float focalLength = camera.GetFocalLength();
    if (isViewport) {
        state.dof.off = true;
        state.dof.computedAperture = 5.0f;
    } else {
        // The zero test guards the division below. A focal length of 50 at f-stop 2 gives an
        // aperture of 25; with depth of field off it is 5, the same fallback dofAperture uses.
        state.dof.off = cameraFloatsClose(fStop, 0.0f);
        state.dof.computedAperture = state.dof.off ? 5.0f : focalLength / fStop;
    }
    // A distance still at 0 after the read makes dofFocalDistance fall back on its default.
    state.dof.hydraFocusDistance = 0.0f;
    readCameraFloat(delegate, path, HdCameraTokens->focusDistance, state.dof.hydraFocusDistance);

    state.type = HdKeloCameraState::Default;
    if (!isViewport) {
        bool dome = false;
        bool physical = false;
        readCameraBool(delegate, path, HdKeloCameraDomeTokens().use, dome);
        readCameraBool(delegate, path, HdKeloCameraPhysicalTokens().use, physical);
        // Dome wins when both flags are set. A viewport camera keeps the Default type, as neither
        // flag is read for it.
        state.type = dome ? HdKeloCameraState::Dome : physical ? HdKeloCameraState::Physical : HdKeloCameraState::Default;
    }
    readCameraPluginParams(state.pluginCamera, delegate, exporter, path);
    if (!isViewport) {
        readTrackedInt(delegate, path, state.settingsCamera.cameraType);
        readTrackedKfuFloat(delegate, path, HdKeloSettingsCameraTokens().fov, state.settingsCamera.fovOverride);
    }

    // Field of view, with the window's conform policy when a window aspect is known.
    float x = (0.5f / focalLength) * h;
    // The caller must set the window aspect and conform policy beforehand. When this block is
    // skipped, the horizontal aperture alone decides the field of view.
    if (!projectionMode && std::abs(state.windowAspect) >= 1e-6 &&
        state.conformPolicy != HdKeloCameraState::AdjustPixelAspectRatio) {
        if (state.conformPolicy == HdKeloCameraState::ExpandAperture ||
            state.conformPolicy == HdKeloCameraState::CropAperture) {
            // True when the window is narrower than the aperture. With an aperture of 36 by 24
            // (1.5) and a window aspect of 2, it is false: expanding then adjusts the width and
            // cropping the height. At a window aspect of 1 the two swap. The result overwrites the
            // policy in the state, so later users see the resolved one.
            const bool wider = state.windowAspect < static_cast<double>(h / v);
            state.conformPolicy = wider != (state.conformPolicy == HdKeloCameraState::ExpandAperture)
                                      ? HdKeloCameraState::AdjustApertureWidth
                                      : HdKeloCameraState::AdjustApertureHeight;
        }
        // The width becomes window aspect times vertical aperture, 2 * 24 = 48 in that example.
        // Adjusting the height instead leaves x as it was.
        if (state.conformPolicy == HdKeloCameraState::AdjustApertureWidth)
            x = static_cast<float>(state.windowAspect) * v * (0.5f / focalLength);
    }
    // This is the full horizontal angle in radians: an aperture of 36 with a focal length of 50
    // gives x = 0.36 and an angle of about 0.69, or 39.6 degrees.
    state.fov = 2.0f * std::atan(x);

    // Transform samples; equal ones collapse to one at time 0.
    const int count = isViewport || projectionMode || blur.cameraMotionBlur == 0 ? 1
                                                                                 : exporter.motionSampleCount(0, false);
    // A viewport camera, a projection view or a camera without camera motion blur asks for a
    // single sample.
    sampleHdTransform(delegate, path, count, state.transform);
    HdKeloMatrixSamples& samples = state.transform;
    const auto end = samples.values.begin() + samples.count;
    // Looks for a neighbouring pair that differs; reaching the end means there is none. Only the
    // first samples.count entries take part.
    const bool allClose = std::adjacent_find(samples.values.begin(), end, [](const GfMatrix4d& a, const GfMatrix4d& b) {
                              return !KeloUsd::isCloseMatrix4d(a, b);
                          }) == end;
    if (count != 1 && samples.count > 1 && allClose) {
        // The first matrix is copied out before the resize, so that it does not depend on what
        // Resize does to the storage.
        const GfMatrix4d first = samples.values[0];
        samples.Resize(1);
        samples.times[0] = 0.0f;
        samples.values[0] = first;
    }

    state.orthographic = camera.GetProjection() == HdCamera::Orthographic ? 1 : 0;
    // The horizontal aperture serves directly as the orthographic width, untouched by the conform
    // policy.
    state.orthographicWidth = h;

    state.clippingPresent = !isViewport && readCameraRange(delegate, path, HdCameraTokens->clippingRange,
                                                           state.clippingNear, state.clippingFar);
    // For a viewport camera the physical and dome parameters keep what the state held on entry.
    if (isViewport) return;
    readPhysicalCameraParams(state.physical, delegate, path);
    readTrackedFloat(delegate, path, state.dome.fov);
    readTrackedBool(delegate, path, state.dome.flipX);
    readTrackedBool(delegate, path, state.dome.flipY);
}
