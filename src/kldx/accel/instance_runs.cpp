/*
 * Keeps a set of indices as runs in a map from first to last index. Runs neither overlap nor
 * touch: insert joins neighbours, erase shortens or splits a run, and count_ follows each change.
 */
#include "kldx/accel/instance_runs.h"

#include <iterator>

namespace kldx {

bool InstanceRuns::insert(int32_t index) {
  // The run starting after `index`, and the one before it.
  auto after = runs_.upper_bound(index);
  if (after != runs_.begin()) {
    const auto before = std::prev(after);
    if (index <= before->second) return false;
    if (index == before->second + 1) {
      before->second = index;
      // Joins the run after when it starts right there.
      if (after != runs_.end() && after->first == index + 1) {
        before->second = after->second;
        runs_.erase(after);
      }
      ++count_;
      return true;
    }
  }
  // A map key cannot change in place, so growing a run downwards replaces its node.
  if (after != runs_.end() && after->first == index + 1) {
    const int32_t last = after->second;
    runs_.erase(after);
    runs_.emplace_hint(runs_.end(), index, last);
  } else {
    runs_.emplace_hint(after, index, index);
  }
  ++count_;
  return true;
}

// Taking 5 out of the run 3 to 8 leaves 3 to 4 and 6 to 8.
bool InstanceRuns::erase(int32_t index) {
  auto after = runs_.upper_bound(index);
  if (after == runs_.begin()) return false;
  const auto run = std::prev(after);
  const int32_t first = run->first, last = run->second;
  if (index > last) return false;
  if (first == last) {
    runs_.erase(run);
  } else if (index == first) {
    runs_.erase(run);
    runs_.emplace_hint(after, first + 1, last);
  } else {
    run->second = index - 1;
    if (index < last) runs_.emplace_hint(after, index + 1, last);
  }
  --count_;
  return true;
}

void InstanceRuns::eraseSorted(std::span<const int32_t> sorted) {
  for (size_t k = 0; k < sorted.size();) {
    const auto after = runs_.upper_bound(sorted[k]);
    const auto run = after == runs_.begin() ? runs_.end() : std::prev(after);
    // A whole run among the removed indices leaves at once.
    if (run != runs_.end() && run->first == sorted[k]) {
      const size_t length = static_cast<size_t>(run->second - run->first) + 1;
      // The input increases without repeats, so a matching last index at this distance proves that
      // every index between is listed: 3, 4, 5 removes the run 3 to 5 in one step.
      if (k + length <= sorted.size() && sorted[k + length - 1] == run->second) {
        count_ -= length;
        runs_.erase(run);
        k += length;
        continue;
      }
    }
    erase(sorted[k]);
    ++k;
  }
}

}  // namespace kldx
