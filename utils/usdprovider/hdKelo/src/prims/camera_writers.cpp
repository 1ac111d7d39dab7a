/*
 * Turns a camera's synced state into renderer plugins: the view, camera settings, depth of field,
 * motion blur, dome, physical and plugin-typed cameras, and the bake view. The writers mostly get
 * or create a plugin by name and then set its parameters through the exporter. Names are either
 * fixed, so a second camera exported the same way writes to the same name, or built from the
 * camera path for projections. exportCameraPhysical leaves the lens parameters to
 * exportCameraParams, which builds its texture inputs with makeBitmapTexture.
 */
#include "hdKelo/prims/camera_writers.h"

#include "hdKelo/exporter/exporter.h"

#include "../exporter/plugin_text.h"

#include "pxr/base/tf/pathUtils.h"

#include <cmath>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Uses the same comparison that tracked parameters use to detect a change, so "equal" here means
// equal within that rule, not bit for bit.
bool cameraWriterClose(float a, float b) { return !HdKelo::trackedValuesDiffer(a, b); }

// A tracked lens field under its own parameter name, with its effective value.
void writeLensField(HdKeloExporter& exporter, const Kelo::Plugin& plugin, const TrackedParam<int>& field) {
    // effective() is written whether or not the field has a value of its own, so the plugin
    // parameter is set on every export.
    exporter.setIntStr(plugin, field.parameter, field.effective());
}
void writeLensField(HdKeloExporter& exporter, const Kelo::Plugin& plugin, const TrackedParam<float>& field) {
    exporter.setFloatStr(plugin, field.parameter, field.effective());
}
void writeLensField(HdKeloExporter& exporter, const Kelo::Plugin& plugin, const TrackedParam<bool>& field) {
    exporter.setBoolStr(plugin, field.parameter, field.effective());
}
void writeLensField(HdKeloExporter& exporter, const Kelo::Plugin& plugin, const TrackedParam<KUtils::Color>& field) {
    exporter.setColorStr(plugin, field.parameter, field.effective());
}
void writeLensField(HdKeloExporter& exporter, const Kelo::Plugin& plugin, const TrackedParam<std::string>& field) {
    exporter.setStringStr(plugin, field.parameter, field.effective());
}

// The comma fold writes the fields left to right in argument order. The overload is picked by each
// field's value type, so a TrackedParam of a new type needs its own writeLensField above.
template <class... Fields>
void writeLensFields(HdKeloExporter& exporter, const Kelo::Plugin& plugin, const Fields&... fields) {
    (writeLensField(exporter, plugin, fields), ...);
}

bool bakeViewOn(const HdKeloExporter& exporter) { return exporter.renderSettings.bakeViewEnabled.effective(); }

// The mean length of the first sample's three axes; 1 without samples.
float cameraScale(const HdKeloCameraState& state) {
    // Without samples there is no matrix to measure, and a scale of 1 leaves the clipping
    // distances as they are.
    if (state.transform.count == 0) return 1.0f;
    const GfMatrix4d& m = state.transform.values[0];
    double sum = 0.0;
    for (int axis = 0; axis < 3; ++axis)
        sum += std::sqrt(m[axis][0] * m[axis][0] + m[axis][1] * m[axis][1] + m[axis][2] * m[axis][2]);
    // Axes of length 2, 2 and 5 sum to 9 and give a scale of about 3, so uneven scaling is
    // averaged rather than followed per axis.
    return static_cast<float>(sum) * 0.33333334f;
}

}  // namespace

Kelo::Plugin exportRenderView(const HdKeloCameraState& state, HdKeloExporter& exporter, const SdfPath& path,
                              bool projectionMode) {
    // Baking and projection both get a view of their own, named after the camera path, and leave
    // the exporter's render view untouched. The same condition sets dont_affect_settings further
    // down, so keep the two in step.
    const bool bake = bakeViewOn(exporter);
    const Kelo::Plugin view = bake || projectionMode ? exporter.getOrCreatePlugin(path.GetString() + "|projection", "RenderView")
                                                     : *exporter.getRenderView();
    const int settingsType = state.settingsCamera.settingsType();
    // Clipping is written only for settings types 0 and 8; with another type the planes are
    // switched off even when the camera has them.
    if (state.clippingPresent && (settingsType == 0 || settingsType == 8)) {
        const float scale = cameraScale(state);
        exporter.setInt(view, "clipping", 1);
        // Clipping distances are multiplied by the camera's own scale: a near distance of 0.1
        // under a uniform scale of 2 goes out as 0.2.
        exporter.setFloat(view, "clipping_near", scale * state.clippingNear);
        exporter.setFloat(view, "clipping_far", scale * state.clippingFar);
    } else {
        // Written explicitly because the view can be reused between exports and would otherwise
        // keep clipping from an earlier one.
        exporter.setInt(view, "clipping", 0);
    }
    exporter.setFloat(view, "fov", effectiveFov(state));
    exporter.setBool(view, "use_scene_offset", true);
    exporter.setBool(view, "dont_affect_settings", bake || projectionMode);
    exporter.exportTransform(view, state.transform, 0);
    exporter.setInt(view, "orthographic", state.orthographic);
    exporter.setFloat(view, "orthographicWidth", state.orthographicWidth);
    // The film offsets belong to the settings output plugin, not to the view, so they are set on a
    // different plugin from everything else here.
    const Kelo::Plugin output = exporter.getSettingsOutput();
    exporter.setFloat(output, "film_offset_x", state.filmOffsetX);
    exporter.setFloat(output, "film_offset_y", state.filmOffsetY);
    exporter.setSceneName(path, view, false);
    return view;
}

Kelo::Plugin exportSettingsCamera(const HdKeloCameraState& state, HdKeloExporter& exporter, HdSceneDelegate* delegate,
                                  const SdfPath& path, bool projectionMode) {
    // Only projection mode gets a name per camera path. A bake still uses the shared
    // "kfuSettingsCamera" and relies on dont_affect_settings below.
    const Kelo::Plugin settings = exporter.getOrCreatePlugin(
        projectionMode ? path.GetString() + "|projection|settings" : std::string("kfuSettingsCamera"), "SettingsCamera");
    exporter.setFloat(settings, "fov", -1.0f);
    exporter.setInt(settings, "type", state.settingsCamera.settingsType());
    exporter.setBool(settings, "dont_affect_settings", bakeViewOn(exporter) || projectionMode);
    exporter.setSceneName(path, settings, false);
    // Comes after the fixed values, so whatever the prim's camera attributes write to the same
    // parameters lands last.
    exporter.exportPluginAttributes(delegate, path, HdKeloAttributeSource::CameraParam, settings);
    return settings;
}

void exportCameraDof(const HdKeloCameraState& state, HdKeloExporter& exporter, const SdfPath& path) {
    const HdKeloCameraDofParams& dof = state.dof;
    const Kelo::Plugin plugin = exporter.getOrCreatePlugin("kfuSettingsCameraDof", "SettingsCameraDof");
    // `off` outranks `on`: with both set, depth of field is disabled. exportCameraParams repeats
    // this test for use_dof, and the two must agree.
    exporter.setBool(plugin, "on", !dof.off && dof.on);
    // Aperture and focal distance are derived from the whole parameter set by helpers, unlike the
    // fields below, which are copied straight across.
    exporter.setFloat(plugin, "aperture", dofAperture(dof));
    exporter.setFloat(plugin, "center_bias", dof.centerBias);
    exporter.setFloat(plugin, "focal_dist", dofFocalDistance(dof));
    exporter.setInt(plugin, "sides_on", dof.sidesOn);
    exporter.setInt(plugin, "sides_num", dof.sidesNum);
    exporter.setFloat(plugin, "rotation", dof.rotation);
    exporter.setFloat(plugin, "anisotropy", dof.anisotropy);
    exporter.setInt(plugin, "subdivs", dof.subdivs);
    exporter.setSceneName(path, plugin, false);
}

void exportMotionBlur(const HdKeloCameraState& state, HdKeloExporter& exporter, const SdfPath& path) {
    const HdKeloMotionBlurParams& blur = state.motionBlur;
    // A shutter of no length cannot blur, so a duration close to 0 turns the effect off below even
    // when blur is otherwise active.
    const bool noDuration = cameraWriterClose(blur.duration, 0.0f);
    const Kelo::Plugin plugin = exporter.getOrCreatePlugin("kfuSettingsMotionBlur", "SettingsMotionBlur");
    exporter.setBool(plugin, "on", blur.active() && !noDuration);
    // At least two geometry samples are written: 0, 1 and 2 all give 2, while 5 stays 5.
    exporter.setInt(plugin, "geom_samples", blur.geomSamples < 3 ? 2 : blur.geomSamples);
    // With no duration the plugin is already off, and 0.5 is written so that it never holds a
    // zero-length interval.
    exporter.setFloat(plugin, "duration", noDuration ? 0.5f : blur.duration);
    exporter.setFloat(plugin, "bias", blur.bias);
    exporter.setFloat(plugin, "shutter_efficiency", blur.shutterEfficiency);
    exporter.setFloat(plugin, "interval_center", blur.intervalCenter);
    exporter.setInt(plugin, "camera_motion_blur", blur.cameraMotionBlur);
    exporter.setInt(plugin, "sampling_type", blur.samplingType);
    exporter.setSceneName(path, plugin, false);
}

Kelo::Plugin exportCameraDome(const HdKeloCameraState& state, HdKeloExporter& exporter, const SdfPath& path) {
    const Kelo::Plugin dome = exporter.getOrCreatePlugin("kfuCameraDome", "CameraDome");
    exporter.setBool(dome, "flip_x", state.dome.flipX.effective());
    exporter.setBool(dome, "flip_y", state.dome.flipY.effective());
    // The dome's angle is held in degrees and written in radians: 180 becomes about 3.14159. The
    // product is formed and passed on in double precision.
    exporter.setDouble(dome, "fov", static_cast<double>(state.dome.fov.effective()) * kHdKeloDegreesToRadians);
    exporter.setSceneName(path, dome, false);
    return dome;
}

Kelo::Plugin exportCameraPhysical(const HdKeloCameraState& state, HdKeloExporter& exporter, const SdfPath& path) {
    const Kelo::Plugin camera = exporter.getOrCreatePlugin("kfuCameraPhysical", "CameraPhysical");
    // Both offsets must be close to zero; exportCameraParams uses the result to decide whether
    // optical vignetting is written.
    const bool offsetsZero = cameraWriterClose(state.filmOffsetX, 0.0f) && cameraWriterClose(state.filmOffsetY, 0.0f);
    // Runs before the field of view is set, so the fov and specify_fov values below are the last
    // word on this plugin's framing.
    exportCameraParams(state.physical, exporter, state.dof, state.motionBlur, camera, offsetsZero);
    exporter.setBool(camera, "specify_fov", true);
    const float override = state.settingsCamera.fovOverride.effective();
    // An override of -1 means none, and state.fov is then passed on unconverted. Another value is
    // taken as degrees: 90 is written as about 1.5708.
    exporter.setFloat(camera, "fov",
                      cameraWriterClose(override, -1.0f) ? state.fov
                                                         : static_cast<float>(override * kHdKeloDegreesToRadians));
    exporter.setSceneName(path, camera, false);
    return camera;
}

// Writes the lens, shutter, focus and aperture parameters to a plugin the caller has already
// created. Tracked fields go through writeLensFields under their own names; plain members such as
// fNumber and focusDistance, and values combined from several sources, are written by hand.
void exportCameraParams(const HdKeloPhysicalCameraParams& p, HdKeloExporter& exporter, const HdKeloCameraDofParams& dof,
                        const HdKeloMotionBlurParams& motionBlur, const Kelo::Plugin& plugin, bool filmOffsetsZero) {
    writeLensFields(exporter, plugin, p.type, p.film_width, p.focal_length, p.zoom_factor);
    exporter.setFloat(plugin, "f_number", p.fNumber);
    writeLensFields(exporter, plugin, p.lens_shift, p.shutter_speed);
    // A native lens or authored angles keep their own shutter; otherwise it follows the USD shutter.
    if (p.is_native.effective() || p.shutter_angle.hasValue || p.shutter_offset.hasValue) {
        // One authored angle is enough to take both from the lens; the other then goes out with
        // its effective value, never with the USD shutter's.
        writeLensFields(exporter, plugin, p.shutter_angle, p.shutter_offset);
    } else {
        exporter.setFloat(plugin, "shutter_angle", motionBlur.shutterAngle);
        exporter.setFloat(plugin, "shutter_offset", motionBlur.shutterOffset);
    }
    writeLensFields(exporter, plugin, p.latency, p.ISO, p.specify_focus);
    exporter.setFloat(plugin, "focus_distance", p.focusDistance);
    writeLensFields(exporter, plugin, p.targeted, p.target_distance, p.dof_display_threshold, p.exposure,
                    p.exposure_value, p.white_balance, p.vignetting, p.blades_enable, p.blades_num,
                    p.blades_rotation, p.center_bias, p.anisotropy);
    exporter.setBool(plugin, "use_dof", !dof.off && dof.on && p.useDof);
    // Needs both the scene's motion blur and the lens's own switch.
    exporter.setBool(plugin, "use_moblur", motionBlur.active() && p.use_moblur.effective());
    writeLensFields(exporter, plugin, p.lens_file, p.horizontal_shift, p.horizontal_offset, p.vertical_offset);
    // The plugin's name prefixes its texture plugins, which keeps the textures of two cameras
    // apart.
    const std::string owner = HdKelo::pluginNameText(plugin);
    if (p.parm_distortion_enable.effective()) {
        writeLensFields(exporter, plugin, p.distortion, p.distortion_type);
        exporter.setPlugin(plugin, "distortion_tex",
                           makeBitmapTexture(exporter, owner, "distortion_tex", p.distortion_tex.effective()));
    } else {
        // Resets the amount and unlinks the texture, since the plugin may still hold both from an
        // export in which distortion was enabled.
        exporter.setFloat(plugin, "distortion", 0.0f);
        exporter.setPlugin(plugin, "distortion_tex", Kelo::Plugin{});
    }
    writeLensFields(exporter, plugin, p.bmpaperture_enable, p.bmpaperture_resolution);
    exporter.setPlugin(plugin, "bmpaperture_tex",
                       makeBitmapTexture(exporter, owner, "bmpaperture_tex", p.bmpaperture_tex.effective()));
    // With a shifted film this parameter is not written here at all, rather than being set to
    // zero.
    if (filmOffsetsZero) writeLensFields(exporter, plugin, p.optical_vignetting);
    writeLensFields(exporter, plugin, p.bmpaperture_affects_exposure, p.enable_thin_lens_equation,
                    p.rolling_shutter_mode, p.rolling_shutter_duration);
}

Kelo::Plugin findCameraPlugin(const HdKeloCameraState& state, HdKeloExporter& exporter, const SdfPath& path) {
    const HdKeloPluginCameraParams& camera = state.pluginCamera;
    // An empty type means that no camera plugin was asked for, so this returns an empty plugin
    // without reporting an error. An unknown type also returns empty, but is reported.
    if (camera.type.empty()) return {};
    const Kelo::Plugin plugin = exporter.getOrCreatePluginOfType("kfuPluginCamera", camera.type);
    if (!plugin.handle) {
        exporter.error(path.GetString() + ": Camera plugin " + camera.type + " is not found!");
        return {};
    }
    const Kelo::PluginMetaImpl* meta = pluginMetaOf(plugin);
    // Walks the plugin's own property names and looks each one up in the authored values, so an
    // authored name the plugin doesn't have is ignored. Without metadata the list is empty and
    // nothing is set.
    for (const std::string& name : meta ? meta->propertyNames() : std::vector<std::string>())
        if (const auto found = camera.values.find(TfToken(name)); found != camera.values.end())
            exporter.setPluginValue(plugin, meta, name, found->second, 0);
    return plugin;
}

Kelo::Plugin exportBakeView(HdKeloExporter& exporter) {
    const HdKeloRenderSettings& settings = exporter.renderSettings;
    // Switching baking off removes the bake plugin by name; the name must match the one created
    // below.
    if (!settings.bakeViewEnabled.effective()) {
        exporter.deletePluginByName("kfuBakeView");
        return {};
    }
    const std::string& objects = settings.bakeViewObjects.effective();
    if (objects.empty()) return {};
    const Kelo::Plugin uvwgen = exporter.getOrCreatePlugin("kfuBakeViewUvwgen", "UVWGenMayaPlace2dTexture");
    exporter.setString(uvwgen, "uv_set_name", settings.bakeViewUvAttribute.effective());
    const Kelo::Plugin bake = exporter.getOrCreatePlugin("kfuBakeView", "BakeView");
    exporter.setPlugin(bake, "bake_uvwgen", uvwgen);
    HdKeloPluginSet nodes;
    exporter.collectNodePlugins(objects, nodes, true);
    // A single node is linked directly. Zero or several nodes go into the list form, with
    // automatic mapping turned on.
    if (nodes.size() == 1) {
        exporter.setPlugin(bake, "bake_node", *nodes.begin());
    } else {
        exporter.setValueList(bake, "mapped_bake_nodes", makePluginList(nodes));
        exporter.setBool(bake, "mapped_bake_nodes_auto", true);
    }
    // The generic bake parameters are applied after the links above are in place.
    exporter.applyBakeParams(bake, settings.bakeViewParams);
    return bake;
}

// Builds a channel UVW generator and a bitmap buffer and joins them in a texture, which is
// returned. The names derive from owner and param, as in "cam|distortion_tex|bitmap", so exporting
// again addresses the same three plugins. An empty file creates nothing and returns an empty
// plugin, which the callers here write to the slot to clear it.
Kelo::Plugin makeBitmapTexture(HdKeloExporter& exporter, const std::string& owner, const std::string& param,
                               const std::string& file) {
    if (file.empty()) return {};
    const std::string base = owner + "|" + param;
    const Kelo::Plugin uvw = exporter.getOrCreatePlugin(base + "|uvw", "UVWGenChannel");
    const Kelo::Plugin bitmap = exporter.getOrCreatePlugin(base + "|bitmap", "BitmapBuffer");
    exporter.setString(bitmap, "file", TfNormPath(file));
    exporter.setInt(bitmap, "transfer_function", 0);
    exporter.setBool(bitmap, "allow_negative_colors", true);
    // The file is read as raw data and negative values are kept, because these textures drive
    // distortion and aperture shape.
    exporter.setString(bitmap, "rgb_color_space", std::string("raw"));
    const Kelo::Plugin texture = exporter.getOrCreatePlugin(base + "|tex", "TexBitmap");
    exporter.setPlugin(texture, "uvwgen", uvw);
    exporter.setPlugin(texture, "bitmap", bitmap);
    return texture;
}

Kelo::KUtils::ValueRefList makePluginList(const HdKeloPluginSet& plugins) {
    Kelo::KUtils::ValueRefList list;
    if (plugins.empty()) return list;
    // The list must be allocated to its full size first, as the loop below assigns by index and
    // does not append.
    list.allocate(static_cast<int>(plugins.size()));
    int i = 0;
    for (const Kelo::Plugin& plugin : plugins) list[i++].setObjectId(plugin.handle, KUtils::CharString());
    return list;
}
