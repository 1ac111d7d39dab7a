/*
 * Turns a USD light prim into a renderer light plugin. exportUsdLight classifies the prim, creates
 * the plugin for that kind and then attaches shape, transform, intensity, shading and channel
 * parameters to it. Many of these parameters hold the USD attribute itself plus a fallback, while
 * textures, mappings and channels are resolved during the export. The kind picked at the start
 * decides which of the steps run, so a new kind has to be handled in classification, type ids and
 * shape parameters alike.
 */
#include "usdprovider/direct/lights.h"

#include "usdprovider/direct/conversions.h"
#include "usdprovider/direct/light_intensity_param.h"
#include "usdprovider/direct/plugin_type_ids.h"
#include "usdprovider/direct/prim_transform_param.h"
#include "usdprovider/usd_params.h"

#include "hdKelo/converters.h"
#include "hdKelo/usd_functions.h"

#include <kelo/parameter_list.h>
#include <kutils/params/def_list_params.h>
#include <kutils/params/def_params.h>

#include "pxr/usd/sdf/assetPath.h"
#include "pxr/usd/usdGeom/schemas.h"

#include <memory>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// Two degrees in radians: the cone attribute is a half angle.
constexpr float kConeAngleScale = 0.03490658476948738f;

// The renderer's own light settings, applied in this order when authored.
constexpr const char* kLightSettings[] = {
    "kelo:affectAtmospherics", "kelo:affectDiffuse",     "kelo:affectSpecular",      "kelo:affectReflections",
    "kelo:enableAffectRefractions", "kelo:affectRefractions", "kelo:diffuse_contribution", "kelo:specular_contribution",
    "kelo:nsamples",           "kelo:causticMult",       "kelo:causticSubdivs",      "kelo:cutoffThreshold",
    "kelo:lpe_label"};

// The result may be invalid when the prim lacks the attribute. Callers either test it or hand it
// on together with a fallback.
UsdAttribute lightAttribute(const UsdPrim& prim, const char* name) {
    return KeloUsd::getAttributeOrInput(prim, TfToken(name));
}

bool hasLightAttribute(const UsdPrim& prim, const char* name) { return lightAttribute(prim, name).IsValid(); }

// Disks share the rectangle plugin and are told apart later by is_disc. The 0 for none is not a
// usable id, so exportUsdLight returns before asking for it.
std::uint64_t typeIdOf(UsdLightKind kind) {
    switch (kind) {
    case UsdLightKind::rectangle:
    case UsdLightKind::disk: return kLightRectangleId;
    case UsdLightKind::ies: return kLightIesId;
    case UsdLightKind::spot: return kLightSpotId;
    case UsdLightKind::sphere: return kLightSphereId;
    case UsdLightKind::point: return kLightOmniId;
    case UsdLightKind::dome: return kLightDomeId;
    case UsdLightKind::distant: return kMayaLightDirectId;
    case UsdLightKind::sun: return kSunLightId;
    case UsdLightKind::meshLight: return kLightMeshId;
    case UsdLightKind::none: break;
    }
    return 0;
}

// The light's own description of the parameter named like the attribute's
// text after its first ':', or null.
const KeloParamDef* settingDescription(Plugin* light, const std::string& attribute) {
    const KeloParameterListDesc* const descriptions = parameterDescriptionsOf(light);
    return descriptions ? descriptions->findParamDef(attribute.substr(attribute.find(':') + 1).c_str()) : nullptr;
}

}  // namespace

// The order of the tests sets the priority: IES beats everything, then a cone, then the prim's
// type. A SphereLight with a cone angle therefore becomes a spot, not a sphere. For IES and cone
// the presence of the attribute decides; its value is not read here.
UsdLightKind classifyUsdLight(const UsdPrim& prim) {
    if (hasLightAttribute(prim, "shaping:ies:file") || hasLightAttribute(prim, "kelo:LightIES_enabled")) return UsdLightKind::ies;
    const TfToken type = prim.GetTypeName();
    // Light from infinitely far has no cone: a distant light's shaping
    // leaves it distant.
    if (type != TfToken("DistantLight") && hasLightAttribute(prim, "shaping:cone:angle")) return UsdLightKind::spot;
    if (type == TfToken("SphereLight")) {
        bool point = false;
        const UsdAttribute treatAsPoint = lightAttribute(prim, "treatAsPoint");
        // Without a readable treatAsPoint, point stays false and the light is a sphere.
        return treatAsPoint.IsValid() && treatAsPoint.Get(&point) && point ? UsdLightKind::point : UsdLightKind::sphere;
    }
    if (type == TfToken("DistantLight")) {
        int directType = 0;
        const UsdAttribute attribute = prim.GetAttribute(TfToken("kelo:directType"));
        // A missing or unreadable directType counts as 0 and gives a plain distant light; any
        // other number selects the sun.
        if (!attribute.IsValid() || !attribute.Get(&directType)) directType = 0;
        return directType != 0 ? UsdLightKind::sun : UsdLightKind::distant;
    }
    if (type == TfToken("DiskLight")) return UsdLightKind::disk;
    if (type == TfToken("RectLight")) return UsdLightKind::rectangle;
    if (type == TfToken("DomeLight")) return UsdLightKind::dome;
    // Prims of any other type, geometry included, are lights only if mesh lighting is enabled on
    // them.
    return KeloUsd::isMeshLightEnabled(prim) ? UsdLightKind::meshLight : UsdLightKind::none;
}

void DirectLights::attachFloat(Plugin* light, const char* name, const UsdPrim& prim, const char* attribute,
                               float fallback, float scale) {
    attachParameter(_exporter, light,
                    std::make_unique<UsdFloatParam>(name, lightAttribute(prim, attribute), fallback, scale));
}

// Builds a chain in which the dome refers to a bitmap texture, which in turn refers to a file
// buffer and an environment mapping. Without a file name it returns before creating a plugin, and
// the dome is switched to textured only once the whole chain exists. The matrix used for stages
// that are not Z up has determinant +1, so it turns the image without mirroring it.
void DirectLights::setDomeTexture(const UsdPrim& prim, Plugin* dome) {
    const UsdAttribute fileAttribute = lightAttribute(prim, "texture:file");
    SdfAssetPath asset;
    if (!fileAttribute.IsValid() || !fileAttribute.Get(&asset)) return;
    const std::string file = assetPathToText(asset);
    if (file.empty()) return;

    KeloUsdPlugMan& plugMan = _exporter.plugMan();
    Plugin* const buffer = plugMan.createPluginById(kBitmapBufferId);
    Plugin* const uvw = plugMan.createPluginById(kUvwGenEnvironmentId);
    Plugin* const texture = plugMan.createPluginById(kTexBitmapId);
    if (!buffer || !uvw || !texture) return;
    attachParameter(_exporter, buffer, std::make_unique<DefStringParam>("file", file.c_str()));
    attachParameter(_exporter, buffer, std::make_unique<DefIntParam>("transfer_function", 0, 0));
    // Domes are mapped for Z up; other stages turn the environment onto Y.
    if (UsdGeomGetStageUpAxis(prim.GetStage()) != UsdGeomTokens->Z)
        attachParameter(_exporter, uvw,
                        std::make_unique<DefMatrixParam>("uvw_matrix", Matrix{{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}}, 0));

    std::string mapping;
    TfToken format;
    if (const UsdAttribute formatAttribute = lightAttribute(prim, "texture:format");
        formatAttribute.IsValid() && formatAttribute.Get(&format) && format == TfToken("mirroredBall"))
        mapping = "mirror_ball";
    // The mirroredBall format takes precedence; the renderer's own mapping_type is consulted only
    // when the format gave no mapping. If both are silent, the parameter is left unset and the
    // plugin's default applies.
    if (mapping.empty()) {
        const UsdAttribute named = KeloUsd::getNamespacedAttribute(prim, "kelo", getPluginTypeName(dome), "mapping_type");
        if (named.IsValid() && !named.Get(&mapping)) mapping.clear();
    }
    if (!mapping.empty()) attachParameter(_exporter, uvw, std::make_unique<DefStringParam>("mapping_type", mapping.c_str()));

    attachParameter(_exporter, texture, std::make_unique<DefPluginParam>("uvwgen", uvw, nullptr, 0));
    attachParameter(_exporter, texture, std::make_unique<DefPluginParam>("bitmap", buffer, nullptr, 0));
    attachParameter(_exporter, dome, std::make_unique<DefIntParam>("use_dome_tex", 1, 0));
    attachParameter(_exporter, dome, std::make_unique<DefPluginParam>("dome_tex", texture, nullptr, 0));
}

void DirectLights::setShapeParameters(UsdLightKind kind, const UsdPrim& prim, Plugin* light) {
    switch (kind) {
    case UsdLightKind::rectangle:
        // The plugin takes half extents, hence the scale of 0.5: a width of 4 becomes a u_size of
        // 2.
        attachFloat(light, "u_size", prim, "width", 1.0f, 0.5f);
        attachFloat(light, "v_size", prim, "height", 1.0f, 0.5f);
        if (const UsdAttribute file = lightAttribute(prim, "texture:file"); file.IsValid()) {
            // use_rect_tex is set only once a texture exists, so a failed export leaves a plain
            // coloured light.
            if (Plugin* const texture = _shading.exportBitmapTexture(file, false, std::string())) {
                attachParameter(_exporter, light, std::make_unique<DefIntParam>("use_rect_tex", 1, 0));
                attachParameter(_exporter, light, std::make_unique<DefPluginParam>("rect_tex", texture, nullptr, 0));
            }
        }
        break;
    case UsdLightKind::disk:
        attachFloat(light, "u_size", prim, "radius", 1.0f, 0.5f);
        attachFloat(light, "v_size", prim, "radius", 1.0f, 0.5f);
        attachParameter(_exporter, light, std::make_unique<DefIntParam>("is_disc", 1, 0));
        break;
    case UsdLightKind::ies:
        attachParameter(_exporter, light,
                        std::make_unique<UsdAssetParam>("ies_file", lightAttribute(prim, "shaping:ies:file")));
        break;
    case UsdLightKind::spot: {
        // USD gives the half angle in degrees while the plugin takes the full angle in radians: 30
        // becomes 30 * 0.0349 = 1.047, which is 60 degrees.
        attachFloat(light, "coneAngle", prim, "shaping:cone:angle", 1.0f, kConeAngleScale);
        // The softness blurs the cone's edge inwards by its share of the half
        // angle, as Hydra's spots do; the focus gathers the light towards the
        // axis as the spot's drop-off does.
        float half = 1.0f;
        if (const UsdAttribute cone = lightAttribute(prim, "shaping:cone:angle"); cone.IsValid() && !cone.Get(&half))
            half = 1.0f;
        // The softness attribute supplies the value and the cone only the scale. With a half angle
        // of 30 and a softness of 0.2, the result is -0.5 * 30 * 0.0349 * 0.2 = -0.105 radians, or
        // 6 degrees, a fifth of the half angle. The minus sign puts the blur inside the cone.
        attachFloat(light, "penumbraAngle", prim, "shaping:cone:softness", 0.0f, -0.5f * half * kConeAngleScale);
        attachFloat(light, "dropOff", prim, "shaping:focus", 0.0f, 1.0f);
        break;
    }
    case UsdLightKind::sphere: attachFloat(light, "radius", prim, "radius", 0.0f, 1.0f); break;
    case UsdLightKind::dome:
        attachParameter(_exporter, light, std::make_unique<DefIntParam>("dome_spherical", 1, 0));
        setDomeTexture(prim, light);
        break;
    case UsdLightKind::distant:
        attachFloat(light, "shadowRadius", prim, "angle", 0.0f, 1.0f);
        attachParameter(_exporter, light, std::make_unique<DefIntParam>("shadowRadiusMode", 1, 0));
        break;
    // These kinds take no shape parameters here; they are listed so that the switch names every
    // kind.
    case UsdLightKind::point:
    case UsdLightKind::sun:
    case UsdLightKind::meshLight:
    case UsdLightKind::none: break;
    }
}

// The sun plugin names its colour and shadow colour differently from the other lights, so isSun
// must match the plugin actually created. Colour temperature travels with the colour as a pair of
// attributes, one to enable it and one for its value.
void DirectLights::setShadingParameters(const UsdPrim& prim, Plugin* light, bool isSun) {
    const UsdColorParam::Temperature temperature{lightAttribute(prim, "enableColorTemperature"),
                                                 lightAttribute(prim, "colorTemperature")};
    attachParameter(_exporter, light,
                    std::make_unique<UsdColorParam>(isSun ? "filter_color" : "color", lightAttribute(prim, "color"),
                                                    Color{1.0f, 1.0f, 1.0f}, temperature));
    attachFloat(light, "diffuse_contribution", prim, "diffuse", 0.0f, 1.0f);
    attachFloat(light, "specular_contribution", prim, "specular", 0.0f, 1.0f);
    // UsdLux's fallbacks: shadows on and black unless a ShadowAPI says otherwise.
    attachParameter(_exporter, light,
                    std::make_unique<UsdBoolParam>("shadows", lightAttribute(prim, "shadow:enable"), true));
    attachParameter(_exporter, light, std::make_unique<UsdColorParam>(isSun ? "shadow_color" : "shadowColor",
                                                                      lightAttribute(prim, "shadow:color"), Color{}));
    KeloPluginInterface* const target = getKeloPluginInterface(light);
    // A setting is applied only if the prim has it under this exact name and the plugin describes
    // a parameter of that name. One list can thus serve all light types: settings a type doesn't
    // know are skipped. The description is also what makeParameter needs to build the parameter.
    for (const char* name : kLightSettings) {
        const UsdAttribute attribute = prim.GetAttribute(TfToken(name));
        const KeloParamDef* const def = attribute.IsValid() ? settingDescription(light, name) : nullptr;
        if (!def || !target) continue;
        if (KeloPluginParameter* const made = _exporter.makeParameter(attribute, *def)) target->setParameter(made);
    }
}

// Links the light to the render channels named by its kelo:channels relationship. Targets that
// resolve to no prim, or whose export yields no plugin, are dropped.
void DirectLights::setChannels(const UsdPrim& prim, Plugin* light, double time) {
    const UsdRelationship relationship = prim.GetRelationship(TfToken("kelo:channels"));
    SdfPathVector targets;
    if (!relationship.IsValid() || !relationship.GetTargets(&targets)) return;
    std::vector<Plugin*> channels;
    for (const SdfPath& path : targets) {
        const UsdPrim variable = _exporter.options().stage->GetPrimAtPath(path);
        if (!variable.IsValid()) continue;
        if (Plugin* const channel = _renderVars.exportUsdRenderVar(variable, time)) channels.push_back(channel);
    }
    // Without a usable channel the parameter is not attached at all, rather than attached as an
    // empty list.
    if (channels.empty()) return;
    auto list = std::make_unique<DefPluginListParam>("channels");
    // Indices count the exported channels, not the targets: if the second of three targets is
    // dropped, the others get 0 and 1, leaving no gap.
    for (std::size_t i = 0; i < channels.size(); ++i) list->setObject(channels[i], nullptr, static_cast<int>(i), 0.0);
    attachParameter(_exporter, light, std::move(list));
}

// Returns null when the prim is not a light or the plugin cannot be created, so callers must
// check. The time is used only for exporting the channels.
Plugin* DirectLights::exportUsdLight(const UsdPrim& prim, KeloPluginParameter* parentTransform, double time) {
    const UsdLightKind kind = classifyUsdLight(prim);
    if (kind == UsdLightKind::none) return nullptr;
    Plugin* const light = _exporter.plugMan().createPluginById(typeIdOf(kind));
    if (!light) return nullptr;

    setShapeParameters(kind, prim, light);
    attachParameter(_exporter, light, std::make_unique<UsdPrimTransformParam>("transform", prim, false, parentTransform));
    // Asked of the created plugin instead of the kind, and shared by the intensity and shading
    // steps so that both agree on the parameter names.
    const bool isSun = getPluginTypeHandle(light) == kSunLightId;
    // IES and mesh lights get no intensity parameter here, and mesh lights skip the shading
    // parameters too. Transform, channels and the imported attributes apply to every kind.
    if (kind != UsdLightKind::ies && kind != UsdLightKind::meshLight)
        attachParameter(_exporter, light, std::make_unique<UsdLightIntensityParam>(prim, isSun));
    if (kind != UsdLightKind::meshLight) setShadingParameters(prim, light, isSun);
    setChannels(prim, light, time);
    _exporter.importKeloAttributes(prim, light);
    namePluginAfterPrim(prim, *light, nullptr);
    return light;
}
