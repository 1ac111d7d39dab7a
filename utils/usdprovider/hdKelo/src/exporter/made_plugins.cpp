/*
 * Creates and links helper plugins for the exporter: a material showing a prim's display colour
 * and opacity, the geometry a node refers to, and scene-wide objects such as the render view.
 * getNodeGeometry chooses a cached geometry, nodeGeometryOf may replace it with a rayserver
 * instance shared by its users, and wrapInRayserver may wrap the result for one prim. Plugins are
 * requested by name through getOrCreatePlugin, so the names built from paths and source plugins
 * decide what is shared.
 */
#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/exporter/plugin_names.h"

#include "pxr/imaging/hd/tokens.h"

#include "plugin_text.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

constexpr const char* kInstancerType = "GeomInstancer";

}  // namespace

HdKeloDisplayColorMaterial HdKeloExporter::getDisplayColorMaterial(const SdfPath& path,
                                                                   const HdKeloPrimvarValueMap& primvars,
                                                                   int colourChannel, int opacityChannel) {
    HdKeloDisplayColorMaterial result;
    // This grey remains when a surface is translucent but has no displayColor, and becomes the
    // default of the colour texture.
    KUtils::AColor color{{0.4f, 0.4f, 0.4f}, 1.0f};
    const auto found = primvars.find(HdTokens->displayColor);
    const bool coloured = colourChannel >= 0 ||
                          (found != primvars.end() && vtValueToColor(found->second, color, 0, HdKelo::kConvertAny));
    // A constant opacity is one number, or an array of one.
    float alpha = 1.0f;
    // An empty array or a value of another type leaves alpha at 1, which counts as opaque.
    if (const auto clear = primvars.find(HdTokens->displayOpacity); clear != primvars.end()) {
        if (clear->second.IsHolding<VtFloatArray>() && !clear->second.UncheckedGet<VtFloatArray>().empty())
            alpha = clear->second.UncheckedGet<VtFloatArray>()[0];
        else if (clear->second.IsHolding<float>())
            alpha = clear->second.UncheckedGet<float>();
    }
    // An opaque surface keeps the plain diffuse material.
    const bool translucent = opacityChannel >= 0 || alpha < 1.0f;
    if (!coloured && !translucent) {
        result.material = clayMaterial;
        return result;
    }
    result.ownMaterial = true;
    const std::string base = pluginNameFromPath(path);
    // A channel's values at the hit, interpolated over the triangle as
    // texture coordinates are.
    const auto channelTexture = [&](Kelo::Plugin& uvw, const std::string& name, int channel) {
        // `name` keeps the colour and opacity chains apart, and the reference hands the generator
        // back so that `result` lists it too.
        uvw = getOrCreatePlugin(base + "|uvw|" + name, "UVWGenChannel");
        writeDirect(uvw, "uvw_channel", channel);
        const Kelo::Plugin texture = getOrCreatePlugin(base + "|tex|" + name + "_channel", "TexUVW");
        writeDirect(texture, "uvwgen", uvw);
        return texture;
    };
    if (colourChannel >= 0) {
        result.texture = channelTexture(result.uvw, "display_color", colourChannel);
    } else {
        result.texture = getOrCreatePlugin(base + "|tex|display_color", "TexUserColor");
        writeDirect(result.texture, "default_color", color);
        writeDirect(result.texture, "user_attribute", true);
    }
    if (translucent) {
        // A diffuse surface whose opacity is the displayOpacity.
        result.brdf = getOrCreatePlugin(base + "|brdf|display_opacity", "BRDFKeloMtl");
        writeDirect(result.brdf, "diffuse", result.texture);
        if (opacityChannel >= 0) {
            result.opacity = channelTexture(result.opacityUvw, "display_opacity", opacityChannel);
            writeDirect(result.brdf, "opacity", result.opacity);
        } else {
            writeDirect(result.brdf, "opacity", alpha);
        }
    } else {
        // Named differently from the translucent BRDF because the types differ. The material below
        // has one name for both cases and is linked to whichever was chosen.
        result.brdf = getOrCreatePlugin(base + "|brdf|display_color", "BRDFDiffuse");
        writeDirect(result.brdf, "color_tex", result.texture);
    }
    result.material = getOrCreatePlugin(base + "|mtl|display_color", "MtlSingleBRDF");
    writeDirect(result.material, "brdf", result.brdf);
    return result;
}

Kelo::Plugin HdKeloExporter::nodeGeometryOf(HdKeloGeometryCache& cache, Kelo::Plugin* entry) {
    auto& cached = static_cast<HdKeloCacheEntry&>(*entry);
    std::size_t users = 0;
    {
        // The cache's lock covers only the count and is released before makeRayserverInstance
        // takes the exporter's mutex, so the two are not held together here.
        const std::lock_guard hold(cache.mutex);
        users = cached.users.size();
    }
    if (hasRenderer() || users < 2) return cached;
    makeRayserverInstance(entry);
    return cached.rayserverInstance;
}

Kelo::Plugin HdKeloExporter::getNodeGeometry(const SdfPath& path, HdKeloNode& exportState,
                                             const HdKeloObjProperties& objectProperties, bool smoothed,
                                             bool displaced) {
    // An instances handle takes precedence over the node's own geometry and is returned without
    // the explicit wrapping below.
    if (exportState.instancesHandle.handle) return exportState.instancesHandle;
    Kelo::Plugin candidate;
    if (exportState.displacedGeometry && exportState.displacedGeometry->handle) {
        const std::string type = HdKelo::pluginTypeText(*exportState.displacedGeometry);
        // The stored plugin must match the present request: with only `smoothed` set, a
        // GeomDisplacedMesh is passed over and the plain geometry is used.
        if ((smoothed && type == "GeomStaticSmoothedMesh") || (displaced && type == "GeomDisplacedMesh"))
            candidate = nodeGeometryOf(displacedGeometryCache, exportState.displacedGeometry);
    }
    if (!candidate.handle && exportState.geometryPlugin)
        candidate = nodeGeometryOf(geometryCache, exportState.geometryPlugin);
    if (objectProperties.param<bool>(HdKelo::ObjProperty::wrap_into_rayserver).effective())
        candidate = wrapInRayserver(exportState, candidate, pluginNameFromPath(path));
    return candidate;
}

void HdKeloExporter::makeRayserverInstance(Kelo::Plugin* entry) {
    auto& cached = static_cast<HdKeloCacheEntry&>(*entry);
    if (cached.rayserverInstance.handle || !cached.handle) return;
    const std::lock_guard hold(mutex);
    // Named after the source plugin, so its users share one instance; the wrapper in
    // wrapInRayserver is named after the prim instead.
    cached.rayserverInstance =
        getOrCreatePlugin(HdKelo::pluginNameText(cached) + "|rayserver_instance", kInstancerType);
    setBool(cached.rayserverInstance, "use_rayserver", true);
    setPlugin(cached.rayserverInstance, "sources", static_cast<const Kelo::Plugin&>(cached));
}

Kelo::Plugin HdKeloExporter::wrapInRayserver(HdKeloNode& exportState, const Kelo::Plugin& source,
                                             const std::string& baseName) {
    if (Kelo::KeloRenderer* attached = *renderer) {
        const int state = attached->getRenderMode();
        // With a renderer attached, wrapping takes place only in modes 0 and -1; without one, the
        // mode does not matter.
        if (state != 0 && state != -1) return source;
    }
    // Also catches the instance nodeGeometryOf may have supplied, which would otherwise end up
    // inside a second instancer.
    if (HdKelo::pluginTypeText(source) == kInstancerType) return source;
    exportState.rayserverWrapper = getOrCreatePlugin(baseName + "|rayserver_explicit", kInstancerType);
    setBool(exportState.rayserverWrapper, "use_rayserver", true);
    setPlugin(exportState.rayserverWrapper, "sources", source);
    return exportState.rayserverWrapper;
}

Kelo::Plugin* HdKeloExporter::getRenderView() {
    // Made on first use. Callers get a pointer into sceneState, so what they change there is the
    // stored plugin itself.
    if (!sceneState.renderView.handle) sceneState.renderView = getOrCreatePlugin("kfuRenderView", "RenderView");
    return &sceneState.renderView;
}

void HdKeloExporter::deleteRenderView() { deletePlugin(sceneState.renderView); }

Kelo::Plugin HdKeloExporter::getSettingsOutput() {
    // Searching by type first reuses a plugin that exists under another name, instead of adding a
    // second one.
    if (Kelo::Plugin existing = findFirstPluginOfType("SettingsOutput"); existing.handle) return existing;
    return getOrCreatePlugin("kfuSettingsOutput", "SettingsOutput");
}

Kelo::Plugin HdKeloExporter::getSimulationVolumeShader() {
    sceneState.simulationVolumeShader = getOrCreatePlugin("|data|skl|sim_vol", "SklShaderSimVol");
    return sceneState.simulationVolumeShader;
}
