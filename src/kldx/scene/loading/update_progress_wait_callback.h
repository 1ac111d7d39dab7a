#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "kldx/tasks/kldx_task_manager.h"

namespace kldx {

// Keeps a load's progress moving while it waits for its geometry tasks:
// between the waits it reads the unique-face counter the mesh tasks add to
// and, each time the count has grown by more than a million since its last
// report, reports the new count.
class UpdateProgressWaitCallback final : public AsyncWaitCallback {
 public:
  static constexpr int64_t kFacesPerReport = 1000000;

  using Report = std::function<void(int64_t faces)>;

  UpdateProgressWaitCallback(const std::atomic<int64_t>& faces, Report report)
      : faces_(faces), report_(std::move(report)) {}

  void onWait() override;

 private:
  const std::atomic<int64_t>& faces_;
  Report report_;
  int64_t reported_ = 0;
};

}  // namespace kldx
