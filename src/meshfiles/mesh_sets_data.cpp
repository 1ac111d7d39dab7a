/*
 * Keeps the names of a mesh's UV sets, colour sets and objects, finds sets by name, and converts
 * the whole to and from bytes. Names live in lists by position, with separate tables from name to
 * index; `records_` adds component aliases and explicitly assigned indices, which win over the
 * position in a lookup. Lookups number colour sets after the UV sets. serialize() and
 * deserialize() must agree on layout and order.
 */
#include "meshfiles/mesh_sets_data.h"

#include <climits>
#include <cstring>

#include "meshfiles/payload_bytes.h"

namespace KUtils {

namespace {

bool empty(const char* name) { return !name || !*name; }

// An unnamed entry is reported as null. The pointer belongs to the stored string and lasts as long
// as that string is unchanged.
const char* textOf(const std::string& name) { return name.empty() ? nullptr : name.c_str(); }

void putName(std::vector<uint8_t>& bytes, const std::string& name) {
  appendString(bytes, name, DefaultMeshSetsData::kMaxNameLength);
}

}  // namespace

int32_t DefaultMeshSetsData::getCount(int32_t type) const {
  switch (type) {
    case kUvSets:
      return static_cast<int32_t>(uvNames_.size());
    case kColourSets:
      return static_cast<int32_t>(colourNames_.size());
    case kObjectNames:
      return static_cast<int32_t>(objectNames_.size());
    default:
      return 0;
  }
}

void DefaultMeshSetsData::setCount(int32_t type, int32_t count) {
  // Negative counts become 0. New slots hold empty names, which getName() reports as null.
  if (type == kUvSets) uvNames_.resize(static_cast<size_t>(std::max(count, 0)));
  if (type == kColourSets) colourNames_.resize(static_cast<size_t>(std::max(count, 0)));
}

const char* DefaultMeshSetsData::getName(int32_t type, int32_t index) const {
  const std::vector<std::string>* names = type == kUvSets ? &uvNames_ : type == kColourSets ? &colourNames_ : nullptr;
  if (names) return index >= 0 && index < static_cast<int32_t>(names->size()) ? textOf((*names)[index]) : nullptr;
  if (type == kObjectNames) {
    // Objects are found by key, not by position, so gaps between keys are allowed.
    const auto found = objectNames_.find(index);
    return found == objectNames_.end() ? nullptr : textOf(found->second);
  }
  return nullptr;
}

void DefaultMeshSetsData::setName(int32_t type, int32_t index, const char* name) {
  const std::string text = name ? name : "";
  // The slot must exist, so setCount() comes first; an index outside the list is ignored. When two
  // sets share a name, the later call owns it in the index table.
  if (type == kUvSets && index >= 0 && index < getCount(kUvSets)) {
    uvNames_[index] = text;
    uvIndex_[text] = index;
  } else if (type == kColourSets && index >= 0 && index < getCount(kColourSets)) {
    colourNames_[index] = text;
    colourIndex_[text] = index;
    addComponentAliases(text, index);
  } else if (type == kObjectNames) {
    setObjectName(index, name);
  }
}

int32_t DefaultMeshSetsData::findIndex(const char* name) const {
  // The first type that knows the name wins. The result is the index within that type, without the
  // UV offset that lookup() adds for colour sets.
  for (int32_t type : {kUvSets, kColourSets, kComponentAliases}) {
    if (const int32_t index = findIndexOfType(type, name); index != -1) return index;
  }
  return -1;
}

int32_t DefaultMeshSetsData::findIndexOfType(int32_t type, const char* name) const {
  if (empty(name)) return -1;
  const std::unordered_map<std::string, int32_t>* index =
      type == kUvSets ? &uvIndex_ : type == kColourSets ? &colourIndex_ : nullptr;
  if (index) {
    const auto found = index->find(name);
    return found == index->end() ? -1 : found->second;
  }
  if (type == kComponentAliases) {
    // This also finds the entries stored by setSetIndex(), whatever kind they carry.
    const auto found = records_.find(name);
    return found == records_.end() ? -1 : found->second.index;
  }
  return -1;
}

int32_t DefaultMeshSetsData::lookup(const char* name, MeshSetRecord& out) const {
  // An empty name answers -1, an unknown one 0 and a found one 1, so callers compare with 1 rather
  // than test for non-zero.
  if (empty(name)) return -1;
  for (int32_t type : {kUvSets, kColourSets, kComponentAliases}) {
    if (lookupOfType(type, name, out)) return 1;
  }
  return 0;
}

int32_t DefaultMeshSetsData::lookupOfType(int32_t type, const char* name, MeshSetRecord& out) const {
  if (empty(name)) return 0;
  // A record wins whatever `type` was asked for. Alias records hold a bare colour set index, so
  // the UV count is added: with 2 UV sets, colour set 1 becomes 3. Explicit indices are returned
  // as stored. When nothing is found, `out` is left untouched.
  if (const auto found = records_.find(name); found != records_.end()) {
    out = found->second;
    if (!out.explicitIndex) out.index += getCount(kUvSets);
    return 1;
  }
  const int32_t index = findIndexOfType(type, name);
  if (index == -1) return 0;
  out.kind = type;
  out.value = -1;
  out.index = index + (type == kColourSets ? getCount(kUvSets) : 0);
  return 1;
}

void DefaultMeshSetsData::addDefaultUvSetNames(int32_t count) {
  // Appends to the existing names; a count of 3 adds uvmap1, uvmap2 and uvmap3.
  for (int32_t i = 1; i <= count; ++i) uvNames_.push_back("uvmap" + std::to_string(i));
}

void DefaultMeshSetsData::setSetIndex(int32_t type, const char* name, int32_t mapIndex) {
  if (empty(name)) return;
  MeshSetRecord found;
  // An index the name already resolves to is not stored. With 2 UV sets, colour set 0 resolves to
  // 2, so assigning 2 to it adds no record and nothing to the serialized block.
  if (lookupOfType(type, name, found) && found.index == mapIndex) return;
  records_[name] = MeshSetRecord{type, mapIndex, -1, 1};
}

void DefaultMeshSetsData::setObjectName(int32_t key, const char* name) {
  // The first name given to a key stays; later calls for that key change nothing.
  objectNames_.try_emplace(key, name ? name : "");
}

void DefaultMeshSetsData::addComponentAliases(const std::string& name, int32_t setIndex) {
  size_t start = 0;
  for (int32_t component = 0; component < 3; ++component) {
    const size_t semicolon = name.find(';', start);
    // A part counts when a semicolon closes it, so a name without any gives no alias.
    // "R=a;G=b;B=c;" gives a, b and c as components 0, 1 and 2.
    if (semicolon == std::string::npos) return;
    // The part without its two-character component prefix and semicolon.
    const size_t from = start + 2;
    if (from < semicolon) {
      const std::string alias = name.substr(from, semicolon - from);
      componentNames_.push_back(alias);
      // An alias already in the table keeps its record. The final 0 marks the index as relative,
      // which makes lookupOfType() add the UV count.
      records_.try_emplace(alias, MeshSetRecord{kComponentAliases, setIndex, component, 0});
    }
    start = semicolon + 1;
  }
}

void DefaultMeshSetsData::clear() {
  objectNames_.clear();
  uvNames_.clear();
  colourNames_.clear();
  componentNames_.clear();
  uvIndex_.clear();
  colourIndex_.clear();
  records_.clear();
}

std::vector<uint8_t> DefaultMeshSetsData::serialize() const {
  struct Entry {
    uint8_t kind;
    uint16_t setIndex;
    int32_t mapIndex;
  };
  std::vector<Entry> entries;
  for (int32_t kind : {kUvSets, kColourSets, kObjectNames}) {
    for (int32_t i = 0; i < getCount(kind); ++i) {
      const char* name = getName(kind, i);
      MeshSetRecord record;
      // The order of the tests matters: a null name ends at lookup(), before it could reach the
      // map. Aliases are left out because setName() derives them again from the colour names.
      if (lookup(name, record) == 1 && record.explicitIndex && records_.count(name) &&
          records_.at(name).kind != kComponentAliases) {
        entries.push_back({static_cast<uint8_t>(kind), static_cast<uint16_t>(i), record.index});
      }
    }
  }
  std::vector<uint8_t> bytes;
  for (const std::vector<std::string>* names : {&uvNames_, &colourNames_}) {
    appendValue(bytes, static_cast<int32_t>(names->size()));
    for (const std::string& name : *names) putName(bytes, name);
  }
  // The marker is one more than the number of blocks after the object names, so 1 means none.
  appendValue<int32_t>(bytes, entries.empty() ? 1 : 2);
  const int32_t objects = getCount(kObjectNames);
  appendValue(bytes, objects);
  for (int32_t key = 0; key < objects; ++key) {
    // A key without a name is written as an empty string, so a name's place in the bytes still
    // gives its key.
    const auto found = objectNames_.find(key);
    putName(bytes, found == objectNames_.end() ? std::string() : found->second);
  }
  if (!entries.empty()) {
    appendValue<uint8_t>(bytes, 1);
    // The size covers the whole block: kind 1, size 4 and count 2 bytes, then 7 per entry. Three
    // entries give 28.
    appendValue(bytes, static_cast<int32_t>(7 + 7 * entries.size()));
    appendValue(bytes, static_cast<uint16_t>(entries.size()));
    for (const Entry& entry : entries) {
      appendValue(bytes, entry.kind);
      appendValue(bytes, entry.setIndex);
      appendValue(bytes, entry.mapIndex);
    }
  }
  return bytes;
}

ErrorCode DefaultMeshSetsData::deserialize(const uint8_t* buffer, uint64_t size) {
  const auto overrun = [] {
    return ErrorCode("KUtils::DefaultMeshSetsData::deserialize", -1, "Mesh sets data cut short or malformed");
  };
  PayloadReader in(buffer, size);
  std::string name;
  for (int32_t type : {kUvSets, kColourSets}) {
    int32_t count = 0;
    // The count is tested against the bytes left before the list is resized, so a damaged count
    // cannot cause a huge allocation.
    if (!in.read(count) || !in.canHold(count, 4)) return overrun();
    setCount(type, count);
    for (int32_t i = 0; i < count; ++i) {
      if (!in.readString(name, kMaxNameLength)) return overrun();
      setName(type, i, name.c_str());
    }
  }
  int32_t marker = 0;
  if (!in.read(marker) || marker < 0) return overrun();
  // With marker 0 the data ends here, without object names.
  if (marker == 0) return {};
  int32_t objects = 0;
  if (!in.read(objects) || !in.canHold(objects, 4)) return overrun();
  for (int32_t i = 0; i < objects; ++i) {
    if (!in.readString(name, kMaxNameLength)) return overrun();
    setName(kObjectNames, i, name.c_str());
  }
  for (int32_t block = 1; block < marker; ++block) {
    uint8_t kind = 0;
    int32_t blockSize = 0;
    if (!in.read(kind) || !in.read(blockSize) || blockSize < 5) return overrun();
    if (kind != 1) {
      // Blocks of another kind are passed over by their size, of which 5 bytes, kind and size, are
      // already read.
      if (!in.skip(static_cast<uint64_t>(blockSize) - 5)) return overrun();
      continue;
    }
    uint16_t count = 0;
    if (!in.read(count) || !in.canHold(count, 7)) return overrun();
    for (uint16_t i = 0; i < count; ++i) {
      uint8_t setKind = 0;
      uint16_t setIndex = 0;
      int32_t mapIndex = 0;
      if (!in.read(setKind) || !in.read(setIndex) || !in.read(mapIndex)) return overrun();
      // An entry refers to its set by kind and position, so the names have to be in place by now;
      // an entry whose set has no name is dropped.
      const char* setName = getName(setKind, setIndex);
      if (setName && mapIndex != INT_MIN) setSetIndex(setKind, setName, mapIndex);
    }
  }
  return {};
}

}  // namespace KUtils
