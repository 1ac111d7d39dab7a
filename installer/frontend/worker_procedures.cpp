#include "worker_procedures.h"

#include "dialog_manager.h"

void WorkerProcedure::markStarted() {
  std::lock_guard guard(lock_);
  running_ = true;
}

void WorkerProcedure::markNotStarted() {
  std::lock_guard guard(lock_);
  running_ = false;
}

void WorkerProcedure::run(void*) {
  step();
  // The step's results are written before the event is posted; the GUI
  // thread reads them only in the event's handler.
  post_(completionId());
  // Notified under the lock: a waiter may destroy this as soon as it sees
  // the flag.
  std::lock_guard guard(lock_);
  running_ = false;
  done_.notify_all();
}

void WorkerProcedure::waitUntilDone() {
  std::unique_lock guard(lock_);
  done_.wait(guard, [this] { return !running_; });
}

void FullInstallerInitializationProcedure::step() { errors_ = manager_.initInstaller(); }

void InstallationProcedure::step() { manager_.finishOperationOnWorker(manager_.runInstallOperation(index_)); }
