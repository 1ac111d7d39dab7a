#pragma once
// The instance filter interfaces and the pass that applies a list of
// filters to the engine's instances: remove flags are computed first (in
// parallel for long lists), then the list is compacted once, survivors
// keeping their order.
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "harnel/containers.h"
#include "harnel/scheduler.h"
#include "scatter/engine/engine_records.h"

namespace Harnel::Scatter {

// Keeps (true) or removes an instance; may change the instance it keeps.
// Filters are immutable, so one filter serves many threads at once.
class IInstanceFilter {
 public:
  virtual ~IInstanceFilter() = default;
  virtual bool filterOrModify(InstanceData& instance) const = 0;
};

// A filter over an instance and a companion record that keeps state between
// calls, so it is called from one thread in list order.
template <typename Item, typename Companion>
class IFilterOrModifier {
 public:
  virtual ~IFilterOrModifier() = default;
  virtual bool filterOrModify(Item& item, Companion& companion) = 0;
};

using InstanceFilterList = std::vector<SharedPtr<const IInstanceFilter>>;
using InstanceSkip = std::function<bool(const InstanceData&)>;

}  // namespace Harnel::Scatter

namespace Harnel::Detail {

inline constexpr uint64_t kFilterTaskTag = 0xadc3d22d46772f04ULL;
inline constexpr int64_t kFilterGrain = 6400;
inline constexpr int64_t kShrinkUnusedBytes = 134217728;

// Moves the records not flagged down in order and drops the rest; storage
// shrinks when more than 128 MiB would stay unused.
template <typename T>
void compactFlagged(Stack<T>& items, std::span<const uint8_t> removed) {
  int32_t kept = 0;
  for (int32_t i = 0; i < items.size(); ++i) {
    if (removed[static_cast<size_t>(i)]) continue;
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.resize(kept);
  if (static_cast<int64_t>(items.capacity() - kept) * static_cast<int64_t>(sizeof(T)) > kShrinkUnusedBytes) {
    Stack<T> shrunk;
    shrunk.reserve(kept);
    for (T& item : items) shrunk.emplace(std::move(item));
    items = std::move(shrunk);
  }
}

// Removes every instance that `skip` does not exempt and `keep` refuses.
template <typename T, typename Keep>
void parallelApplyFilterImpl(const std::function<bool(const T&)>& skip, const Keep& keep, Scheduler& scheduler,
                             Stack<T>& items) {
  if (items.empty()) return;
  std::vector<uint8_t> removed(static_cast<size_t>(items.size()), 0);
  const auto decide = [&](int64_t begin, int64_t end) {
    Scheduler::pushExecutionStack(kFilterTaskTag);
    for (int64_t i = begin; i < end; ++i) {
      T& item = items[static_cast<int32_t>(i)];
      if (skip && skip(item)) continue;
      removed[static_cast<size_t>(i)] = keep(item) ? 0 : 1;
    }
    Scheduler::popExecutionStack();
  };
  if (items.size() > kFilterGrain) {
    parallelFor(scheduler, 0, items.size(), kFilterGrain, decide)->wait();
  } else {
    decide(0, items.size());
  }
  compactFlagged(items, removed);
}

}  // namespace Harnel::Detail

namespace Harnel::Scatter {

// Asks the filters in list order; the first refusal removes the instance.
// Instances for which `skip` holds are kept without asking.
void parallelApplyInstanceFilters(const InstanceSkip& skip, std::span<const SharedPtr<const IInstanceFilter>> filters,
                                  Scheduler& scheduler, Stack<InstanceData>& instances);

}  // namespace Harnel::Scatter
