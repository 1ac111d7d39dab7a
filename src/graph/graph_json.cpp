// The JSON form of the graph. Node ids change from one loading of a scene to
// the next, so the object lists every saved node with a reference that a
// callback writes, and the reader maps each reference back to a node of the
// current scene; connections name nodes by their saved ids. Slot names and
// node types are stored once, in tables, and referred to by number:
//   {"node_types": {"movable": 1},
//    "slots": {"parent": 0, "children": 1},
//    "nodes": {"movable": {"3": <ref>, "5": <ref>, "9": <ref>}},
//    "connections": {"movable": {"3": {"children":
//        {"out_type": 1, "out_slot": 0, "inbound": [5, 9]}}}}}
// A slot group lists the connections into one slot; "out_type" and
// "out_slot" are present when all of them share the out node's type or out
// slot, else "inbound" holds that field per connection.

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "graph/kldx_graph.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

// A load treats two kinds of trouble differently. A document of the wrong shape (a missing
// section, an unknown type name, a duplicate number) ends it with an error that carries this
// place. A reference that no longer resolves, or a bad item in an "inbound" array, only logs a
// warning and is skipped.
constexpr const char* kLoadPlace = "kldx::Graph::loadFromJSONValue";

using Allocator = rapidjson::Document::AllocatorType;

// The name is copied into the allocator, so a temporary text such as that of idText may be passed.
// The value is moved in, not copied, so what it holds must come from the same allocator. AddMember
// does not look for an existing member of that name.
void addJsonMember(rapidjson::Value& object, const char* name, rapidjson::Value value, Allocator& allocator) {
  object.AddMember(rapidjson::Value(name, allocator), value, allocator);
}

std::string idText(int32_t id) { return std::to_string(id); }

// A node id from a member name: its leading decimal number, 0 when it has none.
int32_t idFromName(const rapidjson::Value& name) {
  const char* text = name.GetString();
  int32_t id = 0;
  // from_chars stops at the first character that is no digit and takes no leading space or plus
  // sign: "12abc" gives 12, " 12" gives 0. A number too large for 32 bits sets an error and gives
  // 0 as well.
  const auto [end, ec] = std::from_chars(text, text + name.GetStringLength(), id);
  return ec == std::errc() ? id : 0;
}

// An unknown type name or a member that is no object ends the load.
KUtils::ErrorCode typedObject(const rapidjson::Value::ConstMemberIterator& member, Graph::NodeType& type) {
  const char* name = member->name.GetString();
  // The type is 0 for an unknown name, so callers may use it only when no error came back.
  type = Graph::nodeTypeFromName(name);
  if (!type) return KUtils::ErrorCode(kLoadPlace, -1, "Graph load: '%s' is not a valid graph node type !", name);
  if (!member->value.IsObject()) {
    return KUtils::ErrorCode(kLoadPlace, -1, "Graph load: '%s' member must be an object !", name);
  }
  return {};
}

KUtils::ErrorCode notInteger(const char* name) {
  return KUtils::ErrorCode(kLoadPlace, -1, "Graph load: '%s' member must be an integer !", name);
}

}  // namespace

// What the reader resolves saved numbers through.
struct Graph::LoadTables {
  // Only the out side of a connection is resolved through this number; "nodes" and the in side
  // name their type by its text.
  std::map<int32_t, NodeType> typeByNumber;
  std::map<int32_t, SlotKey> slotByIndex;  // -1 is no slot name
  // The key is what the file says, the value is whatever the callback found, so saved id 5 may
  // lead to node 12 of the scene.
  std::map<std::pair<NodeType, int32_t>, NodeKey> nodeBySavedId;

  // Returns a pointer into the map, which stays good because nothing is added once the connections
  // are being read. Null means the connection cannot be made, and the caller skips it; the warning
  // is already logged here.
  const NodeKey* findNode(NodeType type, int32_t id) const {
    const auto found = nodeBySavedId.find({type, id});
    if (found != nodeBySavedId.end()) return &found->second;
    logWarning("Graph load: could not find node with type '%s' and index %d !", nodeTypeName(type), id);
    return nullptr;
  }
};

// Writes the tables first, then collects the ids of all nodes that take part in a saved
// connection, and uses that one collection for both "nodes" and "connections". Each connection is
// written once, under its in node, found through that node's list of incoming records.
void Graph::saveToJSONValue(rapidjson::Value& out, Allocator& allocator, SaveNodeCallback& callback,
                            const SkipTable& skip) {
  out.SetObject();
  // The range test comes first because the skip table is indexed by type - 1.
  const auto saved = [&skip](NodeType type) { return type >= 1 && type <= kNodeTypeCount && !skip[type - 1]; };

  rapidjson::Value types(rapidjson::kObjectType);
  for (NodeType type = 1; type <= kNodeTypeCount; ++type) {
    if (saved(type)) addJsonMember(types, nodeTypeName(type), rapidjson::Value(type), allocator);
  }
  addJsonMember(out, "node_types", std::move(types), allocator);

  // Names held only by released records are listed too; the reader ignores them.
  rapidjson::Value slots(rapidjson::kObjectType);
  // Numbers are the pool's own indices and may have gaps: with 0 and 2 in use and 1 free, only 0
  // and 2 are listed. Keeping them lets "out_slot" be written straight from a slot name's index.
  for (int32_t index = 0; index <= names_->highestIndex(); ++index) {
    if (names_->references(index) > 0) addJsonMember(slots, names_->text(index).ptr(), rapidjson::Value(index), allocator);
  }
  addJsonMember(out, "slots", std::move(slots), allocator);

  // The saved nodes per type (index type - 1), ids ascending.
  std::array<std::set<int32_t>, kNodeTypeCount> savedIds;
  for (uint32_t i = 0; i < edges_.bucketCount(); ++i) {
    if (!edges_.isUsed(i)) continue;
    const ConnectionKey& key = edges_.value(i)->key;
    // The flag is not stored in the file, and the reader connects everything with kFlagProgram, so
    // only connections of that flag may be listed.
    if (key.flag != kFlagProgram || isTemporary(key.out.node()) || isTemporary(key.in.node())) continue;
    for (const SlotKey* side : {&key.out, &key.in}) {
      // A node is met once for each of its connections, in the table's bucket order; the set keeps
      // it once and gives a stable order.
      if (saved(side->nodeType)) savedIds[static_cast<size_t>(side->nodeType - 1)].insert(side->nodeId);
    }
  }

  rapidjson::Value listed(rapidjson::kObjectType);
  for (NodeType type = 1; type <= kNodeTypeCount; ++type) {
    const std::set<int32_t>& ids = savedIds[static_cast<size_t>(type - 1)];
    if (ids.empty()) continue;
    rapidjson::Value typeObject(rapidjson::kObjectType);
    for (int32_t id : ids) {
      rapidjson::Value reference;
      // When the callback returns false the node has no reference in the file. Connections that
      // name it are still written, and the reader skips them with a warning.
      if (callback.saveNode(reference, allocator, type, id)) {
        addJsonMember(typeObject, idText(id).c_str(), std::move(reference), allocator);
      }
    }
    addJsonMember(listed, nodeTypeName(type), std::move(typeObject), allocator);
  }
  addJsonMember(out, "nodes", std::move(listed), allocator);

  rapidjson::Value connections(rapidjson::kObjectType);
  for (NodeType type = 1; type <= kNodeTypeCount; ++type) {
    const std::set<int32_t>& ids = savedIds[static_cast<size_t>(type - 1)];
    if (ids.empty()) continue;
    rapidjson::Value typeObject(rapidjson::kObjectType);
    for (int32_t id : ids) {
      // Null for a node that is only ever the out side; its connections appear under the nodes
      // they lead to.
      ConnectionList* list = findNodeList(kIn, {type, id});
      if (!list) continue;
      // The grouping below relies on records of the same in slot being neighbours along next[1].
      // Unsorted, one slot could be split into several members of the same name.
      if (!list->sorted) list->sort(1);
      rapidjson::Value nodeObject(rapidjson::kObjectType);
      // Records come grouped by in slot; each group is written when the next begins.
      const Connection* reference = nullptr;
      // The group's records that will be written. The reference is simply the group's first record
      // and may itself be one that is filtered out below; if its type or slot then differs from
      // the kept ones, the field is written per connection, which is longer but reads the same.
      std::vector<const Connection*> kept;
      bool typesDiffer = false;
      bool slotsDiffer = false;
      for (const Connection* c = list->head; c; c = c->next[1]) {
        if (!reference || !(c->key.in == reference->key.in)) {
          if (reference) saveConnection(nodeObject, allocator, *reference, kept, typesDiffer, slotsDiffer);
          reference = c;
          kept.clear();
          typesDiffer = false;
          slotsDiffer = false;
        }
        if (c->key.flag != kFlagProgram || isTemporary(c->key.out.node())) continue;
        typesDiffer |= c->key.out.nodeType != reference->key.out.nodeType;
        slotsDiffer |= !(c->key.out.slotName.pool() == reference->key.out.slotName.pool() &&
                         c->key.out.slotName.index() == reference->key.out.slotName.index());
        kept.push_back(c);
      }
      // The last group has no successor to trigger its writing.
      if (reference) saveConnection(nodeObject, allocator, *reference, kept, typesDiffer, slotsDiffer);
      if (nodeObject.MemberCount() > 0) addJsonMember(typeObject, idText(id).c_str(), std::move(nodeObject), allocator);
    }
    addJsonMember(connections, nodeTypeName(type), std::move(typeObject), allocator);
  }
  addJsonMember(out, "connections", std::move(connections), allocator);
}

// Writes one group. With out nodes 5 of type 1 and 9 of type 2, both from slot 0, "out_type" is
// left out and "inbound" becomes [1, 5, 2, 9]. The order type, id, slot must match the one
// loadConnections reads.
void Graph::saveConnection(rapidjson::Value& nodeObject, Allocator& allocator, const Connection& reference,
                           const std::vector<const Connection*>& kept, bool typesDiffer, bool slotsDiffer) {
  rapidjson::Value group(rapidjson::kObjectType);
  if (!typesDiffer) addJsonMember(group, "out_type", rapidjson::Value(reference.key.out.nodeType), allocator);
  if (!slotsDiffer) addJsonMember(group, "out_slot", rapidjson::Value(reference.key.out.slotName.index()), allocator);
  rapidjson::Value inbound(rapidjson::kArrayType);
  for (const Connection* c : kept) {
    if (typesDiffer) inbound.PushBack(c->key.out.nodeType, allocator);
    inbound.PushBack(c->key.out.nodeId, allocator);
    if (slotsDiffer) inbound.PushBack(c->key.out.slotName.index(), allocator);
  }
  addJsonMember(group, "inbound", std::move(inbound), allocator);
  const char* slotName = reference.key.in.slotName.ptr();
  addJsonMember(nodeObject, slotName ? slotName : "", std::move(group), allocator);
}

// The sections are read in a fixed order, since each is resolved through the tables filled by the
// earlier ones. Connections are added to what the graph already holds, and those made before an
// error stay in it.
KUtils::ErrorCode Graph::loadFromJSONValue(const rapidjson::Value& value, LoadNodeCallback& callback) {
  const auto member = [&value](const char* name) -> const rapidjson::Value* {
    if (!value.IsObject()) return nullptr;
    const auto found = value.FindMember(name);
    // A section that is present but no object counts as missing.
    return found != value.MemberEnd() && found->value.IsObject() ? &found->value : nullptr;
  };
  const auto missing = [](const char* name) {
    return KUtils::ErrorCode(kLoadPlace, -1, "Graph load: missing required '%s' member !", name);
  };

  // File type number -> type.
  const rapidjson::Value* types = member("node_types");
  if (!types) return missing("node_types");
  LoadTables tables;
  // Entered first, so a file that lists a slot under -1 is refused as a duplicate.
  tables.slotByIndex.emplace(-1, SlotKey{});
  for (auto m = types->MemberBegin(); m != types->MemberEnd(); ++m) {
    const NodeType type = nodeTypeFromName(m->name.GetString());
    if (!type) {
      return KUtils::ErrorCode(kLoadPlace, -1, "Graph load: cannot find node type '%s' !", m->name.GetString());
    }
    if (!m->value.IsInt()) return notInteger(m->name.GetString());
    if (!tables.typeByNumber.emplace(m->value.GetInt(), type).second) {
      return KUtils::ErrorCode(kLoadPlace, -1, "Graph load: duplicate node types !");
    }
  }

  // File slot index -> interned name.
  const rapidjson::Value* slots = member("slots");
  if (!slots) return missing("slots");
  for (auto m = slots->MemberBegin(); m != slots->MemberEnd(); ++m) {
    if (!m->value.IsInt()) return notInteger(m->name.GetString());
    // Interned without a node, as only the slot name is used later. The file's index is just a
    // lookup key and need not equal the index the name gets here.
    const SlotKey name = makeSlotKey({0, 0, m->name.GetString()});
    if (!tables.slotByIndex.emplace(m->value.GetInt(), name).second) {
      return KUtils::ErrorCode(kLoadPlace, -1, "Graph load: duplicate slot indices !");
    }
  }

  // (type, saved id) -> node of the current scene.
  const rapidjson::Value* nodes = member("nodes");
  if (!nodes) return missing("nodes");
  for (auto t = nodes->MemberBegin(); t != nodes->MemberEnd(); ++t) {
    NodeType type = 0;
    if (KUtils::ErrorCode error = typedObject(t, type)) return error;
    for (auto n = t->value.MemberBegin(); n != t->value.MemberEnd(); ++n) {
      const int32_t id = idFromName(n->name);
      NodeKey node;
      callback.loadNode(node, n->value, type, id);
      // A callback reports an unresolved reference by leaving the type at 0. Such a node never
      // enters the table, so its connections are dropped too.
      if (node.type == 0) {
        logWarning("Graph load: could not find node with type '%s' and ID %d !", nodeTypeName(type), id);
        continue;
      }
      // Names that parse to the same id collide here, for example "3" and "3x".
      if (!tables.nodeBySavedId.emplace(std::pair(type, id), node).second) {
        return KUtils::ErrorCode(kLoadPlace, -1, "Graph load: duplicate node indices !");
      }
    }
  }

  const rapidjson::Value* connections = member("connections");
  if (!connections) return missing("connections");
  for (auto t = connections->MemberBegin(); t != connections->MemberEnd(); ++t) {
    NodeType type = 0;
    if (KUtils::ErrorCode error = typedObject(t, type)) return error;
    for (auto n = t->value.MemberBegin(); n != t->value.MemberEnd(); ++n) {
      const NodeKey* inNode = tables.findNode(type, idFromName(n->name));
      // Skips all slot groups of this node, before their shape is looked at.
      if (!inNode) continue;
      if (!n->value.IsObject()) {
        return KUtils::ErrorCode(kLoadPlace, -1, "Graph load: '%s' member must be an object !", n->name.GetString());
      }
      for (auto g = n->value.MemberBegin(); g != n->value.MemberEnd(); ++g) {
        const char* slotName = g->name.GetString();
        if (!g->value.IsObject()) {
          return KUtils::ErrorCode(kLoadPlace, -1, "Graph load: '%s' member must be an object !", slotName);
        }
        const SlotKey in = makeSlotKey({inNode->type, inNode->id, slotName});
        if (KUtils::ErrorCode error = loadConnections(g->value, in, tables)) {
          return error;
        }
      }
    }
  }
  return {};
}

KUtils::ErrorCode Graph::loadConnections(const rapidjson::Value& group, const SlotKey& in, const LoadTables& tables) {
  const auto optionalInt = [&group](const char* name, std::optional<int32_t>& out) {
    const auto found = group.FindMember(name);
    // An absent field is no error: the empty optional says that each item carries its own value.
    if (found == group.MemberEnd()) return true;
    if (!found->value.IsInt()) return false;
    out = found->value.GetInt();
    return true;
  };
  std::optional<int32_t> outType;
  std::optional<int32_t> outSlot;
  if (!optionalInt("out_type", outType)) return notInteger("out_type");
  if (!optionalInt("out_slot", outSlot)) return notInteger("out_slot");
  const auto inbound = group.FindMember("inbound");
  if (inbound == group.MemberEnd() || !inbound->value.IsArray()) {
    return KUtils::ErrorCode(kLoadPlace, -1, "Graph load: '%s' member must be an array !", "inbound");
  }

  const rapidjson::Value& items = inbound->value;
  // Numbers per connection: 1 when type and slot are both shared, 2 when one is, 3 when neither
  // is.
  const rapidjson::SizeType width = (outType ? 0 : 1) + 1 + (outSlot ? 0 : 1);
  for (rapidjson::SizeType start = 0; start < items.Size(); start += width) {
    // Cannot wrap, as start is below the size. With width 2 and 5 numbers, the record at 4 has
    // only 1 left and ends the loop.
    const bool complete = items.Size() - start >= width;
    bool integers = true;
    for (rapidjson::SizeType i = start; i < std::min(start + width, items.Size()); ++i) integers &= items[i].IsInt();
    if (!complete || !integers) {
      logWarning("Graph load: 'inbound' array contains non-integers or is too short !");
      if (!complete) break;
      // A complete record with a non-integer is passed over whole, so the next one still starts in
      // the right place.
      continue;
    }
    rapidjson::SizeType at = start;
    const int32_t typeNumber = outType ? *outType : items[at++].GetInt();
    const int32_t id = items[at++].GetInt();
    const int32_t slotIndex = outSlot ? *outSlot : items[at].GetInt();

    const auto type = tables.typeByNumber.find(typeNumber);
    if (type == tables.typeByNumber.end()) {
      logWarning("Graph load: could not find type with index %d !", typeNumber);
      continue;
    }
    const NodeKey* node = tables.findNode(type->second, id);
    if (!node) continue;
    const auto slot = tables.slotByIndex.find(slotIndex);
    if (slot == tables.slotByIndex.end()) {
      logWarning("Graph load: could not find slot with index %d !", slotIndex);
      continue;
    }
    // The node comes from the current scene and the slot name from the file's table. With
    // "out_type" 1, "out_slot" 0 and item 5 in the example at the top, this is slot "parent" of
    // the node that saved movable 5 resolved to.
    const SlotKey out{node->type, node->id, slot->second.slotName};
    connectKeys(out, in, kFlagProgram);  // one already present stays as it is
  }
  return {};
}

}  // namespace kldx
