/*
 * Replays a list of connection edits on the graph: redo walks the records forwards, undo walks
 * them backwards with each one inverted.
 */
#include "undo/graph_actions.h"

#include <utility>

GraphAddRemoveConnAction::GraphAddRemoveConnAction(kldx::Graph& graph, KUtils::CharString name,
                                                   const UndoClock& clock)
    : graph_(graph), time_(clock.milliseconds()), name_(std::move(name)) {}

void GraphAddRemoveConnAction::apply(const Record& record, bool remove) {
  if (remove) {
    graph_.removeConnection(record.connection);
  } else {
    // The flag is narrowed to its low 8 bits.
    graph_.connectKeys(record.connection.out, record.connection.in, static_cast<uint8_t>(record.connection.flag));
  }
}

int32_t GraphAddRemoveConnAction::redo() {
  for (const Record& record : records_) apply(record, record.removed);
  return 0;
}

int32_t GraphAddRemoveConnAction::undo() {
  // Last edit first: if A was removed and then B added, undo removes B before it connects A again.
  for (int32_t i = records_.count(); i-- > 0;) apply(records_[i], !records_[i].removed);
  return 0;
}

int32_t GraphAddRemoveConnAction::merge(const Action& following) {
  const auto* next = dynamic_cast<const GraphAddRemoveConnAction*>(&following);
  if (!next || !withinMergeWindow(time_, next->time_)) return kNotMerged;
  for (const Record& record : next->records_) records_.append(record);
  // Later edits are measured from this newest one, not from the first.
  time_ = next->time_;
  return kMerged;
}

const char* GraphAddRemoveConnAction::name() const { return name_.ptr(); }
