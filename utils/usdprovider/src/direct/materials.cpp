/*
 * Turns the look of a USD prim into render plugins. A bound material becomes a material plugin; a
 * prim without a usable one gets a simple material built from its displayColor and displayOpacity,
 * or a grey default. Whole prims and material subsets both go through boundMaterialOf, which tries
 * exportMaterial before the display primvars. Shader networks are handed to _shading, while the
 * code here picks the keys, names and fallbacks. Finished plugins are kept in the exporter's
 * tables and in maps of the class, so equal looks share one plugin. Displacement and volume
 * shaders start from the same binding but have their own entry points.
 */
#include "usdprovider/direct/materials.h"

#include "usdprovider/direct/conversions.h"
#include "usdprovider/direct/mesh_params.h"
#include "usdprovider/direct/plugin_type_ids.h"

#include <kelo/parameter_list.h>
#include <kelo/shading.h>
#include <kutils/params/def_list_params.h>
#include <kutils/params/def_params.h>

#include "pxr/usd/usdGeom/schemas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {


// Resolves the binding for all purposes, inherited and collection bindings included. The last
// argument also accepts bindings on prims that do not have the binding API applied.
UsdShadeMaterial boundMaterial(const UsdPrim& prim) {
    return UsdShadeMaterialBindingAPI(prim).ComputeBoundMaterial(UsdShadeTokens->allPurpose, nullptr, true);
}

// The shader of a terminal in the "kelo" context, else in the universal one.
UsdShadeShader keloOrUniversal(const UsdShadeMaterial& material, bool displacement) {
    const TfToken kelo("kelo");
    const UsdShadeShader found =
        displacement ? material.ComputeDisplacementSource(kelo) : material.ComputeVolumeSource(kelo);
    // The prim is tested, not the shader object, because a terminal that is not connected comes
    // back as a shader without a prim. Only then is the universal context asked.
    if (found.GetPrim().IsValid()) return found;
    return displacement ? material.ComputeDisplacementSource(UsdShadeTokens->universalRenderContext)
                        : material.ComputeVolumeSource(UsdShadeTokens->universalRenderContext);
}

// The displacement kind: an authored "type" read as decimal text, or as an int.
unsigned displacementKind(const UsdShadeShader& shader) {
    // Three cases lead to different kinds: no "type" input gives 1, an input without a value gives
    // 0, and a value that is neither token nor int gives 0 too. A token "2" gives 2, and a token
    // that does not start with a number gives 0 through atoi. exportDisplacement treats 0 and 1 as
    // float displacement and anything above as colour.
    const UsdShadeInput type = shader.GetInput(TfToken("type"));
    if (!type) return 1;
    VtValue value;
    if (!type.Get(&value)) return 0;
    if (value.IsHolding<TfToken>()) return static_cast<unsigned>(std::atoi(value.UncheckedGet<TfToken>().GetText()));
    return value.IsHolding<int>() ? static_cast<unsigned>(value.UncheckedGet<int>()) : 0;
}

// The index of the map channel of a mesh that holds `primvar`, or -1.
int mapChannelOf(const UsdPrim& prim, const UsdGeomPrimvar& primvar) {
    // The result is a zero-based position in the list from mapChannelPrimvars, the same list
    // MeshParamsGetter numbers its channels from. The two must keep using that one function, or a
    // material would read another primvar's channel.
    if (!prim.IsA<UsdGeomMesh>()) return -1;
    const std::vector<UsdGeomPrimvar> channels = mapChannelPrimvars(prim);
    const auto found = std::find_if(channels.begin(), channels.end(), [&](const UsdGeomPrimvar& channel) {
        return channel.GetPrimvarName() == primvar.GetPrimvarName();
    });
    return found == channels.end() ? -1 : static_cast<int>(found - channels.begin());
}

// The constant primvars of `geometry` that primvar readers under the
// material read, and the channels of the non-constant ones its float and
// colour readers read (and its coordinate readers, outside the default
// channel), keyed by their names, values and channels.
DirectShading::ReadPrimvars readPrimvars(const UsdPrim& material, const UsdPrim& geometry, double time) {
    DirectShading::ReadPrimvars read;
    std::size_t hash = 0;
    const UsdGeomPrimvarsAPI primvars(geometry);
    // NaN stands for "no time" and selects the default values.
    const UsdTimeCode at = std::isnan(time) ? UsdTimeCode::Default() : UsdTimeCode(time);
    for (const UsdPrim& shader : material.GetDescendants()) {
        const UsdShadeConnectableAPI reader(shader);
        const std::string type = DirectShading::getShaderPluginType(reader);
        if (!type.starts_with("UsdPrimvarReader_")) continue;
        const std::string name = DirectShading::primvarReaderName(reader, time);
        const UsdGeomPrimvar primvar = name.empty() ? UsdGeomPrimvar() : primvars.GetPrimvar(TfToken(name));
        // Several readers may name the same primvar; once it is recorded, later ones are skipped,
        // so it enters the hash once. A name the geometry does not have is left out as well.
        if (!primvar || read.values.contains(name) || read.channels.contains(name)) continue;
        if (primvar.GetInterpolation() != UsdGeomTokens->constant) {
            // A coordinate reader's set is found by its name among the mesh's
            // channels; only one past the default channel needs its number.
            const bool coordinates = type == "UsdPrimvarReader_float2";
            const int channel =
                DirectShading::readsChannels(type) || coordinates ? mapChannelOf(geometry, primvar) : -1;
            // Channel 0 is what a coordinate reader uses anyway, so recording it would only split
            // the cache. With "st" in channel 0 and "st2" in channel 1, a reader of "st" adds
            // nothing and a reader of "st2" adds channel 1. A float or colour reader records
            // channel 0 too.
            if (channel < 0 || (coordinates && channel == 0)) continue;
            // The hash depends on the order in which readers are met, which is the order of the
            // material's descendants and so the same for each geometry that uses the material.
            hash = hash * 31 + std::hash<std::string>()(name) + static_cast<std::size_t>(channel) + 1;
            read.channels.emplace(name, channel);
            continue;
        }
        VtValue value;
        if (!primvar.Get(&value, at)) continue;
        hash = hash * 31 + std::hash<std::string>()(name) + value.GetHash();
        read.values.emplace(name, std::move(value));
    }
    // The key stays empty when nothing was recorded, so geometries that do not influence the
    // material share one export of it. Otherwise equal names, values and channels give the same
    // suffix.
    if (!read.values.empty() || !read.channels.empty()) read.key = formatText("|primvars_%zx", hash);
    return read;
}

}  // namespace

Plugin* DirectMaterials::exportPrimMaterial(const UsdPrim& prim, double time) {
    // The ids come from the same function that MeshParamsGetter::readFaceMaterialIds uses for the
    // per-triangle ids, which is what ties a triangle to its entry in the lists below.
    const MaterialSubsetIds subsets = materialSubsetIds(prim);
    if (!subsets.subsets.empty()) {
        Plugin* const multi = _exporter.plugMan().createPluginById(kMtlMultiId);
        if (multi) {
            auto materials = std::make_unique<DefPluginListParam>("mtls_list");
            auto ids = std::make_unique<DefIntListParam>("ids_list", 0);
            int index = 0;
            // Keeps both lists in step: the material goes in at `index`, then its id at the same
            // index, and only that second call advances it. The mesh is passed as geometry even
            // for a subset, because the primvars are read from the mesh.
            const auto add = [&](const UsdPrim& bound, int id) {
                materials->setObject(boundMaterialOf(bound, prim, time), nullptr, index, 0.0);
                ids->setInt(id, index++, 0.0);
            };
            for (std::size_t i = 0; i < subsets.subsets.size(); ++i) add(subsets.subsets[i], subsets.ids[i]);
            // The mesh's own material goes last, for faces in no subset. Two subsets fill entries
            // 0 and 1, and this one becomes entry 2 with the id `outside`.
            add(prim, subsets.outside);
            attachParameter(_exporter, multi, std::move(materials));
            attachParameter(_exporter, multi, std::move(ids));
            namePluginAfterPrim(prim, *multi, "|multiSubsets");
            return multi;
        }
    }
    // Also reached when the multi-material plugin could not be created; the whole mesh then gets
    // its own material.
    return boundMaterialOf(prim, prim, time);
}

Plugin* DirectMaterials::boundMaterialOf(const UsdPrim& bound, const UsdPrim& geometry, double time) {
    const UsdShadeMaterial material = boundMaterial(bound);
    // A material that exports to null, for instance because it has no surface, is treated like a
    // missing one, and the display primvars take over.
    Plugin* const made = material.GetPrim().IsValid() ? exportMaterial(material.GetPrim(), time, geometry) : nullptr;
    return made ? made : displayColorMaterial(geometry, time);
}

Plugin* DirectMaterials::displayColorMaterial(const UsdPrim& prim, double time) {
    VtVec3fArray colours;
    const UsdGeomPrimvar primvar = UsdGeomPrimvarsAPI(prim).GetPrimvar(TfToken("displayColor"));
    // Asks for an authored value, so a displayOpacity that is merely declared does not lead to the
    // translucent path. A null result, as for an opaque surface, continues with the colour alone.
    if (const UsdGeomPrimvar opacity = UsdGeomPrimvarsAPI(prim).GetPrimvar(TfToken("displayOpacity"));
        opacity && opacity.GetAttr().HasAuthoredValue())
        if (Plugin* material = translucentDisplayMaterial(prim, primvar, opacity, time)) return material;
    // Only a mesh has map channels. On other prims, or if the channel material fails, the first
    // colour value stands for the whole prim.
    if (primvar && primvar.GetInterpolation() != UsdGeomTokens->constant)
        if (const int channel = mapChannelOf(prim, primvar); channel >= 0)
            if (Plugin* material = channelColourMaterial(channel)) return material;
    const UsdTimeCode at = std::isnan(time) ? UsdTimeCode::Default() : UsdTimeCode(time);
    if (!primvar || !primvar.Get(&colours, at) || colours.empty()) return getDefaultMaterial();
    const std::array<float, 3> colour{colours[0][0], colours[0][1], colours[0][2]};
    // Keyed by the exact colour, so prims of one colour share a single material however many there
    // are.
    if (const auto found = _colourMaterials.find(colour); found != _colourMaterials.end()) return found->second;
    KeloUsdPlugMan& plugMan = _exporter.plugMan();
    Plugin* const brdf = plugMan.createPluginById(kBrdfDiffuseId);
    Plugin* const material = plugMan.createPluginById(kMtlSingleBrdfId);
    if (!brdf || !material) return getDefaultMaterial();
    attachParameter(_exporter, brdf, std::make_unique<DefColorParam>("color", Color{colour[0], colour[1], colour[2]}, 0));
    // The colour is part of the name: 0.5, 0.25, 1 gives "|data|displayColor|0.5,0.25,1", and its
    // BRDF adds "|brdf".
    const std::string name = formatText("|data|displayColor|%g,%g,%g", double(colour[0]), double(colour[1]), double(colour[2]));
    brdf->setPluginName((name + "|brdf").c_str());
    attachParameter(_exporter, material, std::make_unique<DefPluginParam>("brdf", brdf, nullptr, 0));
    material->setPluginName(name.c_str());
    return _colourMaterials[colour] = material;
}

Plugin* DirectMaterials::translucentDisplayMaterial(const UsdPrim& prim, const UsdGeomPrimvar& colour,
                                                    const UsdGeomPrimvar& opacity, double time) {
    // Each primvar is read from its map channel when it varies over the
    // mesh, else as its first value (no colour: the default grey).
    const UsdTimeCode at = std::isnan(time) ? UsdTimeCode::Default() : UsdTimeCode(time);
    // Gives -1 for a missing or constant primvar and for one on a prim without map channels; each
    // of these is then read as a single value.
    const auto channelOf = [&](const UsdGeomPrimvar& primvar) {
        return primvar && primvar.GetInterpolation() != UsdGeomTokens->constant ? mapChannelOf(prim, primvar) : -1;
    };
    const int colourChannel = channelOf(colour), opacityChannel = channelOf(opacity);
    VtVec3fArray colours;
    // The grey is also what remains when the colour comes from a channel, so it serves as the
    // diffuse colour if that channel's texture cannot be made.
    const GfVec3f tint = colourChannel < 0 && colour && colour.Get(&colours, at) && !colours.empty()
                             ? colours[0]
                             : GfVec3f(0.4f, 0.4f, 0.4f);
    VtFloatArray alphas;
    // Without a readable value the surface counts as opaque. An alpha of 1 or more then returns
    // null below, before any plugin is created, and the caller goes on with displayColor.
    const float alpha = opacityChannel < 0 && opacity.Get(&alphas, at) && !alphas.empty() ? alphas[0] : 1.0f;
    // This string is both the cache key and the plugin name, so it must hold everything that
    // changes the result. A constant red at half opacity gives "|data|displayOpacity|1,0,0|0.5";
    // varying primvars in channels 1 and 2 give "|data|displayOpacity|channel1|channel2".
    const std::string name =
        "|data|displayOpacity|" +
        (colourChannel >= 0 ? formatText("channel%d", colourChannel)
                            : formatText("%g,%g,%g", double(tint[0]), double(tint[1]), double(tint[2]))) +
        "|" + (opacityChannel >= 0 ? formatText("channel%d", opacityChannel) : formatText("%g", double(alpha)));
    // An opaque surface keeps the plain diffuse material.
    if (opacityChannel < 0 && alpha >= 1.0f) return nullptr;
    if (const auto found = _translucentMaterials.find(name); found != _translucentMaterials.end()) return found->second;

    KeloUsdPlugMan& plugMan = _exporter.plugMan();
    Plugin* const brdf = plugMan.createPluginByType("BRDFKeloMtl");
    Plugin* const material = plugMan.createPluginById(kMtlSingleBrdfId);
    if (!brdf || !material) return nullptr;
    if (Plugin* texture = colourChannel >= 0 ? _shading.exportChannelTexture(colourChannel, name + "|colour") : nullptr)
        attachParameter(_exporter, brdf, std::make_unique<DefPluginParam>("diffuse", texture, nullptr, 0));
    else
        attachParameter(_exporter, brdf, std::make_unique<DefColorParam>("diffuse", Color{tint[0], tint[1], tint[2]}, 0));
    // If the opacity texture cannot be made, `alpha` is still 1 for a varying primvar, and the
    // surface comes out opaque.
    if (Plugin* texture = opacityChannel >= 0 ? _shading.exportChannelTexture(opacityChannel, name + "|opacity") : nullptr)
        attachParameter(_exporter, brdf, std::make_unique<DefPluginParam>("opacity", texture, nullptr, 0));
    else
        attachParameter(_exporter, brdf, std::make_unique<DefFloatParam>("opacity", alpha, 0));
    brdf->setPluginName((name + "|brdf").c_str());
    attachParameter(_exporter, material, std::make_unique<DefPluginParam>("brdf", brdf, nullptr, 0));
    material->setPluginName(name.c_str());
    return _translucentMaterials[name] = material;
}

Plugin* DirectMaterials::channelColourMaterial(int channel) {
    // The key is the channel number and not the mesh: the texture names just a channel, so meshes
    // whose colours sit in the same channel can share the material.
    if (const auto found = _channelMaterials.find(channel); found != _channelMaterials.end()) return found->second;
    // The channel's values at the hit, interpolated over the triangle as
    // texture coordinates are, are the diffuse colour.
    KeloUsdPlugMan& plugMan = _exporter.plugMan();
    const std::string name = formatText("|data|displayColor|channel%d", channel);
    Plugin* const texture = _shading.exportChannelTexture(channel, name);
    Plugin* const brdf = plugMan.createPluginById(kBrdfDiffuseId);
    Plugin* const material = plugMan.createPluginById(kMtlSingleBrdfId);
    // Nothing is cached on failure, and displayColorMaterial falls back to the first colour value.
    if (!texture || !brdf || !material) return nullptr;
    attachParameter(_exporter, brdf, std::make_unique<DefPluginParam>("color_tex", texture, nullptr, 0));
    brdf->setPluginName((name + "|brdf").c_str());
    attachParameter(_exporter, material, std::make_unique<DefPluginParam>("brdf", brdf, nullptr, 0));
    material->setPluginName(name.c_str());
    return _channelMaterials[channel] = material;
}

Plugin* DirectMaterials::exportMaterial(const UsdPrim& prim, double time, const UsdPrim& geometry) {
    const UsdShadeMaterial material(prim);
    if (!prim.IsValid() || !prim.IsA<UsdShadeMaterial>()) return nullptr;
    // The contexts are in order of preference: a "kelo" surface wins over a "mtlx" one, and the
    // universal surface is the last choice.
    const UsdShadeShader surface =
        material.ComputeSurfaceSource({TfToken("kelo"), TfToken("mtlx"), UsdShadeTokens->universalRenderContext});
    if (!surface.GetPrim().IsValid()) return nullptr;

    // Without a geometry no primvars are bound, and the material is cached under its bare path.
    DirectShading::ReadPrimvars read = geometry.IsValid() ? readPrimvars(prim, geometry, time) : DirectShading::ReadPrimvars{};
    const std::string path = prim.GetPath().GetString();
    // One material may need several exports, because its readers take values from the geometry.
    // Geometries that agree on what is read arrive at the same key.
    const std::string key = path + read.key;
    KeloUsdPluginTable& cache = _exporter.cache(KeloUsdDirectExporter::materialCache);
    if (const auto found = cache.find(key.c_str()); found != cache.end()) return found.value();

    // The scope has to be alive while the shaders are exported, since it gives _shading the
    // primvars to use. It takes `read` by move, so the key had to be built from it earlier.
    const DirectShading::PrimvarScope scope(_shading, std::move(read));
    Plugin* made = nullptr;
    if (Plugin* brdf = _shading.exportShaderBrdf(UsdShadeConnectableAPI(surface.GetPrim()), time))
        made = _shading.wrapAsMaterial(brdf, "");
    if (made) {
        auto names = std::make_unique<DefStringListParam>("scene_name", 0);
        names->setString(prim.GetName().GetText(), -1, 0.0);
        // The path loses its leading slash: "/World/Red" becomes "scene/World/Red", next to the
        // plain name "Red".
        if (!path.empty()) names->setString(("scene/" + path.substr(1)).c_str(), -1, 0.0);
        attachParameter(_exporter, made, std::move(names));
    }
    // A failed export is recorded as null under its key too, so that it is not tried again for
    // each prim bound to the material.
    cache.insert(key.c_str(), made);
    return made;
}

Plugin* DirectMaterials::exportVolumeShader(const UsdPrim& prim, double time, UsdPrim* shader) {
    const UsdShadeMaterial material = boundMaterial(prim);
    if (!material.GetPrim().IsValid()) return nullptr;
    const UsdShadeShader volume = keloOrUniversal(material, false);
    if (!volume.GetPrim().IsValid()) return nullptr;
    // Set before the cache is consulted, so the caller learns the shader prim even when the plugin
    // was already there. On the null returns above, `shader` is left untouched.
    if (shader) *shader = volume.GetPrim();
    const KeloUsdPluginTable& cache = _exporter.cache(KeloUsdDirectExporter::materialCache);
    // Looks under the material's bare path, the key exportMaterial uses when no primvars were
    // recorded. The table is only read here, never added to.
    if (const auto found = cache.find(material.GetPrim().GetPath().GetText()); found != cache.end()) return found.value();
    return _shading.exportShaderBrdf(UsdShadeConnectableAPI(volume.GetPrim()), time);
}

Plugin* DirectMaterials::getDefaultMaterial() {
    // Stored only once all three plugins exist; after a failure the next call tries again.
    if (_defaultMaterial) return _defaultMaterial;
    KeloUsdPlugMan& plugMan = _exporter.plugMan();
    Plugin* const color = plugMan.createPluginById(kTexUserColorId);
    Plugin* const brdf = plugMan.createPluginById(kBrdfDiffuseId);
    Plugin* const material = plugMan.createPluginById(kMtlSingleBrdfId);
    if (!color || !brdf || !material) return nullptr;
    // The colour is looked up by the texture under the user attribute "displayColor", and the grey
    // applies where there is none. That lets a single default material serve all prims.
    attachParameter(_exporter, color, std::make_unique<DefStringParam>("user_attribute", "displayColor"));
    attachParameter(_exporter, color, std::make_unique<DefColorParam>("default_color", Color{0.4f, 0.4f, 0.4f}, 0));
    color->setPluginName("|data|displayColor|default");
    attachParameter(_exporter, brdf, std::make_unique<DefPluginParam>("color_tex", color, nullptr, 0));
    brdf->setPluginName("|data|brdf|default");
    attachParameter(_exporter, material, std::make_unique<DefPluginParam>("brdf", brdf, nullptr, 0));
    material->setPluginName("|data|mtl|default");
    _defaultMaterial = material;
    return material;
}

// Gives back either a displacement plugin wrapped around `geometry` or `geometry` itself, so the
// caller can use the result in place of what it passed in.
Plugin* DirectMaterials::exportDisplacement(Plugin* geometry, const UsdPrim& prim, double time) {
    const UsdShadeMaterial material = boundMaterial(prim);
    if (!material.GetPrim().IsValid()) return geometry;
    const UsdShadeShader shader = keloOrUniversal(material, true);
    const UsdShadeConnectableAPI connectable(shader.GetPrim());
    if (!shader.GetPrim().IsValid() || DirectShading::getShaderPluginType(connectable) != "GeomDisplacedMesh")
        return geometry;

    // Keyed by the mesh: every mesh is displaced over its own geometry.
    const std::string key = prim.GetPath().GetString();
    KeloUsdPluginTable& cache = _exporter.cache(KeloUsdDirectExporter::modifierCache);
    if (const auto found = cache.find(key.c_str()); found != cache.end()) return found.value();

    Plugin* const displaced = _shading.exportShaderNode(connectable, time);
    // Not cached, so a later call for this mesh tries the shader again.
    if (!displaced) return geometry;
    const unsigned kind = displacementKind(shader);
    if (const UsdShadeInput texture = shader.GetInput(TfToken("displacement_tex"))) {
        std::string output;
        Plugin* source = _shading.exportInputSource(texture.GetAttr(), time, true, output, false);
        // Kinds 0 and 1 take a float texture, higher kinds a colour one. The adapter and the
        // parameter name must follow the same choice. An empty output name is passed on as null.
        const bool floats = kind <= 1;
        source = floats ? _shading.adaptToFloat(source, output) : _shading.adaptToColor(source, output);
        if (source)
            attachParameter(_exporter, displaced,
                   std::make_unique<DefPluginParam>(floats ? "displacement_tex_float" : "displacement_tex_color",
                                                    source, output.empty() ? nullptr : output.c_str(), 0));
    }
    // Kind 0 differs from kind 1 just by this switch.
    if (kind == 0) attachParameter(_exporter, displaced, std::make_unique<DefIntParam>("displace_2d", 1, 0));
    attachParameter(_exporter, displaced, std::make_unique<DefPluginParam>("mesh", geometry, nullptr, 0));
    // The first mesh takes the shader's name; later ones add their own path.
    const std::string shaderName = pluginNameFromPath(shader.GetPrim().GetPath().GetString(), "|displacement");
    // insert reports false in `second` when the name was there before, which happens when one
    // displacement shader serves several meshes.
    const bool nameTaken = !_displacementNames.insert(shaderName).second;
    // The joined string is a temporary that lives to the end of this statement, so its c_str()
    // must not be kept in a variable for use afterwards.
    displaced->setPluginName(nameTaken ? (shaderName + pluginNameFromPath(key, nullptr)).c_str() : shaderName.c_str());
    cache.insert(key.c_str(), displaced);
    return displaced;
}
