/*
 * Chooses the renderer plugin that stands for a Hydra light and writes the light's shape, colour
 * and strength on it. detectLightKind derives a kind from the sprim type and the shaping inputs,
 * lightPluginType finds or makes the plugin for that kind, and exportLightShape then fills it in,
 * so the plugin handle has to be set before the shape is exported. The handles kept on the
 * HdKeloLight carry the result from step to step. Inputs are read through the scene delegate with
 * a default for what is missing, and values go out through the exporter.
 */
#include "hdKelo/lights/light_kinds.h"

#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/lights/light.h"
#include "hdKelo/lights/light_param_readers.h"
#include "hdKelo/lights/light_surface.h"
#include "hdKelo/lights/light_textures.h"

#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/sdf/assetPath.h"
#include "pxr/usd/usdLux/schemas.h"

#include "../../exporter/plugin_text.h"

#include <algorithm>
#include <cmath>
#include <mutex>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

constexpr std::uint8_t kLightReadAny = HdKelo::kConvertAny;

// An integer light parameter with a default for a missing or unconvertible value.
int lightInt(HdSceneDelegate* delegate, const SdfPath& path, const TfToken& token, int fallback) {
    int out = fallback;
    // The fallback is returned by name, so whatever a failed conversion leaves in `out` doesn't
    // reach the caller.
    return vtValueToInt(delegate->GetLightParamValue(path, token), out, 0, kLightReadAny) ? out : fallback;
}
KUtils::Color rendererColor(const GfVec3f& c) { return {c[0], c[1], c[2]}; }

// Degrees to radians as the renderer's angles are written: the angle in
// single precision, the factor in double.
float barnDoorAngle(float fraction) {
    // A fraction of 0 gives 90 degrees (1.5708 radians), 0.5 gives 0 and 1 gives -90, so a growing
    // fraction turns the door from fully open across the axis.
    const float degrees = 90.0f - 180.0f * fraction;
    return static_cast<float>(static_cast<double>(degrees) * 0.017453292519943295);
}

// Writes the cone, penumbra, drop-off and barn doors. A light can become a spot through its focus
// or softness alone; the cone angle then defaults to 57.29578 degrees, one radian, which makes
// "coneAngle" 2.0.
void exportSpotShape(HdKeloLight& light, HdKeloExporter& exporter, HdSceneDelegate* delegate, const SdfPath& path) {
    const Kelo::Plugin& plugin = light.lightPluginHandle;
    const float angle = getLightParamFloat(delegate, path, HdLightTokens->shapingConeAngle, 57.29578f);
    const float softness = std::clamp(getLightParamFloat(delegate, path, HdLightTokens->shapingConeSoftness, 0.0f), 0.0f, 1.0f);
    const float radius = getLightParamFloat(delegate, path, HdLightTokens->radius, 0.0f);
    // UsdLux measures the cone angle from the axis, and the plugin is given the full opening: 30
    // degrees becomes 60, written as 1.0472 radians.
    const float cone = 2.0f * angle;
    exporter.setDouble(plugin, "coneAngle", static_cast<double>(cone) * 0.017453292519943295);
    exporter.setFloat(plugin, "shadowRadius", std::abs(radius));
    // The penumbra is negative and at most half the cone, because softness is clamped to 0..1.
    // With a 60 degree cone, softness 0.5 gives -15 degrees, written as -0.2618 radians, and
    // softness 1 gives -30.
    const float penumbra = softness * -0.5f * cone;
    exporter.setDouble(plugin, "penumbraAngle", static_cast<double>(penumbra) * 0.017453292519943295);
    // The focus gathers the light towards the axis, as the spot's drop-off does.
    exporter.setFloat(plugin, "dropOff", std::max(getLightParamFloat(delegate, path, HdLightTokens->shapingFocus, 0.0f), 0.0f));
    const HdKeloLightTokensType& tokens = HdKeloLightTokens();
    const float left = getLightParamFloat(delegate, path, tokens.barndoorleft, 0.0f);
    const float right = getLightParamFloat(delegate, path, tokens.barndoorright, 0.0f);
    const float top = getLightParamFloat(delegate, path, tokens.barndoortop, 0.0f);
    const float bottom = getLightParamFloat(delegate, path, tokens.barndoorbottom, 0.0f);
    // With all four doors at their default of 0 the sum is 0 and the barn doors are switched off;
    // the angles below are written either way.
    exporter.setBool(plugin, "barnDoor", left + right + top + bottom > 0.0f);
    exporter.setFloat(plugin, "barnDoorLeft", barnDoorAngle(left));
    exporter.setFloat(plugin, "barnDoorRight", barnDoorAngle(right));
    exporter.setFloat(plugin, "barnDoorTop", barnDoorAngle(top));
    exporter.setFloat(plugin, "barnDoorBottom", barnDoorAngle(bottom));
}

// Whether the light's body shows to the camera: as its render-geometry
// switch says, else `fallback`.
bool lightBodyShown(HdSceneDelegate* delegate, const SdfPath& path, bool fallback) {
    const HdKeloLightTokensType& tokens = HdKeloLightTokens();
    bool visible = fallback;
    // The second switch is read only if the first is missing or can't be converted, so an explicit
    // false in the first wins over a true in the second.
    if (!vtValueToBool(delegate->GetLightParamValue(path, tokens.renderLightGeometry), visible, 0, kLightReadAny))
        visible = getLightParamBool(delegate, path, tokens.karmaRenderLightGeo, fallback);
    return visible;
}

// The emitter is a mesh of its own, linked to the light as "geometry". Its name derives from the
// light's plugin name, so exporting the light again asks for the same mesh instead of a further
// one.
void exportCylinderShape(HdKeloLight& light, HdKeloExporter& exporter, HdSceneDelegate* delegate,
                         const SdfPath& path) {
    const HdKeloLightTokensType& tokens = HdKeloLightTokens();
    // The plugin's flag is the reverse of "shown". A cylinder's body is hidden by default, while
    // exportLightShape shows a sphere's.
    exporter.setBool(light.lightPluginHandle, "invisible", !lightBodyShown(delegate, path, false));
    const Kelo::Plugin mesh = exporter.getOrCreatePlugin(light.lightPluginName() + "|mesh", "GeomStaticMesh");
    // Radius and length default to 0 here, unlike the radius of 1 for discs and spheres.
    // lightSurfaceArea takes the same defaults; change them together, or a normalized cylinder is
    // divided by the area of another shape.
    exporter.writeCylinderMesh(mesh, std::abs(getLightParamFloat(delegate, path, HdLightTokens->radius, 0.0f)),
                               std::abs(getLightParamFloat(delegate, path, HdLightTokens->length, 0.0f)),
                               lightInt(delegate, path, tokens.cylinderSubdivs, 4),
                               getLightParamBool(delegate, path, tokens.cylinderCaps, false));
    exporter.setPlugin(light.lightPluginHandle, "geometry", mesh);
}

// Exports the environment settings, the dome's fixed switches and its texture. The mapping comes
// last, because exportLightTexture is what creates the UVW generator that carries it.
void exportDomeShape(HdKeloLight& light, HdKeloExporter& exporter, HdSceneDelegate* delegate, const SdfPath& path,
                     const Kelo::PluginOutput& texture, const GfVec3f& colour) {
    exporter.updateEnvironmentFromLight(delegate, path);
    const Kelo::Plugin& plugin = light.lightPluginHandle;
    exporter.setBool(plugin, "dome_spherical", true);
    exporter.setBool(plugin, "dome_adaptive", true);
    exporter.setBool(plugin, "invisible", false);
    exporter.setBool(plugin, "affect_alpha", false);
    if (texture.handle) {
        // A texture from a light filter takes precedence: the light's own texture file and sky
        // inputs aren't read on this branch.
        exporter.setBool(plugin, "use_dome_tex", true);
        exporter.setPluginOutput(plugin, "dome_tex", texture);
    } else {
        // Handing over the transform samples makes the texture turn with the dome. Their presence
        // also selects the linear colour space default in exportLightTexture.
        exportLightTexture(light, exporter, delegate, path, "use_dome_tex", "dome_tex", "UVWGenEnvironment", colour,
                           &light.transformSamples);
    }
    // The mapping type is a parameter of the UVW generator, so without one there is nothing to
    // write it on.
    if (!light.uvwPluginHandle.handle) return;
    std::string mapping;
    TfToken format;
    if (!vtValueToString(delegate->GetLightParamValue(path, HdKeloLightTokens().domeMappingType), mapping, 0,
                         kLightReadAny)) {
        // Used only without an explicit mapping type, which is otherwise passed on unchanged. The
        // format "mirroredBall" gives "mirror_ball"; a missing format or one such as "latlong"
        // gives "spherical".
        const bool mirrorBall = vtValueToToken(delegate->GetLightParamValue(path, HdLightTokens->textureFormat), format, 0) &&
                                format == TfToken("mirroredBall");
        mapping = mirrorBall ? "mirror_ball" : "spherical";
    }
    exporter.setString(light.uvwPluginHandle, "mapping_type", mapping);
}

// The area of the light's emitting surface, by its type and the sizes its
// inputs give.
double lightSurfaceArea(HdSceneDelegate* delegate, const SdfPath& path, const TfToken& sprimType) {
    // The surface follows the sprim type, not the LightKind: a rectangle light that its shaping
    // turns into a spot is still normalized by the rectangle's area.
    const HdKelo::LightSurface surface = HdKelo::lightSurfaceOf(sprimType.GetString());
    // A sphere treated as a point has no surface, so its radius is left out of account and the
    // area is 0.
    if (surface == HdKelo::LightSurface::sphere && getLightParamBool(delegate, path, HdLightTokens->treatAsPoint, false))
        return 0.0;
    const bool rectangle = surface == HdKelo::LightSurface::rectangle;
    // The defaults the shapes take.
    const bool cylinder = surface == HdKelo::LightSurface::cylinder;
    // The meaning of `a` and `b` depends on the surface: width and height for a rectangle, radius
    // and length for the others. A 2 by 3 rectangle passes 2 and 3.
    const float a = rectangle ? getLightParamFloat(delegate, path, HdLightTokens->width, 1.0f)
                              : getLightParamFloat(delegate, path, HdLightTokens->radius, cylinder ? 0.0f : 1.0f);
    const float b = rectangle ? getLightParamFloat(delegate, path, HdLightTokens->height, 1.0f)
                              : getLightParamFloat(delegate, path, HdLightTokens->length, 0.0f);
    return HdKelo::lightSurfaceArea(surface, a, b);
}

}  // namespace

// Discs and rectangles share one plugin type, which is why lightPluginType has to look at
// "is_disc" as well. The empty text for an unsupported kind is the signal lightPluginType tests
// before it touches a plugin.
const char* lightKindPluginType(LightKind kind) {
    switch (kind) {
        case LightKind::directional: return "MayaLightDirect";
        case LightKind::disc:
        case LightKind::rectangle: return "LightRectangle";
        case LightKind::dome: return "LightDome";
        case LightKind::ies: return "LightIES";
        case LightKind::omni: return "LightOmni";
        case LightKind::sphere: return "LightSphere";
        case LightKind::spot: return "LightSpot";
        case LightKind::sun: return "SunLight";
        case LightKind::cylinder: return "LightMesh";
        case LightKind::unsupported: break;
    }
    return "";
}

// Tells whether a parameter still has its neutral value `x`. A missing value, or one that is
// neither a float nor a double, counts as neutral, so that a light without shaping inputs doesn't
// turn into a spot.
bool lightParamNear(HdSceneDelegate* delegate, const SdfPath& path, const TfToken& token, float x) {
    const VtValue value = delegate->GetLightParamValue(path, token);
    float v = 0.0f;
    if (value.IsHolding<float>()) v = value.UncheckedGet<float>();
    else if (value.IsHolding<double>()) v = static_cast<float>(value.UncheckedGet<double>());
    else return true;
    const float d = std::abs(x - v);
    // This amounts to d < 1e-6, since the relative term exceeds 1e-6 only once d is above 1, where
    // d is far larger than the term. Near 180 neighbouring floats lie about 1.5e-5 apart, so a
    // cone angle has to equal 180 exactly.
    return d < std::max(1e-6f, 1e-6f * d);
}

// Prefers the resolved path, then the path as authored, then a plain string value. An empty result
// means that no file is set, and callers rely on that to choose the light's kind and to switch
// textures off.
std::string getLightAssetPath(HdSceneDelegate* delegate, const SdfPath& path, const TfToken& token) {
    const SdfAssetPath asset = getLightParamAssetPath(delegate, path, token, SdfAssetPath());
    std::string file = asset.GetResolvedPath().empty() ? asset.GetAssetPath() : asset.GetResolvedPath();
    // A file named by a plain text.
    if (file.empty()) vtValueToString(delegate->GetLightParamValue(path, token), file, 0, kLightReadAny);
    return file;
}

// The order of the tests sets the precedence: dome, then IES file, then distant, then spot
// shaping, and only then the plain shape of the sprim type. Moving a test changes which plugin a
// light with several of these inputs gets.
LightKind detectLightKind(HdSceneDelegate* delegate, const SdfPath& path, const TfToken& sprimType) {
    const HdPrimTypeTokensType& types = *HdPrimTypeTokens.operator->();
    // Tested first, so neither an IES file nor shaping inputs change a dome into another kind.
    if (sprimType == types.domeLight) return LightKind::dome;
    // An IES file beats the sprim type and the cone inputs: a rectangle or distant light with a
    // file becomes an IES light.
    if (!getLightAssetPath(delegate, path, HdLightTokens->shapingIesFile).empty()) return LightKind::ies;
    // Light from infinitely far has no cone: a distant light's shaping
    // leaves it distant.
    if (sprimType == types.distantLight)
        return lightInt(delegate, path, HdKeloLightTokens().directType, 0) ? LightKind::sun : LightKind::directional;
    // One input off its neutral value is enough. Focus 0, cone angle 180 and softness 0 describe
    // light in all directions; a disc with a cone angle of 45 becomes a spot and loses its disc
    // shape.
    if (!lightParamNear(delegate, path, HdLightTokens->shapingFocus, 0.0f) ||
        !lightParamNear(delegate, path, HdLightTokens->shapingConeAngle, 180.0f) ||
        !lightParamNear(delegate, path, HdLightTokens->shapingConeSoftness, 0.0f))
        return LightKind::spot;
    if (sprimType == types.diskLight) return LightKind::disc;
    if (sprimType == types.cylinderLight) return LightKind::cylinder;
    if (sprimType == types.rectLight) return LightKind::rectangle;
    if (sprimType == types.sphereLight)
        return getLightParamBool(delegate, path, HdLightTokens->treatAsPoint, false) ? LightKind::omni : LightKind::sphere;
    // Reached by a sprim type not named above whose shaping is neutral; with a cone set, such a
    // type has already been returned as a spot.
    return LightKind::unsupported;
}

// Returns false only when the present plugin is kept. True means that a plugin was asked for anew
// or that the kind is unsupported; in the latter case the light's plugin handle is left as it was.
bool lightPluginType(HdKeloLight& light, HdKeloExporter& exporter, LightKind kind) {
    const std::string type = lightKindPluginType(kind);
    if (type.empty()) {
        exporter.warn("Unsupported light type: " + light.sprimType.GetString());
        return true;
    }
    Kelo::Plugin& plugin = light.lightPluginHandle;
    // With no handle yet, a plugin already in the scene under the light's name is taken over if
    // its type fits.
    if (!plugin.handle) plugin = exporter.findPluginByName(light.lightPluginName());
    if (plugin.handle && HdKelo::pluginTypeText(plugin) == type) {
        if (kind != LightKind::disc && kind != LightKind::rectangle) return false;
        // The one type serves discs and rectangles: its "is_disc" tells them apart.
        const Kelo::PluginMetaImpl* meta = pluginMetaOf(plugin);
        // If the plugin's description has no "is_disc", a disc can't be told from a rectangle and
        // the plugin is kept.
        if (!meta || !meta->propertyMeta("is_disc")) return false;
        // The value is read straight from the renderer and not through an exporter method, so the
        // exporter's plugin mutex is held around the read.
        const std::lock_guard hold(exporter.pluginMutex());
        const bool isDisc = plugin.renderer->getParamBool(plugin.handle, "is_disc");
        // A rectangle wanted while "is_disc" is true, or the reverse, falls through to the
        // creation below and is reported as changed.
        if (isDisc == (kind == LightKind::disc)) return false;
    }
    // Reached with no plugin, with one of another type, or with a disc turned rectangle or back.
    // `plugin` is a reference, so this also updates the handle on the light.
    plugin = exporter.getOrCreatePlugin(light.lightPluginName(), type.c_str());
    return true;
}

// Writes the inputs particular to the kind first, then the colour, strength, shadow and
// contribution inputs that the kinds have in common. It expects light.lightPluginHandle to hold
// the plugin lightPluginType chose for the same kind.
void exportLightShape(HdKeloLight& light, HdKeloExporter& exporter, HdSceneDelegate* delegate, const SdfPath& path,
                      LightKind kind) {
    const Kelo::Plugin& plugin = light.lightPluginHandle;
    GfVec3f colour = getLightParamVec3f(delegate, path, HdLightTokens->color, GfVec3f(1.0f));
    // Called for every kind, though only domes and rectangles use the texture, because the call
    // also renews the links between the light and its filters.
    const Kelo::PluginOutput texture = exportLightFilterTexture(light, exporter, delegate, path);
    switch (kind) {
        case LightKind::directional:
            exporter.setFloat(plugin, "shadowRadius", getLightParamFloat(delegate, path, HdLightTokens->angle, 0.53f));
            exporter.setInt(plugin, "shadowRadiusMode", 1);
            break;
        case LightKind::disc: {
            const float size = std::abs(getLightParamFloat(delegate, path, HdLightTokens->radius, 1.0f));
            exporter.setBool(plugin, "is_disc", true);
            exporter.setFloat(plugin, "u_size", size);
            exporter.setFloat(plugin, "v_size", size);
            break;
        }
        case LightKind::dome: exportDomeShape(light, exporter, delegate, path, texture, colour); break;
        case LightKind::ies:
            exporter.setString(plugin, "ies_file", getLightAssetPath(delegate, path, HdLightTokens->shapingIesFile));
            break;
        case LightKind::omni:
            exporter.setBool(plugin, "areaSpeculars", false);
            exporter.setFloat(plugin, "shadowRadius", 0.0f);
            break;
        case LightKind::rectangle:
            // Written even though it is false: the plugin type is shared with discs, and
            // lightPluginType later reads this value to notice a change of shape.
            exporter.setBool(plugin, "is_disc", false);
            exporter.setBool(plugin, "invisible", true);
            // The plugin takes half sizes, so a width of 2 gives a "u_size" of 1. A disc's radius
            // is already a half size and is passed whole.
            exporter.setFloat(plugin, "u_size", getLightParamFloat(delegate, path, HdLightTokens->width, 1.0f) * 0.5f);
            exporter.setFloat(plugin, "v_size", getLightParamFloat(delegate, path, HdLightTokens->height, 1.0f) * 0.5f);
            if (texture.handle) {
                exporter.setBool(plugin, "use_rect_tex", true);
                exporter.setPluginOutput(plugin, "rect_tex", texture);
            } else {
                // Without transform samples no UVW matrix is written, and a bitmap without an
                // explicit colour space is read as "raw".
                exportLightTexture(light, exporter, delegate, path, "use_rect_tex", "rect_tex", "UVWGenChannel",
                                   colour, nullptr);
            }
            break;
        case LightKind::sphere:
            exporter.setFloat(plugin, "radius", std::abs(getLightParamFloat(delegate, path, HdLightTokens->radius, 1.0f)));
            // Its body shows, as on the direct walk, unless the file hides it.
            exporter.setBool(plugin, "invisible", !lightBodyShown(delegate, path, true));
            break;
        case LightKind::spot: exportSpotShape(light, exporter, delegate, path); break;
        case LightKind::sun: exporter.setVector(plugin, "up_vector", KUtils::Vector{0.0f, 1.0f, 0.0f}); break;
        case LightKind::cylinder: exportCylinderShape(light, exporter, delegate, path); break;
        case LightKind::unsupported: break;
    }

    // The temperature tints the light's colour and doesn't replace it: a pure red (1, 0, 0) stays
    // red at any temperature, since its green and blue remain 0.
    if (getLightParamBool(delegate, path, HdLightTokens->enableColorTemperature, false)) {
        const GfVec3f blackbody =
            UsdLuxBlackbodyTemperatureAsRgb(getLightParamFloat(delegate, path, HdLightTokens->colorTemperature, 6500.0f));
        colour = GfVec3f(colour[0] * blackbody[0], colour[1] * blackbody[1], colour[2] * blackbody[2]);
    }
    float intensity = getLightParamFloat(delegate, path, HdLightTokens->intensity, 1.0f);
    // USD imaging's default lights for this renderer keep unit intensity.
    if (path.GetString().starts_with("/_UsdImaging_HdKeloRendererPlugin_")) intensity = 1.0f;
    // The clamp keeps the power of two within a float's range: 2^50 is about 1.13e15. An intensity
    // of 2 with exposure 3 gives 2 * 8 = 16.
    const float exposure = std::clamp(getLightParamFloat(delegate, path, HdLightTokens->exposure, 0.0f), -50.0f, 50.0f);
    float output = intensity * std::exp2(exposure);
    const float diffuse = getLightParamFloat(delegate, path, HdLightTokens->diffuse, 1.0f);
    const float specular = getLightParamFloat(delegate, path, HdLightTokens->specular, 1.0f);
    const bool shadows = getLightParamBool(delegate, path, HdLightTokens->shadowEnable, true);
    const GfVec3f shadowColor = getLightParamVec3f(delegate, path, HdLightTokens->shadowColor, GfVec3f(0.0f));
    const bool enabled = getLightParamBool(delegate, path, HdKeloLightTokens().enabled, true);

    // Suns and IES lights take no part in this: no units are written for them here, and
    // "normalize" has no effect on their output.
    if (kind != LightKind::sun && kind != LightKind::ies) {
        // The name follows the type of the live plugin, for example "kelo:LightSphere_units", the
        // same pattern exportLightPluginAttributes uses.
        const std::string unitsAttribute = "kelo:" + HdKelo::pluginTypeText(plugin) + "_units";
        int units = 0;
        if (!vtValueToInt(delegate->GetLightParamValue(path, TfToken(unitsAttribute)), units, 0, kLightReadAny) ||
            units == 0) {
            // The intensity is the radiance of the light's surface, as UsdLux
            // has it; normalized, that divided by the surface's area, as the
            // direct walk reads it.
            if (getLightParamBool(delegate, path, HdLightTokens->normalize, false))
                output = HdKelo::normalizedIntensity(output, lightSurfaceArea(delegate, path, light.sprimType));
            // Written only when the units are missing or 0. Other units leave the intensity as it
            // was computed, without normalizing, and are left to exportLightPluginAttributes.
            exporter.setInt(plugin, "units", 0);
        }
    }

    exporter.setBool(plugin, "enabled", enabled);
    exporter.setBool(plugin, "shadows", shadows);
    exporter.setFloat(plugin, "diffuse_contribution", diffuse);
    exporter.setFloat(plugin, "specular_contribution", specular);
    // The sun plugin has its own names for strength, colour and shadow colour, so it gets a
    // separate branch.
    if (kind == LightKind::sun) {
        // The sun's own multiplier is folded in here: an output of 2 with a multiplier of 0.5
        // writes 1. exportLightPluginAttributes skips that attribute, or it would overwrite the
        // product.
        exporter.setFloat(plugin, "intensity_multiplier",
                          output * getLightParamFloat(delegate, path, HdKeloLightTokens().sunIntensityMultiplier, 1.0f));
        exporter.setColor(plugin, "filter_color", rendererColor(colour));
        exporter.setColor(plugin, "shadow_color", rendererColor(shadowColor));
    } else {
        // The output computed above isn't written for an IES light; colour and shadow colour still
        // are.
        if (kind != LightKind::ies) exporter.setFloat(plugin, "intensity", output);
        exporter.setColor(plugin, "color", rendererColor(colour));
        exporter.setColor(plugin, "shadowColor", rendererColor(shadowColor));
    }
}
