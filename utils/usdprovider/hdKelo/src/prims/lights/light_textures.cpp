/*
 * Builds the texture behind a dome or rectangle light. exportLightFilterTexture looks for a shader
 * network on the light's filters and returns its output; if that is empty, the caller turns to
 * exportLightTexture, which makes a chain from the light's own inputs: UVW generator, bitmap or
 * sky, tint, optional colour correction, light. The plugins of the chain are kept as handles on
 * the HdKeloLight and named after its plugin, and each link is made once the plugin it points to
 * exists.
 */
#include "hdKelo/lights/light_textures.h"

#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/lights/light.h"
#include "hdKelo/lights/light_kinds.h"
#include "hdKelo/lights/light_params.h"
#include "hdKelo/exporter/plugin_values.h"
#include "hdKelo/prims/prim_export_settings.h"
#include "hdKelo/materials/shader_exporter.h"
#include "hdKelo/materials/shader_network.h"

#include "pxr/base/gf/vec3d.h"
#include "pxr/base/tf/pathUtils.h"
#include "pxr/imaging/hd/material.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/tokens.h"

#include <cmath>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Works out as |value| < 1e-6, because the relative term can't exceed a value it is a millionth
// of.
bool textureNearZero(float value) {
    const float d = std::abs(value);
    return d < std::max(1e-6f, 1e-6f * d);
}

// The filter paths of a light: a path vector, or the first of an array of them.
bool readFilterPaths(const VtValue& value, SdfPathVector& out) {
    // On false `out` is left untouched; an empty path vector is still a successful read.
    if (value.IsHolding<SdfPathVector>()) {
        out = value.UncheckedGet<SdfPathVector>();
        return true;
    }
    if (value.IsHolding<VtArray<SdfPathVector>>() && !value.UncheckedGet<VtArray<SdfPathVector>>().empty()) {
        out = value.UncheckedGet<VtArray<SdfPathVector>>()[0];
        return true;
    }
    return false;
}

// The pointer refers to data inside `value`, so the caller must keep that VtValue alive for as
// long as it uses the network.
const HdMaterialNetworkMap* networkMapOf(const VtValue& value) {
    if (value.IsHolding<HdMaterialNetworkMap>()) return &value.UncheckedGet<HdMaterialNetworkMap>();
    if (value.IsHolding<VtArray<HdMaterialNetworkMap>>() && !value.UncheckedGet<VtArray<HdMaterialNetworkMap>>().empty())
        return &value.UncheckedGet<VtArray<HdMaterialNetworkMap>>()[0];
    return nullptr;
}

GfVec3d uvwVectorOf(const KUtils::Vector& v) { return GfVec3d(v.x, v.y, v.z); }

// The inverse of the sample's 3x3 part, each vector of unit length and
// re-ordered for the light's texture convention; false for a part that
// cannot be inverted.
bool domeUvwMatrix(const GfMatrix4d& sample, int keloDome, int yUp, KUtils::Matrix& out) {
    KUtils::Matrix axes;
    gfMatrixToKeloTransform(axes, sample, 0);
    const GfVec3d x = uvwVectorOf(axes.c0);
    const GfVec3d y = uvwVectorOf(axes.c1);
    const GfVec3d z = uvwVectorOf(axes.c2);
    // The determinant is z . (x × y), and this cross product serves again below as the third row
    // of the inverse.
    const GfVec3d c = GfCross(x, y);
    const double det = GfDot(z, c);
    // Also refuses infinities and NaN. The limit applies to the volume: axes of length 0.001 give
    // 1e-9 and pass, axes of length 0.00001 give 1e-15 and are refused. `out` isn't written in
    // that case.
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return false;
    const GfVec3d a = GfCross(y, z) / det;
    const GfVec3d b = GfCross(z, x) / det;
    const GfVec3d s = c / det;
    // a, b and s are the rows of the inverse, so taking component i of each gives its column i.
    GfVec3d rows[3] = {GfVec3d(a[0], b[0], s[0]), GfVec3d(a[1], b[1], s[1]), GfVec3d(a[2], b[2], s[2])};
    KUtils::Vector* targets[3] = {&out.c0, &out.c1, &out.c2};
    for (int i = 0; i < 3; ++i) {
        // Normalizing removes the scale: axes of length 2 have an inverse of 0.5, which returns to
        // 1, so a scaled light doesn't scale its texture.
        const GfVec3d v = rows[i].GetNormalized();
        GfVec3d ordered = v;
        // For an identity transform this turns the three vectors into (0, -1, 0), (0, 0, 1) and
        // (-1, 0, 0).
        if (!keloDome) ordered = GfVec3d(-v[2], -v[0], v[1]);
        else if (yUp) ordered = GfVec3d(v[0], -v[2], v[1]);
        // Adding +0 turns the negated zeros into plain ones.
        *targets[i] = KUtils::Vector{static_cast<float>(ordered[0]) + 0.0f, static_cast<float>(ordered[1]) + 0.0f,
                                     static_cast<float>(ordered[2]) + 0.0f};
    }
    return true;
}

// Writes one plain matrix for a single sample and one per sample time for several. The warning is
// given once per call, however many samples are degenerate.
void exportUvwMatrix(HdKeloLight& light, HdKeloExporter& exporter, const HdKeloMatrixSamples& samples) {
    bool warned = false;
    for (std::size_t i = 0; i < samples.count; ++i) {
        KUtils::Matrix matrix;
        if (!domeUvwMatrix(samples.values[i], light.isKeloDomeLight, light.yUp, matrix)) {
            // A degenerate transform has no inverse: the texture keeps its
            // unrotated orientation.
            domeUvwMatrix(GfMatrix4d(1.0), light.isKeloDomeLight, light.yUp, matrix);
            if (!warned) exporter.warn(light.GetId().GetString() + ": light transform cannot be inverted");
            warned = true;
        }
        if (samples.count == 1) exporter.setMatrix(light.uvwPluginHandle, "uvw_matrix", matrix);
        else exporter.setMatrixAtTime(light.uvwPluginHandle, "uvw_matrix", matrix, samples.times[i]);
    }
}

}  // namespace

// Uses the first filter that has a non-empty light filter network and ignores those after it. An
// empty output tells the caller to use the light's own texture inputs.
Kelo::PluginOutput exportLightFilterTexture(HdKeloLight& /*light*/, HdKeloExporter& exporter, HdSceneDelegate* delegate,
                                            const SdfPath& path) {
    // Stands before the early return, so it also runs for a light that no longer has filters; the
    // filter in use is added again below.
    exporter.removeLight(path);
    SdfPathVector filters;
    if (!readFilterPaths(delegate->GetLightParamValue(path, HdLightTokens->filters), filters)) return {};
    const TfToken& key = keloLightFilterTokens().lightFilterAsShader;
    for (const SdfPath& filter : filters) {
        // Must stay a named local: `networks` points into it and is used until the shader exporter
        // returns.
        const VtValue value = delegate->Get(filter, key);
        const HdMaterialNetworkMap* networks = networkMapOf(value);
        if (!networks) continue;
        const auto network = networks->map.find(HdMaterialTerminalTokens->lightFilter);
        if (network == networks->map.end() || network->second.nodes.empty()) continue;
        const ShaderNetworkView view(network->second);
        exporter.addLight(filter, path);
        HdKeloPrimExportSettings settings;
        HdKeloShaderExporter shaderExporter(exporter, path, *networks, settings);
        return shaderExporter.exportInput(view, view.terminal(), keloLightFilterTokens().texture, 0);
    }
    return {};
}

// `samples` is null for lights whose texture doesn't follow the transform; besides the UVW matrix
// it decides the default colour space.
void exportLightTexture(HdKeloLight& light, HdKeloExporter& exporter, HdSceneDelegate* delegate, const SdfPath& path,
                        const char* useParam, const char* texParam, const char* uvwType, const GfVec3f& colour,
                        const HdKeloMatrixSamples* samples) {
    const HdKeloLightTokensType& tokens = HdKeloLightTokens();
    const Kelo::Plugin& plugin = light.lightPluginHandle;
    const auto read = [&](const TfToken& token) { return delegate->GetLightParamValue(path, token); };
    bool skyUse = false;
    vtValueToBool(read(tokens.texSkyUse), skyUse, 0, HdKelo::kConvertAny);
    const std::string file = getLightAssetPath(delegate, path, HdLightTokens->textureFile);
    if (file.empty() && !skyUse) {
        exporter.setBool(plugin, useParam, false);
        // The light is disconnected before the texture plugins are deleted, so that it doesn't
        // refer to a plugin that is gone.
        exporter.setPlugin(plugin, texParam, Kelo::Plugin{});
        light.deleteTexturePlugins(exporter);
        return;
    }
    exporter.setBool(plugin, useParam, true);
    const std::string& name = light.lightPluginName();
    light.uvwPluginHandle = exporter.getOrCreatePlugin(name + "|uvw", uvwType);
    // Needs the UVW plugin made just above, as the matrix is written on light.uvwPluginHandle.
    if (samples && samples->count > 0) exportUvwMatrix(light, exporter, *samples);

    if (skyUse) {
        Kelo::Plugin sun;
        if (std::string sunPath; vtValueToString(read(tokens.texSkySunPath), sunPath, 0, HdKelo::kConvertAny)) {
            if (HdKeloLightInterface* sunLight = exporter.findLight(sunPath)) {
                sun = sunLight->getPlugin();
                // The sky refers to the sun light's plugin, so this light is registered with the
                // sun as its dependent.
                sunLight->addDependent(path);
            }
        }
        // Both branches store their result in light.texPluginHandle, so the tint below needn't
        // know whether a sky or a bitmap feeds it. With both a file and the sky switch set, the
        // sky wins.
        light.texPluginHandle = exporter.getOrCreatePlugin(name + "|tex", "TexSky");
        // Written even if no sun was found: the empty plugin replaces a sun linked by an earlier
        // export.
        exporter.setPlugin(light.texPluginHandle, "sun", sun);
        exporter.setVector(light.texPluginHandle, "up_vector", KUtils::Vector{0.0f, 1.0f, 0.0f});
        const Kelo::Plugin& sky = light.texPluginHandle;
        const Kelo::PluginMetaImpl* meta = pluginMetaOf(sky);
        for (const std::string& parameter : meta ? meta->propertyNames() : std::vector<std::string>())
            setParamFromAttribute(delegate, path, "kelo:TexSky_" + parameter, exporter, meta, sky, parameter);
    } else {
        light.bitmapPluginHandle = exporter.getOrCreatePlugin(name + "|bitmap", "BitmapBuffer");
        const Kelo::Plugin& bitmap = light.bitmapPluginHandle;
        exporter.setString(bitmap, "file", TfNormPath(file));
        // An explicit colour space is passed on and the gamma left alone. Otherwise a dome, which
        // comes with samples, gets linear sRGB with gamma 1, and a rectangle gets "raw".
        if (std::string space; vtValueToString(read(tokens.rgbColorSpace), space, 0, HdKelo::kConvertAny)) {
            exporter.setString(bitmap, "rgb_color_space", space);
        } else if (samples) {
            exporter.setString(bitmap, "rgb_color_space", std::string("lin_srgb"));
            exporter.setFloat(bitmap, "gamma", 1.0f);
        } else {
            exporter.setString(bitmap, "rgb_color_space", std::string("raw"));
        }
        int transfer = 3;
        vtValueToInt(read(tokens.transferFunction), transfer, 0, HdKelo::kConvertAny);
        exporter.setInt(bitmap, "transfer_function", transfer);
        light.texPluginHandle = exporter.getOrCreatePlugin(name + "|tex", "TexBitmap");
        exporter.setPlugin(light.texPluginHandle, "uvwgen", light.uvwPluginHandle);
        exporter.setPlugin(light.texPluginHandle, "bitmap", bitmap);
    }

    // The light's colour goes into the texture chain as "color_a" with alpha 1, and the texture as
    // "color_b".
    light.tintPluginHandle = exporter.getOrCreatePlugin(name + "|tex_tint", "TexAColorOp");
    exporter.setInt(light.tintPluginHandle, "mode", 2);
    exporter.setAColor(light.tintPluginHandle, "color_a", KUtils::AColor{{colour[0], colour[1], colour[2]}, 1.0f});
    exporter.setPlugin(light.tintPluginHandle, "color_b", light.texPluginHandle);

    bool preprocess = false;
    vtValueToBool(read(tokens.preprocess), preprocess, 0, HdKelo::kConvertAny);
    if (preprocess) {
        float gamma = 1.0f;
        float hue = 0.0f;
        float saturation = 0.0f;
        vtValueToFloat(read(tokens.preGamma), gamma, 0, HdKelo::kConvertAny);
        vtValueToFloat(read(tokens.hsvHueOffset), hue, 0, HdKelo::kConvertAny);
        vtValueToFloat(read(tokens.hsvSaturationOffset), saturation, 0, HdKelo::kConvertAny);
        light.colorCorrectPluginHandle = exporter.getOrCreatePlugin(name + "|tex_color_correct", "ColorCorrect");
        const Kelo::Plugin& correct = light.colorCorrectPluginHandle;
        exporter.setPlugin(correct, "texture_map", light.tintPluginHandle);
        // A gamma of 1 changes nothing, so the gamma step is on only for other values, such as
        // 2.2. The HSV step likewise needs a hue or saturation offset that isn't 0.
        exporter.setBool(correct, "preprocess", !textureNearZero(gamma - 1.0f));
        exporter.setFloat(correct, "pre_gamma", gamma);
        exporter.setBool(correct, "hsv_on", !textureNearZero(std::abs(hue)) || !textureNearZero(std::abs(saturation)));
        exporter.setFloat(correct, "hsv_hue_offset", hue);
        exporter.setFloat(correct, "hsv_saturation_offset", saturation);
    } else {
        // The colour correction made while preprocessing was on goes with it.
        if (light.colorCorrectPluginHandle.handle && light.colorCorrectPluginHandle.handle != light.tintPluginHandle.handle)
            exporter.deletePlugin(light.colorCorrectPluginHandle);
        // Without preprocessing this handle is an alias of the tint, so the link below works for
        // both cases. The comparison above depends on it: on the next export the handle is the
        // tint itself, and deleting it would break the chain.
        light.colorCorrectPluginHandle = light.tintPluginHandle;
    }
    // Connected last, when light.colorCorrectPluginHandle names the end of the chain.
    exporter.setPlugin(plugin, texParam, light.colorCorrectPluginHandle);
}
