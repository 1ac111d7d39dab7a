#pragma once
// The device-removed extended data a test set, laid out as the platform's
// linked node records.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/testing.h"

namespace gpu {

class DredRecords {
 public:
  void set(testing::DredData data);
  // False while nothing is set.
  bool breadcrumbs(D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1& output) const;
  bool pageFault(D3D12_DRED_PAGE_FAULT_OUTPUT1& output) const;

 private:
  struct Built {
    testing::DredData data;
    std::vector<std::vector<D3D12_AUTO_BREADCRUMB_OP>> histories;
    std::vector<UINT> completed;
    std::vector<D3D12_AUTO_BREADCRUMB_NODE1> nodes;
    std::vector<D3D12_DRED_ALLOCATION_NODE1> existing;
    std::vector<D3D12_DRED_ALLOCATION_NODE1> freed;
  };
  static void link(std::vector<D3D12_DRED_ALLOCATION_NODE1>& nodes, const std::vector<testing::DredAllocation>& from);

  mutable std::mutex mutex_;
  // Sets are kept until the device goes, so records handed out stay valid.
  std::vector<std::shared_ptr<const Built>> all_;
  const Built* built_ = nullptr;
};

}  // namespace gpu
