/*
 * Exports a USD volume as one simulation shader plus a cache plugin for each VDB file its fields
 * refer to. exportUsdVolume asks the material for a shader, lets materialSimulation decide whether
 * this volume may use it directly, and groups the fields by file. Each cache then gets a channel
 * map, a string of "id,field;" entries: mapMaterialChannels derives it from the shader's inputs,
 * and without a usable material a fixed density map is written. _materialParameters persists
 * between volumes, which is how a material shared by several of them is noticed.
 */
#include "usdprovider/direct/volumes.h"

#include "usdprovider/direct/asset_path_reads.h"

#include "usdprovider/direct/conversions.h"
#include "usdprovider/direct/plugin_type_ids.h"
#include "usdprovider/direct/prim_transform_param.h"
#include "usdprovider/usd_params.h"


#include <kelo/parameter_list.h>
#include <kutils/params/def_list_params.h>
#include <kutils/params/def_params.h>
#include <kutils/reporting/progress_callback.h>

#include "pxr/base/gf/vec2f.h"
#include "pxr/usd/sdf/assetPath.h"
#include "pxr/usd/usdShade/schemas.h"
#include "pxr/usd/usdVol/schemas.h"

#include <algorithm>
#include <cstddef>
#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

constexpr const char* kBlanks = " \t\n";

std::size_t countChars(const std::string& text, char c) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), c)); }

// Keeps empty parts, so "a//b" split at the slash gives "a", "" and "b". Text without the
// separator comes back as a single part.
std::vector<std::string> splitChannelList(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The fields named by a wildcard prefix, a red-green-blue triple in that order.
std::vector<std::string> wildcardFields(const std::string& prefix, const std::set<std::string>& fields) {
    std::vector<std::string> found;
    // A bare "*" selects nothing rather than every field.
    if (prefix.empty()) return found;
    for (const std::string& field : fields)
        if (!field.empty() && field.rfind(prefix, 0) == 0) found.push_back(field);
    // Allows for a grid stored next to its own components: "Cd*" over Cd, Cd.b, Cd.g and Cd.r
    // finds four names, and dropping Cd leaves the triple. Field names are unique, so at most one
    // entry equals the prefix.
    if (found.size() == 4 && std::find(found.begin(), found.end(), prefix) != found.end())
        found.erase(std::remove(found.begin(), found.end(), prefix), found.end());
    if (found.size() == 3) {
        std::sort(found.begin(), found.end());
        // Alphabetical order puts blue first, so the first differing character tells a colour
        // triple from others. For Cd.b, Cd.g, Cd.r the common part is 3 long, 'b' and 'r' follow
        // it, and the swap gives r, g, b. Names ending in x, y, z are already in order and stay.
        std::size_t common = 0;
        const std::size_t shortest = std::min({found[0].size(), found[1].size(), found[2].size()});
        while (common < shortest && found[0][common] == found[1][common] && found[0][common] == found[2][common])
            ++common;
        // The length checks matter when one name is the beginning of the others: for v, vb, vr the
        // common length is 1, which is already past the end of "v".
        if (common < found[0].size() && common < found[2].size() && found[0][common] == 'b' &&
            found[2][common] == 'r')
            std::swap(found[0], found[2]);
    }
    return found;
}

// Returns T{} when the input is missing, has no value or holds another type; no conversion is
// tried. Callers depend on this: an absent switch reads as 0, hence off, and an absent field name
// reads as empty, hence not requested.
template <class T>
T volumeInputValue(const UsdShadeShader& shader, const char* name, UsdTimeCode time = UsdTimeCode::Default()) {
    VtValue value;
    const UsdShadeInput input = shader.GetInput(TfToken(name));
    if (!input || !input.Get(&value, time) || !value.IsHolding<T>()) return T{};
    return value.UncheckedGet<T>();
}

}  // namespace

std::string trimWhitespace(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    // Text made up only of blanks is returned unchanged, so an empty result means the input was
    // empty.
    if (first == std::string::npos) return text;
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Resolves a name typed into a shader input to fields that exist. It accepts a trailing wildcard,
// a triple separated by exactly two spaces or two slashes, or one plain name. Other counts of
// separators are taken as part of a plain name, so "my grid" looks for a field called just that.
std::vector<std::string> splitChannelNames(const std::string& rawName, const std::set<std::string>& fields) {
    const std::string name = trimWhitespace(rawName);
    if (name.empty()) return {};
    if (name.back() == '*') return wildcardFields(name.substr(0, name.size() - 1), fields);
    std::vector<std::string> found;
    const char separator = countChars(name, ' ') == 2 ? ' ' : countChars(name, '/') == 2 ? '/' : '\0';
    if (separator) {
        // Unknown parts are dropped, so a triple with one misspelled name yields two entries,
        // which appendChannelTriple refuses.
        for (const std::string& part : splitChannelList(name, separator))
            if (const std::string trimmed = trimWhitespace(part); fields.count(trimmed)) found.push_back(trimmed);
        return found;
    }
    // A scan instead of a set lookup, because the stored field may itself carry blanks. The result
    // keeps the stored spelling.
    for (const std::string& field : fields)
        if (trimWhitespace(field) == name) found.push_back(field);
    return found;
}

// Adds three map entries, one per id, or leaves the map untouched and returns false. With ids 7,
// 8, 9 the name "r g b" becomes "7,r;8,g;9,b;", while a single field Cd is read as a vector and
// becomes "7,Cd(x);8,Cd(y);9,Cd(z);". Any other number of matches is refused.
bool appendChannelTriple(const std::string& name, const std::set<std::string>& fields, std::string& map,
                         const int (&ids)[3]) {
    const std::vector<std::string> parts = splitChannelNames(name, fields);
    static constexpr const char* kComponents[] = {"(x)", "(y)", "(z)"};
    if (parts.size() == 3) {
        for (int i = 0; i < 3; ++i) map += formatText("%i,%s;", ids[i], parts[std::size_t(i)].c_str());
        return true;
    }
    if (parts.size() == 1) {
        for (int i = 0; i < 3; ++i) map += formatText("%i,%s%s;", ids[i], parts[0].c_str(), kComponents[i]);
        return true;
    }
    return false;
}

void DirectVolumes::setInt(Plugin* plugin, const char* name, int value) {
    attachParameter(_exporter, plugin, std::make_unique<DefIntParam>(name, value, 0));
}

Plugin* DirectVolumes::exportVolumeCache(const UsdPrim& field, double) {
    Plugin* const cache = _exporter.plugMan().createPluginById(kSklShaderCacheId);
    if (!cache) return nullptr;
    namePluginAfterPrim(field, *cache, "|cache");
    attachParameter(_exporter, cache, std::make_unique<UsdAssetParam>("cache_path", UsdVolFieldAsset(field).GetFilePathAttr()));
    setInt(cache, "load_nearest", 1);
    return cache;
}

// Transfers one ramp from shader inputs to the simulation. Unless keys, values and range all exist
// it returns false before attaching anything, so a ramp is never left half written.
bool DirectVolumes::exportVolumeRamp(const UsdPrim& shaderPrim, Plugin* simulation, const VolumeRamp& ramp) {
    const UsdShadeShader shader(shaderPrim);
    const UsdShadeInput keys = shader.GetInput(TfToken(ramp.rampName + "_keys"));
    const UsdShadeInput values = shader.GetInput(TfToken(ramp.rampName + "_values"));
    const UsdShadeInput range = shader.GetInput(TfToken(ramp.rangeName));
    if (!keys || !values || !range) return false;
    VtValue keyValue;
    keys.Get(&keyValue);
    // Used when the range input holds no GfVec2f; it leaves the key positions as authored.
    GfVec2f limits(0.0f, 1.0f);
    if (VtValue value; range.Get(&value) && value.IsHolding<GfVec2f>()) limits = value.UncheckedGet<GfVec2f>();
    float multiplier = 1.0f;
    if (!ramp.multiplierParam.empty()) {
        if (VtValue value; shader.GetInput(TfToken(ramp.multiplierParam)).Get(&value) && value.IsHolding<float>())
            multiplier = value.UncheckedGet<float>();
    }
    // Keys are stored relative to the range, so they are passed with span as factor and the lower
    // limit as offset. With a range of 100 to 600, a key at 0.5 belongs at 0.5 * 500 + 100 = 350.
    const float span = limits[1] - limits[0];
    attachParameter(_exporter, simulation,
                    std::make_unique<UsdFloatListParam>(ramp.positionsParam.c_str(), keys.GetAttr(), span, limits[0]));
    if (ramp.kind == kVolumeRampColor)
        attachParameter(_exporter, simulation,
                        std::make_unique<UsdColorListParam>(ramp.valuesParam.c_str(), values.GetAttr(), multiplier));
    else
        attachParameter(_exporter, simulation,
                        std::make_unique<UsdFloatListParam>(ramp.valuesParam.c_str(), values.GetAttr(), multiplier, 0.0f));
    auto interpolations = std::make_unique<DefIntListParam>(ramp.interpolationsParam.c_str(), 1);
    // Every key needs its own interpolation entry. The count comes from the keys' default value
    // read above, and a value that is not an array gives an empty list.
    const std::size_t count = keyValue.IsArrayValued() ? keyValue.GetArraySize() : 0;
    for (std::size_t i = 0; i < count; ++i) interpolations->setInt(1, static_cast<int>(i), 0.0);
    attachParameter(_exporter, simulation, std::move(interpolations));
    return true;
}

// Chooses the shader a volume may write to. The first volume using a material gets the material's
// own plugin; each later one gets a new plugin given the parameters recorded here. Sharing one
// plugin would mix the caches, transforms and channel settings of different volumes. Null means
// the material offers no simulation shader, and the caller falls back to a plain one.
Plugin* DirectVolumes::materialSimulation(Plugin* fromMaterial) {
    if (!fromMaterial || getPluginTypeHandle(fromMaterial) != kSklShaderSimId) return nullptr;
    const auto completed = _materialParameters.find(fromMaterial);
    if (completed == _materialParameters.end()) {
        // Remember what the material gave before this volume adds its own.
        struct Collect final : EnumParamsCallback {
            std::vector<KeloPluginParameter*> found;
            int visit(KeloPluginParameter* param) override {
                found.push_back(param);
                return 1;
            }
        } collect;
        KeloPluginInterface* const target = getKeloPluginInterface(fromMaterial);
        // This has to run before the caller attaches anything, otherwise the first volume's cache
        // and transform would be recorded as material parameters and passed on to the next volume.
        // Without a parameter list an empty record is still stored, so the second volume is
        // recognised.
        if (KeloParameterList* const list = target ? target->getParameterList() : nullptr) list->enumParams(&collect);
        _materialParameters.emplace(fromMaterial, std::move(collect.found));
        return fromMaterial;
    }
    // Another volume completed that one: this volume gets a shader of its own.
    Plugin* const own = _exporter.plugMan().createPluginById(kSklShaderSimId);
    KeloPluginInterface* const target = own ? getKeloPluginInterface(own) : nullptr;
    if (!target) return nullptr;
    for (KeloPluginParameter* parameter : completed->second) target->setParameter(parameter);
    return own;
}

// Matches the field names in the shader's inputs against the fields of one file and writes the
// result to that file's cache. For opacity "density" and colour "Cd", both present as fields, the
// map is "2,density;10,Cd;".
void DirectVolumes::mapMaterialChannels(const UsdPrim& shaderPrim, Plugin* simulation, Plugin* cache,
                                        const std::set<std::string>& fields, double time) {
    for (const VolumeRamp& ramp : KeloVolumeRampTable) exportVolumeRamp(shaderPrim, simulation, ramp);
    const UsdShadeShader shader(shaderPrim);
    const UsdTimeCode at(time);
    const std::string fire = volumeInputValue<std::string>(shader, "fireVolumeName", at);
    const std::string color = volumeInputValue<std::string>(shader, "smokeColorVolumeName", at);
    const std::string opacity = volumeInputValue<std::string>(shader, "smokeOpacityVolumeName", at);
    const std::string velocity = volumeInputValue<std::string>(shader, "velocityVolumeName", at);
    const int fireEnabled = volumeInputValue<int>(shader, "fireEnabled", at);
    const int smokeEnabled = volumeInputValue<int>(shader, "smokeEnabled", at);
    const int opacityRamp = volumeInputValue<int>(shader, "use_opacity_ramp", at);
    ProgressCallback* const sink = _exporter.options().progress;
    std::string map;
    map.reserve(1024);

    if (fireEnabled != 0) {
        // Fire takes one exact field name, without wildcards or triples. An empty name means no
        // fire channel was asked for and is not reported.
        if (fields.count(fire))
            map += formatText("1,%s;", fire.c_str());
        else if (!fire.empty() && sink)
            sink->messageLevel19998("Failed to parse Fire Luminance channels with \"%s\"", fire.c_str());
    }
    bool opacityMapped = false;
    if (smokeEnabled != 0) {
        // Later matches override earlier ones: 5 without any smoke channel, 2 once opacity is
        // mapped, and 10 when colour is a single grid, even if opacity was mapped before.
        int darg = 5;
        if (fields.count(opacity)) {
            map += formatText("2,%s;", opacity.c_str());
            darg = 2;
            opacityMapped = true;
        } else if (!opacity.empty() && sink) {
            sink->messageLevel39998("Failed to parse Smoke Opacity channels with \"%s\"", opacity.c_str());
        }
        // Wildcards and separated triples are left to appendChannelTriple. Only a name that is
        // literally a field of this file takes the single entry with id 10.
        const bool singleGrid = !color.empty() && color.back() != '*' && countChars(color, ' ') != 2 &&
                                countChars(color, '/') != 2 && fields.count(color);
        if (singleGrid) {
            map += formatText("10,%s;", color.c_str());
            darg = 10;
        } else if (!color.empty()) {
            const bool mapped = appendChannelTriple(color, fields, map, {7, 8, 9});
            darg = 6;
            if (!mapped && sink) sink->messageLevel39998("Failed to parse Smoke Color channels with \"%s\"", color.c_str());
        }
        setInt(simulation, "darg", darg);
    } else {
        setInt(simulation, "darg", 0);
    }
    // The condition does the work: appendChannelTriple adds the velocity entries as it is
    // evaluated, and the message follows only if it refuses. Keep the empty test first and the
    // sink test last, or velocity would go unmapped whenever no sink is set.
    if (!velocity.empty() && !appendChannelTriple(velocity, fields, map, {4, 5, 6}) && sink)
        sink->messageLevel39998("Failed to parse Velocity channels with \"%s\"", velocity.c_str());

    setInt(simulation, "earg", fireEnabled);
    // The opacity ramp is switched on only if an opacity field was really mapped, so the input
    // alone is not enough.
    setInt(simulation, "targ", opacityRamp != 0 && opacityMapped ? 2 : 0);
    const int renderMode = volumeInputValue<int>(shader, "renderMode");
    setInt(simulation, "rendMode", renderMode);
    if (renderMode == 0) setInt(simulation, "renderAsVolumetric", 1);
    // The map belongs on the cache because it names fields of that one file. With no entries the
    // parameter gets a null pointer instead of an empty string.
    attachParameter(_exporter, cache, std::make_unique<DefStringParam>("usrchmap", map.empty() ? nullptr : map.c_str()));
}

Plugin* DirectVolumes::exportUsdVolume(const UsdPrim& prim, double time) {
    UsdPrim shader;
    Plugin* const fromMaterial = _materials.exportVolumeShader(prim, time, &shader);
    Plugin* simulation = materialSimulation(fromMaterial);
    // Also true when a separate shader was made for a second volume, since that one carries the
    // material's parameters too and needs the same channel mapping.
    const bool materialMode = simulation != nullptr;
    if (!simulation) simulation = _exporter.plugMan().createPluginById(kSklShaderSimId);
    if (!simulation) return nullptr;
    namePluginAfterPrim(prim, *simulation, "|sim");

    // Fields by file, in name order, so repeated exports agree.
    const UsdVolVolume volume(prim);
    std::map<std::string, std::set<std::string>> groups;
    for (const auto& [name, path] : volume.GetFieldPaths()) {
        const UsdPrim field = prim.GetStage()->GetPrimAtPath(path);
        // Relationships that lead to no prim or to another kind of field are skipped. A volume
        // left with no fields still returns its shader, just without a cache.
        if (!field.IsValid() || field.GetTypeName() != TfToken("OpenVDBAsset")) continue;
        // Fields are keyed by the path their file has at the export time. If density and
        // temperature point to one file and vel to another, two caches result. The stored names
        // are those of the volume's field relationships, and the shader inputs are matched against
        // them.
        groups[KeloUsd::readAssetPath(UsdVolFieldAsset(field).GetFilePathAttr(), UsdTimeCode(time))].insert(
            name.GetString());
    }
    for (const auto& [file, fields] : groups) {
        // The first name in order stands for the whole file and supplies both the cache path and
        // the transform. A group is created by inserting into it, so begin() is valid.
        const UsdPrim field = prim.GetStage()->GetPrimAtPath(volume.GetFieldPath(TfToken(*fields.begin())));
        Plugin* const cache = exportVolumeCache(field, time);
        if (!cache) continue;
        attachParameter(_exporter, simulation, std::make_unique<DefPluginParam>("cache", cache, nullptr, 0));
        attachParameter(_exporter, simulation, std::make_unique<UsdPrimTransformParam>("node_transform", field, false, nullptr));
        setInt(simulation, "useLegacyLightLinkingForKeloStd", 0);
        if (materialMode) {
            mapMaterialChannels(shader, simulation, cache, fields, time);
            continue;
        }
        // Without a material the same fixed look is used for every file: earg 0, darg 5 and a map
        // with density as its only channel.
        setInt(simulation, "renderAsVolumetric", 1);
        setInt(simulation, "earg", 0);
        setInt(simulation, "darg", 5);
        attachParameter(_exporter, simulation, std::make_unique<DefFloatParam>("smoketransp", 0.02f, 0));
        attachParameter(_exporter, cache, std::make_unique<DefStringParam>("usrchmap", "2,density;"));
    }
    return simulation;
}
