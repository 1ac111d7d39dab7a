#pragma once
// The long steps of a wizard run on a worker thread: the installer's
// initialisation and one installation operation. Each announces its end
// through the poster the front-end gave, whose handler runs on the GUI
// thread; the owner waits for a procedure's run to return before it
// replaces or destroys it.

#include <condition_variable>
#include <functional>
#include <mutex>

#include "kutils/errors/error_code.h"
#include "kutils/threads/multithreaded.h"

class DialogManager;

// Announces a finished step (4312 initialisation, 4316 operation) to the
// GUI thread.
using CompletionPoster = std::function<void(int eventId)>;

class WorkerProcedure : public KUtils::ThreadProcedure {
 public:
  WorkerProcedure(DialogManager& manager, CompletionPoster post) : manager_(manager), post_(std::move(post)) {}
  // Waits until a started run has returned.
  ~WorkerProcedure() override { waitUntilDone(); }
  WorkerProcedure(const WorkerProcedure&) = delete;
  WorkerProcedure& operator=(const WorkerProcedure&) = delete;

  void run(void* argument) final;
  // Marks the procedure as handed to a thread (before the thread starts),
  // or back when no thread took it.
  void markStarted();
  void markNotStarted();
  void waitUntilDone();

 protected:
  virtual void step() = 0;
  virtual int completionId() const = 0;

  DialogManager& manager_;

 private:
  CompletionPoster post_;
  std::mutex lock_;
  std::condition_variable done_;
  bool running_ = false;
};

class FullInstallerInitializationProcedure final : public WorkerProcedure {
 public:
  static constexpr int kDoneEvent = 4312;
  using WorkerProcedure::WorkerProcedure;
  const char* getName() const override { return "initInstaller"; }
  // The initialisation's errors; read on the GUI thread after the event.
  const KUtils::ErrorCode& errors() const { return errors_; }

 private:
  void step() override;
  int completionId() const override { return kDoneEvent; }

  KUtils::ErrorCode errors_;
};

class InstallationProcedure final : public WorkerProcedure {
 public:
  static constexpr int kDoneEvent = 4316;
  InstallationProcedure(DialogManager& manager, CompletionPoster post, int index)
      : WorkerProcedure(manager, std::move(post)), index_(index) {}
  const char* getName() const override { return "InstallOp"; }

 private:
  void step() override;
  int completionId() const override { return kDoneEvent; }

  int index_;
};
