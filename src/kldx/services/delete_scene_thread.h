#pragma once
// Deletes renderer scenes in the background: one procedure serves every
// deletion, each on its own worker, and counts down the hub's pending
// deletions as the last act of each.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "kutils/threads/multithreaded.h"

namespace KUtils {
class KeloScene;
}

namespace kldx {

class DeleteSceneThread final : public KUtils::ThreadProcedure {
 public:
  // While a hold lives, deletions handed over to workers wait before they
  // begin. A parsed scene's many small blocks came from the heap of the
  // thread that parsed it; freeing them takes that heap's lock for each
  // block, so a thread that allocates much meanwhile waits on it again and
  // again. A load holds the deletions while it does such work.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }

    // Lets the deletions go unless another hold lives; a released or empty
    // hold does nothing.
    void release();

   private:
    friend class DeleteSceneThread;
    explicit Hold(DeleteSceneThread* owner) : owner_(owner) {}
    DeleteSceneThread* owner_ = nullptr;
  };

  explicit DeleteSceneThread(std::atomic<int32_t>* pendingSceneDeletions) : pending_(pendingSceneDeletions) {}

  // `argument` is the KUtils::KeloScene to delete, with its own plug-in
  // manager. Waits while a hold lives.
  void run(void* argument) override;
  const char* getName() const override { return "DeleteSceneThread"; }

  // Counts the deletion in and runs it on a new worker of `threads`; a pool
  // that cannot start one (or none) deletes the scene here at once, holds or
  // not, so the count still comes down. The caller must not touch the scene
  // afterwards.
  void deleteInBackground(KUtils::ThreadManager* threads, KUtils::KeloScene* scene);

  // Holds the deletions until the returned hold is released or destroyed;
  // it must not outlive this procedure.
  [[nodiscard]] Hold hold();

 private:
  void deleteScene(KUtils::KeloScene* scene);

  std::atomic<int32_t>* pending_;
  std::mutex holdMutex_;
  std::condition_variable released_;
  int32_t holds_ = 0;  // under holdMutex_
};

}  // namespace kldx
