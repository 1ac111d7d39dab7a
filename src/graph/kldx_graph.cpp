/*
 * Keeps each connection as one pooled record, found by identity through an edge map and threaded
 * through four linked lists: its out node's, in node's, out slot's and in slot's. Connecting and
 * disconnecting update the map and the four lists before the observers of both slots are told, so
 * a lookup from a callback sees the change. Slot names become pool indices on entry, and the map
 * keys and list order use those integers. A list's map entry goes with its last record, so a
 * missing entry means no connections. Removed records and observer entries are reused through free
 * lists.
 */
#include "graph/kldx_graph.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>

namespace kldx {

namespace {

// Entry i names node type i + 1, so the order here must follow the type constants.
constexpr std::array<const char*, Graph::kNodeTypeCount> kNodeTypeNames = {
    "movable",     "new_objects", "temp_objects", "light_list", "multimatte_list",
    "camera_list", "clipper_list", "time_dependant_list"};

// The position of a record in list `listIndex`: lists 0 and 1 group by the
// slot name's pool index; sequence numbers are distinct, so the order is total.
bool sortsBefore(const Graph::Connection& a, const Graph::Connection& b, int listIndex) {
  // With name index 3 and sequence 9 against index 5 and sequence 2, the first record leads in
  // list 0, but the second leads in list 2, where sequence alone counts.
  if (listIndex < 2) {
    const auto name = [listIndex](const Graph::Connection& c) {
      return (listIndex == 0 ? c.key.out : c.key.in).slotName.index();
    };
    if (name(a) != name(b)) return name(a) < name(b);
  }
  return a.sequence < b.sequence;
}

}  // namespace

// Sorts pointers and rewrites only this list's link pair. The records stay where they are, so the
// edge map and the other three lists remain valid.
void Graph::ConnectionList::sort(int listIndex) {
  std::vector<Connection*> records;
  records.reserve(static_cast<size_t>(count));
  for (Connection* c = head; c; c = c->next[listIndex]) records.push_back(c);
  std::sort(records.begin(), records.end(),
            [listIndex](const Connection* a, const Connection* b) { return sortsBefore(*a, *b, listIndex); });
  Connection* previous = nullptr;
  for (Connection* c : records) {
    c->previous[listIndex] = previous;
    if (previous) previous->next[listIndex] = c;
    previous = c;
  }
  // The new last record may still point to one that now precedes it; without this null the list
  // would loop.
  if (previous) previous->next[listIndex] = nullptr;
  head = records.empty() ? nullptr : records.front();
  tail = previous;
  sorted = true;
}

// For a slot without connections the walk stays empty: current_ is null and count_ is 0. The count
// is taken here and doesn't follow later changes.
Graph::ConnectionIterator::ConnectionIterator(Graph& graph, const GraphSlot& slot, int direction, bool reverse)
    : direction_(direction == kIn ? kIn : kOut), reverse_(reverse) {
  ConnectionList* list = graph.findSlotList(direction_, graph.makeSlotKey(slot));
  if (!list) return;
  if (!list->sorted) list->sort(2 + direction_);
  count_ = list->count;
  current_ = reverse ? list->tail : list->head;
}

const Graph::Connection* Graph::ConnectionIterator::next() {
  Connection* result = current_;
  // Steps on before returning, because unlinking the returned record nulls its links. current_
  // then already holds the following record, so that one must stay linked until the next call.
  if (result) current_ = reverse_ ? result->previous[2 + direction_] : result->next[2 + direction_];
  return result;
}

Graph::Graph() : names_(std::make_unique<KUtils::StringPool>()) {}

Graph::~Graph() { clear(); }

const char* Graph::nodeTypeName(NodeType type) {
  return type >= 1 && type <= kNodeTypeCount ? kNodeTypeNames[static_cast<size_t>(type - 1)] : "Invalid";
}

Graph::NodeType Graph::nodeTypeFromName(const char* name) {
  if (!name) return 0;
  for (NodeType type = 1; type <= kNodeTypeCount; ++type) {
    if (std::strcmp(name, kNodeTypeNames[static_cast<size_t>(type - 1)]) == 0) return type;
  }
  return 0;
}

// Lookups come through here too, so even asking about a slot interns its name.
Graph::SlotKey Graph::makeSlotKey(const GraphSlot& slot) {
  SlotKey key{slot.nodeType, slot.nodeId, {}};
  if (slot.slotName && *slot.slotName) names_->intern(key.slotName, slot.slotName);
  return key;
}

// Even list indices use the record's out side and odd ones its in side; 0 and 1 are keyed by node,
// 2 and 3 by slot. List 3 is thus slotLists_[1] under the in slot. A find that misses returns
// bucketCount().
Graph::ConnectionList* Graph::findList(int listIndex, const Connection& record) {
  const SlotKey& side = listIndex % 2 == 0 ? record.key.out : record.key.in;
  if (listIndex < 2) {
    auto& map = nodeLists_[static_cast<size_t>(listIndex)];
    const uint32_t found = map.find(side.node());
    return found == map.bucketCount() ? nullptr : &map.value(found);
  }
  auto& map = slotLists_[static_cast<size_t>(listIndex - 2)];
  const uint32_t found = map.find(idOf(side));
  return found == map.bucketCount() ? nullptr : &map.value(found);
}

Graph::ConnectionList& Graph::listFor(int listIndex, const Connection& record) {
  const SlotKey& side = listIndex % 2 == 0 ? record.key.out : record.key.in;
  if (listIndex < 2) {
    auto& map = nodeLists_[static_cast<size_t>(listIndex)];
    // Relies on insert returning the existing entry, with its list untouched, when the node
    // already has one.
    return map.value(map.insert(side.node(), ConnectionList{}));
  }
  auto& map = slotLists_[static_cast<size_t>(listIndex - 2)];
  return map.value(map.insert(idOf(side), ConnectionList{}));
}

void Graph::eraseList(int listIndex, const Connection& record) {
  const SlotKey& side = listIndex % 2 == 0 ? record.key.out : record.key.in;
  if (listIndex < 2) {
    nodeLists_[static_cast<size_t>(listIndex)].erase(side.node());
  } else {
    slotLists_[static_cast<size_t>(listIndex - 2)].erase(idOf(side));
  }
}

// Appends at the tail. The record's key and sequence must be set and its links null beforehand:
// they select the list and its order, and the null links mark the list's ends.
void Graph::link(int listIndex, Connection* record) {
  ConnectionList& list = listFor(listIndex, *record);
  if (!list.tail) {
    list.head = record;
    list.sorted = true;
  } else {
    // Comparing with the tail is enough, since in a sorted list it is the greatest. In list 0, a
    // record with name index 2 after a tail with index 5 clears the flag. Slot lists stay in order
    // because each new record has a higher sequence.
    if (list.sorted && !sortsBefore(*list.tail, *record, listIndex)) list.sorted = false;
    list.tail->next[static_cast<size_t>(listIndex)] = record;
    record->previous[static_cast<size_t>(listIndex)] = list.tail;
  }
  list.tail = record;
  ++list.count;
}

// The record must be in this list. Taking one out never disturbs the order of the rest, so a
// sorted list stays sorted.
void Graph::unlink(int listIndex, Connection* record) {
  ConnectionList* list = findList(listIndex, *record);
  const auto i = static_cast<size_t>(listIndex);
  Connection* previous = record->previous[i];
  Connection* next = record->next[i];
  (previous ? previous->next[i] : list->head) = next;
  (next ? next->previous[i] : list->tail) = previous;
  record->previous[i] = nullptr;
  record->next[i] = nullptr;
  if (--list->count <= 1) list->sorted = true;
  // The loops in disconnectSlot and disconnectNode end only because an empty list loses its map
  // entry.
  if (list->count == 0) eraseList(listIndex, *record);
}

// Two statements rather than two call arguments, because C++ doesn't fix the order in which
// arguments are evaluated.
bool Graph::connect(const GraphSlot& out, const GraphSlot& in, uint8_t flag) {
  // The out slot's name is pooled first: pool indices order the JSON form.
  const SlotKey outKey = makeSlotKey(out);
  const SlotKey inKey = makeSlotKey(in);
  return connectKeys(outKey, inKey, flag);
}

bool Graph::connectKeys(const SlotKey& out, const SlotKey& in, uint8_t flag) {
  // Taken before the duplicate check, so a refused call leaves a gap: connections numbered 0 and 2
  // with a refused duplicate between them. Order is unaffected.
  const int64_t sequence = sequence_++;
  const ConnectionId id{idOf(out), idOf(in), flag};
  if (edges_.find(id) != edges_.bucketCount()) return false;

  ++liveCount_;
  Connection* record = freeRecords_;
  if (record) {
    freeRecords_ = record->nextFree;
  } else {
    record = new (records_.allocate()) Connection();
  }
  edges_.insert(id, record);
  // Overwriting a reused record's old key also drops the name references it still held. This must
  // come before link, which reads the key and sequence.
  record->key = ConnectionKey{out, in, flag};
  record->sequence = sequence;
  record->previous = {};
  record->next = {};
  record->nextFree = nullptr;
  for (int listIndex = 0; listIndex < 4; ++listIndex) link(listIndex, record);

  // A copy: an observer may remove the connection and its record be reused.
  const ConnectionKey key = record->key;
  notify(key, sequence, false);
  // True means the connection was made, even if an observer has removed it again by now.
  return true;
}

bool Graph::disconnect(const GraphSlot& out, const GraphSlot& in, uint8_t flag) {
  // A braced list evaluates in order: the out name is pooled first.
  return removeConnection(ConnectionKey{makeSlotKey(out), makeSlotKey(in), flag});
}

bool Graph::removeConnection(const ConnectionKey& key) {
  const uint32_t found = edges_.find(idOf(key));
  if (found == edges_.bucketCount()) return false;
  removeRecord(edges_.value(found));
  return true;
}

// Observers are told once the connection is off the lists and the edge map, so one may connect the
// same slots again; that takes another record, as this one isn't on the free list yet.
// connectionCount() still includes it during the callback.
void Graph::removeRecord(Connection* record) {
  for (int listIndex = 0; listIndex < 4; ++listIndex) unlink(listIndex, record);
  edges_.erase(idOf(record->key));
  // The record stays intact, off every list, until it is on the free list.
  notify(record->key, record->sequence, true);
  --liveCount_;
  record->nextFree = freeRecords_;
  freeRecords_ = record;
}

void Graph::disconnectSlot(const GraphSlot& slot) {
  const SlotKey key = makeSlotKey(slot);
  // The list is looked up afresh for every removal, since removing the last record erases it and
  // observers may change it. The local key keeps the slot's name referenced throughout. A
  // connection from the slot to itself goes in the first pass.
  for (int direction : {kOut, kIn}) {
    while (ConnectionList* list = findSlotList(direction, key)) removeRecord(list->head);
  }
}

// Takes the head without sorting, so observers hear of the removals in the list's current order,
// which need not be by slot name.
void Graph::disconnectNode(const NodeKey& node, int direction) {
  while (ConnectionList* list = findNodeList(direction, node)) removeRecord(list->head);
}

bool Graph::isConnected(const GraphSlot& out, const GraphSlot& in) {
  return hasConnection(out, in, kFlagProgram) || hasConnection(out, in, kFlagExternal);
}

bool Graph::hasConnection(const GraphSlot& out, const GraphSlot& in, uint8_t flag) {
  // The keys are named locals so that their name references, and with them the indices in the id,
  // hold until the lookup is done.
  const SlotKey outKey = makeSlotKey(out);
  const SlotKey inKey = makeSlotKey(in);
  return edges_.find(ConnectionId{idOf(outKey), idOf(inKey), flag}) != edges_.bucketCount();
}

void Graph::copyInboundConnections(const GraphSlot& destination, const GraphSlot& source, bool includeExternal) {
  const SlotKey in = makeSlotKey(destination);
  // Collected first: connecting changes the lists being walked when the two
  // slots share a node.
  std::vector<ConnectionKey> inbound;
  ConnectionIterator walk(*this, source, kIn, false);
  while (const Connection* c = walk.next()) {
    if (includeExternal || c->key.flag == kFlagProgram) inbound.push_back(c->key);
  }
  // A connection the destination already has is refused by connectKeys and stays as it is. The
  // cast loses nothing, as flags enter as one byte.
  for (const ConnectionKey& key : inbound) connectKeys(key.out, in, static_cast<uint8_t>(key.flag));
}

Graph::ConnectionList* Graph::findSlotList(int direction, const SlotKey& key) {
  auto& map = slotLists_[direction == kIn ? 1 : 0];
  const uint32_t found = map.find(idOf(key));
  return found == map.bucketCount() ? nullptr : &map.value(found);
}

Graph::ConnectionList* Graph::findNodeList(int direction, const NodeKey& node) {
  auto& map = nodeLists_[direction == kIn ? 1 : 0];
  const uint32_t found = map.find(node);
  return found == map.bucketCount() ? nullptr : &map.value(found);
}

void Graph::addObserver(const GraphSlot& slot, GraphObserver* observer) {
  if (!observer) return;
  SlotKey key = makeSlotKey(slot);
  // Computed before the key is moved into the map entry on the next line.
  const SlotId id = idOf(key);
  SlotObservers& observers = observers_.value(observers_.insert(id, SlotObservers{std::move(key), nullptr}));
  for (ObserverEntry* e = observers.head; e; e = e->next) {
    if (e->observer == observer) return;
  }
  ObserverEntry* entry = freeObserverEntries_;
  if (entry) {
    freeObserverEntries_ = entry->next;
  } else {
    entry = new (observerEntries_.allocate()) ObserverEntry();
  }
  *entry = ObserverEntry{observer, observers.head};
  // Newest first: the observer registered last is told first, and one added during a callback
  // isn't reached by a walk of this slot already under way.
  observers.head = entry;
  ++observerCount_;
}

void Graph::removeObserver(const GraphSlot& slot, GraphObserver* observer) {
  if (!observer) return;
  const SlotId id = idOf(makeSlotKey(slot));
  const uint32_t found = observers_.find(id);
  if (found == observers_.bucketCount()) return;
  SlotObservers& observers = observers_.value(found);
  // Walking the links rather than the entries lets the head and later entries be removed the same
  // way.
  for (ObserverEntry** link = &observers.head; *link; link = &(*link)->next) {
    ObserverEntry* entry = *link;
    if (entry->observer != observer) continue;
    *link = entry->next;
    // From here on this is a free-list link, which is why notify reads it before calling the
    // observer.
    entry->next = freeObserverEntries_;
    freeObserverEntries_ = entry;
    --observerCount_;
    // Erasing the slot's entry releases its hold on the slot name and ends the life of
    // `observers`, so nothing may use it afterwards.
    if (!observers.head) observers_.erase(id);
    return;
  }
}

// Observers of the out slot come first, then those of the in slot; one registered on both is told
// twice. The second lookup happens after the first callbacks, so it sees their registrations.
void Graph::notify(const ConnectionKey& key, int64_t sequence, bool removed) {
  for (const SlotKey* side : {&key.out, &key.in}) {
    const uint32_t found = observers_.find(idOf(*side));
    if (found == observers_.bucketCount()) continue;
    // The next entry is read before the call, so an observer may remove itself.
    for (ObserverEntry* e = observers_.value(found).head; e;) {
      ObserverEntry* next = e->next;
      e->observer->onGraphConnectionChanged(key, sequence, removed);
      e = next;
    }
  }
}

bool Graph::isTemporary(const NodeKey& node) const {
  // A node counts as temporary when its nameless slot is connected to the nameless slot of node
  // (kTempObjects, 0) with flag 0. Writing -1 for "no name" builds the id without interning, so
  // the method can be const.
  const ConnectionId id{{node.type, node.id, -1}, {kTempObjects, 0, -1}, kFlagProgram};
  return edges_.find(id) != edges_.bucketCount();
}

// Observers are gathered before any is called, because a callback may unregister and change the
// map being walked. They can still query the graph at that point, but whatever they register or
// connect then is dropped by resetStorage.
void Graph::clear() {
  std::vector<GraphObserver*> distinct;
  std::unordered_set<GraphObserver*> seen;
  for (uint32_t i = 0; i < observers_.bucketCount(); ++i) {
    if (!observers_.isUsed(i)) continue;
    for (ObserverEntry* e = observers_.value(i).head; e; e = e->next) {
      if (seen.insert(e->observer).second) distinct.push_back(e->observer);
    }
  }
  for (GraphObserver* observer : distinct) observer->onGraphReset();
  resetStorage();
}

void Graph::resetStorage() {
  observers_.init(10, 0.8f, 0.25f);
  // Entries hold only raw pointers and need no destructor. The free-list head points into this
  // memory, so it is cleared as well.
  observerEntries_.freeAll();
  freeObserverEntries_ = nullptr;
  observerCount_ = 0;

  // Every record ever made is live (in the edge set) or on the free list.
  for (uint32_t i = 0; i < edges_.bucketCount(); ++i) {
    // Records were built by placement new, so their destructors run by hand, which releases their
    // slot names. The edge map is the route to the live ones and must not be reset before this.
    if (edges_.isUsed(i)) edges_.value(i)->~Connection();
  }
  while (freeRecords_) std::exchange(freeRecords_, freeRecords_->nextFree)->~Connection();
  // freeRecords_ is null by now, since the loop above ran it to its end.
  records_.freeAll();
  liveCount_ = 0;
  edges_.init(10, 0.8f, 0.25f);
  for (auto& map : nodeLists_) map.init(10, 0.8f, 0.25f);
  for (auto& map : slotLists_) map.init(10, 0.8f, 0.25f);
  // Numbering can restart because no record is left to compare with.
  sequence_ = 0;

  // Slot keys that callers still hold keep the pool (and their names) alive.
  if (names_->liveCount() == 0) names_ = std::make_unique<KUtils::StringPool>();
}

}  // namespace kldx
