// The "keloChannelInfo" text: the render channels' alias, order, flags and
// type keyed by the name a reader finds the channel under.
#include <json/json.h>

#include <memory>
#include <sstream>

#include "kutils/klimg/exr_file.h"

void ChannelInfoMap::insert(const std::string& key, const Record& record) {
  if (!find(key)) entries_.emplace_back(key, record);
}

const ChannelInfoMap::Record* ChannelInfoMap::find(const std::string& key) const {
  for (const auto& [k, r] : entries_) {
    if (k == key) return &r;
  }
  return nullptr;
}

std::string ChannelInfoMap::toJson() const {
  // Keys are user-named render elements: they are escaped so that a quote
  // or backslash in a name cannot break or extend the document.
  std::ostringstream out;
  out << '{';
  bool first = true;
  for (const auto& [key, r] : entries_) {
    if (!first) out << ',';
    first = false;
    out << Json::valueToQuotedString(key.c_str()) << ":{\"alias\":" << r.alias << ",\"index\":" << r.index
        << ",\"flags\":" << static_cast<int32_t>(r.flags) << ",\"type\":" << r.type << '}';
  }
  out << '}';
  return out.str();
}

ChannelInfoMap ChannelInfoMap::fromJson(const std::string& text) {
  ChannelInfoMap map;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject()) return map;
  for (const std::string& name : root.getMemberNames()) {
    const Json::Value& member = root[name];
    if (!member.isObject()) continue;
    const Json::Value& alias = member["alias"];
    const Json::Value& index = member["index"];
    const Json::Value& flags = member["flags"];
    if (!alias.isInt() || !index.isInt() || !flags.isInt()) continue;
    const Json::Value& type = member["type"];
    map.insert(name, {alias.asInt(), index.asInt(), static_cast<uint32_t>(flags.asInt()), type.isInt() ? type.asInt() : 7});
  }
  return map;
}
