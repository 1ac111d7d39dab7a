#pragma once
// Undo action of edits of the node graph's connections.

#include <cstdint>

#include "graph/kldx_graph.h"
#include "kutils/strings/charstring.h"
#include "kutils/storage/table.h"
#include "undo/action.h"
#include "undo/undo_clock.h"

class GraphAddRemoveConnAction final : public Action {
 public:
  // One connection that the edit added or removed.
  struct Record {
    kldx::Graph::ConnectionKey connection;  // its flag is the one re-made
    bool removed = false;                   // the edit removed the connection
  };

  GraphAddRemoveConnAction(kldx::Graph& graph, KUtils::CharString name,
                           const UndoClock& clock = UndoClock::monotonic());

  void addRecord(const Record& record) { records_.append(record); }
  const KUtils::Table<Record>& records() const { return records_; }

  // Repeats the edit in record order; undo reverts it in reverse order.
  int32_t redo() override;
  int32_t undo() override;
  // Appends the records of a following edit made within the merge window.
  int32_t merge(const Action& following) override;
  // The name given at construction; null when none was.
  const char* name() const override;

 private:
  void apply(const Record& record, bool remove);

  kldx::Graph& graph_;
  KUtils::Table<Record> records_;
  int64_t time_;
  KUtils::CharString name_;
};
