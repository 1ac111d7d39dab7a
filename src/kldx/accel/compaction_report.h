#pragma once
// What a build-and-compact pass saved, and what it needed on top while it
// copied structures into their compacted sizes.
#include <cstdint>
#include <vector>

#include "kldx/render_log.h"

namespace kldx {

struct CompactionReport {
  int64_t peakAdditionalBytes = 0;
  ResourceSizeInfo before;
  ResourceSizeInfo after;
  int64_t compactionNanoseconds = 0;
  bool someNotCompacted = false;

  void print() const;
};

// The last pass: its report and the number of structures per submitted
// batch.
struct BuildAndCompactSummary {
  CompactionReport report;
  std::vector<int32_t> batches;
};

}  // namespace kldx
