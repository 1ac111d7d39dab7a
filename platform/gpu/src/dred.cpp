/*
 * Turns the test's data into linked DRED node lists and hands out pointers to their heads. set()
 * builds a complete record off to the side and publishes it under the mutex; the two getters read
 * the latest one published. Nodes point at strings and arrays inside their own record, so a record
 * must not change once it is published.
 */
#include "dred.h"

namespace gpu {

// The nodes borrow the name strings of `from`, which must outlive them. Resizing before the loop
// keeps &nodes[i + 1] valid: three entries link 0 to 1 to 2, and the last next pointer is null.
void DredRecords::link(std::vector<D3D12_DRED_ALLOCATION_NODE1>& nodes,
                       const std::vector<testing::DredAllocation>& from) {
  nodes.resize(from.size());
  for (size_t i = 0; i < from.size(); ++i) {
    nodes[i] = D3D12_DRED_ALLOCATION_NODE1{from[i].name.c_str(), nullptr,
                                           static_cast<D3D12_DRED_ALLOCATION_TYPE>(from[i].type),
                                           i + 1 < from.size() ? &nodes[i + 1] : nullptr, nullptr};
  }
}

void DredRecords::set(testing::DredData data) {
  auto built = std::make_shared<Built>();
  // The data moves to its final place first, because the c_str() pointers taken below refer to the
  // strings there.
  built->data = std::move(data);
  const auto& crumbs = built->data.breadcrumbs;
  // All three arrays get their full size now; growing them inside the loop would move elements
  // that nodes already point at.
  built->histories.resize(crumbs.size());
  built->completed.resize(crumbs.size());
  built->nodes.resize(crumbs.size());
  for (size_t i = 0; i < crumbs.size(); ++i) {
    for (int op : crumbs[i].operations) built->histories[i].push_back(static_cast<D3D12_AUTO_BREADCRUMB_OP>(op));
    built->completed[i] = crumbs[i].completed;
    built->nodes[i] = D3D12_AUTO_BREADCRUMB_NODE1{crumbs[i].listName.c_str(),
                                                  nullptr,
                                                  crumbs[i].queueName.c_str(),
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  static_cast<UINT>(crumbs[i].operations.size()),
                                                  &built->completed[i],
                                                  built->histories[i].data(),
                                                  i + 1 < crumbs.size() ? &built->nodes[i + 1] : nullptr,
                                                  0,
                                                  nullptr};
  }
  link(built->existing, built->data.existing);
  link(built->freed, built->data.recentlyFreed);
  std::lock_guard lock(mutex_);
  // The raw pointer is read before the move empties `built`; all_ then owns the record.
  built_ = built.get();
  all_.push_back(std::move(built));
}

bool DredRecords::breadcrumbs(D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1& output) const {
  std::lock_guard lock(mutex_);
  // A record without breadcrumbs still returns true, with a null head.
  output.pHeadAutoBreadcrumbNode = built_ && !built_->nodes.empty() ? built_->nodes.data() : nullptr;
  return built_ != nullptr;
}

bool DredRecords::pageFault(D3D12_DRED_PAGE_FAULT_OUTPUT1& output) const {
  std::lock_guard lock(mutex_);
  output = D3D12_DRED_PAGE_FAULT_OUTPUT1{};
  if (!built_) return false;
  output.PageFaultVA = built_->data.pageFaultAddress;
  output.pHeadExistingAllocationNode = built_->existing.empty() ? nullptr : built_->existing.data();
  output.pHeadRecentFreedAllocationNode = built_->freed.empty() ? nullptr : built_->freed.data();
  return true;
}

}  // namespace gpu
