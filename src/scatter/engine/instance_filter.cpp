/*
 * Folds a list of filters into one predicate for the shared flag-and-compact pass; an empty list
 * returns before that pass, so the skip function is not called either.
 */
#include "scatter/engine/instance_filter.h"

namespace Harnel::Scatter {

void parallelApplyInstanceFilters(const InstanceSkip& skip, std::span<const SharedPtr<const IInstanceFilter>> filters,
                                  Scheduler& scheduler, Stack<InstanceData>& instances) {
  if (filters.empty()) return;
  const auto keep = [filters](InstanceData& instance) {
    for (const SharedPtr<const IInstanceFilter>& filter : filters) {
      if (!filter->filterOrModify(instance)) return false;
    }
    return true;
  };
  Detail::parallelApplyFilterImpl<InstanceData>(skip, keep, scheduler, instances);
}

}  // namespace Harnel::Scatter
