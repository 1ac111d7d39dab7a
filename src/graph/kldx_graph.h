#pragma once
// The scene's typed connection graph: every relation between scene objects
// that is not a plain property value (object lists, hierarchy, clones,
// include and exclude lists). A node is a (type, id) pair with named slots; a
// connection joins an out slot to an in slot and carries a one-byte flag. No
// node table exists: a node exists only through the connections and
// observers that name it. Callers serialise access; the graph has no lock.

#include <rapidjson/document.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "kutils/errors/error_code.h"
#include "kutils/containers/hash_map.h"
#include "kutils/storage/pool_allocator.h"
#include "kutils/containers/string_pool.h"

namespace kldx {

class GraphObserver;

// A slot as callers name it; a null or empty slot name means the node itself.
struct GraphSlot {
  int32_t nodeType = 0;
  int32_t nodeId = 0;
  const char* slotName = nullptr;
};

class Graph {
 public:
  using NodeType = int32_t;
  static constexpr NodeType kMovable = 1;            // a scene object, by its transform-tree id
  static constexpr NodeType kNewObjects = 2;         // objects created in the program
  static constexpr NodeType kTempObjects = 3;        // temporary objects, never saved
  static constexpr NodeType kLightList = 4;
  static constexpr NodeType kMultimatteList = 5;
  static constexpr NodeType kCameraList = 6;
  static constexpr NodeType kClipperList = 7;
  static constexpr NodeType kTimeDependantList = 8;
  static constexpr int kNodeTypeCount = 8;

  // Connection flags in use.
  static constexpr uint8_t kFlagProgram = 0;   // made in the program; saved
  static constexpr uint8_t kFlagExternal = 1;  // from the loaded scene file; never saved

  // Walking directions: connections leaving a slot or node, or entering it.
  static constexpr int kOut = 0;
  static constexpr int kIn = 1;

  struct NodeKey {
    int32_t type = 0;
    int32_t id = 0;
    friend bool operator==(const NodeKey&, const NodeKey&) = default;
  };

  // A slot with its name interned in the graph's slot-name pool; the key holds
  // one reference on its name. Keys must not outlive the graph.
  struct SlotKey {
    int32_t nodeType = 0;
    int32_t nodeId = 0;
    KUtils::PooledStringRef slotName;  // refers to nothing for the node itself

    NodeKey node() const { return {nodeType, nodeId}; }
    friend bool operator==(const SlotKey& a, const SlotKey& b) {
      return a.nodeType == b.nodeType && a.nodeId == b.nodeId && a.slotName.pool() == b.slotName.pool() &&
             a.slotName.index() == b.slotName.index();
    }
  };

  // The flag is part of the identity: two slots may be joined once per flag.
  struct ConnectionKey {
    SlotKey out;
    SlotKey in;
    int32_t flag = 0;
    friend bool operator==(const ConnectionKey&, const ConnectionKey&) = default;
  };

  // One connection record. Released records go to a free list and keep their
  // keys (and so their slot names' pool references) until they are reused.
  struct Connection {
    ConnectionKey key;
    int64_t sequence = 0;
    // Links of the four lists every connection is in: 0 its out node's, 1 its
    // in node's, 2 its out slot's, 3 its in slot's.
    std::array<Connection*, 4> previous{};
    std::array<Connection*, 4> next{};
    Connection* nextFree = nullptr;
  };

  // A doubly linked list through one link pair of its records. Lists 0 and 1
  // sort by the slot name's pool index, then sequence; lists 2 and 3 by
  // sequence. Lists are sorted lazily: walk only a list whose flag is set.
  struct ConnectionList {
    Connection* head = nullptr;
    Connection* tail = nullptr;
    bool sorted = true;
    int32_t count = 0;

    // Puts the list (of the given list index) in its order.
    void sort(int listIndex);
  };

  // Walks the connections of one slot: direction kOut those leaving it, kIn
  // those entering it, in sequence order or reversed. The returned connection
  // may be removed during the walk.
  class ConnectionIterator {
   public:
    ConnectionIterator(Graph& graph, const GraphSlot& slot, int direction, bool reverse);
    // The current connection, null at the end; then advances.
    const Connection* next();
    int32_t count() const { return count_; }

   private:
    Connection* current_ = nullptr;
    int direction_;
    bool reverse_;
    int32_t count_ = 0;
  };

  // Writes the reference of one saved node; false leaves the node unlisted.
  class SaveNodeCallback {
   public:
    virtual bool saveNode(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator, NodeType type,
                          int32_t id) = 0;

   protected:
    ~SaveNodeCallback() = default;
  };

  // Resolves a saved reference to a node of the current scene; a node type of
  // 0 left in `out` means it did not resolve.
  class LoadNodeCallback {
   public:
    virtual void loadNode(NodeKey& out, const rapidjson::Value& reference, NodeType type, int32_t id) = 0;

   protected:
    ~LoadNodeCallback() = default;
  };

  // Per node type 1 to 8 (index type - 1): left out of the JSON form.
  using SkipTable = std::array<bool, kNodeTypeCount>;

  Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;
  // Tells every observer onGraphReset, as clear does.
  ~Graph();

  static const char* nodeTypeName(NodeType type);
  // 0 for an unknown or null name; names compare case-sensitively.
  static NodeType nodeTypeFromName(const char* name);

  // Interns a non-empty slot name (one reference held by the key).
  SlotKey makeSlotKey(const GraphSlot& slot);

  // Adds out -> in with the flag; false when exactly that connection exists.
  // The sequence counter advances on every call.
  bool connect(const GraphSlot& out, const GraphSlot& in, uint8_t flag);
  bool connectKeys(const SlotKey& out, const SlotKey& in, uint8_t flag);
  // Removes exactly that connection; false when absent.
  bool disconnect(const GraphSlot& out, const GraphSlot& in, uint8_t flag);
  bool removeConnection(const ConnectionKey& key);
  // Removes every connection leaving the slot, then every one entering it.
  void disconnectSlot(const GraphSlot& slot);
  // Removes every connection of the node's out (kOut) or in (kIn) list.
  void disconnectNode(const NodeKey& node, int direction);
  // out -> in exists with flag 0 or 1.
  bool isConnected(const GraphSlot& out, const GraphSlot& in);
  // out -> in exists with exactly this flag.
  bool hasConnection(const GraphSlot& out, const GraphSlot& in, uint8_t flag);
  // Connects the out side of every connection into `source`, in list order,
  // into `destination` with the same flag; flag-1 ones only when asked.
  void copyInboundConnections(const GraphSlot& destination, const GraphSlot& source, bool includeExternal);

  // The slot's list 2 (kOut) or 3 (kIn), or the node's list 0 (kOut) or 1
  // (kIn); null when it has no connections there.
  ConnectionList* findSlotList(int direction, const SlotKey& key);
  ConnectionList* findNodeList(int direction, const NodeKey& node);

  // A null observer, or one already registered on the slot, is ignored.
  void addObserver(const GraphSlot& slot, GraphObserver* observer);
  void removeObserver(const GraphSlot& slot, GraphObserver* observer);

  // Tells each distinct observer onGraphReset once, then drops every
  // observer, connection and slot name. Observers must register again.
  void clear();

  int32_t connectionCount() const { return liveCount_; }
  int64_t sequenceCounter() const { return sequence_; }
  // The slot-name pool; its indices are the JSON form's slot numbers.
  const KUtils::StringPool& slotNames() const { return *names_; }

  // The user-made part of the graph as one JSON object (see graph_json.cpp).
  void saveToJSONValue(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator,
                       SaveNodeCallback& callback, const SkipTable& skip);
  // Adds the connections of such an object; null on success. Connections made
  // before an error stay.
  KUtils::ErrorCode loadFromJSONValue(const rapidjson::Value& value, LoadNodeCallback& callback);

 private:
  // The fixed-size map keys: a slot by its name's pool index (-1 for none).
  struct SlotId {
    int32_t type = 0;
    int32_t id = 0;
    int32_t name = -1;
    friend bool operator==(const SlotId&, const SlotId&) = default;
  };
  struct ConnectionId {
    SlotId out;
    SlotId in;
    int32_t flag = 0;
    friend bool operator==(const ConnectionId&, const ConnectionId&) = default;
  };
  struct ObserverEntry {
    GraphObserver* observer = nullptr;
    ObserverEntry* next = nullptr;
  };
  // The observers of one slot; the key keeps the slot's name interned.
  struct SlotObservers {
    SlotKey key;
    ObserverEntry* head = nullptr;
  };
  struct LoadTables;

  static SlotId idOf(const SlotKey& key) { return {key.nodeType, key.nodeId, key.slotName.index()}; }
  static ConnectionId idOf(const ConnectionKey& key) { return {idOf(key.out), idOf(key.in), key.flag}; }

  ConnectionList& listFor(int listIndex, const Connection& record);
  ConnectionList* findList(int listIndex, const Connection& record);
  void eraseList(int listIndex, const Connection& record);
  void link(int listIndex, Connection* record);
  void unlink(int listIndex, Connection* record);
  void removeRecord(Connection* record);
  void notify(const ConnectionKey& key, int64_t sequence, bool removed);
  bool isTemporary(const NodeKey& node) const;
  void resetStorage();
  // Adds the connections of one slot group into `in`.
  KUtils::ErrorCode loadConnections(const rapidjson::Value& group, const SlotKey& in, const LoadTables& tables);

  void saveConnection(rapidjson::Value& nodeObject, rapidjson::Document::AllocatorType& allocator,
                      const Connection& reference, const std::vector<const Connection*>& kept, bool typesDiffer,
                      bool slotsDiffer);

  // Declared first: every key below holds references into it.
  std::unique_ptr<KUtils::StringPool> names_;
  Connection* freeRecords_ = nullptr;
  int32_t liveCount_ = 0;
  KUtils::PoolAllocator<Connection> records_{10000};
  KUtils::HashMap<ConnectionId, Connection*> edges_;
  std::array<KUtils::HashMap<NodeKey, ConnectionList>, 2> nodeLists_;  // lists 0 and 1
  std::array<KUtils::HashMap<SlotId, ConnectionList>, 2> slotLists_;   // lists 2 and 3
  int64_t sequence_ = 0;
  KUtils::PoolAllocator<ObserverEntry> observerEntries_{1000};
  ObserverEntry* freeObserverEntries_ = nullptr;
  int32_t observerCount_ = 0;
  KUtils::HashMap<SlotId, SlotObservers> observers_;
};

// Told about the changes of the slots it observes. It may remove itself from
// within its callback.
class GraphObserver {
 public:
  virtual void onGraphConnectionChanged(const Graph::ConnectionKey& key, int64_t sequence, bool removed) = 0;
  virtual void onGraphReset() = 0;

 protected:
  ~GraphObserver() = default;
};

}  // namespace kldx
