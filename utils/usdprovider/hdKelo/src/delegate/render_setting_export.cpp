/*
 * Decides what one render setting does. applyRenderSetting builds a short-lived dispatch object
 * that offers the key to a chain of steps; the first step that claims it ends the chain, and a key
 * no step claims gives false, which lets the caller store it elsewhere. A step records the value
 * for later use, writes it to a settings plug-in, or claims the key without effect. The last step
 * handles "kelo:" keys by splitting them into plug-in type and parameter. The rest serves this
 * dispatch: plug-in lookup, environment values read once, and parsing of batch arguments.
 */
#include "hdKelo/delegate/render_delegate_settings.h"

#include "delegate_environment.h"

#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/materials/shader_writers.h"
#include "hdKelo/tokens.h"

#include "pxr/base/gf/vec4f.h"
#include "pxr/base/tf/pathUtils.h"
#include "pxr/base/tf/stringUtils.h"

#include <usdprovider/render_setting_keys.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <variant>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

constexpr std::uint8_t kSettingConvertAny = HdKelo::kConvertAny;
// The render-mask objects changed: the nodes' mask membership is written again.
constexpr std::uint32_t kRenderMaskObjectsDirty = 1024;

template <class... Tokens>
bool isOneOfKeys(const TfToken& key, const Tokens&... tokens) {
    return ((key == tokens) || ...);
}

bool readSettingInt(const VtValue& value, int& out) { return vtValueToInt(value, out, 0, kSettingConvertAny); }
bool readSettingFloat(const VtValue& value, float& out) { return vtValueToFloat(value, out, 0, kSettingConvertAny); }
bool readSettingBool(const VtValue& value, bool& out) { return vtValueToBool(value, out, 0, kSettingConvertAny); }
bool readSettingText(const VtValue& value, std::string& out) { return vtValueToString(value, out, 0, kSettingConvertAny); }

// A key whose step reads its value whether or not the value reads.
constexpr bool settingTaken(bool) { return true; }

// When the key is the setting's, updates it and answers true.
template <class T>
bool updateTrackedIfKey(const TfToken& key, TrackedParam<T>& setting, const VtValue& value) {
    // The && keeps other settings untouched, and settingTaken drops update's own answer: an
    // unchanged value still counts as handled.
    return key == setting.attribute && settingTaken(setting.update(value, 0));
}

template <class T>
const T* firstHeldSetting(const VtValue& value) {
    // The pointer leads into `value` and lives no longer than it does. An empty array or another
    // type gives null.
    if (value.IsHolding<T>()) return &value.UncheckedGet<T>();
    if (value.IsHolding<VtArray<T>>() && !value.UncheckedGet<VtArray<T>>().empty())
        return &value.UncheckedGet<VtArray<T>>()[0];
    return nullptr;
}

// One render setting and where it goes.
class SettingDispatch {
public:
    // The key and value are kept by reference, so the object must not outlive the call that made
    // it. Members are initialised in declaration order: exporter has to be declared before camera,
    // which is taken from it.
    SettingDispatch(HdKeloRenderSettings& record, const TfToken& key, const VtValue& value)
        : record(record), exporter(record.owner()),
          camera(exporter.sceneState.renderCameraState), plugins(record.pluginCache), key(key), value(value) {}

    bool run() {
        // The order matters: genericKey comes last because it would write any key of a known
        // settings type straight to its plug-in, past the special handling of the earlier steps.
        return frameKey() || cameraKey() || motionBlurKey() || depthOfFieldKey() || toonKey() || ignoredKey() ||
               switchKey() || remainingKey() || genericKey();
    }

private:
    bool frameKey() {
        const auto& t = HdKeloRenderSettingTokens();
        // Claimed without effect, which also keeps it out of the base class's map.
        if (key == t.karmaGlobalBackgroundIprfilter) return true;
        if (isOneOfKeys(key, t.houdiniFps, t.keloFps)) {
            readSettingFloat(value, record.framesPerSecond);
            return true;
        }
        if (!isOneOfKeys(key, t.houdiniFrame, t.keloFrame)) return false;
        double frame = 0.0;
        // A frame that is unreadable, not a number or outside the int range is claimed but changes
        // nothing.
        if (!vtValueToDouble(value, frame, 0) || std::isnan(frame)) return true;
        const double whole = std::trunc(frame);
        // Both bounds are open after truncation: 2147483647.5 becomes 2147483647 and passes, while
        // 2147483648 is refused, and so is -2147483648.
        if (!(whole > -2147483648.0 && whole < 2147483648.0)) return true;
        // Changes below 1e-6 count as the same frame, so resending the current frame does no work.
        if (std::fabs(frame - record.currentFrame) >= 1e-6) {
            // The record moves only with a renderer; the exporter is told in either case.
            if (exporter.getRenderer()) record.currentFrame = frame;
            exporter.setCurrentFrame(frame);
        }
        return true;
    }

    bool cameraKey() {
        const auto& t = HdKeloRenderSettingTokens();
        if (isOneOfKeys(key, t.disableMotionBlur, t.instantaneousShutter)) {
            // Two keys share this one parameter, so the one that arrives last wins.
            camera.motionBlur.instantaneousShutter.update(value, 0);
            return true;
        }
        if (key == t.stageMetersPerUnit) {
            float scale = 1.0f;
            readSettingFloat(value, scale);
            exporter.setFloat(plugins.getSettingsUnitsInfo(), "meters_scale", scale);
            return true;
        }
        if (key != t.aspectRatioConformPolicy) return false;
        TfToken policy;
        if (!vtValueToToken(value, policy, 0)) return true;
        // The position in this table is the stored policy number, so reordering it changes the
        // meaning: cropAperture gives 3. A token not in the table keeps the previous policy.
        const TfToken policies[] = {t.adjustApertureHeight, t.adjustApertureWidth, t.expandAperture, t.cropAperture,
                                    t.adjustPixelAspectRatio};
        for (int i = 0; i < 5; ++i)
            if (policy == policies[i]) camera.conformPolicy = i;
        exporter.log(2, "aspectRatioConformPolicy = " + policy.GetString() + " [" +
                            std::to_string(camera.conformPolicy) + "]");
        return true;
    }

    bool motionBlurKey() {
        const auto& t = HdKeloMotionBlurTokens();
        HdKeloMotionBlurParams& blur = camera.motionBlur;
        if (key == t.geom_samples) return settingTaken(readSettingInt(value, blur.geomSamples));
        if (key == t.bias) return settingTaken(readSettingFloat(value, blur.bias));
        if (key == t.shutter_efficiency) return settingTaken(readSettingFloat(value, blur.shutterEfficiency));
        if (key == t.camera_motion_blur) return settingTaken(readSettingInt(value, blur.cameraMotionBlur));
        if (key == t.sampling_type) return settingTaken(readSettingInt(value, blur.samplingType));
        return false;
    }

    bool depthOfFieldKey() {
        const auto& t = HdKeloCameraDofTokens();
        HdKeloCameraDofParams& dof = camera.dof;
        if (key == t.aperture) return settingTaken(dof.apertureOverride.update(value, 0));
        if (key == t.center_bias) return settingTaken(readSettingFloat(value, dof.centerBias));
        if (key == t.focal_dist) {
            // The whole typed value is copied, so only that type or an array of it counts;
            // anything else leaves the override as it was.
            if (const KfuFloatValue* focal = firstHeldSetting<KfuFloatValue>(value)) dof.focalDistOverride = *focal;
            return true;
        }
        if (key == t.sides_on) return settingTaken(readSettingInt(value, dof.sidesOn));
        if (key == t.sides_num) return settingTaken(readSettingInt(value, dof.sidesNum));
        if (key == t.rotation) return settingTaken(readSettingFloat(value, dof.rotation));
        if (key == t.anisotropy) return settingTaken(readSettingFloat(value, dof.anisotropy));
        if (key == t.subdivs) return settingTaken(readSettingInt(value, dof.subdivs));
        return false;
    }

    // "kelo:SettingsToon_<field>" updates the scene's toon field of that
    // name; a changed field brings the toon volumes to the settings.
    bool toonKey() {
        const TfTokenVector& keys = HdKeloToonSettingsTokens().allTokens;
        // The type name and "_on" come first; the fields follow in table order.
        constexpr std::size_t firstField = 2;
        // Key i belongs to params[i - 2], so keys[5] updates params[3]. The token table and the
        // params must keep the same order and length.
        for (std::size_t i = firstField; i < keys.size(); ++i) {
            if (key != keys[i]) continue;
            // The fields differ in type, so visit picks the right update. updateToon runs only if
            // the field reports a change.
            if (std::visit([&](auto& field) { return field.update(value, 0); }, record.toon.params[i - firstField]))
                exporter.updateToon();
            return true;
        }
        return false;
    }

    // Frame-buffer and profiler keys: settingTaken, no effect.
    bool ignoredKey() {
        // Claimed so that genericKey and the base class's map never see them.
        const auto& f = HdKeloFrameBufferTokens();
        if (isOneOfKeys(key, f.settings_dir, f.settings_file_name, f.history_dir, f.show_kfb, f.show_in_batch))
            return true;
        for (const TfToken& profiler : HdKeloProfilerTokens().allTokens)
            if (key == profiler) return true;
        return false;
    }

    bool switchKey() {
        if (!record.updateSwitch(key, value)) return false;
        // The key is known to be a switch by now, so its index converts to the enum; the state is
        // then read back from the record, where updateSwitch has put it.
        const auto which = static_cast<HdKeloRenderSwitch>(record.switchIndex(key));
        const bool on = record.switchValue(which);
        switch (which) {
            case HdKeloRenderSwitch::motionBlur: camera.motionBlur.on = on; break;
            case HdKeloRenderSwitch::depthOfField: camera.dof.on = on; break;
            case HdKeloRenderSwitch::toon: {
                auto& toonOn = exporter.getObjectPropertiesDefaults().param<bool>(HdKelo::ObjProperty::toon_on);
                toonOn.hasValue = true;
                toonOn.isDefault = false;
                toonOn.value = on;
                // The switch marks the toon settings changed.
                exporter.updateToon();
                break;
            }
            case HdKeloRenderSwitch::doMaps: exporter.setBool(plugins.getSettingsOptions(), "mtl_doMaps", on); break;
            case HdKeloRenderSwitch::disableSelfIllumination:
                exporter.setBool(plugins.getSettingsOptions(), "light_disableSelfIllumination", on);
                break;
            default: break;  // read by the geometry prims
        }
        return true;
    }

    bool remainingKey() { return recordKey() || outputKey() || imageSamplerKey() || otherKey(); }

    // Tracked values of the record and the camera.
    // The automatic headlight is the renderer's default lights, used when
    // the scene has no lights of its own.
    bool headlightKey() {
        if (!updateTrackedIfKey(key, record.autoHeadlight, value)) return false;
        // effective() is asked after the update, so the renderer gets what the tracked parameter
        // now stands for, not the raw value.
        exporter.setBool(plugins.getSettingsOptions(), "light_doDefaultLights", record.autoHeadlight.effective());
        return true;
    }

    bool recordKey() {
        // Evaluation stops at the first matching parameter. Apart from the headlight these are
        // stored only; a change takes effect when other code reads the record or the camera.
        return headlightKey() || updateTrackedIfKey(key, record.productionModeRequest, value) ||
               updateTrackedIfKey(key, camera.settingsCamera.renderWideType, value) ||
               updateTrackedIfKey(key, camera.settingsCamera.fovOverride, value) ||
               updateTrackedIfKey(key, record.detectGeometryCopies, value) ||
               updateTrackedIfKey(key, record.exportFilePath, value) ||
               updateTrackedIfKey(key, record.filterPrimvars, value) ||
               updateTrackedIfKey(key, record.ignoreSubdivisionScheme, value) ||
               updateTrackedIfKey(key, record.unpackInstancers, value) ||
               updateTrackedIfKey(key, record.subdivisionSchemeLevel, value) ||
               updateTrackedIfKey(key, record.exportMode, value) ||
               updateTrackedIfKey(key, record.bakeViewEnabled, value) ||
               updateTrackedIfKey(key, record.bakeViewObjects, value) ||
               updateTrackedIfKey(key, record.defaultDisplacementOverride, value);
    }

    // The output's images, the render camera, the device and the batch.
    bool outputKey() {
        const auto& t = HdKeloRenderSettingTokens();
        const auto& k = HdKeloSettingKeyTokens();
        if (key == HdKeloFrameBufferTokens().apply_cc || key == HdKeloIprTokens().denoiser_upscale) return true;
        if (isOneOfKeys(key, k.render_device, HdKeloIprTokens().render_device)) {
            // Cleared first, so that the earlier device does not survive a value that cannot be
            // read.
            record.renderDevice = 0;
            readSettingInt(value, record.renderDevice);
            return true;
        }
        if (key == t.batchCommandLine) {
            record.batchFrameCount = batchFrameCount(value);
            if (record.batchFrameCount != 1)
                logExporterInfo(exporter, "Batch frames: {}", std::to_string(record.batchFrameCount));
            return true;
        }
        if (key == t.renderMode) {
            if (std::string mode; readSettingText(value, mode)) exporter.log(2, "renderMode = " + mode);
            return true;
        }
        if (key == t.dataWindowNDC) {
            const GfVec4f* window = firstHeldSetting<GfVec4f>(value);
            // A value of another type, or an empty array, selects the full window from (0, 0) to
            // (1, 1).
            record.dataWindow = window ? *window : GfVec4f(0.0f, 0.0f, 1.0f, 1.0f);
            return true;
        }
        std::string text;
        if (key == k.img_file_path) {
            // Only parameters of the output: the renderer writes files when a render is started.
            if (!readSettingText(value, text)) return true;
            logExporterInfo(exporter, "Additional image output: \"{}\"", text);
            const Kelo::Plugin output = plugins.getSettingsOutput();
            // The path is split at the last slash: "/out/beauty.exr" gives "/out/" and
            // "beauty.exr"; a bare name gives an empty directory.
            exporter.setString(output, "img_dir", TfGetPathName(text));
            exporter.setString(output, "img_file", TfGetBaseName(text));
            return true;
        }
        if (key == k.SettingsOutput_img_deepFile) {
            if (bool deep = false; readSettingBool(value, deep)) exporter.setBool(plugins.getSettingsOutput(), "img_deepFile", deep);
            return true;
        }
        if (key == k.OutputDeepWriter_file) {
            if (!readSettingText(value, text)) return true;
            logExporterInfo(exporter, "Deep image output: \"{}\"", text);
            // Naming a deep file also switches deep output on; no separate img_deepFile setting is
            // needed.
            exporter.setBool(plugins.getSettingsOutput(), "img_deepFile", true);
            exporter.setString(plugins.getOutputDeepWriter(), "file", normalisedPathText(text));
            return true;
        }
        if (key == k.gpu_add_cpu) {
            readSettingBool(value, record.gpuAddsCpu);
            return true;
        }
        if (key == t.renderCameraPath) {
            // This local hides the member of the same name, so the current path is reached through
            // the exporter.
            SdfPath camera;
            SdfPath& current = exporter.sceneState.renderCameraState.path;
            if (vtValueToPath(value, camera, 0) && camera != current) {
                current = camera;
                logExporterInfo(exporter, "Render camera: \"{}\"", camera.GetString());
            }
            return true;
        }
        if (key == t.pixelAspectRatio) {
            float aspect = 1.0f;
            readSettingFloat(value, aspect);
            exporter.setFloat(plugins.getSettingsOutput(), "img_pixelAspect", aspect);
            exporter.takePendingChanges();
            return true;
        }
        // A set KFH_RGB_COLOR_SPACE takes precedence: this branch is then passed over and the key
        // goes on to the later steps.
        if (key == k.SettingsColorMapping_color_space && !colorSpaceSetting().isPresent()) {
            if (int space = 1; readSettingInt(value, space))
                exporter.setInt(plugins.getSettingsUnitsInfo(), "rgb_color_space", space);
            return true;
        }
        if (key == k.post_translate_script) {
            // Kept for the host; nothing here runs it.
            record.postTranslateScript.clear();
            readSettingText(value, record.postTranslateScript);
            return true;
        }
        if (key == k.dr_hosts) return true;
        return false;
    }

    bool imageSamplerKey() {
        const auto& k = HdKeloSettingKeyTokens();
        const auto& s = HdKeloImageSamplerTokens();
        // Type and size are only recorded at this point; no plug-in is written.
        if (key == k.SettingsImageSampler_filter_type) return settingTaken(readSettingInt(value, record.filterType));
        if (key == k.SettingsImageSampler_filter_size) return settingTaken(readSettingFloat(value, record.filterSize));
        if (key == k.BakeView_uv_attr) {
            record.bakeViewUvAttribute.update(value, 0);
            exporter.requirePrimvar(TfToken(record.bakeViewUvAttribute.effective()));
            return true;
        }
        if (key == s.type) {
            int type = 1;
            readSettingInt(value, type);
            // Only 0, 1 and 3 pass through: 2 or 7 becomes 1. The bucket sampler goes on for 0 and
            // 1 and off for 3.
            if (type != 0 && type != 1 && type != 3) type = 1;
            exporter.setBool(plugins.getSettingsRTEngine(), "enable_bucket_sampler", type != 3);
            exporter.setInt(plugins.getSettingsImageSampler(), "type", type);
            return true;
        }
        if (key == s.render_mask_mode) {
            // Stored before anything else, because the three mask keys below test the recorded
            // mode; a mask that arrives before its mode is skipped.
            readSettingInt(value, record.renderMaskMode);
            // Written through the plug-in's renderer, without the exporter's lock.
            const Kelo::Plugin sampler = plugins.getSettingsImageSampler();
            if (record.renderMaskMode != 0 && sampler.handle && sampler.renderer)
                sampler.renderer->setParamValue(sampler.handle, "render_mask_mode", record.renderMaskMode);
            return true;
        }
        std::string text;
        if (key == s.render_mask_texture) {
            if (readSettingText(value, text) && record.renderMaskMode == 1) {
                std::set<TfToken> primvars;
                const Kelo::PluginOutput texture = exportBitmapTexture(exporter, text, primvars, 0, 0, {});
                exporter.setPluginOutput(plugins.getSettingsImageSampler(), "render_mask_texture",
                                         exporter.insertIntToFloat(texture));
            }
            return true;
        }
        if (key == s.render_mask_objects) {
            if (readSettingText(value, text) && record.renderMaskMode == 2) {
                record.renderMaskObjects = text;
                // Membership is kept by the nodes, so storing the text is not enough; the flag has
                // it written again.
                exporter.markDirty(kRenderMaskObjectsDirty);
            }
            return true;
        }
        if (key == s.render_mask_object_ids) {
            if (value.IsHolding<VtArray<int>>() && record.renderMaskMode == 3) {
                const auto& ids = value.UncheckedGet<VtArray<int>>();
                Kelo::KUtils::IntRefList list;
                list.allocate(static_cast<std::int32_t>(ids.size()));
                for (std::size_t i = 0; i < ids.size(); ++i) {
                    int id = 0;
                    // An element that cannot be read becomes 0 rather than being left out, so the
                    // positions stay aligned with the input.
                    if (!vtIntArrayElement(ids, static_cast<int>(i), id)) id = 0;
                    list[static_cast<std::int32_t>(i)] = id;
                }
                exporter.setIntList(plugins.getSettingsImageSampler(), "render_mask_object_ids", list);
            }
            return true;
        }
        return false;
    }

    bool otherKey() {
        const auto& k = HdKeloSettingKeyTokens();
        const auto& e = HdKeloRTEngineTokens();
        if (isOneOfKeys(key, k.misc_OverrideThreadCount, k.dr_host_port, k.dr_enabled, k.dr_use_local, e.max_render_time,
                    e.noise_threshold, e.max_sample_level, k.resumable_rendering,
                    k.resumable_rendering_autosave_interval, k.resumable_rendering_delete_on_success))
            return true;
        if (key == k.resumable_rendering_output_file_name) {
            readSettingText(value, record.resumableOutputFileName);
            return true;
        }
        return false;
    }

    // "kelo:<type>_<parameter>" or "kelo:<type>:<parameter>" of a settings type.
    bool genericKey() {
        const std::string& text = key.GetString();
        constexpr std::string_view prefix = "kelo:";
        // Keys without the prefix end here with false, and SetRenderSetting then stores them in
        // the base class's map.
        if (!text.starts_with(prefix)) return false;
        if (text.starts_with("kelo:ipr:")) return true;
        const std::string rest = text.substr(prefix.size());
        // A colon is looked for first, so it wins over an underscore inside the parameter:
        // "kelo:SettingsGI:primary_engine" gives SettingsGI and primary_engine. Without a colon
        // the first underscore splits: "kelo:SettingsGI_on" gives SettingsGI and on.
        std::size_t split = rest.find(':');
        if (split == std::string::npos) split = rest.find('_');
        if (split == std::string::npos) return false;
        const std::string type = rest.substr(0, split);
        const std::string parameter = rest.substr(split + 1);
        if (type == "SettingsEnvironment") {
            exporter.setEnvironmentSetting(key, value);
            return true;
        }
        if (type == "BakeView") {
            // Stored under the full key; a repeated key replaces its earlier value.
            record.bakeViewParams[key] = value;
            return true;
        }
        // The list guards against creating a plug-in from a mistyped key.
        if (!HdKeloSettingsPluginTypes().contains(TfToken(type))) return false;
        // An existing plug-in of the type is reused; only when none is found is one requested,
        // named "kfu" plus the type.
        Kelo::Plugin plugin = exporter.findPlugin(type.c_str());
        if (!plugin.handle) plugin = exporter.getOrCreateSingletonPlugin(kfuPluginName(type), type);
        if (!plugin.handle) return false;
        exporter.setPluginValue(plugin, exporter.getPluginTypeMeta(type), parameter, value, 0);
        exporter.takePendingChanges();
        return true;
    }

    HdKeloRenderSettings& record;
    HdKeloExporter& exporter;
    // The render camera's prototype: every scene camera starts from its
    // render-wide values.
    HdKeloCameraState& camera;
    HdKeloSettingsPluginCache& plugins;
    const TfToken& key;
    const VtValue& value;
};

}  // namespace

std::string kfuPluginName(std::string_view type) { return "kfu" + std::string(type); }

Kelo::Plugin HdKeloSettingsPluginCache::get(const std::string& type, Kelo::Plugin& slot) {
    // The slot remembers the plug-in, so the exporter is asked once per slot. A failed creation
    // leaves the handle null and is tried again on the next call.
    if (!slot.handle) slot = exporter.getOrCreatePlugin(kfuPluginName(type), type.c_str());
    return slot;
}

void HdKeloEnvironmentSetting::read() {
    // The flag belongs to the object, so each setting is read once, and both accessors go through
    // here before they touch the fields.
    std::call_once(readOnce, [this] {
        const char* const text = std::getenv(name);
        // Set but empty counts as absent, while text that is no number counts as present and gives
        // the default: "abc" yields 1 for colorSpaceSetting.
        present = text && *text;
        if (present && !readIntText(text, cached)) cached = defaultValue;
    });
}

bool HdKeloEnvironmentSetting::isPresent() {
    read();
    return present;
}

std::optional<int> HdKeloEnvironmentSetting::value() {
    read();
    // An empty optional lets callers tell no variable from one that equals the default.
    return present ? std::optional<int>(cached) : std::nullopt;
}

HdKeloEnvironmentSetting& colorSpaceSetting() {
    static HdKeloEnvironmentSetting setting("KFH_RGB_COLOR_SPACE", 1);
    return setting;
}

int batchFrameCount(const VtValue& value) {
    const VtArray<std::string>* line = nullptr;
    if (value.IsHolding<VtArray<VtArray<std::string>>>() && !value.UncheckedGet<VtArray<VtArray<std::string>>>().empty())
        line = &value.UncheckedGet<VtArray<VtArray<std::string>>>()[0];
    else if (value.IsHolding<VtArray<std::string>>())
        line = &value.UncheckedGet<VtArray<std::string>>();
    if (!line) return 1;
    for (std::size_t i = 0; i < line->size(); ++i) {
        // Only the first "-n" decides: {"-n", "24"} gives 24, while a trailing "-n" or {"-n",
        // "abc"} gives 1. The number is returned as read, so 0 or a negative count passes through.
        if ((*line)[i] != "-n") continue;
        int count = 1;
        if (i + 1 == line->size() || !readIntText((*line)[i + 1].c_str(), count)) return 1;
        return count;
    }
    return 1;
}

// TfNormPath turns an empty path into ".", which would name the current directory; empty text is
// therefore passed through.
std::string normalisedPathText(const std::string& path) { return path.empty() ? path : TfNormPath(path); }

bool applyRenderSetting(HdKeloRenderSettings& record, const TfToken& key, const VtValue& value, int) {
    return SettingDispatch(record, key, value).run();
}
