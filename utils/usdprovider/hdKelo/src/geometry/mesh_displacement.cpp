/*
 * Reads displacement and subdivision settings from sampled attributes, compares and hashes them,
 * and wraps a mesh plug-in in a displaced or smoothed one. exportMeshDisplacement chooses between
 * one texture per material and a single record, then hands over to exportDisplacedMeshPlugin,
 * which writes the wrapper. meshDisplacementHash goes through the same choice and yields 0 when
 * nothing is requested, so the two must change together.
 */
#include "hdKelo/geometry/mesh_displacement.h"

#include "hdKelo/geometry/content_hashes.h"
#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/prims/prim_export_settings.h"
#include "hdKelo/materials/shader_writers.h"
#include "hdKelo/tokens.h"
#include "hdKelo/tracked_param.h"

#include "../exporter/plugin_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

using DisplacementRecord = HdKeloPrimExportSettings;

// The value of the attribute's first sample; null when it has none.
const VtValue* firstDisplacementSample(const SampledValueMap& values, const TfToken& attribute) {
    const auto found = values.find(attribute);
    if (found == values.end() || found->second.count == 0 || found->second.values[0].IsEmpty()) return nullptr;
    return &found->second.values[0];
}

// The type of the record field selects the overload and so the converter. A missing or empty
// attribute leaves the field as it was, which is what lets one record be layered over another.
void readDisplacementField(const SampledValueMap& values, const TfToken& attribute, int& field) {
    if (const VtValue* value = firstDisplacementSample(values, attribute)) vtValueToInt(*value, field, 0, 1);
}
void readDisplacementField(const SampledValueMap& values, const TfToken& attribute, float& field) {
    if (const VtValue* value = firstDisplacementSample(values, attribute)) vtValueToFloat(*value, field, 0, 1);
}
void readDisplacementField(const SampledValueMap& values, const TfToken& attribute, bool& field) {
    if (const VtValue* value = firstDisplacementSample(values, attribute)) vtValueToBool(*value, field, 0, 1);
}
void readDisplacementField(const SampledValueMap& values, const TfToken& attribute, KUtils::Color& field) {
    // The vector is read into a temporary first, so a failed conversion leaves the old colour
    // whole.
    GfVec3f read;
    if (const VtValue* value = firstDisplacementSample(values, attribute); value && vtValueToVec3f(*value, read, 0, 1))
        field = {read[0], read[1], read[2]};
}

// Authored true sets the bit, authored false clears it, and no usable value keeps it. With flags 3
// and bit 2, false gives 1. A geometry attribute can thereby cancel a request copied from a
// material.
void readDisplacementFlag(const SampledValueMap& values, const TfToken& attribute, std::uint8_t bit, std::uint8_t& flags) {
    bool on = false;
    if (const VtValue* value = firstDisplacementSample(values, attribute); value && vtValueToBool(*value, on, 0, 1))
        flags = on ? static_cast<std::uint8_t>(flags | bit) : static_cast<std::uint8_t>(flags & ~bit);
}

// floor(x) as a signed 32-bit value, held inside that range.
std::int32_t displacementFloor(float x) {
    const double floored = std::floor(static_cast<double>(x));
    // NaN passes through std::clamp and casting it to an integer is undefined, so it becomes 0
    // first. The clamp also has to precede the cast: 3e9 becomes 2147483647.
    if (std::isnan(floored)) return 0;
    return static_cast<std::int32_t>(std::clamp(floored, double{std::numeric_limits<std::int32_t>::min()},
                                                double{std::numeric_limits<std::int32_t>::max()}));
}

// Packs values back to back without padding, so only bytes that were put are hashed.
// displacementSettingsHash fills it exactly: 4 + 8 + 11 + 28 + 4 + 36 + 8 = 99 bytes. The array
// has to grow with any field added there.
class DisplacementBlock {
public:
    template <class T>
    void put(T value) {
        std::memcpy(bytes + size, &value, sizeof(T));
        size += sizeof(T);
    }
    std::uint64_t hash() const { return hashBytes(bytes, size); }
    std::size_t size = 0;

private:
    unsigned char bytes[99] = {};
};

// Types 2, 3 and 4 become 1, 2 and 3; any other type, such as 0 or 5, becomes 0.
int writtenVectorDisplacement(int type) { return type >= 2 && type <= 4 ? type - 1 : 0; }

}  // namespace

// Lays the authored attributes over r, so the caller's starting record supplies the fallbacks.
// displacementKey, displacementHash and mapChannelName are not touched and still describe that
// starting record. A texture path is exported on the spot, which is why even the hash function
// needs an exporter.
void readDisplacementSettings(HdKeloExporter& exporter, const SampledValueMap& values, DisplacementRecord& r) {
    const displacementAttributeTokensType& t = displacementAttributeTokens();
    readDisplacementFlag(values, t.displ_use, DisplacementRecord::requestDisplacement, r.requestFlags);
    readDisplacementFlag(values, t.render_as_subdivision, DisplacementRecord::requestSubdivision, r.requestFlags);
    if (const VtValue* value = firstDisplacementSample(values, t.displacement_tex)) {
        if (std::string file; vtValueToString(*value, file, 0, 1)) {
            std::set<TfToken> noPrimvars;
            r.displacementTexture = exportBitmapTexture(exporter, file, noPrimvars, 0, 1, {});
        }
    }
    readDisplacementField(values, t.type, r.displacementMode);
    readDisplacementField(values, t.displacement_amount, r.displacementAmount);
    readDisplacementField(values, t.displacement_shift, r.displacementShift);
    readDisplacementField(values, t.keep_continuity, r.keepContinuity);
    readDisplacementField(values, t.water_level, r.waterLevel);
    readDisplacementField(values, t.vector_displacement, r.extraA);
    readDisplacementField(values, t.map_channel, r.mapChannel);
    readDisplacementField(values, t.image_width, r.extraB);
    readDisplacementField(values, t.cache_normals, r.cacheNormals);
    readDisplacementField(values, t.object_space_displacement, r.objectSpaceDisplacement);
    readDisplacementField(values, t.use_globals, r.useGlobals);
    readDisplacementField(values, t.view_dep, r.viewDependent);
    readDisplacementField(values, t.edge_length, r.edgeLength);
    readDisplacementField(values, t.max_subdivs, r.maxSubdivs);
    readDisplacementField(values, t.use_bounds, r.useBounds);
    readDisplacementField(values, t.min_bound, r.minBound);
    readDisplacementField(values, t.max_bound, r.maxBound);
    readDisplacementField(values, t.static_displacement, r.staticMode);
    readDisplacementField(values, t.displace_2d, r.extraC);
    readDisplacementField(values, t.displace_2d_multi_tile, r.displace2dMultiTile);
    readDisplacementField(values, t.resolution, r.resolution);
    readDisplacementField(values, t.precision, r.precision);
    readDisplacementField(values, t.tight_bounds, r.tightBounds);
    readDisplacementField(values, t.filter_texture, r.filterTexture);
    readDisplacementField(values, t.filter_blur, r.filterBlur);
    readDisplacementField(values, t.preserve_geometry_borders, r.preserveGeometryBorders);
    readDisplacementField(values, t.preserve_map_borders, r.preserveMapBorders);
    readDisplacementField(values, t.classic_catmark, r.classicCatmark);
}

// Compares the fields themselves and not their hashes, which round the floats. A setting added to
// the record needs an entry here as well as in displacementSettingsHash, or a change to it alone
// goes unnoticed.
bool displacementSettingsDiffer(const DisplacementRecord& a, const DisplacementRecord& b) {
    using HdKelo::trackedValuesDiffer;
    if (a.requestFlags != b.requestFlags || a.displacementKey != b.displacementKey) return true;
    return trackedValuesDiffer(a.displacementAmount, b.displacementAmount) ||
           trackedValuesDiffer(a.displacementShift, b.displacementShift) ||
           trackedValuesDiffer(a.waterLevel, b.waterLevel) || trackedValuesDiffer(a.edgeLength, b.edgeLength) ||
           trackedValuesDiffer(a.filterBlur, b.filterBlur) || trackedValuesDiffer(a.minBound, b.minBound) ||
           trackedValuesDiffer(a.maxBound, b.maxBound) || a.mapChannelName != b.mapChannelName ||
           a.keepContinuity != b.keepContinuity || a.extraA != b.extraA || a.mapChannel != b.mapChannel ||
           a.extraB != b.extraB || a.cacheNormals != b.cacheNormals ||
           a.objectSpaceDisplacement != b.objectSpaceDisplacement || a.useGlobals != b.useGlobals ||
           a.viewDependent != b.viewDependent || a.maxSubdivs != b.maxSubdivs || a.useBounds != b.useBounds ||
           a.displacementMode != b.displacementMode || a.staticMode != b.staticMode || a.extraC != b.extraC ||
           a.displace2dMultiTile != b.displace2dMultiTile || a.resolution != b.resolution ||
           a.precision != b.precision || a.tightBounds != b.tightBounds || a.filterTexture != b.filterTexture ||
           a.preserveGeometryBorders != b.preserveGeometryBorders || a.preserveMapBorders != b.preserveMapBorders ||
           a.classicCatmark != b.classicCatmark;
}

std::uint64_t displacementSettingsHash(const DisplacementRecord& r) {
    DisplacementBlock block;
    block.put<std::uint32_t>(r.requestFlags);
    // The texture counts by the hash of its plug-in name, not by its handle, so the result does
    // not depend on memory addresses.
    block.put<std::uint64_t>(
        r.displacementTexture.handle ? fnv1aHash(HdKelo::pluginNameText(r.displacementTexture)) : 0);
    for (const bool flag : {r.cacheNormals, r.extraC, r.displace2dMultiTile, r.filterTexture, r.keepContinuity,
                            r.preserveGeometryBorders, r.staticMode, r.tightBounds, r.useBounds, r.useGlobals,
                            r.viewDependent})
        block.put<std::uint8_t>(flag ? 1 : 0);
    // Floats are rounded down to integers, so values within one step hash alike. The first four
    // keep three decimals: amounts of 0.2504 and 0.2509 both become 250, while 0.2525 becomes 252.
    for (const float scaled : {1000.0f * r.displacementAmount, 1000.0f * r.displacementShift, 1000.0f * r.edgeLength,
                               1000.0f * r.filterBlur, r.maxBound.g * r.maxBound.r * r.maxBound.b,
                               r.minBound.g * r.minBound.r * r.minBound.b, r.waterLevel})
        block.put<std::int32_t>(displacementFloor(scaled));
    block.put<std::uint32_t>(r.classicCatmark ? 1 : 0);
    for (const std::int32_t value : {r.displacementMode, r.extraB, r.mapChannel, r.maxSubdivs,
                                     r.objectSpaceDisplacement, r.precision, r.preserveMapBorders, r.resolution,
                                     r.extraA})
        block.put<std::int32_t>(value);
    block.put<std::uint64_t>(fnv1aHash(r.mapChannelName));
    return block.hash();
}

// Returns a null plug-in, with nothing written, when the mesh has no handle or no request meets
// its matching permission. For example, a displacement request with only subdivision allowed
// yields no wrapper. A textureOverride with a handle replaces the record's texture, amount and
// shift.
Kelo::Plugin exportDisplacedMeshPlugin(HdKeloExporter& exporter, const DisplacementRecord& r, const Kelo::Plugin& mesh,
                                       std::uint64_t key, bool displacementAllowed, bool subdivisionAllowed,
                                       const Kelo::PluginOutput& textureOverride) {
    if (!r.requestFlags || (!displacementAllowed && !subdivisionAllowed) || !mesh.handle) return {};
    const bool displace = (r.requestFlags & DisplacementRecord::requestDisplacement) && displacementAllowed;
    const bool subdivide = (r.requestFlags & DisplacementRecord::requestSubdivision) && subdivisionAllowed;
    if (!displace && !subdivide) return {};
    // Subdivision decides the type when both apply, and the smoothed mesh then carries the
    // displacement texture too. The kind is part of the name, so one key does not ask for the same
    // name with two types. Calls with equal kind and key address the same wrapper.
    const Kelo::Plugin wrapper = exporter.getOrCreatePlugin(
        std::string("|data|") + (subdivide ? "subdiv" : "displace") + "|" + HdKelo::hexText(key),
        subdivide ? "GeomStaticSmoothedMesh" : "GeomDisplacedMesh");
    // The wrapper takes over subdivision, so the mesh's own is switched off. This changes the
    // plug-in passed in, even when the wrapper only displaces.
    exporter.setBool(mesh, "osd_subdiv_enable", false);
    exporter.setPlugin(wrapper, "mesh", mesh);

    const bool overridden = textureOverride.handle != nullptr;
    const Kelo::PluginOutput texture =
        !displace ? Kelo::PluginOutput{} : overridden ? textureOverride : r.displacementTexture;
    const bool floatTexture = r.displacementMode == 0 || r.displacementMode == 1;
    // Both slots are cleared because getOrCreatePlugin may hand back a wrapper that still holds a
    // texture from an earlier export.
    if (!texture.handle) {
        exporter.setPlugin(wrapper, "displacement_tex_float", Kelo::Plugin{});
        exporter.setPlugin(wrapper, "displacement_tex_color", Kelo::Plugin{});
    } else if (floatTexture) {
        exporter.setPluginOutput(wrapper, "displacement_tex_float", exporter.insertIntToFloat(texture));
    } else {
        exporter.setPluginOutput(wrapper, "displacement_tex_color", exporter.makeColorOutput(texture));
    }

    const int vectorDisplacement = writtenVectorDisplacement(r.displacementMode);
    if (subdivide) {
        exporter.setInt(wrapper, "vector_displacement", vectorDisplacement);
        exporter.setBool(wrapper, "preserve_geometry_borders", r.preserveGeometryBorders);
        exporter.setInt(wrapper, "preserve_map_borders", r.preserveMapBorders);
        exporter.setBool(wrapper, "classic_catmark", r.classicCatmark);
        exporter.setBool(wrapper, "static_subdiv", r.staticMode);
    } else {
        // Mode 0 is the 2D case; other modes write displace_2d as 0 and the mapped vector value,
        // so mode 3 gives 2. Both parameters are written on either path, so a mode change leaves
        // no old pair behind.
        if (r.displacementMode == 0) {
            exporter.setInt(wrapper, "displace_2d", 1);
            exporter.setBool(wrapper, "displace_2d_multi_tile", r.displace2dMultiTile);
            exporter.setInt(wrapper, "vector_displacement", 0);
        } else {
            exporter.setInt(wrapper, "displace_2d", 0);
            exporter.setInt(wrapper, "vector_displacement", vectorDisplacement);
        }
        exporter.setBool(wrapper, "filter_texture", r.filterTexture);
        exporter.setFloat(wrapper, "filter_blur", r.filterBlur);
        exporter.setInt(wrapper, "resolution", r.resolution);
        exporter.setInt(wrapper, "precision", r.precision);
        exporter.setBool(wrapper, "tight_bounds", r.tightBounds);
        exporter.setBool(wrapper, "static_displacement", r.staticMode);
    }

    // An override carries amount and shift in its own texture chain.
    exporter.setFloat(wrapper, "displacement_amount", !displace ? 0.0f : overridden ? 1.0f : r.displacementAmount);
    exporter.setFloat(wrapper, "displacement_shift", !displace || overridden ? 0.0f : r.displacementShift);

    exporter.setInt(wrapper, "object_space_displacement", r.objectSpaceDisplacement);
    exporter.setInt(wrapper, "map_channel", r.mapChannel);
    exporter.setString(wrapper, "map_channel_name", r.mapChannelName);
    exporter.setBool(wrapper, "keep_continuity", r.keepContinuity);
    exporter.setFloat(wrapper, "water_level", r.waterLevel);
    exporter.setBool(wrapper, "cache_normals", r.cacheNormals);
    exporter.setBool(wrapper, "use_bounds", r.useBounds);
    exporter.setColor(wrapper, "min_bound", r.minBound);
    exporter.setColor(wrapper, "max_bound", r.maxBound);
    // The render setting can only turn use_globals on; when it is off, the record decides.
    exporter.setBool(wrapper, "use_globals",
                     exporter.renderSettings.defaultDisplacementOverride.effective() || r.useGlobals);
    exporter.setBool(wrapper, "view_dep", r.viewDependent);
    exporter.setFloat(wrapper, "edge_length", r.edgeLength);
    exporter.setInt(wrapper, "max_subdivs", r.maxSubdivs);
    return wrapper;
}

// With two or more materials and a request from at least one, each material gets an entry in a
// TexMulti; otherwise the mesh settings drive a single wrapper. Geometry attributes win on both
// paths. The values, meshSettings and material pointers must not be null.
Kelo::Plugin exportMeshDisplacement(HdKeloExporter& exporter, const HdKeloMeshDisplacementSource& mesh,
                                    std::uint64_t key, const Kelo::Plugin& meshPlugin) {
    DisplacementRecord settings;
    readDisplacementSettings(exporter, *mesh.values, settings);
    const bool materialDisplaces =
        std::any_of(mesh.materials.begin(), mesh.materials.end(), [](const DisplacementRecord* m) { return m->requestFlags != 0; });
    if (mesh.materials.size() >= 2 && materialDisplaces) {
        // On this path the wrapper's settings come from the geometry attributes alone. If these
        // request nothing, displacement is turned on here, because exportDisplacedMeshPlugin
        // returns at once on empty flags.
        if (!settings.requestFlags) {
            exporter.warn(mesh.primPath +
                          ": Multiple materials are prodiving subdivision, but geometry displacement properties are "
                          "not set! Using default subdivision type and parameters.");
            settings.requestFlags |= DisplacementRecord::requestDisplacement;
        }
        std::vector<Kelo::Value> textures;
        std::vector<int> ids;
        Kelo::Plugin noTexture;
        for (const DisplacementRecord* material : mesh.materials) {
            const std::string index = std::to_string(ids.size());
            // With the attributes read over a copy of the material, an authored amount applies to
            // every material, while an unauthored one stays per material.
            DisplacementRecord own = *material;
            readDisplacementSettings(exporter, *mesh.values, own);
            Kelo::PluginOutput texture;
            if (own.displacementTexture.handle) {
                // Scaling comes before the offset, so the shift is not multiplied: a texture value
                // of 0.5 with amount 2 and shift 0.1 gives 1.1, not 1.2.
                texture = exporter.scaleOutput(own.displacementTexture, own.displacementAmount,
                                               mesh.pluginName + "|subdiv_tex_" + index + "_mult");
                texture = exporter.offsetOutput(texture, own.displacementShift,
                                                mesh.pluginName + "|subdiv_tex_" + index + "_offset");
            } else {
                // A material without a texture still needs an entry, or later ids would no longer
                // match their materials. One constant is made on first need and shared; its grey
                // follows the geometry's mode, 0.5 for mode 2 and otherwise 0.
                if (!noTexture.handle) {
                    noTexture = exporter.getOrCreatePlugin(mesh.pluginName + "|no_subdiv_tex", "TexAColor");
                    const float grey = settings.displacementMode == 2 ? 0.5f : 0.0f;
                    exporter.setAColor(noTexture, "texture", KUtils::AColor{{grey, grey, grey}, grey});
                }
                static_cast<Kelo::Plugin&>(texture) = noTexture;
            }
            pluginOutputToValue(textures.emplace_back(), exporter.makeColorOutput(texture));
            // The size is read before the push, so ids run 0, 1, 2 in the order of mesh.materials
            // and of the textures list.
            ids.push_back(static_cast<int>(ids.size()));
        }
        Kelo::PluginOutput multi;
        static_cast<Kelo::Plugin&>(multi) = exporter.getOrCreatePlugin(mesh.pluginName + "|multi_subdiv_tex", "TexMulti");
        exporter.setParam(multi, "textures_list", textures);
        exporter.setIntVector(multi, "ids_list", ids);
        return exportDisplacedMeshPlugin(exporter, settings, meshPlugin, key, mesh.displacementAllowed,
                                         mesh.subdivisionAllowed, multi);
    }
    if (!settings.requestFlags && !mesh.meshSettings->requestFlags) return {};
    // The attributes are read again because settings did not start from the mesh settings. This
    // can also cancel a request: if the mesh settings ask only for displacement and displ_use is
    // authored false, own has no flags left and the result is null.
    DisplacementRecord own = *mesh.meshSettings;
    readDisplacementSettings(exporter, *mesh.values, own);
    return exportDisplacedMeshPlugin(exporter, own, meshPlugin, key, mesh.displacementAllowed, mesh.subdivisionAllowed,
                                     {});
}

// Reads displacementHash from the materials and mesh settings without calculating it, so those
// must be up to date before the call.
std::uint64_t meshDisplacementHash(const HdKeloMeshDisplacementSource& mesh, HdKeloExporter& exporter,
                                   bool displacement, bool subdivision) {
    if (!displacement && !subdivision) return 0;
    DisplacementRecord settings;
    readDisplacementSettings(exporter, *mesh.values, settings);
    const std::uint64_t own = displacementSettingsHash(settings);
    if (mesh.materials.size() >= 2) {
        std::uint64_t combined = own;
        bool displaces = false;
        for (const DisplacementRecord* material : mesh.materials) {
            combined ^= material->displacementHash;
            displaces = displaces || material->requestFlags != 0;
        }
        // When no material requests anything, the combined value is dropped and the mesh settings
        // decide, as in the export.
        if (displaces) return combined;
    }
    if (settings.requestFlags || mesh.meshSettings->requestFlags) return own ^ mesh.meshSettings->displacementHash;
    return 0;
}
