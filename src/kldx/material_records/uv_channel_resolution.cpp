// The UV channel a texture or UVW generator plug-in reads, by its type.
#include "uv_channel_set.h"

#include <cstring>

#include "kldx/params/param_readers.h"

namespace kldx {

namespace {

// The channel tile textures use for their own tiling coordinates.
constexpr int32_t kTileChannel = 99;

int32_t readInt(const KUtils::KeloPlugin* plugin, const char* name) {
  return readIntParam(plugin, findParamIndex(plugin, name), 0, 0.0);
}

}  // namespace

int32_t resolveUVChannel(UVChannelSet* set, const KUtils::KeloPlugin* plugin, int32_t defaultChannel, bool mark,
                         bool center, bool skipParameter) {
  if (!set || !plugin || !plugin->getKeloPluginDesc()) return -1;
  const char* type = plugin->getKeloPluginDesc()->getName();
  const auto is = [&](const char* name) { return type && std::strcmp(type, name) == 0; };
  const auto number = [&](int32_t channel, bool first) { return set->addChannel(channel, defaultChannel, mark, first); };
  // A named channel when the name parameter is not empty, else the numbered one.
  const auto namedOr = [&](const char* nameParam, const char* numberParam) {
    const KUtils::CharString name = readStringParamByName(plugin, nameParam, 0, 0.0);
    if (name.ptr() && *name.ptr()) return set->addNamedChannel(name.ptr(), mark);
    return number(readInt(plugin, numberParam), false);
  };

  if (is("TexMultiX")) return number(kTileChannel, false);
  if (is("TexBerconTile")) {
    if (skipParameter) return number(kTileChannel, true);
    return number(readInt(plugin, center ? "center_channel" : "uv_channel"), true);
  }
  if (is("UVWGenBercon")) return number(readInt(plugin, "channel"), false);
  if (is("UVWGenChannel")) return number(readInt(plugin, "uvw_channel"), false);
  if (is("UVWGenMayaPlace2dTexture")) return namedOr("uv_set_name", "uvw_channel");
  if (is("TexMeshVertexColorChannel")) return namedOr("channel_name", "channelIndex");
  if (is("TexUserColor")) {
    return set->addNamedChannel(readStringParamByName(plugin, "user_attribute", 0, 0.0).ptr(), mark);
  }
  return -1;
}

}  // namespace kldx
