/*
 * Frees scenes on a pool worker or, when none starts, on the calling thread; both paths end in the
 * same deletion, which takes back the count added at hand-over. Holds, counted under a mutex,
 * delay only the worker path.
 */
#include "delete_scene_thread.h"

#include <utility>

#include "kelo/scene.h"
#include "kldx/render_log.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "kutils/system/precise_timer.h"
#include "kutils/threads/thread_pool.h"

namespace kldx {

DeleteSceneThread::Hold& DeleteSceneThread::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

void DeleteSceneThread::Hold::release() {
  // Emptied first, so a later call or the destructor cannot count the same hold down twice.
  DeleteSceneThread* const owner = std::exchange(owner_, nullptr);
  if (!owner) return;
  std::lock_guard lock(owner->holdMutex_);
  if (--owner->holds_ == 0) owner->released_.notify_all();
}

DeleteSceneThread::Hold DeleteSceneThread::hold() {
  std::lock_guard lock(holdMutex_);
  ++holds_;
  return Hold(this);
}

void DeleteSceneThread::run(void* argument) {
  {
    // The lock ends with this block, so deletions can overlap and a hold taken later does not stop
    // one already begun.
    std::unique_lock lock(holdMutex_);
    released_.wait(lock, [this] { return holds_ == 0; });
  }
  deleteScene(static_cast<KUtils::KeloScene*>(argument));
}

void DeleteSceneThread::deleteScene(KUtils::KeloScene* scene) {
  KUtils::PreciseTimer timer;
  // Fetched while the scene still exists; the manager is deleted after it.
  PluginManager* manager = scene ? scene->getPluginManager() : nullptr;
  KUtils::keloDeleteDefaultKeloScene(scene);
  if (manager) KUtils::deletePluginManager(manager);
  logDev("Kelo scene deleted in %.2f seconds.",
         static_cast<double>(timer.elapsed(KUtils::PreciseTimer::kMilliseconds)) / 1000.0);
  pending_->fetch_sub(1);
}

void DeleteSceneThread::deleteInBackground(KUtils::ThreadManager* threads, KUtils::KeloScene* scene) {
  logDev("Deleting scene asynchronously...");
  // Counted before the start, or a fast worker could take the count from 0 to -1.
  pending_->fetch_add(1);
  // Here the caller may hold the deletions itself: no wait.
  if (!threads || threads->startThread(this, scene) != 0) deleteScene(scene);
}

}  // namespace kldx
