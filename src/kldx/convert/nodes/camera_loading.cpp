/*
 * Turns the plug-ins that describe a camera into a camera object's properties. Views open the
 * groups and the other plug-ins join them by scene name; a group is then loaded in a fixed order
 * of resolution, view, depth of field, physical camera and film transform, where a later step
 * overwrites what an earlier one set. Field of view and focal length are two forms of one setting,
 * so the loaders sync them after changing either. The functions at the end work on a loaded
 * camera: they move an orthographic one to the scene's bounds, test whether a view is usable and
 * build a default view.
 */
#include "camera_loading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "kldx/convert/anim/anim_param_registry.h"
#include "kldx/convert/nodes/framing_sphere.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/device/device_text.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/options/post_process_options.h"
#include "kldx/render_log.h"
#include "kldx/scene/animation/scene_anim_destinations.h"
#include "props/kldx_variant.h"

namespace kldx {

namespace {

bool sameName(const KUtils::CharString& a, const KUtils::CharString& b) {
  return a.ptr() == b.ptr() || std::strcmp(textOf(a), textOf(b)) == 0;
}

KUtils::CharString sceneNameOf(const RendererPlugin* plugin) {
  return readStringParamByName(plugin, "scene_name", 0, 0.0);
}

// A keyed view transform moves the camera every frame; its sequence goes
// with the camera.
void animateViewTransform(CameraEx& camera, RendererPlugin* view, const CameraLoadSettings& settings) {
  const PropertyCopyContext& c = settings.copy;
  // The sequence needs all four parts of the copy context; without them the camera keeps the fixed
  // transform set before this call.
  if (c.suppressAnimation || !c.sequences || !c.params || !c.sampling || !c.bindings) return;
  AnimParamRecord* record = c.params->registerParam(view, "transform", *c.sequences, *c.sampling, kAnimTransform,
                                                    &settings.objectTransform, nullptr, -1, 0);
  if (!record || !record->sequence) return;
  record->sequence->setDestination(new AnimDstRenderViewTransform(camera));
  c.sequences->add(*c.bindings, record->sequence);
}

void setInt(Property* property, int32_t value) { property->setValue(Variant(value)); }
void setBool(Property* property, bool value) { property->setValue(Variant(value)); }
float floatOf(const Property* property) { return property->value().asFloat(); }

// Copies the plug-in's parameter `name` (the property's key when null).
void copy(const CameraLoadSettings& settings, Property* property, RendererPlugin* plugin, const char* name = nullptr) {
  loadPropertyFromPluginParam(settings.copy, property, plugin, name, {});
}

// The group's own override wins over the scene's output settings. The sides come back as read, so
// the caller has to check for zero and negative values.
std::optional<CameraResolution> groupResolution(const CameraPluginGroup& group, const RendererPlugin* output) {
  if (group.settings && readIntNamed(group.settings, "override_resolution") != 0) {
    return CameraResolution{readIntNamed(group.settings, "override_width"),
                            readIntNamed(group.settings, "override_height")};
  }
  if (output) return CameraResolution{readIntNamed(output, "img_width"), readIntNamed(output, "img_height")};
  return std::nullopt;
}

void loadResolution(CameraEx& camera, const CameraPluginGroup& group, const RendererPlugin* output) {
  const std::optional<CameraResolution> read = groupResolution(group, output);
  if (!read || read->width <= 0 || read->height <= 0) {
    // -1 for both sides stands for no resolution of the camera's own.
    camera.setBaseResolution(-1, -1);
    return;
  }
  const CameraResolution usable = limitCameraResolution(*read);
  if (!(usable == *read)) {
    logInfo(
        "Resolution %d x %d of %s is outside the usable resolution range (128-16384). Resolution of %d x %d is set "
        "instead.",
        read->width, read->height, textOf(group.name), usable.width, usable.height);
  }
  camera.setBaseResolution(usable.width, usable.height);
}

// Returns whether the view asks to be fitted to the scene, which only an orthographic view can do.
// The focus distance and field of view set here may be replaced by the group's later plug-ins.
bool loadRenderView(CameraEx& camera, RendererPlugin* view, const CameraLoadSettings& settings) {
  CameraProperties& p = camera.props;
  logDev("Loading RenderView (%s) for camera '%s'.", pluginName(view), textOf(camera.name));
  copy(settings, p.focusDist, view, "focalDistance");
  const KUtils::Transform placed =
      compose(settings.objectTransform, readTransformParam(view, findParamIndex(view, "transform"), nullptr, 0, 0.0));
  camera.setTransform(placed, true);
  animateViewTransform(camera, view, settings);
  // A keyed field of view (a zoom) plays through the property's sequence.
  copy(settings, p.fov, view);
  // The limit works on the value just copied, so it has to follow the copy; the sync below then
  // sees the limited angle.
  setFloatValue(p.fov, limitViewFov(floatOf(p.fov)));
  setFloatValue(p.film_width, 36.0f);
  setFloatValue(p.zoom_factor, 1.0f);
  // Lens mode 1 goes with a given field of view and 0 with a given focal length, as in
  // loadPhysicalCamera; loadFilmTransform chooses its way of scaling by it.
  setInt(p.lensMode, 1);
  setInt(p.exposureMode, 0);
  camera.syncFovAndFocalLength();
  copy(settings, p.clipping, view);
  copy(settings, p.clipping_near, view);
  copy(settings, p.clipping_far, view);
  const float far = floatOf(p.clipping_far);
  // A far distance above 9e16 counts as unlimited and becomes 1e27: 1e18 turns into 1e27, while
  // 5000 stays 5000.
  camera.setClipping(p.clipping->value().asBool(), floatOf(p.clipping_near), far > 9e16f ? 1e27f : far);
  if (readIntNamed(view, "orthographic") == 0) return false;
  setInt(p.cameraType, CameraType::kOrthographic);
  copy(settings, p.orthoWidth, view, "orthographicWidth");
  return readIntNamed(view, "ortho_adjust_to_scene") != 0;
}

void loadDepthOfField(CameraEx& camera, RendererPlugin* dof, const CameraLoadSettings& settings) {
  CameraProperties& p = camera.props;
  copy(settings, p.enableDof, dof, "on");
  copy(settings, p.aperture, dof);
  copy(settings, p.cameraSidesOn, dof, "sides_on");
  copy(settings, p.sides_num, dof);
  copy(settings, p.center_bias, dof);
  copy(settings, p.anisotropy, dof);
  // The plug-in's rotation is in radians and the property takes degrees: 1.5708 becomes 90.
  setFloatValue(p.blades_rotation, readFloatNamed(dof, "rotation") * 180.0f / 3.1415927f);
  copy(settings, p.focusDist, dof, "focal_dist");
  // Marks the aperture as given directly; loadPhysicalCamera clears the mark because it derives
  // the aperture from the f-number.
  setBool(p.apertureOverride, true);
  camera.syncFovAndFocalLength();
}

// Runs after the view and depth of field, so its focus, blade and aperture values replace theirs
// when a group has them all.
void loadPhysicalCamera(CameraEx& camera, RendererPlugin* physical, const CameraLoadSettings& settings) {
  CameraProperties& p = camera.props;
  logDev("Loading Physical camera (%s) for camera '%s'.", pluginName(physical), textOf(camera.name));
  const bool specifyFocus = readIntNamed(physical, "specify_focus") != 0;
  copy(settings, p.focusDist, physical, specifyFocus ? "focus_distance" : "target_distance");
  const bool specifyFov = readIntNamed(physical, "specify_fov") != 0;
  setInt(p.lensMode, specifyFov ? 1 : 0);
  for (Property* property : {p.film_width, p.zoom_factor, p.lens_shift, p.horizontal_shift, p.vertical_offset,
                             p.horizontal_offset}) {
    copy(settings, property, physical);
  }
  if (specifyFov) {
    copy(settings, p.fov, physical);
  } else {
    copy(settings, p.focal_length, physical);
  }
  // Must come before the aperture below, which reads the focal length: when the plug-in gave a
  // field of view, that length is only brought in line here.
  camera.syncFovAndFocalLength();

  copy(settings, p.f_number, physical);
  copy(settings, p.shutterSpeed, physical, "shutter_speed");
  copy(settings, p.iso, physical, "ISO");
  copy(settings, p.enableDof, physical, "use_dof");
  copy(settings, p.cameraSidesOn, physical, "blades_enable");
  copy(settings, p.sides_num, physical, "blades_num");
  copy(settings, p.center_bias, physical);
  copy(settings, p.blades_rotation, physical);
  copy(settings, p.anisotropy, physical);
  setBool(p.apertureOverride, false);
  // An f-number of 0 or less has no aperture: the default stays.
  const float fNumber = floatOf(p.f_number);
  // The aperture is the focal length in scene units divided by the f-number. With 50 mm, 0.01
  // metres per unit and f/2 the length is 5 units and the aperture 2.5.
  if (fNumber > 0.0f) setFloatValue(p.aperture, 0.001f / settings.metersPerUnit * (floatOf(p.focal_length) / fNumber));
  const int32_t exposure = readIntNamed(physical, "exposure");
  setInt(p.exposureMode, exposure);
  if (exposure == 2) copy(settings, p.exposure_value, physical);
  copy(settings, p.white_balance, physical);
  copy(settings, p.f_number, physical);
}

// Scales the picture after the view or physical camera has set the lens, so it has to run last of
// the plug-in loaders. A given field of view is narrowed through its half-angle tangent: 90
// degrees at a scale of 2 gives 2 * atan(1 / 2), about 53.1 degrees. Otherwise the scale becomes
// the zoom factor, replacing the one copied before.
void loadFilmTransform(CameraEx& camera, RendererPlugin* film) {
  CameraProperties& p = camera.props;
  const float postscale = readFloatNamed(film, "postscale");
  // The floor keeps the division by the scale below finite when the parameter is 0.
  const float s = std::max(postscale, 0.01f);
  if (p.lensMode->value().asInt() == 1) {
    setFloatValue(p.fov, 2.0f * std::atan(std::tan(floatOf(p.fov) * 0.5f) / s));
  } else {
    setFloatValue(p.zoom_factor, s);
  }
  camera.syncFovAndFocalLength();
  // The shift is halved and its sign turned: a transx of 0.2 at a postscale of 1 gives an offset
  // of -0.1.
  setFloatValue(p.horizontal_offset, readFloatNamed(film, "transx") * postscale * -0.5f);
  setFloatValue(p.vertical_offset, readFloatNamed(film, "transy") * postscale * -0.5f);
}

}  // namespace

RendererPlugin* CameraPluginGroup::namingPlugin() const {
  for (RendererPlugin* plugin : {physical, view, dof, settings, filmTransform}) {
    if (plugin) return plugin;
  }
  return nullptr;
}

std::vector<CameraPluginGroup> groupCameraPlugins(const PluginPtrTable& views, const PluginPtrTable& physical,
                                                  const PluginPtrTable& dof, const PluginPtrTable& settings,
                                                  const PluginPtrTable& filmTransforms) {
  std::vector<CameraPluginGroup> groups;
  size_t main = 0;
  for (RendererPlugin* view : views) {
    const KUtils::CharString name = sceneNameOf(view);
    const bool affectsSettings = readIntNamed(view, "dont_affect_settings") == 0;
    if (!affectsSettings && name.length() == 0) continue;
    // The size before the push is the index of the group about to be added, so the last view that
    // affects the settings wins. If none does, main stays 0 and the order is kept.
    if (affectsSettings) main = groups.size();
    groups.push_back({view, nullptr, nullptr, nullptr, nullptr, name});
  }
  if (groups.empty()) return groups;
  const auto attach = [&groups](const PluginPtrTable& plugins, RendererPlugin* CameraPluginGroup::*slot) {
    for (RendererPlugin* plugin : plugins) {
      const KUtils::CharString name = sceneNameOf(plugin);
      const auto group = std::find_if(groups.begin(), groups.end(),
                                      [&name](const CameraPluginGroup& g) { return sameName(g.name, name); });
      // A plug-in whose name matches no group is left out, and of several with one name the last
      // keeps the slot.
      if (group != groups.end()) (*group).*slot = plugin;
    }
  };
  attach(physical, &CameraPluginGroup::physical);
  attach(dof, &CameraPluginGroup::dof);
  attach(settings, &CameraPluginGroup::settings);
  attach(filmTransforms, &CameraPluginGroup::filmTransform);
  // Swapped only after the joining, since that picks the first group of a name in view order.
  // Groups A, B, C with C as main end as C, B, A.
  if (main != 0) std::swap(groups[0], groups[main]);
  return groups;
}

size_t unnamedCameraGroup(const std::vector<CameraPluginGroup>& groups) {
  // An empty list gives 0 as well, so a caller must know that there is a group before indexing
  // with the result.
  if (groups.size() < 2) return 0;
  const auto unnamed = std::find_if(groups.begin(), groups.end(),
                                    [](const CameraPluginGroup& g) { return g.name.length() == 0; });
  return unnamed == groups.end() ? 0 : static_cast<size_t>(unnamed - groups.begin());
}

// The side furthest out goes to its bound and the other follows from the aspect ratio, cut to a
// whole number. 32768 x 1024 becomes 16384 x 512, and 100 x 50 becomes 256 x 128. Where both
// bounds cannot hold, the ratio gives way: 20000 x 100 would need a height of 81 and gets 16384 x
// 128. A side of 0 or less is returned unchanged.
CameraResolution limitCameraResolution(const CameraResolution& resolution) {
  const int32_t w = resolution.width;
  const int32_t h = resolution.height;
  if (w <= 0 || h <= 0) return resolution;
  const double aspect = static_cast<double>(w) / h;
  const auto bounded = [](double side) {
    return static_cast<int32_t>(std::clamp(side, double{kMinCameraResolution}, double{kMaxCameraResolution}));
  };
  if (w > kMaxCameraResolution || h > kMaxCameraResolution) {
    if (w >= h) return {kMaxCameraResolution, bounded(kMaxCameraResolution / aspect)};
    return {bounded(kMaxCameraResolution * aspect), kMaxCameraResolution};
  }
  if (w >= kMinCameraResolution && h >= kMinCameraResolution) return resolution;
  if (w <= h) return {kMinCameraResolution, bounded(kMinCameraResolution / aspect)};
  return {bounded(kMinCameraResolution * aspect), kMinCameraResolution};
}

float limitViewFov(float fov) {
  // NaN fails every comparison and would pass through the limits below, so it is caught first. Of
  // the other values, 3.2 reads as 1.309, 3.0 is held to 2.443 and a negative one to 1.75e-5.
  if (std::isnan(fov)) return 1.3089969f;
  const float read = fov > 3.14f ? 1.3089969f : fov;
  return std::clamp(read, 1.75e-5f, 2.443f);
}

// With 50 mm, 1 metre per unit and a focus distance of 2, f is 0.05 and the result 0.05 * 2 /
// 1.95, about 0.0513. The negated comparison also turns away NaN, and on false the output argument
// is left untouched.
bool apertureDistance(float focalLengthMm, float metersPerUnit, float focusDistance, float& distance) {
  const float f = 0.001f / metersPerUnit * focalLengthMm;
  if (!(focusDistance > f)) return false;
  distance = f * focusDistance / (focusDistance - f);
  return true;
}

bool loadCameraGroup(CameraEx& camera, const CameraPluginGroup& group, const CameraLoadSettings& settings) {
  loadResolution(camera, group, settings.output);
  // The reset has to precede the loaders, whose values it would otherwise undo.
  camera.resetProperties();
  const bool fit = group.view && loadRenderView(camera, group.view, settings);
  if (group.dof) loadDepthOfField(camera, group.dof, settings);
  if (group.physical) loadPhysicalCamera(camera, group.physical, settings);
  if (group.filmTransform) loadFilmTransform(camera, group.filmTransform);
  // Taken last, because each of the loaders above may change the focal length or the focus
  // distance.
  float distance = 0.0f;
  if (apertureDistance(floatOf(camera.props.focal_length), settings.metersPerUnit, floatOf(camera.props.focusDist),
                       distance)) {
    setFloatValue(camera.props.apertureDist, distance);
  }
  return fit;
}

bool loadAutoExposure(const RendererPlugin* settings, PostProcessOptions& options) {
  if (!settings) return false;
  if (readIntNamed(settings, "auto_corrections_mode") != 0 && readIntNamed(settings, "auto_exposure") != 0) {
    setBool(options.auto_exposure, true);
  }
  const float compensation = readFloatNamed(settings, "auto_exposure_compensation");
  // The result speaks of the bias alone: automatic exposure may have been switched on above and
  // the function still returns false.
  if (compensation == 0.0f) return false;
  setBool(options.apply_exposure, true);
  setFloatValue(options.exposure, compensation);
  return true;
}

void fitOrthographicToBounds(CameraEx& camera, const BoundingBox& bounds, float metersPerUnit) {
  if (camera.props.cameraType->value().asInt() != CameraType::kOrthographic) return;
  KUtils::Transform moved = camera.transform;
  const KUtils::Vector axis = moved.m.c2;
  // Only the exact inverted box of 1e20 and -1e20 counts as empty here.
  const bool empty = bounds.min.x == 1e20f && bounds.min.y == 1e20f && bounds.min.z == 1e20f &&
                     bounds.max.x == -1e20f && bounds.max.y == -1e20f && bounds.max.z == -1e20f;
  if (empty) {
    moved.offset = moved.offset + axis * (1000.0f / metersPerUnit);
  } else {
    // Slab test of the ray along the axis against the box, in double so the
    // limited inverse directions cannot overflow.
    double tNear = 0.0;
    double tFar = 1e18;
    const float from[3] = {moved.offset.x, moved.offset.y, moved.offset.z};
    const float direction[3] = {axis.x, axis.y, axis.z};
    const float low[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
    const float high[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
    for (int i = 0; i < 3; ++i) {
      // An axis component of 0 gives an infinite inverse, limited to 1e18. A start between the two
      // faces then leaves the range open, and one exactly on a face gives 0 instead of NaN.
      const double inverse = std::clamp(1.0 / direction[i], -1e18, 1e18);
      const double t0 = (low[i] - from[i]) * inverse;
      const double t1 = (high[i] - from[i]) * inverse;
      tNear = std::max(tNear, std::min(t0, t1));
      tFar = std::min(tFar, std::max(t0, t1));
    }
    // The axis misses the box or has it wholly behind the start, and the camera stays; the factor
    // forgives rounding at a grazing hit. Along +z with a box from -1 to 1, a start at z = -5
    // gives 4 to 6 and moves the camera to z = 1, while a start at z = 5 gives a far value of -4
    // and returns here.
    if (tFar * 1.000001 < tNear) return;
    moved.offset = moved.offset + axis * static_cast<float>(tFar);
  }
  camera.setTransform(moved, true);
}

namespace {

bool finite(const KUtils::Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Divides by the length unchecked, so the vector must not be zero.
KUtils::Vector normalized(const KUtils::Vector& v) { return v / KUtils::length(v); }

constexpr float kDefaultFov = 1.3089969f;  // 75 degrees, as a view without one

}  // namespace

bool usableView(const CameraEx& camera) {
  const KUtils::Transform& t = camera.transform;
  if (!finite(t.offset) || !finite(t.m.c0) || !finite(t.m.c1) || !finite(t.m.c2)) return false;
  const double volume = std::fabs(KUtils::determinant(t.m));
  const double scale = double(KUtils::length(t.m.c0)) * KUtils::length(t.m.c1) * KUtils::length(t.m.c2);
  // The volume is compared with the product of the axis lengths, so uniformly tiny or huge axes
  // pass and only flattened ones fail. Mirrored axes pass through the absolute value, and a zero
  // axis fails because 0 is not greater than 0.
  if (!(volume > 1e-6 * scale) || !std::isfinite(volume)) return false;
  const float fov = floatOf(camera.props.fov);
  return std::isfinite(fov) && fov > 0.0f;
}

void frameDefaultView(CameraEx& camera, const BoundingBox& bounds, bool zUp) {
  const float fov = floatOf(camera.props.fov);
  if (!std::isfinite(fov) || !(fov > 0.0f)) {
    setFloatValue(camera.props.fov, kDefaultFov);
    camera.syncFovAndFocalLength();
  }
  const KUtils::Vector up = zUp ? KUtils::Vector{0, 0, 1} : KUtils::Vector{0, 1, 0};
  // The camera looks along its negative third axis, from the front and above.
  const KUtils::Vector back = normalized(zUp ? KUtils::Vector{0, -1, 0.5f} : KUtils::Vector{0, 0.5f, 1});
  // The back direction is never parallel to the up axis, so the cross product has a length to
  // divide by. For z up it gives +x, and the second axis then points upwards.
  const KUtils::Vector right = normalized(KUtils::cross(up, back));
  KUtils::Transform view{{right, KUtils::cross(back, right), back}, {}};
  // Without usable bounds the offset stays zero but the view still gets its orientation.
  const bool boxed = bounds.isValid() && finite(bounds.min) && finite(bounds.max);
  if (boxed) {
    const FramingSphere sphere = framingSphere(bounds);
    // The field of view is the picture's width; a picture wider than tall
    // sees less up and down. The camera stands back along its axis until
    // every corner of the box is inside both (it fitted the sphere about
    // the box across the width only, so a tall stage ran off the top).
    const double across = std::clamp(limitViewFov(floatOf(camera.props.fov)), 0.1f, 2.4f) * 0.5;
    // Half of a 90 degree view is 45 degrees; at 1920 x 1080 the half angle up and down is
    // atan(0.5625), about 29.4 degrees. Without an output size the picture counts as square.
    const double upDown = camera.outputWidth > 0 && camera.outputHeight > 0
                              ? std::atan(std::tan(across) * camera.outputHeight / camera.outputWidth)
                              : across;
    const KUtils::Vector& lift = view.m.c1;
    const auto held = [](float value) { return std::clamp(double(value), -kFramingExtent, kFramingExtent); };
    // The sphere's radius is the least distance, so the corners can only push the camera further
    // back.
    double distance = sphere.radius;
    for (int corner = 0; corner < 8; ++corner) {
      // Bits 0, 1 and 2 of the corner number pick the maximum or minimum of x, y and z: corner 5
      // is maximum x, minimum y, maximum z, measured from the sphere's centre.
      const double at[3] = {held(corner & 1 ? bounds.max.x : bounds.min.x) - sphere.centre.x,
                            held(corner & 2 ? bounds.max.y : bounds.min.y) - sphere.centre.y,
                            held(corner & 4 ? bounds.max.z : bounds.min.z) - sphere.centre.z};
      const auto along = [&](const KUtils::Vector& axis) { return at[0] * axis.x + at[1] * axis.y + at[2] * axis.z; };
      // A corner lying b along the back axis is distance - b in front of the camera, where the
      // view reaches (distance - b) * tan(half angle) sideways. Solving for a corner r to the side
      // gives b + r / tan: with b = 1, r = 1 and 45 degrees the camera needs a distance of 2.
      distance = std::max({distance, along(back) + std::fabs(along(right)) / std::tan(across),
                           along(back) + std::fabs(along(lift)) / std::tan(upDown)});
    }
    view.offset = sphere.centre + back * static_cast<float>(distance);
  }
  camera.setTransform(view, true);
}

}  // namespace kldx
