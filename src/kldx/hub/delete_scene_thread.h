#pragma once
// Deletes renderer scenes in the background: one procedure serves every
// deletion, each on its own worker, and counts down the hub's pending
// deletions as the last act of each.
#include <atomic>
#include <cstdint>

#include "kutils/multithreaded.h"

namespace kldx {

class DeleteSceneThread final : public KUtils::ThreadProcedure {
 public:
  explicit DeleteSceneThread(std::atomic<int32_t>* pendingSceneDeletions) : pending_(pendingSceneDeletions) {}

  // `argument` is the KUtils::KeloScene to delete, with its own plug-in
  // manager.
  void run(void* argument) override;
  const char* getName() const override { return "DeleteSceneThread"; }

 private:
  std::atomic<int32_t>* pending_;
};

}  // namespace kldx
