// The ".klscene" reader. A file is one JSON object:
//   {"format": "klscene", "version": 1, "generator": "...",
//    "plugins": [{"type": "Node", "name": "box01", "id": 7, "params": {...}}]}
// A parameter value is a JSON number, boolean or string read as the declared
// type (null: a string without text, or no plug-in), or an object of one
// member: vector, color, acolor, matrix (9 by columns), transform (9 by
// columns, then the offset), plugin (a name or id, with an optional output
// member), the lists ints, floats, doubles, vectors, colors, transforms,
// strings, plugins, list (any values; a JSON array in it is a nested list),
// or keys ([[time, value], ...]) for an animated value. Undeclared names and
// elements of lists of any values take their type from the JSON form: a
// number with a fraction or exponent is a float, else an integer.

#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "kelo/scene.h"
#include "kutils/documents/json_text.h"
#include "scene_file.h"

namespace kelo {

namespace {

using namespace KUtils;
using Json = rapidjson::Value;

// The fault locator's second parse sees numbers as text, as the document's
// parse did.
constexpr unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseNanAndInfFlag;
// A list level can take two JSON levels, the object of one member and the array in it, so the
// limit below doubles this one: 2 * 64 + 16 = 144. The 16 leaves room for the levels around a
// value, such as the root object, the plug-in array, the entry, its params and a key pair.
constexpr int kMaxListDepth = 64;
// Text nested deeper than any valid file is refused before it is parsed, so
// neither the parser nor the document's destruction recurse without bound.
constexpr int kMaxJsonDepth = 2 * kMaxListDepth + 16;

// An array element, or an object member: its key, and which of the members
// of that key.
struct PathSegment {
  // Selects which fields count: index when true, key and occurrence when false.
  bool element = false;
  size_t index = 0;
  std::string key;
  // Zero for the first member of that key, 1 for the second. JSON text may repeat a key, and a
  // duplicate parameter is reported at its repetition, not at the first use.
  int occurrence = 0;
};

// Lines count from 1: for "a\nb" and offset 2, one newline lies before the offset, so the result
// is 2. An offset past the end is cut back to the end, so a fault at the end of the text gets the
// last line.
int lineAt(const char* text, size_t size, size_t offset) {
  offset = std::min(offset, size);
  return 1 + static_cast<int>(std::count(text, text + offset, '\n'));
}

// Finds where the value at a path starts, by parsing the text again: only run
// once a fault has been found.
class Locator : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Locator> {
 public:
  // Both arguments are held by reference and must outlive the parse. The stream has to be the very
  // one the reader consumes, because its position is the locator's sole source of offsets.
  Locator(const std::vector<PathSegment>& target, const rapidjson::StringStream& stream)
      : target_(target), stream_(stream) {}

  // Null and boolean events arrive here through the base handler; numbers come as RawNumber
  // because of the parse flags.
  bool Default() { return scalar(); }
  bool String(const char*, rapidjson::SizeType, bool) { return scalar(); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return scalar(); }
  // A key is not a value and so is not compared with the target. It only names the value that
  // follows, and counts how often this object has used the name: the first "a" gets occurrence 0,
  // the next "a" gets 1.
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (!frames_.empty()) {
      Frame& f = frames_.back();
      f.key.assign(text, length);
      f.occurrence = f.seen[f.key]++;
    }
    return true;
  }
  bool StartObject() { return open(false); }
  bool StartArray() { return open(true); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  size_t found = std::string::npos;

 private:
  // One open array or object. An array uses index, the position of the element being read; an
  // object uses key and occurrence, the member being read, and seen, the uses so far of its keys.
  struct Frame {
    bool array;
    size_t index = 0;
    std::string key;
    int occurrence = 0;
    std::map<std::string, int> seen;
  };

  // The frames spell the path of the value about to be read. For the path plugins, element 2,
  // params, four frames would be one too many: the root object, the plug-in array and the entry
  // object make three, with index 2 in the middle one. With no frame open, an empty path matches
  // the root.
  bool atTarget() const {
    if (frames_.size() != target_.size()) return false;
    for (size_t i = 0; i < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      const PathSegment& t = target_[i];
      if (f.array ? !t.element || t.index != f.index
                  : t.element || t.key != f.key || t.occurrence != f.occurrence) {
        return false;
      }
    }
    return true;
  }
  // Returning false makes the reader stop, so the first match is kept and the rest of the text is
  // not scanned.
  bool check() {
    if (!atTarget()) return true;
    found = stream_.Tell() > 0 ? stream_.Tell() - 1 : 0;
    return false;
  }
  // Moves an array on to its next element. An object needs nothing here, as its next Key event
  // replaces the name.
  void next() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }
  bool scalar() {
    if (!check()) return false;
    next();
    return true;
  }
  // The check comes before the push, since a container's own path is that of its parents;
  // afterwards the frames would describe its first child.
  bool open(bool array) {
    if (!check()) return false;
    frames_.push_back({array, 0, {}, 0, {}});
    return true;
  }
  // The finished container is itself an element of its parent, so the parent's index moves on once
  // the frame is gone.
  bool close() {
    frames_.pop_back();
    next();
    return true;
  }

  const std::vector<PathSegment>& target_;
  const rapidjson::StringStream& stream_;
  std::vector<Frame> frames_;
};

// Wording for fault messages, article included. Kinds without a case, kParamList among them, read
// as "any value".
const char* typeName(int32_t type) {
  switch (type) {
    case kParamInt: return "an integer";
    case kParamBool: return "a boolean";
    case kParamFloat: return "a float";
    case kParamDouble: return "a double";
    case kParamVector: return "a vector";
    case kParamColor: return "a colour";
    case kParamAColor: return "a colour with alpha";
    case kParamMatrix: return "a matrix";
    case kParamTransform: return "a transform";
    case kParamString: return "a string";
    case kParamPlugin: return "a plug-in";
    default: return "any value";
  }
}


// Walks the parsed document and builds the entries. The read methods return false as soon as
// something is bad, after fail() has recorded the message and the place, and callers pass that
// false straight up. path_ and context_ follow the walk and exist only for those reports.
class Converter {
 public:
  Converter(PluginManager* manager, ProgressCallback* progress, ScenePluginFilter* filter, SceneFault& fault)
      : manager_(manager), progress_(progress), filter_(filter), fault_(fault) {}

  bool convert(const Json& root, std::vector<ParsedEntry>& entries);
  // Meaningful after convert() has returned false; it belongs to the converter, so the converter
  // must outlive its user.
  const std::vector<PathSegment>& faultPath() const { return faultPath_; }

 private:
  // Adds a step to the path for as long as it lives, so early returns cannot leave path_ out of
  // step. Scopes nest strictly: the destructor removes the last step, whichever that is.
  struct Scope {
    Converter& c;
    Scope(Converter& converter, size_t index) : c(converter) { c.path_.push_back({true, index, {}, 0}); }
    Scope(Converter& converter, std::string key, int occurrence = 0) : c(converter) {
      c.path_.push_back({false, 0, std::move(key), occurrence});
    }
    ~Scope() { c.path_.pop_back(); }
  };

  // Call it while the scopes of the bad value are still open. The path is copied, because path_ is
  // unwound as the callers return. Returning false lets a check be written as "return fail(...)".
  bool fail(const std::string& what) {
    fault_.message = context_.empty() ? what : context_ + ": " + what;
    faultPath_ = path_;
    return false;
  }

  bool readEntries(const Json& plugins, std::vector<ParsedEntry>& entries);
  bool readParams(const Json& params, ParsedEntry& entry);
  bool readTop(const Json& json, const ParamExpect& expect, std::unique_ptr<FactoryParamValue>& out, const char* name);
  bool readValue(const Json& json, const ParamExpect& expect, KeloValue& out, int depth);
  bool readSingle(const Json& json, int32_t element, bool links, KeloValue& out);
  bool readList(const char* form, const Json& items, const ParamExpect& expect, KeloValue& out, int depth);
  bool readRef(const Json& json, KeloValueRef& ref);
  bool readNumbers(const Json& json, float* out, size_t n);
  bool readNumbers(const Json& json, double* out, size_t n);
  bool readInt(const Json& json, int32_t& out);

  PluginManager* manager_;
  ProgressCallback* progress_;
  ScenePluginFilter* filter_;
  SceneFault& fault_;
  std::vector<PathSegment> path_;
  std::vector<PathSegment> faultPath_;
  // Names the plug-in and parameter being read, put before the message; empty outside the
  // parameters.
  std::string context_;
  // From a name or a file id to the entry's index. Both maps are filled by the first pass of
  // readEntries, and readRef looks things up there in the second.
  std::map<std::string, int32_t> names_;  // -1 when shared
  std::map<int64_t, int32_t> ids_;
};

// Members may come in any order, so the plug-in array is only noted in the loop and read after it.
// A text without a format or version is thus refused before any entry is looked at.
bool Converter::convert(const Json& root, std::vector<ParsedEntry>& entries) {
  if (!root.IsObject()) return fail("a scene file is a JSON object");
  const Json* plugins = nullptr;
  bool sawFormat = false;
  bool sawVersion = false;
  for (auto& m : root.GetObject()) {
    const std::string key = m.name.GetString();
    Scope scope(*this, key);
    if (key == "format") {
      if (!m.value.IsString() || std::string(m.value.GetString()) != "klscene") return fail("not a klscene file");
      sawFormat = true;
    } else if (key == "version") {
      if (!m.value.IsInt() || m.value.GetInt() < 1) return fail("the version is not a positive integer");
      // Versions from 1 up to the current one are accepted; a later one may hold forms this reader
      // would misread.
      if (m.value.GetInt() > kSceneFormatVersion) {
        return fail("version " + std::to_string(m.value.GetInt()) + " is later than this reader's " +
                    std::to_string(kSceneFormatVersion));
      }
      sawVersion = true;
    } else if (key == "generator") {
      if (!m.value.IsString()) return fail("the generator is not a string");
    } else if (key == "plugins") {
      if (!m.value.IsArray()) return fail("plugins is not an array");
      plugins = &m.value;
    } else {
      return fail("unknown member '" + key + "'");
    }
  }
  if (!sawFormat) return fail("no format member: not a klscene file");
  if (!sawVersion) return fail("no version member");
  // A file without a plugins member is a valid, empty scene.
  if (!plugins) return true;
  Scope scope(*this, std::string("plugins"));
  return readEntries(*plugins, entries);
}

// Two passes: the first takes type, name and id of the entries and fills names_ and ids_, the
// second converts the parameters. An entry's index equals its position in the JSON array, which is
// what references store.
bool Converter::readEntries(const Json& plugins, std::vector<ParsedEntry>& entries) {
  // First the entries themselves, so that references may point forward.
  entries.resize(plugins.Size());
  for (rapidjson::SizeType i = 0; i < plugins.Size(); ++i) {
    Scope scope(*this, size_t{i});
    const Json& e = plugins[i];
    if (!e.IsObject()) return fail("a plug-in entry is an object");
    ParsedEntry& entry = entries[i];
    bool sawType = false;
    for (auto& m : e.GetObject()) {
      const std::string key = m.name.GetString();
      Scope member(*this, key);
      if (key == "type") {
        if (!m.value.IsString()) return fail("the type is not a string");
        entry.type = m.value.GetString();
        sawType = true;
      } else if (key == "name") {
        if (!m.value.IsString()) return fail("the name is not a string");
        entry.name = m.value.GetString();
        auto [it, added] = names_.emplace(*entry.name, static_cast<int32_t>(i));
        // A shared name is no fault in itself. The mark -1 stays through further repeats, and only
        // a reference that uses the name fails.
        if (!added) it->second = -1;
      } else if (key == "id") {
        if (!m.value.IsInt64() || m.value.GetInt64() < 0) return fail("the id is not a non-negative integer");
        // Ids must be unique, unlike names, since they are how plug-ins with a shared name are
        // told apart.
        if (!ids_.emplace(m.value.GetInt64(), static_cast<int32_t>(i)).second) {
          return fail("duplicate id " + std::to_string(m.value.GetInt64()));
        }
      } else if (key != "params") {
        return fail("unknown member '" + key + "'");
      }
    }
    if (!sawType) return fail("a plug-in entry without a type");
    // Without a manager no descriptor is found and the types count as unknown. Such an entry stays
    // in the list, so the indexes of the others hold.
    entry.desc = manager_ ? manager_->getPluginDescByName(entry.type.c_str()) : nullptr;
    if (entry.desc && filter_) {
      CharString reason;
      if (filter_->acceptPluginType(CharString(entry.type.c_str()), reason, 0) != 1) {
        entry.desc = nullptr;
        // Goes on to the next entry before the warning below, which is meant for types the manager
        // does not know.
        continue;
      }
    }
    if (!entry.desc && progress_) {
      progress_->messageLevel19998("Unknown plug-in type '%s' of '%s' skipped", entry.type.c_str(),
                                   entry.name ? entry.name->c_str() : "");
    }
  }
  // Parameters are read for entries without a descriptor too, as undeclared values, so a fault in
  // them still refuses the file.
  for (rapidjson::SizeType i = 0; i < plugins.Size(); ++i) {
    Scope scope(*this, size_t{i});
    auto params = plugins[i].FindMember("params");
    if (params == plugins[i].MemberEnd()) continue;
    Scope member(*this, std::string("params"));
    const ParsedEntry& entry = entries[i];
    context_ = "plug-in '" + (entry.name ? *entry.name : std::string()) + "' (" + entry.type + ")";
    if (!params->value.IsObject()) return fail("params is not an object");
    if (!readParams(params->value, entries[i])) return false;
  }
  context_.clear();
  return true;
}

// Converts the parameters in file order and appends them to the entry. With no descriptor or no
// parameter list, the values take their type from the JSON form.
bool Converter::readParams(const Json& params, ParsedEntry& entry) {
  auto* desc = dynamic_cast<KeloPluginDesc*>(entry.desc);
  const KeloParameterListDesc* list = desc ? desc->getParamListDesc() : nullptr;
  std::set<std::string> seen;
  // Kept so that the parameter's name can be added for one parameter at a time and dropped at the
  // end.
  const std::string owner = context_;
  for (auto& m : params.GetObject()) {
    const std::string name = m.name.GetString();
    const bool duplicate = !seen.insert(name).second;
    // Occurrence 1 sends the locator to the second member of this name. A third cannot come up,
    // because the second one ends the read.
    Scope scope(*this, name, duplicate ? 1 : 0);
    context_ = owner + ", parameter '" + name + "'";
    if (duplicate) return fail("duplicate parameter");
    const KeloParamDef* def = list ? list->findParamDef(name.c_str()) : nullptr;
    // An output's declaration says nothing about a stored value, so a value under that name is
    // read as an undeclared one.
    if (def && def->isOutput()) def = nullptr;
    std::unique_ptr<FactoryParamValue> value;
    if (!readTop(m.value, expectOf(def), value, name.c_str())) return false;
    entry.params.push_back(std::move(value));
  }
  context_ = owner;
  return true;
}

// Tells an animated value, {"keys": [...]}, from a constant one. Only here may keys appear:
// readValue refuses them, so a key's value cannot itself be animated.
bool Converter::readTop(const Json& json, const ParamExpect& expect, std::unique_ptr<FactoryParamValue>& out,
                        const char* name) {
  // FindMember may be called on objects only, hence the default iterator; the test below checks
  // for an object first and so does not use it otherwise.
  auto keys = json.IsObject() ? json.FindMember("keys") : Json::ConstMemberIterator();
  if (!json.IsObject() || keys == json.MemberEnd()) {
    KeloValue value;
    if (!readValue(json, expect, value, 0)) return false;
    out = std::make_unique<FactoryParamValue>(name, std::move(value));
    return true;
  }
  if (json.MemberCount() != 1) return fail("keys beside other members");
  Scope scope(*this, std::string("keys"));
  if (!keys->value.IsArray() || keys->value.Empty()) return fail("keys is not a list of [time, value] pairs");
  std::vector<FactoryParamValue::Key> list;
  for (rapidjson::SizeType i = 0; i < keys->value.Size(); ++i) {
    Scope key(*this, size_t{i});
    const Json& pair = keys->value[i];
    if (!pair.IsArray() || pair.Size() != 2 || !pair[0].IsNumber()) return fail("a key is not a [time, value] pair");
    const double time = pair[0].GetDouble();
    // The parser accepts NaN and infinities. A NaN would also slip through the order test below,
    // as comparing with it is false.
    if (!std::isfinite(time)) return fail("a key time is not finite");
    // Times must strictly increase: 0, 1, 1 fails at the third key. Keys are not sorted here.
    if (!list.empty() && time <= list.back().time) return fail("key times do not increase");
    FactoryParamValue::Key k{time, {}};
    // The value is the second element of the pair, so a fault in it is located there and not at
    // the time.
    Scope value(*this, size_t{1});
    // The declaration holds for the value of each key in the same way as for a constant value.
    if (!readValue(pair[1], expect, k.value, 0)) return false;
    list.push_back(std::move(k));
  }
  out = std::make_unique<FactoryParamValue>(name, std::move(list));
  return true;
}

// Sends the list forms to readList and the rest to readSingle, after checking that list or single
// is what the declaration asks. Objects of one member with another name, such as vector, pass on
// to readSingle.
bool Converter::readValue(const Json& json, const ParamExpect& expect, KeloValue& out, int depth) {
  if (json.IsObject() && json.MemberCount() == 1) {
    const std::string form = json.MemberBegin()->name.GetString();
    static const std::set<std::string> lists = {"ints",   "floats",     "doubles", "vectors", "colors",
                                                "transforms", "strings", "plugins", "list"};
    if (form == "keys") return fail("keys inside a value");
    if (lists.count(form)) {
      // Only a declared single value refuses a list. An undeclared one also has count -1, but
      // there it means nothing.
      if (expect.declared && expect.count == -1) return fail("expects " + std::string(typeName(expect.element)) +
                                                            ", not a list");
      Scope scope(*this, form);
      return readList(form.c_str(), json.MemberBegin()->value, expect, out, depth);
    }
  }
  // A single value is not wrapped into a list of one: a declared list of floats takes {"floats":
  // [2]}, not 2.
  if (expect.declared && expect.count != -1) return fail("expects a list");
  // An undeclared parameter may hold a reference, so links are let through for it.
  return readSingle(json, expect.element, expect.links || !expect.declared, out);
}

// Both failures refuse the value; only the wording differs. A number that does not fit, such as
// 2147483648, is told the range, while something that is no number is not.
bool Converter::readInt(const Json& json, int32_t& out) {
  if (!json.IsInt()) return fail(json.IsNumber() ? "expects an integer in the 32-bit range" : "expects an integer");
  out = json.GetInt();
  return true;
}

// Reads through doubles and narrows, leaving out untouched on failure. The buffer limits n to 12.
// Callers pass the first member of a vector, colour or matrix, so this relies on the n floats
// lying one after another in that type.
bool Converter::readNumbers(const Json& json, float* out, size_t n) {
  double d[12];
  if (!readNumbers(json, d, n)) return false;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(d[i]);
  return true;
}

// The count must match exactly, neither padded nor cut. A fault part of the way leaves the earlier
// numbers written.
bool Converter::readNumbers(const Json& json, double* out, size_t n) {
  if (!json.IsArray() || json.Size() != n) return fail("expects " + std::to_string(n) + " numbers");
  for (rapidjson::SizeType i = 0; i < n; ++i) {
    if (!json[i].IsNumber()) {
      // The path step is made only for a bad element, so that good numbers cost no bookkeeping.
      Scope scope(*this, size_t{i});
      return fail("expects a number");
    }
    out[i] = json[i].GetDouble();
  }
  return true;
}

// Takes null, a name, an id, or an object of plugin and an optional output. It needs the finished
// name and id maps, and forward references work because both are complete by then.
bool Converter::readRef(const Json& json, KeloValueRef& ref) {
  // Leaves the reference as the caller made it, pointing at no plug-in.
  if (json.IsNull()) return true;
  if (json.IsString()) {
    auto it = names_.find(json.GetString());
    if (it == names_.end()) return fail("refers to no plug-in named '" + std::string(json.GetString()) + "'");
    // Picking one of several plug-ins would be a guess, so the file has to use an id.
    if (it->second < 0) return fail("refers to the shared name '" + it->first + "'; refer by id");
    ref.entry = it->second;
    return true;
  }
  if (json.IsInt64()) {
    auto it = ids_.find(json.GetInt64());
    if (it == ids_.end()) return fail("refers to no plug-in of id " + std::to_string(json.GetInt64()));
    ref.entry = it->second;
    return true;
  }
  if (json.IsObject()) {
    auto plugin = json.FindMember("plugin");
    if (plugin == json.MemberEnd()) return fail("a reference object without a plugin member");
    for (auto& m : json.GetObject()) {
      const std::string key = m.name.GetString();
      if (key == "output") {
        Scope scope(*this, key);
        if (!m.value.IsString()) return fail("the output is not a string");
        ref.output = m.value.GetString();
      } else if (key != "plugin") {
        Scope scope(*this, key);
        return fail("unknown member '" + key + "'");
      }
    }
    Scope scope(*this, std::string("plugin"));
    // Refusing an object inside an object keeps the recursion below to a single step.
    if (plugin->value.IsObject()) return fail("expects a plug-in name or id");
    return readRef(plugin->value, ref);
  }
  return fail("expects a plug-in name or id");
}

// Reads one value and leaves exactly one element in the vector that matches out.type; readList
// relies on this. out.type is the declared element, except that a reference gives kParamPlugin.
bool Converter::readSingle(const Json& json, int32_t element, bool links, KeloValue& out) {
  const bool any = element == kParamList;
  out = KeloValue{};
  if (json.IsNull()) {
    // The string case comes first, so null for a value of any type becomes a string without text,
    // although links are allowed there too. For a linked float, null means no plug-in.
    if (element == kParamString || any) {
      out.type = kParamString;
      out.texts.emplace_back();
      return true;
    }
    if (element == kParamPlugin || links) {
      out.type = kParamPlugin;
      out.refs.emplace_back();
      return true;
    }
    return fail("null does not fit " + std::string(typeName(element)));
  }
  if (json.IsBool()) {
    // A boolean also fits an integer, as 1 or 0, but not a float or double.
    if (element != kParamBool && element != kParamInt && !any) return fail("expects " + std::string(typeName(element)));
    out.type = element == kParamInt ? kParamInt : kParamBool;
    out.ints.push_back(json.GetBool() ? 1 : 0);
    return true;
  }
  if (json.IsNumber()) {
    int32_t value = 0;
    switch (element) {
      case kParamInt:
      case kParamBool:
        if (!readInt(json, value)) return false;
        out.type = element;
        // A flag is stored as 0 or 1: the number 5 for a boolean becomes 1.
        out.ints.push_back(element == kParamBool ? value != 0 : value);
        return true;
      case kParamFloat:
        out.type = kParamFloat;
        out.floats.push_back(static_cast<float>(json.GetDouble()));
        return true;
      case kParamDouble:
        out.type = kParamDouble;
        out.doubles.push_back(json.GetDouble());
        return true;
      case kParamList:
        if (json.IsDouble()) {
          out.type = kParamFloat;
          out.floats.push_back(static_cast<float>(json.GetDouble()));
          return true;
        }
        // An undeclared integer outside the 32-bit range is refused, not turned into a float that
        // might lose digits.
        if (!readInt(json, value)) return false;
        out.type = kParamInt;
        out.ints.push_back(value);
        return true;
      default: return fail("expects " + std::string(typeName(element)));
    }
  }
  if (json.IsString()) {
    // A bare string is text here even if it equals a plug-in's name. A single reference needs the
    // plugin object; bare names and ids count as references inside a plugins list.
    if (element != kParamString && !any) return fail("expects " + std::string(typeName(element)));
    out.type = kParamString;
    // The explicit length keeps text after an embedded null character.
    out.texts.emplace_back(std::string(json.GetString(), json.GetStringLength()));
    return true;
  }
  if (json.IsArray()) return fail("a bare array is no value; lists are objects such as {\"list\": [...]}");
  // An object of one form.
  if (json.MemberCount() == 0) return fail("an empty object is no value");
  const std::string form = json.MemberBegin()->name.GetString();
  // Handled before the one-member check, since a reference may have two members, and in either
  // order.
  if (form == "plugin" || form == "output") {
    if (element != kParamPlugin && !links && !any) return fail("expects " + std::string(typeName(element)));
    out.type = kParamPlugin;
    out.refs.emplace_back();
    return readRef(json, out.refs.back());
  }
  if (json.MemberCount() != 1) return fail("a value object holds one member");
  const Json& v = json.MemberBegin()->value;
  Scope scope(*this, form);
  const auto fits = [&](std::initializer_list<int32_t> types) {
    return any || std::find(types.begin(), types.end(), element) != types.end();
  };
  if (form == "vector" && fits({kParamVector})) {
    out.type = kParamVector;
    out.vectors.emplace_back();
    return readNumbers(v, &out.vectors.back().x, 3);
  }
  if (form == "color" && fits({kParamColor, kParamAColor})) {
    Color c;
    if (!readNumbers(v, &c.r, 3)) return false;
    // A colour given for a colour with alpha gets alpha 1, so [0.5, 0, 0] becomes opaque. Without
    // a declaration it stays a plain colour.
    if (element == kParamAColor) {
      out.type = kParamAColor;
      out.acolors.push_back({c, 1.0f});
    } else {
      out.type = kParamColor;
      out.colors.push_back(c);
    }
    return true;
  }
  if (form == "acolor" && fits({kParamAColor})) {
    out.type = kParamAColor;
    out.acolors.emplace_back();
    // Four numbers: the three of the colour and then alpha, which must directly follow it in
    // memory.
    return readNumbers(v, &out.acolors.back().color.r, 4);
  }
  if (form == "matrix" && fits({kParamMatrix})) {
    out.type = kParamMatrix;
    out.matrices.emplace_back();
    return readNumbers(v, &out.matrices.back().c0.x, 9);
  }
  if (form == "transform" && fits({kParamTransform})) {
    double d[12];
    if (!readNumbers(v, d, 12)) return false;
    TraceTransform t;
    float* m = &t.m.c0.x;
    for (int i = 0; i < 9; ++i) m[i] = static_cast<float>(d[i]);
    // The offset is copied from the doubles, without the narrowing to float that the nine matrix
    // numbers get.
    std::copy(d + 9, d + 12, t.offset);
    out.type = kParamTransform;
    out.transforms.push_back(t);
    return true;
  }
  // Separates a form that does not exist from one that does but does not fit the declaration, to
  // give the more useful message.
  static const std::set<std::string> known = {"vector", "color", "acolor", "matrix", "transform"};
  if (!known.count(form)) return fail("unknown member '" + form + "'");
  return fail("expects " + std::string(typeName(element)) + ", not a " + form + " value");
}

// Reads the array of a list form. The typed forms fill one vector directly; "list" goes element by
// element and serves any declared kind, including those without a typed form, such as matrices.
bool Converter::readList(const char* form, const Json& items, const ParamExpect& expect, KeloValue& out, int depth) {
  // Depth counts from 0 at the parameter's own list, so 64 levels pass and the next one fails.
  if (depth >= kMaxListDepth) return fail("lists nested deeper than " + std::to_string(kMaxListDepth));
  if (!items.IsArray()) return fail(std::string(form) + " is not an array");
  const std::string f = form;
  const int32_t element = expect.element;
  const bool any = element == kParamList;
  out = KeloValue{};
  out.list = true;
  // Checked after filling, as the size comes from the value itself. Only a positive count sets a
  // size; 0 and -1 do not.
  const auto sized = [&]() {
    if (expect.count > 0 && out.size() != expect.count) {
      return fail("expects " + std::to_string(expect.count) + " elements, not " + std::to_string(out.size()));
    }
    return true;
  };
  const rapidjson::SizeType n = items.Size();
  if (f == "list") {
    out.type = any ? kParamList : element;
    if (any) out.items.resize(n);
    for (rapidjson::SizeType i = 0; i < n; ++i) {
      Scope scope(*this, size_t{i});
      if (any) {
        ParamExpect inner;
        // In a list of any values a bare array is a nested list, while the other elements, typed
        // list objects included, go through readValue. Both go one level deeper.
        if (items[i].IsArray()) {
          inner.count = 0;
          if (!readList("list", items[i], inner, out.items[i], depth + 1)) return false;
        } else if (!readValue(items[i], inner, out.items[i], depth + 1)) {
          return false;
        }
        continue;
      }
      KeloValue item;
      if (!readSingle(items[i], element, expect.links, item)) return false;
      if (item.type != element) return fail("expects " + std::string(typeName(element)));
      // The types are equal at this point, so the vector picked holds the one element readSingle
      // put there.
      switch (element) {
        case kParamInt:
        case kParamBool: out.ints.push_back(item.ints[0]); break;
        case kParamFloat: out.floats.push_back(item.floats[0]); break;
        case kParamDouble: out.doubles.push_back(item.doubles[0]); break;
        case kParamVector: out.vectors.push_back(item.vectors[0]); break;
        case kParamColor: out.colors.push_back(item.colors[0]); break;
        case kParamAColor: out.acolors.push_back(item.acolors[0]); break;
        case kParamMatrix: out.matrices.push_back(item.matrices[0]); break;
        case kParamTransform: out.transforms.push_back(item.transforms[0]); break;
        case kParamString: out.texts.push_back(std::move(item.texts[0])); break;
        default: out.refs.push_back(std::move(item.refs[0])); break;
      }
    }
    return sized();
  }
  const auto accepts = [&](std::initializer_list<int32_t> types) {
    return any || std::find(types.begin(), types.end(), element) != types.end();
  };
  const auto wrong = [&]() { return fail("expects a list of " + std::string(typeName(element)) + ", not " + f); };
  if (f == "ints") {
    if (!accepts({kParamInt, kParamBool})) return wrong();
    out.type = any ? kParamInt : element;
    out.ints.resize(n);
    for (rapidjson::SizeType i = 0; i < n; ++i) {
      if (!items[i].IsInt()) {
        Scope scope(*this, size_t{i});
        // Called for its fault message: the element is already known not to be an integer, so this
        // returns false.
        return readInt(items[i], out.ints[i]);
      }
      // Flags are normalised to 0 or 1 as for single values. The elements must be numbers in this
      // form; true and false are accepted in "list".
      out.ints[i] = out.type == kParamBool ? items[i].GetInt() != 0 : items[i].GetInt();
    }
  } else if (f == "floats" || f == "doubles") {
    const int32_t type = f == "floats" ? kParamFloat : kParamDouble;
    // The form must match the declared kind: "doubles" does not fit a float list, though a single
    // number fits either.
    if (!accepts({type})) return wrong();
    out.type = type;
    for (rapidjson::SizeType i = 0; i < n; ++i) {
      // The elements are checked before anything is stored, so the loops below can convert without
      // tests.
      if (!items[i].IsNumber()) {
        Scope scope(*this, size_t{i});
        return fail("expects a number");
      }
    }
    if (type == kParamFloat) {
      out.floats.resize(n);
      for (rapidjson::SizeType i = 0; i < n; ++i) out.floats[i] = static_cast<float>(items[i].GetDouble());
    } else {
      out.doubles.resize(n);
      for (rapidjson::SizeType i = 0; i < n; ++i) out.doubles[i] = items[i].GetDouble();
    }
  } else if (f == "vectors" || f == "colors") {
    const bool vectors = f == "vectors";
    // A list of colours with alpha does not take "colors"; it is written as "list", where a plain
    // colour gets alpha 1.
    if (!accepts({vectors ? kParamVector : kParamColor})) return wrong();
    out.type = vectors ? kParamVector : kParamColor;
    if (vectors) out.vectors.resize(n); else out.colors.resize(n);
    for (rapidjson::SizeType i = 0; i < n; ++i) {
      Scope scope(*this, size_t{i});
      if (!readNumbers(items[i], vectors ? &out.vectors[i].x : &out.colors[i].r, 3)) return false;
    }
  } else if (f == "transforms") {
    if (!accepts({kParamTransform})) return wrong();
    out.type = kParamTransform;
    out.transforms.resize(n);
    for (rapidjson::SizeType i = 0; i < n; ++i) {
      Scope scope(*this, size_t{i});
      double d[12];
      if (!readNumbers(items[i], d, 12)) return false;
      float* m = &out.transforms[i].m.c0.x;
      for (int k = 0; k < 9; ++k) m[k] = static_cast<float>(d[k]);
      std::copy(d + 9, d + 12, out.transforms[i].offset);
    }
  } else if (f == "strings") {
    if (!accepts({kParamString})) return wrong();
    out.type = kParamString;
    for (rapidjson::SizeType i = 0; i < n; ++i) {
      Scope scope(*this, size_t{i});
      // Null keeps its place in the list as a string without text, so the positions of later
      // elements do not shift.
      if (items[i].IsNull()) {
        out.texts.emplace_back();
      } else if (items[i].IsString()) {
        out.texts.emplace_back(std::string(items[i].GetString(), items[i].GetStringLength()));
      } else {
        return fail("expects a string or null");
      }
    }
  } else {  // plugins
    // The last form left, since readValue passes on only the names in its set. A kind that accepts
    // links takes it as well, and the value then holds references, not the declared element.
    if (!accepts({kParamPlugin}) && !expect.links) return wrong();
    out.type = kParamPlugin;
    out.refs.resize(n);
    for (rapidjson::SizeType i = 0; i < n; ++i) {
      Scope scope(*this, size_t{i});
      if (!readRef(items[i], out.refs[i])) return false;
    }
  }
  return sized();
}

}  // namespace

// Maps a declared kind to its element kind. The texture kinds become the plain value they stand in
// for, with links allowed: a float texture takes 0.5 or a plug-in.
ParamExpect expectOf(const KUtils::KeloParamDef* def) {
  using namespace KUtils;
  ParamExpect e;
  if (!def) return e;
  e.declared = true;
  e.count = def->count;
  switch (def->type) {
    case kParamInt: e.element = kParamInt; break;
    case kParamBool: e.element = kParamBool; break;
    case kParamFloat: e.element = kParamFloat; break;
    case kParamDouble: e.element = kParamDouble; break;
    case kParamVector: e.element = kParamVector; break;
    case kParamColor: e.element = kParamColor; break;
    case kParamAColor: e.element = kParamAColor; break;
    case kParamMatrix: e.element = kParamMatrix; break;
    case kParamTransform: e.element = kParamTransform; break;
    case kParamString: e.element = kParamString; break;
    case kParamPlugin: e.element = kParamPlugin; break;
    case kParamTexture: e.element = kParamAColor, e.links = true; break;
    case kParamTextureFloat: e.element = kParamFloat, e.links = true; break;
    case kParamTextureInt: e.element = kParamInt, e.links = true; break;
    case kParamTextureVector: e.element = kParamVector, e.links = true; break;
    case kParamTextureMatrix: e.element = kParamMatrix, e.links = true; break;
    case kParamTextureTransform: e.element = kParamTransform, e.links = true; break;
    // Other kinds fall back to a value of any type, whose type then comes from the JSON form.
    default: e.element = kParamList; e.declared = false; break;
  }
  return e;
}

// Parses the JSON, then converts it. Only when the conversion fails is the text parsed again to
// find the line, so valid files do not pay for tracking positions.
bool parseSceneText(const char* text, size_t size, PluginManager* manager, ProgressCallback* progress,
                    ScenePluginFilter* filter, std::vector<ParsedEntry>& entries, SceneFault& fault) {
  entries.clear();
  rapidjson::Document doc;
  if (const JsonTextFault bad = parseJsonText(doc, text, size, {kMaxJsonDepth, true})) {
    fault.line = lineAt(text, size, bad.offset);
    fault.message = std::string("bad JSON: ") + bad.message;
    return false;
  }
  Converter converter(manager, progress, filter, fault);
  if (converter.convert(doc, entries)) return true;
  // Drops the entries read before the fault, so the caller does not see part of a scene.
  entries.clear();
  // Found again in the text as parsed: after an editor's byte-order mark.
  std::string copy(text, size);
  if (copy.starts_with("\xEF\xBB\xBF")) copy.erase(0, 3);
  // The string stream reads up to a terminating null, which the caller's text and size do not
  // promise; the copy provides it.
  rapidjson::StringStream stream(copy.c_str());
  Locator locator(converter.faultPath(), stream);
  rapidjson::Reader reader;
  // The result is not tested, because a stop by the locator is the expected end. The text passed
  // the depth limit in the first parse, which bounds the recursion here too.
  reader.Parse<kParseFlags>(stream, locator);
  fault.line = locator.found == std::string::npos ? 0 : lineAt(copy.data(), copy.size(), locator.found);
  return false;
}

}  // namespace kelo
