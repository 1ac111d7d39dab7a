/*
 * Gathers environment overrides from a dome light or from render settings and writes them to the
 * renderer's SettingsEnvironment plug-in. A slot keeps the tracked values of one channel and can
 * build a texture network from them; the settings object exports the background first and then
 * lets the other channels use their own values or fall back to it. Syncing has to come before
 * exporting, because the export reads only the stored values. An accepted render setting takes
 * over from the dome light: later light syncs are ignored.
 */
#include "hdKelo/exporter/environment_settings.h"

#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/tokens.h"

#include "pxr/base/tf/pathUtils.h"
#include "pxr/imaging/hd/tokens.h"

#include <cmath>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Prefix "x" and field "gamma" give "kelo:env:x:tex:gamma".
TfToken environmentKey(const std::string& prefix, const char* field) {
    return TfToken("kelo:env:" + prefix + ":tex:" + field);
}

// The value of a key at the dome light: a prim value, else a light parameter.
VtValue environmentValue(HdSceneDelegate* delegate, const SdfPath& path, const TfToken& key) {
    VtValue value = delegate->Get(path, key);
    return value.IsEmpty() ? delegate->GetLightParamValue(path, key) : value;
}

// The field brings its own key, so this works for any value type. The update is also made when
// neither lookup found anything, so the field receives an empty value then.
template <class T>
void syncEnvironmentField(HdSceneDelegate* delegate, const SdfPath& path, TrackedParam<T>& field) {
    field.update(environmentValue(delegate, path, field.attribute), 0);
}

// Absorbs rounding noise: 0.0000005 counts as zero, 0.001 does not.
bool environmentOffsetIsZero(float value) { return std::abs(value) < 1e-6f; }

// Numbers other than 1 and 2, including the slot's default of 0 and any out-of-range value, fall
// back to spherical.
const char* environmentMappingName(int type) {
    switch (type) {
    case 1:
        return "mirror_ball";
    case 2:
        return "screen";
    default:
        return "spherical";
    }
}

}  // namespace

// The parameters have the same names as the members and are moved from first, so the keys must be
// built from this->keyPrefix; the bare name would read the emptied parameter. Members are
// initialized in declaration order, which means keyPrefix must stay declared ahead of the tracked
// fields. The defaults are neutral: slot off, multiplier and gamma 1, offsets 0.
HdKeloEnvironmentSlot::HdKeloEnvironmentSlot(std::string keyPrefix, std::string channelName)
    : keyPrefix(std::move(keyPrefix)),
      channelName(std::move(channelName)),
      use(false, environmentKey(this->keyPrefix, "use"), "use"),
      fromDome(false, environmentKey(this->keyPrefix, "from_dome"), "from_dome"),
      color(KUtils::Color{0.0f, 0.0f, 0.0f}, environmentKey(this->keyPrefix, "color"), "color"),
      file({}, environmentKey(this->keyPrefix, "file"), "file"),
      texMult(1.0f, environmentKey(this->keyPrefix, "tex_mult"), "tex_mult"),
      mappingType(0, environmentKey(this->keyPrefix, "mapping_type"), "mapping_type"),
      rgbColorSpace("raw", environmentKey(this->keyPrefix, "rgb_color_space"), "rgb_color_space"),
      transferFunction(3, environmentKey(this->keyPrefix, "transfer_function"), "transfer_function"),
      gamma(1.0f, environmentKey(this->keyPrefix, "gamma"), "gamma"),
      hueOffset(0.0f, environmentKey(this->keyPrefix, "hsv_hue_offset"), "hsv_hue_offset"),
      saturationOffset(0.0f, environmentKey(this->keyPrefix, "hsv_saturation_offset"), "hsv_saturation_offset") {}

// fromDome has to be synced before file, since its new value selects the key that file is read
// from. The other fields do not depend on each other.
void HdKeloEnvironmentSlot::sync(HdSceneDelegate* delegate, const SdfPath& path) {
    syncEnvironmentField(delegate, path, use);
    syncEnvironmentField(delegate, path, fromDome);
    syncEnvironmentField(delegate, path, color);
    // A slot taken from the dome reads the dome light's own texture file.
    file.update(environmentValue(delegate, path, fromDome.effective() ? HdLightTokens->textureFile : file.attribute), 0);
    syncEnvironmentField(delegate, path, texMult);
    syncEnvironmentField(delegate, path, mappingType);
    syncEnvironmentField(delegate, path, rgbColorSpace);
    syncEnvironmentField(delegate, path, transferFunction);
    syncEnvironmentField(delegate, path, gamma);
    syncEnvironmentField(delegate, path, hueOffset);
    syncEnvironmentField(delegate, path, saturationOffset);
}

// Returns the last node of the slot's texture network, or an empty plug-in when the slot is off or
// names no file. Callers test the handle to tell the two apart.
Kelo::Plugin HdKeloEnvironmentSlot::exportTexture(HdKeloExporter& exporter) {
    if (!use.effective() || file.effective().empty()) {
        for (Kelo::Plugin* plugin : {&texture, &uvwGenerator, &bitmapBuffer})
            if (plugin->handle) exporter.deletePlugin(*plugin);
        // The handles are cleared after the deletion, so exporting a slot that is still off does
        // not delete the same plug-ins again.
        texture = uvwGenerator = bitmapBuffer = {};
        return {};
    }
    // Names are built from the slot's prefix, so a repeated export asks for the same plug-ins
    // again instead of adding new ones, and slots with different prefixes stay apart.
    const std::string stem = "|kelo|env|" + keyPrefix + "|";
    uvwGenerator = exporter.getOrCreatePlugin(stem + "uvw", "UVWGenEnvironment");
    const int mapping = mappingType.effective();
    // Screen mapping (2) keeps its coordinates as they are. For the other mappings the matrix
    // consists of signed unit axes with determinant 1: it turns the axes without scaling or
    // mirroring the image.
    exporter.setMatrix(uvwGenerator, "uvw_matrix",
                       mapping == 2 ? KUtils::Matrix::identity() : KUtils::Matrix{{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}});
    exporter.setString(uvwGenerator, "mapping_type", environmentMappingName(mapping));

    bitmapBuffer = exporter.getOrCreatePlugin(stem + "bitmap", "BitmapBuffer");
    // The path is normalized first, so "/maps/a/../sky.exr" is written as "/maps/sky.exr".
    exporter.setString(bitmapBuffer, "file", TfNormPath(file.effective()));
    exporter.setString(bitmapBuffer, "rgb_color_space", rgbColorSpace.effective());
    exporter.setInt(bitmapBuffer, "transfer_function", transferFunction.effective());
    exporter.setFloat(bitmapBuffer, "gamma", gamma.effective());

    texture = exporter.getOrCreatePlugin(stem + "file_tex", "TexBitmap");
    // Both inputs were created above, so the links point to plug-ins that already exist.
    exporter.setPlugin(texture, "uvwgen", uvwGenerator);
    exporter.setPlugin(texture, "bitmap", bitmapBuffer);

    const float hue = hueOffset.effective();
    const float saturation = saturationOffset.effective();
    // A correction node is added only when an offset has an effect. It then wraps the bitmap
    // texture and becomes the slot's result, so the settings link to the corrected image.
    if (environmentOffsetIsZero(hue) && environmentOffsetIsZero(saturation)) return texture;
    const Kelo::Plugin corrected = exporter.getOrCreatePlugin(stem + "tex_color_correct", "ColorCorrect");
    exporter.setPlugin(corrected, "texture_map", texture);
    exporter.setBool(corrected, "hsv_on", true);
    exporter.setFloat(corrected, "hsv_hue_offset", hue);
    exporter.setFloat(corrected, "hsv_saturation_offset", saturation);
    texture = corrected;
    return texture;
}

// The channel's property names are put together from channelName: "foo" gives "use_foo",
// "foo_color", "foo_tex_mult" and "foo_tex".
void HdKeloEnvironmentSlot::exportChannel(HdKeloExporter& exporter, const Kelo::Plugin& settingsPlugin,
                                          const Kelo::Plugin& backgroundTexture,
                                          const KUtils::Color& backgroundColor) {
    const bool used = use.effective();
    const Kelo::Plugin own = used ? exportTexture(exporter) : Kelo::Plugin{};
    // Written as true even for an unused slot, because the channel then carries the background's
    // colour and texture explicitly.
    exporter.setBoolStr(settingsPlugin, "use_" + channelName, true);
    exporter.setColorStr(settingsPlugin, channelName + "_color", used ? color.effective() : backgroundColor);
    exporter.setFloatStr(settingsPlugin, channelName + "_tex_mult", texMult.effective());
    // A used slot without a file links an empty plug-in, not the background texture, so its own
    // colour is not covered by the background.
    exporter.setPluginStr(settingsPlugin, channelName + "_tex", used ? own : backgroundTexture);
}

HdKeloEnvironmentSettings::HdKeloEnvironmentSettings()
    : globalLightLevel(1.0f, TfToken("kelo:env:global_light_level"), "global_light_level") {}

void HdKeloEnvironmentSettings::sync(HdSceneDelegate* delegate, const SdfPath& domeLightPath) {
    // Keeps a later dome light sync from replacing values that came in through applyRenderSetting.
    if (overridden) return;
    for (HdKeloEnvironmentSlot* slot : {&background, &globalIllumination, &reflection, &refraction, &secondaryMatte})
        slot->sync(delegate, domeLightPath);
    syncEnvironmentField(delegate, domeLightPath, globalLightLevel);
}

// Returns true only when the key belongs to the environment and its value was taken. False leaves
// `overridden` as it was, so a foreign key does not cut off the dome light.
bool HdKeloEnvironmentSettings::applyRenderSetting(const TfToken& key, const VtValue& value) {
    const auto& tokens = HdKeloSettingKeyTokens();
    if (key == tokens.SettingsEnvironment_num_environment_objects) {
        int count = 0;
        // A value that cannot be converted is rejected before anything is stored, and the previous
        // count stays.
        if (!vtValueToInt(value, count, 0, HdKelo::kConvertNoText)) return false;
        numEnvironmentObjects = count;
        overridden = true;
        return true;
    }
    HdKeloEnvironmentSlot* slot = nullptr;
    if (key == tokens.SettingsEnvironment_bg_tex)
        slot = &background;
    else if (key == tokens.SettingsEnvironment_gi_tex)
        slot = &globalIllumination;
    else if (key == tokens.SettingsEnvironment_reflect_tex)
        slot = &reflection;
    else if (key == tokens.SettingsEnvironment_refract_tex)
        slot = &refraction;
    else if (key == tokens.SettingsEnvironment_secondary_matte_tex)
        slot = &secondaryMatte;
    if (!slot) return false;
    // The incoming value is the slot's colour; that the slot is in use follows from the key having
    // been given. The flag is therefore set by hand and marked as authored rather than default.
    slot->use.value = true;
    slot->use.hasValue = true;
    slot->use.isDefault = false;
    slot->color.update(value, 0);
    overridden = true;
    return true;
}

Kelo::Plugin HdKeloEnvironmentSettings::exportSettings(HdKeloExporter& exporter) {
    // An existing settings plug-in is reused whatever its name; the fixed name matters only when
    // none is found.
    Kelo::Plugin settings = exporter.findFirstPluginOfType("SettingsEnvironment");
    if (!settings.handle) settings = exporter.getOrCreateSingletonPlugin("kfuSettingsEnvironment", "SettingsEnvironment");

    // A background plate with a texture wins: it is shown with multiplier 1 and the background
    // slot's texture is not exported. Otherwise the slot supplies texture, switch and multiplier.
    // The colour comes from the background slot in both cases.
    Kelo::Plugin backgroundTexture = backgroundPlate.exportTexture(exporter);
    bool useBackground = true;
    float backgroundMult = 1.0f;
    if (!backgroundTexture.handle) {
        backgroundTexture = background.exportTexture(exporter);
        useBackground = background.use.effective();
        backgroundMult = background.texMult.effective();
    }
    const KUtils::Color backgroundColor = background.color.effective();
    exporter.setBool(settings, "use_bg", useBackground);
    exporter.setColor(settings, "bg_color", backgroundColor);
    exporter.setFloat(settings, "bg_tex_mult", backgroundMult);
    exporter.setPlugin(settings, "bg_tex", backgroundTexture);

    // These follow the background because unused slots among them take over its texture and
    // colour.
    for (HdKeloEnvironmentSlot* slot : {&globalIllumination, &reflection, &refraction, &secondaryMatte})
        slot->exportChannel(exporter, settings, backgroundTexture, backgroundColor);
    // The single level is spread over three equal components, so 0.5 becomes (0.5, 0.5, 0.5) and
    // dims without tinting.
    const float level = globalLightLevel.effective();
    exporter.setColor(settings, "global_light_level", KUtils::Color{level, level, level});
    exporter.setInt(settings, "num_environment_objects", numEnvironmentObjects);
    return settings;
}

void HdKeloExporter::updateEnvironmentFromLight(HdSceneDelegate* delegate, const SdfPath& path) {
    // Below the top level the light neither changes the stored environment nor touches the
    // settings plug-in.
    if (!sceneState.isTopLevel) return;
    environment.sync(delegate, path);
    environment.exportSettings(*this);
}

// Only stores the value; nothing is written to the renderer until the settings are exported.
bool HdKeloExporter::setEnvironmentSetting(const TfToken& key, const VtValue& value) {
    return environment.applyRenderSetting(key, value);
}
