/*
 * Checks that an undoable action replays recorded connection edits on a graph, backwards for undo
 * and forwards for redo, and that a later action is merged in while it falls within a time window.
 * A logging graph turns the calls into strings, and a fake clock shared by the actions sets the
 * time between edits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "undo/graph_actions.h"
#include "undo_fakes.h"

namespace {

using undo_test::FakeClock;

// Logs the connection edits by the connection's value.
class LoggingGraph final : public kldx::Graph {
 public:
  void insertConnection(const Connection& connection, int64_t flagValue) override {
    log.push_back("insert " + std::to_string(connection.value) + "/" + std::to_string(flagValue));
  }
  void removeConnection(const Connection& connection) override {
    log.push_back("remove " + std::to_string(connection.value));
  }

  std::vector<std::string> log;
};

GraphAddRemoveConnAction::Record record(int32_t value, bool removed) {
  GraphAddRemoveConnAction::Record r;
  r.connection.from.nodeId = 1;
  r.connection.to.nodeId = 2;
  r.connection.value = value;
  // The flag is derived from the value, so the log shows whether it reaches insertConnection():
  // value 2 logs as 2/20.
  r.flagValue = value * 10;
  r.removed = removed;
  return r;
}

TEST(GraphAddRemoveConn, UndoRevertsTheEditsInReverseOrder) {
  LoggingGraph graph;
  FakeClock clock;
  GraphAddRemoveConnAction action(graph, "Modify object list", clock);
  action.addRecord(record(1, false));  // added A
  action.addRecord(record(2, true));   // removed B
  EXPECT_STREQ(action.name(), "Modify object list");

  action.undo();
  action.redo();
  // Undo starts with the last record: the removed 2 is inserted again, then the added 1 is
  // removed. Redo repeats both edits in their original order.
  EXPECT_EQ(graph.log, (std::vector<std::string>{"insert 2/20", "remove 1", "insert 1/10", "remove 2"}));
}

TEST(GraphAddRemoveConn, AppendsTheRecordsOfAnEditWithinTheWindow) {
  LoggingGraph graph;
  FakeClock clock;
  GraphAddRemoveConnAction action(graph, KUtils::CharString(), clock);
  EXPECT_EQ(action.name(), nullptr);
  action.addRecord(record(1, false));
  // Exactly 1000 ms still merges, while 1001 ms below does not.
  clock.advanceMs(1000);
  GraphAddRemoveConnAction next(graph, "Modify object list", clock);
  next.addRecord(record(2, false));
  ASSERT_EQ(action.merge(next), Action::kMerged);
  ASSERT_EQ(action.records().count(), 2);
  EXPECT_EQ(action.records()[1].connection.value, 2);

  // The window runs from the last merged edit.
  clock.advanceMs(1001);
  GraphAddRemoveConnAction late(graph, "Modify object list", clock);
  EXPECT_EQ(action.merge(late), Action::kNotMerged);
}

}  // namespace
