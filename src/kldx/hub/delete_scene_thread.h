#pragma once
// Deletes renderer scenes in the background: one procedure serves every
// deletion, each on its own worker, and counts down the hub's pending
// deletions as the last act of each.
#include <atomic>
#include <cstdint>

#include "kutils/multithreaded.h"

namespace KUtils {
class KeloScene;
}

namespace kldx {

class DeleteSceneThread final : public KUtils::ThreadProcedure {
 public:
  explicit DeleteSceneThread(std::atomic<int32_t>* pendingSceneDeletions) : pending_(pendingSceneDeletions) {}

  // `argument` is the KUtils::KeloScene to delete, with its own plug-in
  // manager.
  void run(void* argument) override;
  const char* getName() const override { return "DeleteSceneThread"; }

  // Counts the deletion in and runs it on a new worker of `threads`; a pool
  // that cannot start one (or none) deletes the scene here, so the count
  // still comes down. The caller must not touch the scene afterwards.
  void deleteInBackground(KUtils::ThreadManager* threads, KUtils::KeloScene* scene);

 private:
  std::atomic<int32_t>* pending_;
};

}  // namespace kldx
