/*
 * Fills one `InstanceAttributes` record from a plug-in's parameters and raises a flag bit for what
 * it sets, so that a stored zero can be told from no value. For nodes and decals the sources go in
 * a fixed order: object id, attribute text, binary attributes, then the geometry's name if neither
 * gave one, and last the scene path. Names are kept as 32-bit ids, not as text. The text parsers
 * hold no state, and malformed text ends in zeros or is passed over rather than reported.
 */
#include "user_attributes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "bin_user_attributes.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/params/parse_float.h"
#include "kutils/containers/farm_hash.h"

namespace kldx {

namespace {

// Colour, uv and uvw-scale values are read from this many characters.
constexpr size_t kColourTextLimit = 607;

int32_t nameHash(std::string_view text) {
  return static_cast<int32_t>(static_cast<uint32_t>(KUtils::farmHash64(text.data(), text.size())));
}

// atof with '.' as the decimal point whatever the process locale.
float number(std::string_view text) {
  // A view cut out of a longer text has no terminator of its own, and parseFloat is handed only a
  // pointer, so the piece is copied first.
  const std::string copy(text);
  const char* cursor = copy.c_str();
  float value = 0.0f;
  return parseFloat(&cursor, value) ? value : 0.0f;
}

int integer(std::string_view text) { return std::atoi(std::string(text).c_str()); }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.' || c == ' '; }

}  // namespace

KUtils::Vector parseColorText(std::string_view text) {
  text = text.substr(0, std::min(text.size(), kColourTextLimit));
  const size_t hash = text.find('#');
  // Without a '#' this is the whole text. With one, only what stands before it is checked, and
  // numbers there are then ignored: "1,2#ff" is read as hex.
  const std::string_view plain = text.substr(0, hash);
  if (!std::all_of(plain.begin(), plain.end(), isNumberChar)) return {};
  if (hash != std::string_view::npos) {
    const std::string digits(text.substr(hash + 1));
    // Checked by hand since strtoul would also take leading blanks, a sign or "0x".
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isHexDigit)) return {};
    // strtoul does not clear errno on success, so an old ERANGE would make a good value fail.
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
    if (errno == ERANGE || *end != '\0') return {};
    const auto byte = [value](int shift) { return static_cast<float>((value >> shift) & 0xFF) / 255.0f; };
    // "#ff8000" is 0xff8000: byte(0) is 0, byte(8) is 128 / 255 = 0.502 and byte(16) is 1, giving
    // (0, 0.502, 1).
    return {byte(0), byte(8), byte(16)};
  }
  std::vector<float> fields;
  size_t start = 0;
  while (fields.size() < 4) {
    // The fourth field takes all the remaining text and ends the loop, but only three are
    // returned: "1,2,3,4" gives (1, 2, 3).
    const size_t comma = fields.size() < 3 ? text.find(',', start) : std::string_view::npos;
    fields.push_back(number(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // A trailing comma counts as a further field: "5" gives (5, 5, 5) but "5," gives (5, 0, 0).
  if (fields.size() == 1) return {fields[0], fields[0], fields[0]};
  if (fields.size() == 2) return {fields[0], fields[1], 0.0f};
  return {fields[0], fields[1], fields[2]};
}

void parseUserAttributeText(InstanceAttributes& attributes, std::string_view text, bool colourKeys) {
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find_first_of(";\n\r", start), text.size());
    const std::string_view pair = text.substr(start, end - start);
    // Moved on before any `continue`, so that a skipped pair cannot repeat. When no separator is
    // left `end` is the text's size, and this steps past it and ends the loop.
    start = end + 1;
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    // Blanks go only on either side of the '='. One before the key stays, so " FCOL" matches
    // nothing, and one after the value stays in a hashed name.
    std::string_view key = pair.substr(0, equals);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    std::string_view value = pair.substr(equals + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    const std::string_view colourValue = value.substr(0, std::min(value.size(), kColourTextLimit));

    if (colourKeys) {
      if (key == "FCOL") {
        const KUtils::Vector c = parseColorText(colourValue);
        attributes.colour[0] = c.x;
        attributes.colour[1] = c.y;
        attributes.colour[2] = c.z;
        attributes.flags |= InstanceAttributes::HasColour;
      } else if (key == "RCUV") {
        const KUtils::Vector uv = parseColorText(colourValue);
        attributes.uvOffset[0] = uv.x;
        attributes.uvOffset[1] = uv.y;
        attributes.flags |= InstanceAttributes::HasUVOffset;
      }
      continue;
    }
    if (key == "KELO_EXPORT_NODE_HANDLE") {
      attributes.handle = integer(value);
      attributes.flags |= InstanceAttributes::HasHandle;
    } else if (key == "KELO_EXPORT_NODE_NAME") {
      attributes.nameId = value.empty() ? -1 : nameHash(value);
      attributes.flags |= InstanceAttributes::HasNameId;
    } else if (key == "__kelo_uvwscale" || key == "__kelo_uvwscale_0") {
      const KUtils::Vector scale = parseColorText(colourValue);
      const bool first = key.back() == '0';
      float* target = first ? attributes.uvwScale0 : attributes.uvwScale;
      target[0] = scale.x;
      target[1] = scale.y;
      attributes.flags |= first ? InstanceAttributes::HasUVWScale0 : InstanceAttributes::HasUVWScale;
    } else if (key == "__thumbnail_target") {
      attributes.thumbnailTarget = integer(value);
      attributes.flags |= InstanceAttributes::HasThumbnailTarget;
    } else if (key == "tirsel_fast_morph_mesh") {
      // Only ever raises the flag: a later "=0" does not take it back.
      if (integer(value) == 1) attributes.flags |= InstanceAttributes::FastMorph;
    }
  }
}

int32_t getMorphMode(const char* text, const AssetPackageQuery& packages) {
  if (!text) return 0;
  const std::string_view all(text);
  constexpr std::string_view kMorphKey = "tirsel_fast_morph_mesh";
  // Searched for anywhere in the text, not pair by pair. Once found, the key decides alone: a
  // missing '=' or digit gives 0 and the package is not asked. One digit is read, so "=12" gives
  // 1.
  if (const size_t at = all.find(kMorphKey); at != std::string_view::npos) {
    const size_t after = at + kMorphKey.size();
    if (after + 1 >= all.size() || all[after] != '=') return 0;
    const char digit = all[after + 1];
    return digit >= '0' && digit <= '9' ? digit - '0' : 0;
  }
  constexpr std::string_view kPackageKey = "ambrel_pkg_id=";
  // An empty std::function throws when called, hence the test of `packages`. The id is the 36
  // characters after the key, or fewer if the text ends sooner.
  if (const size_t at = all.find(kPackageKey); packages && at != std::string_view::npos) {
    return packages(all.substr(at + kPackageKey.size(), 36)) ? 2 : 0;
  }
  return 0;
}

void loadUserAttributes(InstanceAttributes& attributes, const RendererPlugin* plugin, const RendererPlugin* geometry,
                        bool clipper, const UserAttributeStrings& scene) {
  NodeParamIndex params;
  loadUserAttributes(attributes, plugin, geometry, clipper, scene, params);
}

void loadUserAttributes(InstanceAttributes& attributes, const RendererPlugin* plugin, const RendererPlugin* geometry,
                        bool clipper, const UserAttributeStrings& scene, NodeParamIndex& params) {
  if (!plugin) return;
  // An object id the caller has already flagged is left as it is.
  if (!(attributes.flags & InstanceAttributes::HasObjectId)) {
    attributes.objectId = params.readInt(plugin, clipper ? NodeParam::kClipperObjectId : NodeParam::kObjectId);
    attributes.flags |= InstanceAttributes::HasObjectId;
  }
  if (clipper) return;

  parseUserAttributeText(attributes, params.readString(plugin, NodeParam::kUserAttributes), false);

  KUtils::KeloPluginParameter* bin = params.param(plugin, NodeParam::kUserAttributesBin);
  // A single value counts as one element.
  const int binCount = bin ? bin->getCount(0.0) : 0;
  if (binCount == -1 || binCount >= 1) {
    // When the shared list is empty the words are fetched one by one; a count of -1 becomes one
    // element.
    KUtils::SharedArray<int> words = bin->getIntList(0.0);
    if (words.count() == 0) {
      const int count = std::max(binCount, 1);
      words.allocate(count);
      for (int i = 0; i < count; ++i) words[i] = bin->getInt(i, 0.0);
    }
    KUtils::UserAttributeMap values;
    // Entries before a broken one still count; the error itself names no
    // node, so it is not reported here.
    KUtils::BinUserAttributesReader::read(values, scene.strings,
                                          {words.data(), static_cast<size_t>(std::max(words.count(), 0))});
    // Id 0 stands for no such attribute. A name found here replaces the one from the text.
    if (const auto it = values.find(scene.exportNodeNameId); scene.exportNodeNameId != 0 && it != values.end()) {
      const KUtils::UserAttributeValue& v = it->second;
      attributes.nameId = v.kind == KUtils::UserAttributeValue::Text    ? v.text.id
                          : v.kind == KUtils::UserAttributeValue::Empty ? -1
                                                                        : toIntSaturated(v.values[0]);
      attributes.flags |= InstanceAttributes::HasNameId;
    }
  }

  if (!(attributes.flags & InstanceAttributes::HasNameId)) {
    const char* name = geometry ? geometry->getPluginName() : nullptr;
    // 0 means that nothing named the instance, unlike the -1 of a name given but empty.
    attributes.nameId = name && *name ? nameHash(name) : 0;
    attributes.flags |= InstanceAttributes::HasNameId;
  }

  // 0 means no scene name parameter, -1 one whose joined text is empty. Parts "a" and "b" are
  // hashed as "a,b"; a null part counts as empty text.
  attributes.sceneNameHash = 0;
  if (KUtils::KeloPluginParameter* names = params.param(plugin, NodeParam::kSceneName)) {
    StringTable parts;
    readStringListParam(parts, names, 0.0);
    std::string joined;
    for (int i = 0; i < static_cast<int>(parts.count()); ++i) {
      if (i > 0) joined += ',';
      joined += parts[i].ptr() ? parts[i].ptr() : "";
    }
    attributes.sceneNameHash = joined.empty() ? -1 : nameHash(joined);
  }
  attributes.flags |= InstanceAttributes::HasSceneNameHash;
}

KUtils::SharedArray<int> readExtraChannels(const RendererPlugin* plugin) {
  const RendererPlugin* extra = readPluginParam(plugin, "extra_channels", 0, nullptr, nullptr);
  if (!extra) return {};
  const std::string_view structure = readStringParam(extra, findParamIndex(extra, "structure_type"), 0, 0.0);
  // The words carry no layout of their own, so the text must match to the letter: 3 + 3 + 4 values
  // make the ten words of an entry.
  if (structure != "rgb tintR; vector uvw; rgba randCol;") return {};
  return readIntList(paramNamed(extra, "data_raw"), 0.0);
}

}  // namespace kldx
