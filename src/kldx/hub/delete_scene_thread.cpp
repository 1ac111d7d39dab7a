/*
 * Deletes a scene and then its plug-in manager, on a worker or, failing that, on the calling
 * thread, while an atomic counter tracks unfinished deletions.
 */
#include "kldx/hub/delete_scene_thread.h"

#include "kelo/scene.h"
#include "kldx/render_log.h"
#include "kutils/plugin_manager.h"
#include "kutils/precise_timer.h"
#include "kutils/thread_pool.h"

namespace kldx {

void DeleteSceneThread::run(void* argument) {
  KUtils::PreciseTimer timer;
  auto* scene = static_cast<KUtils::KeloScene*>(argument);
  // Fetched now because the scene can't be asked once it is deleted.
  PluginManager* manager = scene ? scene->getPluginManager() : nullptr;
  KUtils::keloDeleteDefaultKeloScene(scene);
  if (manager) KUtils::deletePluginManager(manager);
  logDev("Kelo scene deleted in %.2f seconds.",
         static_cast<double>(timer.elapsed(KUtils::PreciseTimer::kMilliseconds)) / 1000.0);
  pending_->fetch_sub(1);
}

void DeleteSceneThread::deleteInBackground(KUtils::ThreadManager* threads, KUtils::KeloScene* scene) {
  logDev("Deleting scene asynchronously...");
  // Counted before the start, since a fast worker could otherwise subtract first.
  pending_->fetch_add(1);
  if (!threads || threads->startThread(this, scene) != 0) run(scene);
}

}  // namespace kldx
