/*
 * Turns a table of volume settings into shader parameters. The central path is the channel map:
 * parseChannelMap matches the grid names in the settings against the fields the volume has, and
 * exportChannelMap writes the result as text together with the switches that depend on it. Beside
 * it, applyRamp writes one ramp, copyShaderParameters copies the plain parameters and connections,
 * and applyObjectPropertyOverrides writes object properties that have a value. The readSetting
 * functions serve all table lookups that need a fallback. Fields that cannot be matched are left
 * out of the map and noted in the debug log.
 */
#include "hdKelo/geometry/simulation_shader.h"

#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter.h"

#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/base/vt/array.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

PXR_NAMESPACE_USING_DIRECTIVE

HD_KELO_DEFINE_TOKEN_SET(HdKeloVolumeTokens, HD_KELO_VOLUME_TOKENS)

namespace {

constexpr const char* kChannelSpecBlanks = " \n\t\r";
// These ids are the keys of the channel map and appear as numbers in the exported text. Colour has
// two forms: ids 7, 8 and 9 for separate components, or id 10 for one grid taken whole.
constexpr std::int32_t kFireChannel = 1;
constexpr std::int32_t kOpacityChannel = 2;
constexpr std::array<std::int32_t, 3> kVelocityChannels{4, 5, 6};
constexpr std::array<std::int32_t, 3> kColorChannels{7, 8, 9};
constexpr std::int32_t kColorVectorChannel = 10;

// Trims blanks at both ends and keeps those in between, since a space may separate three channel
// names: "  a b c " gives "a b c". Text of blanks alone gives an empty string.
std::string stripChannelSpec(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kChannelSpecBlanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kChannelSpecBlanks) - first + 1);
}

// The result points into the table, so it is valid only while that entry stays there; null means
// the token is absent.
const VtValue* settingValue(const HdKeloVolumeShaderTable& table, const TfToken& token) {
    const auto found = table.find(token);
    return found == table.end() ? nullptr : &found->second;
}

// The text of a token value, for the readers' last resort.
const std::string* tokenText(const VtValue& value) {
    return value.IsHolding<TfToken>() ? &value.UncheckedGet<TfToken>().GetString() : nullptr;
}

template <class T>
VtArray<T> volumeArray(std::initializer_list<T> values) {
    VtArray<T> array;
    for (const T& value : values) array.push_back(value);
    return array;
}

// Smoke is on and fire is off. The ramps have two keys, at 0 and 1, and two matching values. The
// emission colour ramp and the emission curve carry no range entry here, unlike the other two.
HdKeloVolumeShaderTable buildDefaultVolumeSettings() {
    const HdKeloVolumeTokensType& t = HdKeloVolumeTokens();
    const auto unitKeys = volumeArray<float>({0.0f, 1.0f});
    const auto linearBasis = volumeArray<int>({1, 1});
    return {
        {t.hou_dcolor_ramp, VtValue(2)},
        {t.hou_dcolor_ramp_basis, VtValue(linearBasis)},
        {t.hou_dcolor_ramp_keys, VtValue(unitKeys)},
        {t.hou_dcolor_ramp_range, VtValue(GfVec2f(0.0f, 5.0f))},
        {t.hou_dcolor_ramp_values, VtValue(volumeArray<GfVec3f>({GfVec3f(1, 1, 1), GfVec3f(1, 1, 1)}))},
        {t.hou_ecolor_ramp, VtValue(2)},
        {t.hou_ecolor_ramp_basis, VtValue(linearBasis)},
        {t.hou_ecolor_ramp_keys, VtValue(unitKeys)},
        {t.hou_ecolor_ramp_values, VtValue(volumeArray<GfVec3f>({GfVec3f(0, 0, 0), GfVec3f(1, 0.327f, 0.1f)}))},
        {t.hou_elum_curve, VtValue(2)},
        {t.hou_elum_curve_basis, VtValue(linearBasis)},
        {t.hou_elum_curve_keys, VtValue(unitKeys)},
        {t.hou_elum_curve_values, VtValue(unitKeys)},
        {t.hou_transp_curve, VtValue(2)},
        {t.hou_transp_curve_basis, VtValue(linearBasis)},
        {t.hou_transp_curve_keys, VtValue(unitKeys)},
        {t.hou_transp_curve_range, VtValue(GfVec2f(0.0f, 1.0f))},
        {t.hou_transp_curve_values, VtValue(unitKeys)},
        {t.fireEnabled, VtValue(0)},
        {t.smokeEnabled, VtValue(1)},
        {t.sarg, VtValue(2)},
        {t.use_opacity_ramp, VtValue(1)},
        {t.lightcache, VtValue(0)},
        {t.mbgrid, VtValue(1)},
        {t.optvolpass, VtValue(0)},
        {t.skiptransp, VtValue(1e-05f)},
        {t.transp_curve_mult, VtValue(0.03f)},
        {t.velocity_smoothing, VtValue(1)},
        {t.smokeColorVolumeName, VtValue(std::string("density"))},
        {t.smokeOpacityVolumeName, VtValue(std::string("density"))},
        {t.velocityVolumeName, VtValue(std::string("vel.*"))},
        {t.fireVolumeName, VtValue(std::string("heat"))},
    };
}

// Sorted byte-wise; three names that differ first in b against r (a colour
// triple) come out as red, green, blue.
void orderChannelTriple(std::vector<std::string>& names) {
    // Sorting makes the result independent of the order in which the field names were visited, and
    // puts x, y, z in the right order without further work.
    std::sort(names.begin(), names.end());
    if (names.size() != 3) return;
    const std::size_t shortest = std::min({names[0].size(), names[1].size(), names[2].size()});
    for (std::size_t i = 0; i < shortest; ++i) {
        // Skips the common start of the names and decides at the first position where they differ.
        // Sorted "Cd.b", "Cd.g", "Cd.r" differ at index 3, and swapping the outer two gives r, g,
        // b. For "vel.x", "vel.y", "vel.z" nothing is swapped.
        if (names[0][i] == names[1][i] && names[1][i] == names[2][i]) continue;
        if (names[0][i] == 'b' && names[2][i] == 'r') std::swap(names[0], names[2]);
        return;
    }
}

void logChannelFailure(const char* channel, const std::string& spec) {
    spdlog::debug("Failed to parse {} channels from \"{}\".", channel, spec);
}

}  // namespace

const HdKeloVolumeShaderTable& defaultVolumeSettings() {
    // Built on the first call and shared by later ones. Initialization of a local static is
    // thread-safe, so concurrent first calls are fine.
    static const HdKeloVolumeShaderTable table = buildDefaultVolumeSettings();
    return table;
}

// Tries the ordinary conversion first and the text of a token last, and the latter only if the
// caller asks for it. The fallback covers an absent entry as well as a value that cannot be read.
int readSettingInt(const HdKeloVolumeShaderTable& table, const TfToken& token, int fallback, bool fromTokenText) {
    const VtValue* value = settingValue(table, token);
    if (!value) return fallback;
    if (int out = 0; vtValueToInt(*value, out, 0, HdKelo::kConvertAny)) return out;
    if (const std::string* text = fromTokenText ? tokenText(*value) : nullptr) {
        char* end = nullptr;
        const long read = std::strtol(text->c_str(), &end, 10);
        // An end pointer that has not moved means no digits were found, which tells "abc"
        // (fallback) from "0" (a real zero). Trailing text is ignored, so "12abc" reads as 12.
        if (end != text->c_str()) return static_cast<int>(read);
    }
    return fallback;
}

float readSettingFloat(const HdKeloVolumeShaderTable& table, const TfToken& token, float fallback,
                       bool fromTokenText) {
    const VtValue* value = settingValue(table, token);
    if (!value) return fallback;
    if (float out = 0.0f; vtValueToFloat(*value, out, 0, HdKelo::kConvertAny)) return out;
    if (const std::string* text = fromTokenText ? tokenText(*value) : nullptr) {
        char* end = nullptr;
        const float read = std::strtof(text->c_str(), &end);
        // Same test as for integers: "0.5x" gives 0.5, while text without a leading number gives
        // the fallback.
        if (end != text->c_str()) return read;
    }
    return fallback;
}

std::string readSettingString(const HdKeloVolumeShaderTable& table, const TfToken& token,
                              const std::string& fallback) {
    const VtValue* value = settingValue(table, token);
    std::string out;
    // The fallback is used both for a missing entry and for a value that does not convert to text.
    return value && vtValueToString(*value, out, 0, HdKelo::kConvertAny) ? out : fallback;
}

// Builds the names that channel specs are compared with. Vector channels found through them enter
// the channel map in this rewritten form, with the dot.
HdKeloFieldNames channelMatchNames(const HdKeloFieldNames& fieldNames) {
    HdKeloFieldNames names;
    for (const std::string& name : fieldNames) {
        std::string match = stripChannelSpec(name);
        if (match.empty()) {
            names.insert(name);
            continue;
        }
        // Replaces the first underscore only: "vel_x" becomes "vel.x", and "my_vel_x" becomes
        // "my.vel_x". This lets a spec such as "vel.*" find fields named with an underscore.
        if (const std::size_t underscore = match.find('_'); underscore != std::string::npos) match[underscore] = '.';
        names.insert(std::move(match));
    }
    return names;
}

// Accepts three forms of spec: a prefix with a final star, three names parted by spaces or
// slashes, or a single name. The result holds only names that exist in matchNames, so its length
// tells the caller how much was found.
std::vector<std::string> splitChannelSpec(const std::string& spec, const HdKeloFieldNames& matchNames) {
    const std::string stripped = stripChannelSpec(spec);
    std::vector<std::string> parts;
    // "vel.*" gives the prefix "vel" and finds "vel.x", "vel.y" and "vel.z". The character before
    // the star is cut whatever it is, so the spec needs a separator there. For "*" alone the
    // prefix is empty and matches every name.
    if (stripped.ends_with('*')) {
        // The wildcard and the separator before it go; "*" alone keeps nothing.
        const std::string prefix = stripped.size() >= 2 ? stripped.substr(0, stripped.size() - 2) : std::string();
        for (const std::string& name : matchNames)
            if (name.starts_with(prefix)) parts.push_back(name);
        // Four hits can mean three components plus a grid named like the bare prefix: "vel",
        // "vel.x", "vel.y", "vel.z". Removing "vel" leaves the triple that the ordering step and
        // parseVectorChannels need.
        if (parts.size() == 4) std::erase(parts, prefix);
        orderChannelTriple(parts);
        return parts;
    }
    char separator = 0;
    // Exactly two separators are required, that is, three pieces. Spaces are tested first, so a
    // spec with two spaces is split at them even if it also contains slashes.
    if (std::count(stripped.begin(), stripped.end(), ' ') == 2) separator = ' ';
    else if (std::count(stripped.begin(), stripped.end(), '/') == 2) separator = '/';
    if (separator) {
        std::size_t start = 0;
        while (start <= stripped.size()) {
            // A failed search returns npos, which min turns into the text's length, so the last
            // piece is handled like the others. For "a/b/c" the pieces start at 0, 2 and 4; start
            // then becomes 6, past the length of 5, and the loop ends.
            const std::size_t end = std::min(stripped.find(separator, start), stripped.size());
            const std::string piece = stripChannelSpec(stripped.substr(start, end - start));
            // Pieces keep the order in which they were written and are not sorted, so the author
            // of the spec decides which one comes first.
            if (matchNames.contains(piece)) parts.push_back(piece);
            start = end + 1;
        }
        return parts;
    }
    if (matchNames.contains(stripped)) parts.push_back(stripped);
    return parts;
}

// Three names fill the three ids in order. One name is taken as a vector grid and split by suffix:
// "vel" with ids 4, 5, 6 gives "vel(x)", "vel(y)", "vel(z)". Any other number returns false and
// leaves channelMap unchanged.
bool parseVectorChannels(const std::string& spec, const HdKeloFieldNames& matchNames,
                         const std::array<std::int32_t, 3>& ids, HdKeloChannelMap& channelMap) {
    const std::vector<std::string> parts = splitChannelSpec(spec, matchNames);
    if (parts.size() == 3) {
        for (std::size_t i = 0; i < 3; ++i) channelMap[ids[i]] = parts[i];
        return true;
    }
    if (parts.size() == 1) {
        channelMap[ids[0]] = parts[0] + "(x)";
        channelMap[ids[1]] = parts[0] + "(y)";
        channelMap[ids[2]] = parts[0] + "(z)";
        return true;
    }
    return false;
}

// With the default table and the fields "density", "vel.x", "vel.y" and "vel.z", the map holds
// density under 2 and 10 and the velocity components under 4, 5 and 6. Fire is off there, so id 1
// stays out.
HdKeloChannelMap parseChannelMap(const HdKeloVolumeShaderTable& table, const HdKeloFieldNames& fieldNames) {
    const HdKeloVolumeTokensType& t = HdKeloVolumeTokens();
    const std::string fire = stripChannelSpec(readSettingString(table, t.fireVolumeName, {}));
    const std::string colour = stripChannelSpec(readSettingString(table, t.smokeColorVolumeName, {}));
    const std::string opacity = stripChannelSpec(readSettingString(table, t.smokeOpacityVolumeName, {}));
    const std::string velocity = stripChannelSpec(readSettingString(table, t.velocityVolumeName, {}));
    HdKeloChannelMap channels;
    if (readSettingInt(table, t.fireEnabled, 0) != 0) {
        // Fire and opacity need a field with exactly the given name; wildcards and the dotted
        // spelling are not tried for them. An empty setting is passed over without a log entry.
        if (fieldNames.contains(fire)) channels[kFireChannel] = fire;
        else if (!fire.empty()) logChannelFailure("Fire Luminance", fire);
    }
    if (readSettingInt(table, t.smokeEnabled, 0) != 0) {
        if (fieldNames.contains(opacity)) channels[kOpacityChannel] = opacity;
        else if (!opacity.empty()) logChannelFailure("Smoke Opacity", opacity);
        if (!colour.empty()) {
            // A star, two spaces, two slashes or the explicit flag mark the colour as a vector.
            // The flag is read with token text allowed, so a token holding "1" works too.
            const bool vectorSpec = colour.ends_with('*') || std::count(colour.begin(), colour.end(), ' ') == 2 ||
                                    std::count(colour.begin(), colour.end(), '/') == 2 ||
                                    readSettingInt(table, t.isSmokeColorAVector, 0, true) != 0;
            // A plain name of an existing field goes whole under id 10. If the field does not
            // exist, the name gets a second chance below against the dotted names.
            if (!vectorSpec && fieldNames.contains(colour))
                channels[kColorVectorChannel] = colour;
            else if (!parseVectorChannels(colour, channelMatchNames(fieldNames), kColorChannels, channels))
                logChannelFailure("Smoke Color", colour);
        }
    }
    // Not tied to the fire and smoke switches, so velocity is mapped even when both are off.
    if (!velocity.empty() && !parseVectorChannels(velocity, channelMatchNames(fieldNames), kVelocityChannels, channels))
        logChannelFailure("Velocity", velocity);
    return channels;
}

std::string formatChannelMap(const HdKeloChannelMap& channelMap) {
    std::string text;
    // Each entry ends with a semicolon, the last one included: id 2 with "density" is written as
    // "2,density;". An empty map gives an empty string.
    for (const auto& [id, grid] : channelMap) text += std::to_string(id) + "," + grid + ";";
    return text;
}

void exportChannelMap(HdKeloExporter& exporter, const HdKeloPrimExportSettings& volumeRecord,
                      const HdKeloVolumeShaderTable& table, const HdKeloFieldNames& fieldNames,
                      const Kelo::Plugin& shader) {
    const HdKeloVolumeTokensType& t = HdKeloVolumeTokens();
    const HdKeloChannelMap channels = parseChannelMap(table, fieldNames);
    // Written even when no channel was found, in which case the text is empty.
    exporter.setString(shader, "usrchmap", formatChannelMap(channels));
    // For kind 1 all three switches below are written, if need be with 0. For other kinds, darg
    // and targ are written only when their feature is in use, and earg is not written.
    const bool volumeShader = volumeRecord.volumeKind == 1;
    const auto enabled = [&table](const TfToken& token) {
        int value = 0;
        const VtValue* setting = settingValue(table, token);
        return setting && vtValueToInt(*setting, value, 0, HdKelo::kConvertAny) && value != 0;
    };
    if (enabled(t.smokeEnabled)) {
        // The value follows from how the colour was mapped: 10 for one whole grid, 6 when ids 7, 8
        // and 9 are all there, and 5 if neither holds.
        int darg = 5;
        if (channels.contains(kColorVectorChannel)) darg = 10;
        else if (channels.contains(7) && channels.contains(8) && channels.contains(9)) darg = 6;
        exporter.setInt(shader, "darg", darg);
    } else if (volumeShader) {
        exporter.setInt(shader, "darg", 0);
    }
    if (volumeShader) exporter.setInt(shader, "earg", readSettingInt(table, t.fireEnabled, 0) != 0 ? 1 : 0);
    // The ramp setting alone is not enough: an opacity channel must also have been matched, or
    // else kind 1 gets 0.
    if (enabled(t.use_opacity_ramp) && channels.contains(kOpacityChannel)) exporter.setInt(shader, "targ", 2);
    else if (volumeShader) exporter.setInt(shader, "targ", 0);
}

// Looks for the keys entry of any known ramp. It does not check values or types; applyRamp does
// that for each ramp.
bool volumeRampsPresent(const HdKeloVolumeShaderTable& table) {
    return std::any_of(HdKeloVolumeRampTable.begin(), HdKeloVolumeRampTable.end(),
                       [&table](const HdKeloVolumeRamp& ramp) { return table.contains(ramp.keysToken); });
}

bool applyRamp(HdKeloExporter& exporter, const Kelo::Plugin& shader, const HdKeloVolumeShaderTable& table,
               const HdKeloVolumeRamp& ramp) {
    const VtValue* keys = settingValue(table, ramp.keysToken);
    const VtValue* values = settingValue(table, ramp.valuesToken);
    const bool isColor = ramp.kind == kVolumeRampColor;
    // Types are tested before anything is written. The unchecked reads further down depend on
    // these tests, and a false result means that the shader was not touched.
    if (!keys || !values || !keys->IsHolding<VtArray<float>>()) return false;
    if (isColor ? !values->IsHolding<VtArray<GfVec3f>>() : !values->IsHolding<VtArray<float>>()) return false;
    // Keys run from 0 to 1 if no range of the expected type is given, so they are then exported
    // unchanged.
    GfVec2f range(0.0f, 1.0f);
    if (const VtValue* authored = settingValue(table, ramp.rangeToken); authored && authored->IsHolding<GfVec2f>())
        range = authored->UncheckedGet<GfVec2f>();
    const float mult = ramp.multiplierToken.IsEmpty() ? 1.0f : readSettingFloat(table, ramp.multiplierToken, 1.0f);

    const auto& keyList = keys->UncheckedGet<VtArray<float>>();
    const auto count = static_cast<std::int32_t>(keyList.size());
    Kelo::KUtils::FloatRefList positions;
    positions.allocate(count);
    // Maps each key into the range: with the range (0, 5), a key of 0.5 becomes 0.5 * 5 + 0 = 2.5.
    for (std::int32_t i = 0; i < count; ++i)
        positions[i] = std::fma(keyList[static_cast<std::size_t>(i)], range[1] - range[0], range[0]);
    exporter.setFloatListStr(shader, ramp.positionsParam, positions);
    // The multiplier scales the values and not the positions: with 0.03, a value of 1 is written
    // as 0.03. Colours are scaled in all three components.
    if (isColor) {
        const auto& colours = values->UncheckedGet<VtArray<GfVec3f>>();
        Kelo::KUtils::ColorRefList list;
        list.allocate(static_cast<std::int32_t>(colours.size()));
        for (std::size_t i = 0; i < colours.size(); ++i)
            list[static_cast<std::int32_t>(i)] = {colours[i][0] * mult, colours[i][1] * mult, colours[i][2] * mult};
        exporter.setColorListStr(shader, ramp.valuesParam, list);
    } else {
        const auto& floats = values->UncheckedGet<VtArray<float>>();
        Kelo::KUtils::FloatRefList list;
        list.allocate(static_cast<std::int32_t>(floats.size()));
        for (std::size_t i = 0; i < floats.size(); ++i) list[static_cast<std::int32_t>(i)] = floats[i] * mult;
        exporter.setFloatListStr(shader, ramp.valuesParam, list);
    }
    Kelo::KUtils::IntRefList interpolations;
    interpolations.allocate(count);
    // There is one entry per key, and all of them are 1, whatever basis the table holds.
    for (std::int32_t i = 0; i < count; ++i) interpolations[i] = 1;
    exporter.setIntListStr(shader, ramp.interpolationsParam, interpolations);
    return true;
}

int getRenderMode(HdKeloExporter& exporter, const HdKeloVolumeSettings& settings) {
    const int mode = readSettingInt(settings.volumeShaderTable, HdKeloVolumeTokens().renderMode, 0, true);
    // With a renderer present the result is 1 whatever the setting says; otherwise the setting
    // counts, or 0 if it is absent.
    return exporter.hasRenderer() ? 1 : mode;
}

void copyShaderParameters(HdKeloExporter& exporter, const Kelo::Plugin& shader, const Kelo::PluginMetaImpl* meta,
                          const HdKeloVolumeSettings& settings, bool rampsPresent) {
    if (!meta) return;
    for (const std::string& name : meta->propertyNames()) {
        // A connection wins over a value in the table: the parameter is linked to the other
        // plug-in's output and its plain value is not written.
        if (const auto connected = settings.connections.find(name); connected != settings.connections.end()) {
            exporter.setPluginOutputStr(shader, name, connected->second);
            continue;
        }
        const TfToken token(name);
        const VtValue* value = settingValue(settings.volumeShaderTable, token);
        if (!value) continue;
        // The property type is looked up only when ramps are present. Otherwise the code stays at
        // -1 and the value takes the generic setPluginValue path.
        const Kelo::PropertyMetaImpl* property = rampsPresent ? meta->propertyMeta(name) : nullptr;
        const std::int32_t code = property ? property->type() : -1;
        // Codes 0 and 3 go out as integers, 1 and 2 as floats. Both reads accept numbers held as
        // token text, and text that cannot be read is written as 0.
        if (code == 0 || code == 3)
            exporter.setIntStr(shader, name, readSettingInt(settings.volumeShaderTable, token, 0, true));
        else if (code == 1 || code == 2)
            exporter.setFloatStr(shader, name, readSettingFloat(settings.volumeShaderTable, token, 0.0f, true));
        else
            exporter.setPluginValue(shader, meta, name, *value, 0);
    }
}

void applyObjectPropertyOverrides(HdKeloExporter& exporter, const HdKeloObjProperties& objectProperties,
                                  const Kelo::Plugin& plugin) {
    using HdKelo::ObjProperty;
    struct RenderStatOverride {
        ObjProperty property;
        const char* parameter;
        bool isFloat;
    };
    // Pairs each object property with the name of the plug-in parameter it sets; the properties
    // starting with "volume_" lose that prefix. The last field selects the typed accessor and the
    // setter used in the loop.
    static constexpr RenderStatOverride kOverrides[] = {
        {ObjProperty::camera_visibility, "camera_visibility", false},
        {ObjProperty::reflections_visibility, "reflections_visibility", false},
        {ObjProperty::refractions_visibility, "refractions_visibility", false},
        {ObjProperty::gi_visibility, "gi_visibility", false},
        {ObjProperty::shadows_visibility, "shadows_visibility", false},
        {ObjProperty::volume_caust_mult, "caust_mult", false},
        {ObjProperty::volume_gen_gi_mult, "gen_gi_mult", true},
        {ObjProperty::volume_generate_caust, "generate_caust", false},
        {ObjProperty::volume_generate_gi, "generate_gi", false},
        {ObjProperty::volume_rec_gi_mult, "rec_gi_mult", true},
        {ObjProperty::volume_receive_caust, "receive_caust", false},
        {ObjProperty::volume_receive_gi, "receive_gi", false},
    };
    for (const RenderStatOverride& entry : kOverrides) {
        if (entry.isFloat) {
            // Properties without a value are skipped, so whatever the plug-in already holds for
            // them remains.
            if (const TrackedParam<float>& p = objectProperties.param<float>(entry.property); p.hasValue)
                exporter.setFloat(plugin, entry.parameter, p.value);
        } else if (const TrackedParam<bool>& p = objectProperties.param<bool>(entry.property); p.hasValue) {
            exporter.setBool(plugin, entry.parameter, p.value);
        }
    }
}
