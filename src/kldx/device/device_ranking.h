#pragma once
// The order in which GPU candidates are taken into use: the adapters the
// user listed, in the order of their first listing, then the others by
// memory, most first. The sort below is the program's own partition sort,
// not a standard one: which of two equally ranked adapters comes first is
// decided by its exact swaps, and users with two identical cards rely on
// that order staying the same from run to run.

#include <cstdint>
#include <utility>
#include <vector>

namespace kldx {

// True when a candidate listed at `aListed` with `aMemory` bytes ranks
// before one at `bListed` with `bMemory`; -1 means not listed. Positions
// compare unsigned, so -1 follows every position.
constexpr bool deviceRanksBefore(int aListed, uint64_t aMemory, int bListed, uint64_t bMemory) {
  if (aListed == -1 && bListed == -1) return aMemory > bMemory;
  return static_cast<uint32_t>(aListed) < static_cast<uint32_t>(bListed);
}

// Orders the candidates at positions `first` to `last` (both included) by
// their operator<: selection for ten or fewer, otherwise a partition around
// the middle candidate, recursing into the smaller side.
template <class Candidate>
void sortDeviceCandidates(std::vector<Candidate>& candidates, int first, int last) {
  using std::swap;
  auto at = [&](int position) -> Candidate& { return candidates[static_cast<size_t>(position)]; };
  while (first < last) {
    if (last - first < 10) {
      for (int place = first; place < last; ++place) {
        int choice = place;
        for (int next = place + 1; next <= last; ++next)
          if (at(next) < at(choice)) choice = next;
        swap(at(choice), at(place));
      }
      return;
    }
    swap(at((first + last) / 2), at(last));
    const Candidate& pivot = at(last);
    int i = first;
    int j = last - 1;
    for (;;) {
      while (at(i) < pivot) ++i;
      while (j >= i && pivot < at(j)) --j;
      if (i >= j) break;
      swap(at(i), at(j));
      ++i;
      --j;
    }
    swap(at(i), at(last));
    if (i - first < last - i) {
      sortDeviceCandidates(candidates, first, i - 1);
      first = i + 1;
    } else {
      sortDeviceCandidates(candidates, i + 1, last);
      last = i - 1;
    }
  }
}

}  // namespace kldx
