// The settings of a volume's simulation shader: readers over a volume
// shader's input table, the built-in default inputs, the channel map that
// tells the shader which grid of a file feeds which channel, the Houdini
// ramps, the render mode and the render statistics of the prim.
#pragma once

#include "hdKelo/obj_properties.h"
#include "hdKelo/prims/prim_export_settings.h"
#include "hdKelo/token_set.h"

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"

#include <usdprovider/kelo_renderer.h>
#include <usdprovider/volume_ramps.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

class HdKeloExporter;

#define HD_KELO_VOLUME_TOKENS(X)                                \
    X(fireEnabled, "fireEnabled")                               \
    X(hou_dcolor_ramp, "hou_dcolor_ramp")                       \
    X(hou_dcolor_ramp_basis, "hou_dcolor_ramp_basis")           \
    X(hou_dcolor_ramp_keys, "hou_dcolor_ramp_keys")             \
    X(hou_dcolor_ramp_range, "hou_dcolor_ramp_range")           \
    X(hou_dcolor_ramp_values, "hou_dcolor_ramp_values")         \
    X(hou_ecolor_ramp, "hou_ecolor_ramp")                       \
    X(hou_ecolor_ramp_basis, "hou_ecolor_ramp_basis")           \
    X(hou_ecolor_ramp_keys, "hou_ecolor_ramp_keys")             \
    X(hou_ecolor_ramp_values, "hou_ecolor_ramp_values")         \
    X(hou_elum_curve, "hou_elum_curve")                         \
    X(hou_elum_curve_basis, "hou_elum_curve_basis")             \
    X(hou_elum_curve_keys, "hou_elum_curve_keys")               \
    X(hou_elum_curve_values, "hou_elum_curve_values")           \
    X(hou_transp_curve, "hou_transp_curve")                     \
    X(hou_transp_curve_basis, "hou_transp_curve_basis")         \
    X(hou_transp_curve_keys, "hou_transp_curve_keys")           \
    X(hou_transp_curve_range, "hou_transp_curve_range")         \
    X(hou_transp_curve_values, "hou_transp_curve_values")       \
    X(lightcache, "lightcache")                                 \
    X(mbgrid, "mbgrid")                                         \
    X(optvolpass, "optvolpass")                                 \
    X(skiptransp, "skiptransp")                                 \
    X(transp_curve_mult, "transp_curve_mult")                   \
    X(velocity_smoothing, "velocity_smoothing")                 \
    X(smokeEnabled, "smokeEnabled")                             \
    X(sarg, "sarg")                                             \
    X(use_opacity_ramp, "use_opacity_ramp")                     \
    X(smokeColorVolumeName, "smokeColorVolumeName")             \
    X(smokeOpacityVolumeName, "smokeOpacityVolumeName")         \
    X(velocityVolumeName, "velocityVolumeName")                 \
    X(fireVolumeName, "fireVolumeName")                         \
    X(etmult, "etmult")                                         \
    X(renderMode, "renderMode")                                 \
    X(dynamic_geometry, "dynamic_geometry")                     \
    X(isSmokeColorAVector, "isSmokeColorAVector")               \
    X(gi_visibility, "gi_visibility")                           \
    X(visibility, "visibility")                                 \
    X(reflections_visibility, "reflections_visibility")         \
    X(refractions_visibility, "refractions_visibility")         \
    X(shadows_visibility, "shadows_visibility")                 \
    X(generate_gi, "generate_gi")                               \
    X(receive_gi, "receive_gi")                                 \
    X(gen_gi_mult, "gen_gi_mult")                               \
    X(rec_gi_mult, "rec_gi_mult")                               \
    X(generate_caust, "generate_caust")                         \
    X(receive_caust, "receive_caust")                           \
    X(caust_mult, "caust_mult")

HD_KELO_DECLARE_TOKEN_SET(HdKeloVolumeTokens, HD_KELO_VOLUME_TOKENS)

using HdKeloVolumeShaderTable = std::map<PXR_NS::TfToken, PXR_NS::VtValue>;
using HdKeloFieldNames = std::unordered_set<std::string>;
// Channel id to grid name: 1 fire luminance, 2 smoke opacity, 4-6 velocity
// x, y, z, 7-9 smoke colour red, green, blue, 10 smoke colour as one grid.
using HdKeloChannelMap = std::map<std::int32_t, std::string>;

// The inputs a volume without a material renders with, built on first use.
const HdKeloVolumeShaderTable& defaultVolumeSettings();

// Table readers: the default when the token is missing or its value does
// not convert; with `fromTokenText`, a token value's text is read as a
// number as a last resort.
int readSettingInt(const HdKeloVolumeShaderTable& table, const PXR_NS::TfToken& token, int fallback,
                   bool fromTokenText = false);
float readSettingFloat(const HdKeloVolumeShaderTable& table, const PXR_NS::TfToken& token, float fallback,
                       bool fromTokenText = false);
std::string readSettingString(const HdKeloVolumeShaderTable& table, const PXR_NS::TfToken& token,
                              const std::string& fallback);

// The field names as channel specs match them: stripped, with the first
// underscore read as a dot ("vel_x" matches as "vel.x").
HdKeloFieldNames channelMatchNames(const HdKeloFieldNames& fieldNames);
// The grid names a spec selects: "prefix.*" (or "*" alone, every name), three
// names separated by spaces or slashes, or one name.
std::vector<std::string> splitChannelSpec(const std::string& spec, const HdKeloFieldNames& matchNames);
// Maps a three-channel spec onto `ids`; false (map unchanged) when it names
// neither three grids nor one vector grid.
bool parseVectorChannels(const std::string& spec, const HdKeloFieldNames& matchNames,
                         const std::array<std::int32_t, 3>& ids, HdKeloChannelMap& channelMap);
HdKeloChannelMap parseChannelMap(const HdKeloVolumeShaderTable& table, const HdKeloFieldNames& fieldNames);
// "<id>,<grid>;" per entry in ascending id.
std::string formatChannelMap(const HdKeloChannelMap& channelMap);

// Writes "usrchmap" and the channel sources "darg", "earg" and "targ".
void exportChannelMap(HdKeloExporter& exporter, const HdKeloPrimExportSettings& volumeRecord,
                      const HdKeloVolumeShaderTable& table, const HdKeloFieldNames& fieldNames,
                      const Kelo::Plugin& shader);
// Whether the table holds the keys of any of the four ramps.
bool volumeRampsPresent(const HdKeloVolumeShaderTable& table);
// Writes one ramp's positions, values and interpolations; false (nothing
// written) when its keys or values are missing or of the wrong kind.
bool applyRamp(HdKeloExporter& exporter, const Kelo::Plugin& shader, const HdKeloVolumeShaderTable& table,
               const HdKeloVolumeRamp& ramp);
// The table's "renderMode"; 1 whenever the renderer is running.
int getRenderMode(HdKeloExporter& exporter, const HdKeloVolumeSettings& settings);
// Every parameter of the shader's type that the settings connect or hold.
void copyShaderParameters(HdKeloExporter& exporter, const Kelo::Plugin& shader, const Kelo::PluginMetaImpl* meta,
                          const HdKeloVolumeSettings& settings, bool rampsPresent);
// The render-statistics object properties the prim sets, onto the plug-in.
void applyObjectPropertyOverrides(HdKeloExporter& exporter, const HdKeloObjProperties& objectProperties,
                                  const Kelo::Plugin& plugin);
