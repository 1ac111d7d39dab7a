/*
 * Checks that a recorded edit of graph connections can be undone, redone and joined with a
 * following edit. Adding a record does not touch the graph, so a test first brings the graph to
 * its state after the edit and then describes that edit record by record. Undo walks the records
 * backwards and inverts them; redo applies them again. An observer makes the order visible, and a
 * fake clock decides which edits merge.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/kldx_graph.h"
#include "undo/graph_actions.h"
#include "undo_fakes.h"

namespace {

using undo_test::FakeClock;

constexpr kldx::GraphSlot kChildA{kldx::Graph::kMovable, 5, "parent"};
constexpr kldx::GraphSlot kChildB{kldx::Graph::kMovable, 9, "parent"};
constexpr kldx::GraphSlot kParent{kldx::Graph::kMovable, 3, "children"};

// `removed` tells what the edit did to the connection, so undo inserts it when true and removes it
// when false.
GraphAddRemoveConnAction::Record record(kldx::Graph& graph, const kldx::GraphSlot& out, uint8_t flag,
                                        bool removed) {
  return {{graph.makeSlotKey(out), graph.makeSlotKey(kParent), flag}, removed};
}

TEST(GraphAddRemoveConn, UndoRevertsTheEditsInReverseOrder) {
  kldx::Graph graph;
  FakeClock clock;
  // The edit added A (flag 0) and removed B (flag 1).
  graph.connect(kChildA, kParent, 0);
  GraphAddRemoveConnAction action(graph, "Modify object list", clock);
  action.addRecord(record(graph, kChildA, 0, false));
  action.addRecord(record(graph, kChildB, 1, true));
  EXPECT_STREQ(action.name(), "Modify object list");

  action.undo();
  EXPECT_FALSE(graph.isConnected(kChildA, kParent));
  // The flag has to survive the round trip: B comes back with its recorded flag 1 and not with 0.
  // `isConnected` takes no flag, so it covers the pair of slots as a whole.
  EXPECT_TRUE(graph.hasConnection(kChildB, kParent, 1));
  EXPECT_FALSE(graph.hasConnection(kChildB, kParent, 0));

  action.redo();
  EXPECT_TRUE(graph.hasConnection(kChildA, kParent, 0));
  EXPECT_FALSE(graph.isConnected(kChildB, kParent));
  EXPECT_EQ(graph.connectionCount(), 1);
}

// Re-inserting B before removing A: an observer of the slot sees that order.
TEST(GraphAddRemoveConn, UndoReinsertsTheRemovedBeforeRemovingTheAdded) {
  struct Log final : kldx::GraphObserver {
    void onGraphConnectionChanged(const kldx::Graph::ConnectionKey& key, int64_t, bool removed) override {
      // Logs the sign of the change and the child's node id, so "+9" is B inserted and "-5" is A
      // removed.
      events.push_back((removed ? "-" : "+") + std::to_string(key.out.nodeId));
    }
    void onGraphReset() override {}
    std::vector<std::string> events;
  } log;
  kldx::Graph graph;
  FakeClock clock;
  graph.connect(kChildA, kParent, 0);
  graph.addObserver(kParent, &log);
  GraphAddRemoveConnAction action(graph, "Modify object list", clock);
  action.addRecord(record(graph, kChildA, 0, false));
  action.addRecord(record(graph, kChildB, 0, true));
  action.undo();
  // B was recorded last and is undone first; walking the records forwards would give "-5", "+9".
  EXPECT_EQ(log.events, (std::vector<std::string>{"+9", "-5"}));
  graph.removeObserver(kParent, &log);
}

TEST(GraphAddRemoveConn, AppendsTheRecordsOfAnEditWithinTheWindow) {
  kldx::Graph graph;
  FakeClock clock;
  GraphAddRemoveConnAction action(graph, KUtils::CharString(), clock);
  EXPECT_EQ(action.name(), nullptr);
  action.addRecord(record(graph, kChildA, 0, false));
  // Exactly 1000 ms still counts as within the window; the later edit at 1001 ms does not.
  clock.advanceMs(1000);
  GraphAddRemoveConnAction next(graph, "Modify object list", clock);
  next.addRecord(record(graph, kChildB, 0, false));
  ASSERT_EQ(action.merge(next), Action::kMerged);
  ASSERT_EQ(action.records().count(), 2);
  // The merged records go after the existing ones, which keeps a later undo in reverse order
  // across both edits.
  EXPECT_EQ(action.records()[1].connection.out.nodeId, 9);

  // The window runs from the last merged edit.
  clock.advanceMs(1001);
  GraphAddRemoveConnAction late(graph, "Modify object list", clock);
  EXPECT_EQ(action.merge(late), Action::kNotMerged);
}

}  // namespace
