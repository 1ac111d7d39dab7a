/*
 * Builds the LightMesh plug-in for a mesh that emits light and links it to the mesh's geometry
 * plug-in. Parameters from attributes go in first, and the writes after them take precedence.
 * Intensity and texture then come from the material settings when directIllumination is non-zero,
 * and otherwise from primvars.
 */
#include "hdKelo/exporter/attribute_params.h"
#include "hdKelo/converters.h"
#include "hdKelo/geometry/mesh_kind_exports.h"
#include "hdKelo/tokens.h"

#include "pxr/base/tf/pathUtils.h"

PXR_NAMESPACE_USING_DIRECTIVE

bool readPrimvarString(const SampledValueMap& primvars, const TfToken& name, std::string& text) {
    // A missing or empty primvar returns false and leaves text alone, so callers can chain a
    // second name or keep a default.
    const auto entry = primvars.find(name);
    if (entry == primvars.end()) return false;
    const VtValue value = valueAtTimeZero(entry->second);
    return !value.IsEmpty() && vtValueToString(value, text, 0, HdKelo::kConvertAny);
}

void exportMeshLight(HdKeloExporter& exporter, HdSceneDelegate* delegate, const HdKeloMeshKindPrim& prim) {
    const HdKeloMeshLightTokensType& tokens = HdKeloMeshLightTokens();
    const HdKeloPrimExportSettings& settings = prim.settings;
    const SampledValueMap& primvars = prim.exportState.primvars;
    // This is a reference into exportState, so the assignment below also records the handle there.
    Kelo::Plugin& light = prim.exportState.lightHandle;
    light = exporter.getOrCreatePlugin(prim.pluginName + "|mesh_light", "LightMesh");
    exporter.setPlugin(light, "geometry",
                       prim.exportState.geometryPlugin ? *prim.exportState.geometryPlugin : Kelo::Plugin());
    exportPluginParamsFromAttributes(delegate, prim.id, primvars, exporter, light, {});

    // Written only when the primvar can be read; otherwise whatever the attribute pass left
    // stands. The meaning is inverted: visible true gives invisible false.
    if (bool cameraVisible = true; primvars.getBool(HdKeloObjPropertiesTokens().camera_visibility, cameraVisible, 0))
        exporter.setBool(light, "invisible", !cameraVisible);

    const bool materialLight = settings.directIllumination != 0;
    if (materialLight) {
        if (exporter.renderSettings.disableSelfIllumination()) {
            // The texture is cleared along with the intensity, since a light that already existed
            // may still hold one.
            exporter.setFloat(light, "intensity", 0.0f);
            exporter.setPlugin(light, "intensity_tex", Kelo::Plugin());
        } else {
            exporter.setFloat(light, "intensity", settings.colorMultiplier);
            exporter.setPluginOutput(light, "intensity_tex", settings.colorMultiplierTexture);
        }
        exporter.setAColor(light, "color", KUtils::AColor{settings.lightColor, settings.lightColorAlpha});
        exporter.setBool(light, "use_tex", settings.lightColorTexture.handle != nullptr);
        exporter.setPluginOutput(light, "tex", settings.lightColorTexture);
        exporter.setBool(light, "doubleSided", settings.emitBothSides);
    } else {
        // The default of 1 applies only when neither spelling of the primvar exists; otherwise it
        // would overwrite the intensity from the attribute pass.
        if (!primvars.contains(tokens.intensity) && !primvars.contains(tokens.namespacedIntensity))
            exporter.setFloat(light, "intensity", 1.0f);
        std::string path;
        // The plain name is tried first and the namespaced one only if that read fails.
        if (!readPrimvarString(primvars, tokens.tex, path)) readPrimvarString(primvars, tokens.namespacedTex, path);
        if (!path.empty()) {
            const Kelo::Plugin uvw = exporter.getOrCreatePlugin(prim.pluginName + "|mesh_light|uvw", "UVWGenChannel");
            exporter.setInt(uvw, "uvw_channel", 0);
            const Kelo::Plugin bitmap =
                exporter.getOrCreatePlugin(prim.pluginName + "|mesh_light|bitmap", "BitmapBuffer");
            // TfNormPath tidies the path, so "a/../b/c.exr" becomes "b/c.exr".
            exporter.setString(bitmap, "file", TfNormPath(path));
            exporter.setInt(bitmap, "transfer_function", 3);
            exporter.setString(bitmap, "rgb_color_space", std::string("raw"));
            const Kelo::Plugin tex = exporter.getOrCreatePlugin(prim.pluginName + "|mesh_light|tex", "TexBitmap");
            exporter.setPlugin(tex, "uvwgen", uvw);
            exporter.setPlugin(tex, "bitmap", bitmap);
            exporter.setPlugin(light, "tex", tex);
            exporter.setBool(light, "use_tex", true);
        } else {
            // A removed path keeps its texture plug-ins and "tex"; only "use_tex" goes off.
            exporter.setBool(light, "use_tex", false);
        }
    }

    // The material's label wins and the primvar fills in when it is empty. The result is written
    // even if still empty, which clears an earlier label.
    std::string label = materialLight ? settings.lightLpeLabel : std::string();
    if (label.empty()) readPrimvarString(primvars, HdKeloObjPropertiesTokens().lpe_label, label);
    exporter.setString(light, "lpe_label", label);
    // A prototype's light only serves as the source of its instances.
    exporter.setBool(light, "enabled", prim.instancingState != 1);
}
