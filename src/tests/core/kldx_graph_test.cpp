/*
 * Exercises a directed graph whose connections join named slots of nodes: identity, ordering,
 * iteration, observers, name pooling, copying and bulk churn. One connection record is linked into
 * several lists at once, by slot or by node and by direction, and an index into its next array
 * selects the chain to follow. Slot names live in a reference-counted pool owned by the graph, and
 * records keep hold of pooled names even after release. Observers are registered per slot and must
 * outlive their registration, because clearing or destroying the graph still calls them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/kldx_graph.h"

namespace {

using kldx::Graph;
using kldx::GraphSlot;

constexpr GraphSlot kA{Graph::kMovable, 1, "parent"};
constexpr GraphSlot kB{Graph::kMovable, 2, "children"};

// Records every call with the out node's id and the removed flag.
class RecordingObserver final : public kldx::GraphObserver {
 public:
  // A connection out of node 1 is logged as "+1" when made and "-1" when removed; the flag and the
  // in node are not recorded.
  void onGraphConnectionChanged(const Graph::ConnectionKey& key, int64_t, bool removed) override {
    events.push_back((removed ? "-" : "+") + std::to_string(key.out.nodeId));
  }
  void onGraphReset() override { ++resets; }

  std::vector<std::string> events;
  int resets = 0;
};

// The out node ids of a list walked from its head.
std::vector<int32_t> outIds(const Graph::ConnectionList* list, int listIndex) {
  std::vector<int32_t> ids;
  for (const Graph::Connection* c = list ? list->head : nullptr; c; c = c->next[listIndex]) {
    ids.push_back(c->key.out.nodeId);
  }
  return ids;
}

TEST(KldxGraph, FlagIsPartOfTheIdentity) {
  Graph graph;
  EXPECT_TRUE(graph.connect(kA, kB, 0));
  EXPECT_FALSE(graph.connect(kA, kB, 0));
  // Only the flag differs, so this is a second connection and not a duplicate.
  EXPECT_TRUE(graph.connect(kA, kB, 1));
  EXPECT_EQ(graph.connectionCount(), 2);
  // The refused call still advanced the counter.
  EXPECT_EQ(graph.sequenceCounter(), 3);

  struct Case {
    bool flag0;
    bool flag1;
  };
  // Runs through the four combinations of present flags: isConnected is true if either flag is
  // connected, hasConnection looks at just the one asked for, and swapping the slots never matches
  // because direction is part of the identity.
  for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    Graph g;
    if (c.flag0) g.connect(kA, kB, 0);
    if (c.flag1) g.connect(kA, kB, 1);
    SCOPED_TRACE(testing::Message() << "flag 0: " << c.flag0 << ", flag 1: " << c.flag1);
    EXPECT_EQ(g.isConnected(kA, kB), c.flag0 || c.flag1);
    EXPECT_EQ(g.hasConnection(kA, kB, 0), c.flag0);
    EXPECT_EQ(g.hasConnection(kA, kB, 1), c.flag1);
    EXPECT_FALSE(g.isConnected(kB, kA));
  }
}

TEST(KldxGraph, RemovalOfAbsentConnectionsIsRefused) {
  Graph graph;
  EXPECT_FALSE(graph.disconnect(kA, kB, 0));
  graph.connect(kA, kB, 1);
  // The same two slots are connected under flag 1, which a removal naming flag 0 must leave alone.
  EXPECT_FALSE(graph.disconnect(kA, kB, 0));
  EXPECT_TRUE(graph.disconnect(kA, kB, 1));
  EXPECT_FALSE(graph.removeConnection({graph.makeSlotKey(kA), graph.makeSlotKey(kB), 1}));
  graph.disconnectSlot(kA);  // nothing to do
  graph.disconnectNode({Graph::kMovable, 1}, Graph::kOut);
  EXPECT_EQ(graph.connectionCount(), 0);
}

// A node's slot connected before a slot whose name holds the lower pool
// index leaves the node's list unsorted until it is walked.
TEST(KldxGraph, NodeListsSortLazilyByPoolIndexThenSequence) {
  Graph graph;
  // "a" takes pool index 0, "b" index 1.
  const Graph::SlotKey a = graph.makeSlotKey({Graph::kMovable, 7, "a"});
  const Graph::SlotKey b = graph.makeSlotKey({Graph::kMovable, 7, "b"});
  ASSERT_LT(a.slotName.index(), b.slotName.index());
  // The pool order was fixed by the two makeSlotKey calls, so connecting "b" before "a" appends
  // index 1 ahead of index 0 and puts the node's out list out of order.
  graph.connect({Graph::kMovable, 7, "b"}, {Graph::kMovable, 100, "in"}, 0);
  graph.connect({Graph::kMovable, 7, "b"}, {Graph::kMovable, 101, "in"}, 0);
  graph.connect({Graph::kMovable, 7, "a"}, {Graph::kMovable, 102, "in"}, 0);
  graph.connect({Graph::kMovable, 7, "a"}, {Graph::kMovable, 103, "in"}, 0);

  Graph::ConnectionList* list = graph.findNodeList(Graph::kOut, {Graph::kMovable, 7});
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->sorted);
  EXPECT_EQ(list->count, 4);
  list->sort(0);
  EXPECT_TRUE(list->sorted);
  std::vector<int32_t> in;
  for (const Graph::Connection* c = list->head; c; c = c->next[0]) in.push_back(c->key.in.nodeId);
  // Slot "a" has pool index 0, so its connections to 102 and 103 come first, followed by those of
  // "b" to 100 and 101; within a slot the order of connecting is kept.
  EXPECT_EQ(in, (std::vector<int32_t>{102, 103, 100, 101}));
  EXPECT_EQ(list->tail->key.in.nodeId, 101);
  // Slot lists stay in sequence order.
  EXPECT_TRUE(graph.findSlotList(Graph::kOut, b)->sorted);
}

TEST(KldxGraph, IteratorWalksASlotInEitherDirectionAndAllowsRemoval) {
  Graph graph;
  // A null name addresses the node's unnamed slot. Three nodes feed the same light list, so its in
  // list holds 4, 5, 6 in sequence order.
  for (int id : {4, 5, 6}) graph.connect({Graph::kMovable, id, nullptr}, {Graph::kLightList, 0, nullptr}, 0);

  Graph::ConnectionIterator reverse(graph, {Graph::kLightList, 0, nullptr}, Graph::kIn, true);
  EXPECT_EQ(reverse.count(), 3);
  std::vector<int32_t> ids;
  while (const Graph::Connection* c = reverse.next()) ids.push_back(c->key.out.nodeId);
  EXPECT_EQ(ids, (std::vector<int32_t>{6, 5, 4}));

  Graph::ConnectionIterator walk(graph, {Graph::kLightList, 0, nullptr}, Graph::kIn, false);
  ids.clear();
  // The iterator may not depend on the connection it has just returned, since the body removes it;
  // seeing 4, 5 and 6 shows that none is skipped.
  while (const Graph::Connection* c = walk.next()) {
    ids.push_back(c->key.out.nodeId);
    EXPECT_TRUE(graph.removeConnection(c->key));
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{4, 5, 6}));
  EXPECT_EQ(graph.connectionCount(), 0);

  // Node 4's only connection went in the walk above, so the first next() already gives null.
  Graph::ConnectionIterator out(graph, {Graph::kMovable, 4, nullptr}, Graph::kOut, false);
  EXPECT_EQ(out.next(), nullptr);
}

TEST(KldxGraph, ReleasedRecordKeepsItsSlotNameUntilReused) {
  Graph graph;
  const GraphSlot excl{Graph::kMovable, 7, "excl"};
  graph.connect(kA, excl, 0);
  ASSERT_TRUE(graph.disconnect(kA, excl, 0));
  // Once its last connection is gone a slot list can no longer be found: the lookup gives null,
  // not a list with a count of 0.
  EXPECT_EQ(graph.findSlotList(Graph::kIn, graph.makeSlotKey(excl)), nullptr);

  // Scans the pool by index, up to and including the highest. The reference count is tested first,
  // so a name matches only while something still refers to it.
  const auto pooled = [&graph](const char* name) {
    const KUtils::StringPool& pool = graph.slotNames();
    for (int32_t i = 0; i <= pool.highestIndex(); ++i) {
      if (pool.references(i) > 0 && std::string(pool.text(i).ptr()) == name) return true;
    }
    return false;
  };
  EXPECT_TRUE(pooled("excl"));
  EXPECT_TRUE(pooled("parent"));
  // Reusing the record for a connection between unnamed slots drops them.
  graph.connect({Graph::kMovable, 1, nullptr}, {Graph::kNewObjects, 0, nullptr}, 0);
  EXPECT_FALSE(pooled("excl"));
  EXPECT_FALSE(pooled("parent"));
  EXPECT_EQ(graph.slotNames().liveCount(), 0);

  // A query with a name not yet pooled releases it again.
  EXPECT_FALSE(graph.isConnected({Graph::kMovable, 1, "query"}, kB));
  EXPECT_FALSE(pooled("query"));

  graph.disconnect({Graph::kMovable, 1, nullptr}, {Graph::kNewObjects, 0, nullptr}, 0);
  graph.connect(kA, excl, 0);
  graph.disconnect(kA, excl, 0);
  // The names are once more held by a released record, not by a live connection; clear() has to
  // let go of those too for the live count to reach 0.
  graph.clear();
  EXPECT_EQ(graph.slotNames().liveCount(), 0);
}

TEST(KldxGraph, ObserversAreToldOnceAndMayRemoveThemselves) {
  Graph graph;
  const GraphSlot excl{Graph::kMovable, 7, "excl"};
  RecordingObserver observer;
  graph.addObserver(excl, &observer);
  graph.addObserver(excl, &observer);  // registered once
  graph.addObserver(excl, nullptr);
  graph.connect(kA, excl, 0);
  // Goes to the same node but to another slot, so the observer on "excl" hears nothing of it.
  graph.connect(kA, {Graph::kMovable, 7, "other"}, 0);
  graph.disconnectSlot(excl);
  EXPECT_EQ(observer.events, (std::vector<std::string>{"+1", "-1"}));

  // Out-slot observers are told before in-slot ones; one removing itself in
  // its callback does not stop the walk.
  struct SelfRemoving final : kldx::GraphObserver {
    // In log(log) the member is bound to the parameter of the same name. Graph and log are held by
    // reference, so both must outlive the observer.
    SelfRemoving(Graph& g, GraphSlot s, std::vector<std::string>& log, const char* name)
        : graph(g), slot(s), log(log), name(name) {}
    void onGraphConnectionChanged(const Graph::ConnectionKey&, int64_t, bool) override {
      log.push_back(name);
      // Runs while the graph is still walking its observers, so the walk must not need this entry
      // after the callback returns.
      graph.removeObserver(slot, this);
    }
    void onGraphReset() override {}
    Graph& graph;
    GraphSlot slot;
    std::vector<std::string>& log;
    const char* name;
  };
  std::vector<std::string> log;
  SelfRemoving first(graph, kB, log, "first");
  SelfRemoving second(graph, kB, log, "second");
  SelfRemoving outSide(graph, kA, log, "out");
  graph.addObserver(kB, &first);
  graph.addObserver(kB, &second);  // in front of the first
  graph.addObserver(kA, &outSide);
  graph.connect(kA, kB, 0);
  // All three observers removed themselves during the previous connect, so this one adds nothing
  // to the log.
  graph.connect(kA, kB, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"out", "second", "first"}));
  // The observer is declared after the graph and is therefore destroyed before it. The graph's
  // destructor resets whatever is still registered, so this removal must happen before the scope
  // ends; the self-removing observers have already gone.
  graph.removeObserver(excl, &observer);
  graph.removeObserver(excl, &observer);  // not registered: nothing
}

TEST(KldxGraph, ClearResetsEachObserverOnceAndForgetsThem) {
  // Both are declared outside the inner block so that they outlive the graph, whose destructor
  // calls those still registered.
  RecordingObserver observer;
  RecordingObserver other;
  {
    Graph graph;
    graph.addObserver(kA, &observer);
    graph.addObserver(kB, &observer);
    graph.addObserver(kB, &other);
    graph.connect(kA, kB, 0);
    graph.clear();
    // This observer was registered on both slots, yet it is reset once: resets count per observer,
    // not per registration.
    EXPECT_EQ(observer.resets, 1);
    EXPECT_EQ(other.resets, 1);
    EXPECT_EQ(graph.connectionCount(), 0);
    EXPECT_EQ(graph.sequenceCounter(), 0);
    EXPECT_FALSE(graph.isConnected(kA, kB));

    observer.events.clear();
    EXPECT_TRUE(graph.connect(kA, kB, 0));
    // The earlier clear() dropped the registrations, so the new connection is reported to nobody.
    EXPECT_TRUE(observer.events.empty());
    graph.addObserver(kA, &other);
  }
  // The destructor clears too.
  EXPECT_EQ(other.resets, 2);
  // It was not registered again after clear(), so the destructor passes it by.
  EXPECT_EQ(observer.resets, 1);
}

TEST(KldxGraph, DisconnectNodeAndSlotRemoveTheirDirectionOnly) {
  Graph graph;
  const GraphSlot node3{Graph::kMovable, 3, nullptr};
  const GraphSlot node3children{Graph::kMovable, 3, "children"};
  graph.connect(node3, {Graph::kNewObjects, 0, nullptr}, 0);
  graph.connect(node3, {Graph::kLightList, 0, nullptr}, 0);
  graph.connect({Graph::kMovable, 5, "parent"}, node3children, 0);
  graph.connect(node3children, {Graph::kMovable, 9, "x"}, 0);

  graph.disconnectNode({Graph::kMovable, 3}, Graph::kOut);
  // Of the four connections three leave node 3, two from its unnamed slot and one from "children";
  // all three go, and the one arriving from node 5 stays.
  EXPECT_EQ(graph.connectionCount(), 1);
  EXPECT_TRUE(graph.isConnected({Graph::kMovable, 5, "parent"}, node3children));
  EXPECT_EQ(graph.findNodeList(Graph::kOut, {Graph::kMovable, 3}), nullptr);

  graph.connect(node3children, {Graph::kMovable, 9, "x"}, 0);
  // Unlike disconnectNode, this takes no direction: it removes both the connection to node 9 and
  // the one arriving from node 5.
  graph.disconnectSlot(node3children);
  EXPECT_EQ(graph.connectionCount(), 0);
  EXPECT_EQ(graph.findNodeList(Graph::kIn, {Graph::kMovable, 3}), nullptr);
}

TEST(KldxGraph, CopyInboundConnectionsKeepsFlagsAndOrder) {
  for (bool includeExternal : {false, true}) {
    Graph graph;
    const GraphSlot source{Graph::kMovable, 10, "excl"};
    const GraphSlot destination{Graph::kMovable, 11, "excl"};
    graph.connect({Graph::kMovable, 1, nullptr}, source, 0);
    graph.connect({Graph::kMovable, 2, nullptr}, source, 1);
    graph.connect({Graph::kMovable, 3, nullptr}, source, 0);
    // The destination comes first. Without external connections the one with flag 1 stays behind,
    // so 3 originals and 2 copies make 5; with them it is 3 and 3. The source keeps its own
    // connections in both cases.
    graph.copyInboundConnections(destination, source, includeExternal);

    Graph::ConnectionList* copied = graph.findSlotList(Graph::kIn, graph.makeSlotKey(destination));
    EXPECT_EQ(outIds(copied, 3),
              includeExternal ? std::vector<int32_t>({1, 2, 3}) : std::vector<int32_t>({1, 3}));
    EXPECT_EQ(graph.hasConnection({Graph::kMovable, 2, nullptr}, destination, 1), includeExternal);
    EXPECT_EQ(graph.connectionCount(), includeExternal ? 6 : 5);
  }
}

TEST(KldxGraph, NodeTypeNames) {
  struct Case {
    Graph::NodeType type;
    const char* name;
  };
  for (const Case& c : {Case{1, "movable"}, Case{2, "new_objects"}, Case{3, "temp_objects"}, Case{4, "light_list"},
                        Case{5, "multimatte_list"}, Case{6, "camera_list"}, Case{7, "clipper_list"},
                        Case{8, "time_dependant_list"}}) {
    EXPECT_STREQ(Graph::nodeTypeName(c.type), c.name);
    EXPECT_EQ(Graph::nodeTypeFromName(c.name), c.type);
  }
  // Values outside 1 to 8 share one text, which does not map back to them: unknown, wrongly cased,
  // empty and null names all give 0, itself outside the valid range.
  EXPECT_STREQ(Graph::nodeTypeName(9), "Invalid");
  EXPECT_STREQ(Graph::nodeTypeName(0), "Invalid");
  EXPECT_STREQ(Graph::nodeTypeName(-1), "Invalid");
  EXPECT_EQ(Graph::nodeTypeFromName("Movable"), 0);
  EXPECT_EQ(Graph::nodeTypeFromName("Invalid"), 0);
  EXPECT_EQ(Graph::nodeTypeFromName(""), 0);
  EXPECT_EQ(Graph::nodeTypeFromName(nullptr), 0);
}

// Many connections through the free list and the map growth and shrinking.
TEST(KldxGraph, ManyConnectionsComeAndGo) {
  Graph graph;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3000; ++i) {
      // Sources differ for each i, so no call is a duplicate, while i % 17 gathers them on 17
      // destinations. The second round succeeds only if the first left nothing connected.
      ASSERT_TRUE(graph.connect({Graph::kMovable, i, "src"}, {Graph::kMovable, i % 17, "clones"}, 0));
    }
    // 3000 is 17 * 176 + 8, so destinations 0 to 7 receive 177 connections and the others 176.
    EXPECT_EQ(graph.findSlotList(Graph::kIn, graph.makeSlotKey({Graph::kMovable, 3, "clones"}))->count, 177);
    for (int i = 0; i < 3000; i += 2) graph.disconnectSlot({Graph::kMovable, i, "src"});
    EXPECT_EQ(graph.connectionCount(), 1500);
    // What remains comes from odd sources, but every destination id lies between 0 and 16, so
    // clearing the inbound side of those nodes empties the graph.
    for (int i = 0; i < 17; ++i) graph.disconnectNode({Graph::kMovable, i}, Graph::kIn);
    EXPECT_EQ(graph.connectionCount(), 0);
  }
}

}  // namespace
