#pragma once
// A thread manager that starts procedures on threads of its own but holds the
// workers of a job back until the job is told to stop, so that a task
// manager's execution threads end without ever taking a job.

#include <chrono>
#include <thread>
#include <vector>

#include "kutils/threads/multithreaded.h"
#include "kutils/threads/thread_manager.h"

namespace kldx_test {

class HeldBackThreadManager final : public KUtils::ThreadManager {
 public:
  ~HeldBackThreadManager() override {
    for (std::thread& t : threads_) t.join();
  }
  void terminateThreads(bool) override {}
  int runJob(int, KUtils::MultiThreaded* job, KUtils::ProgressCallback*, int) override {
    while (job->stopWord.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return job->stopWord;
  }
  void setThreadPriority(int) override {}
  int startThread(KUtils::ThreadProcedure* procedure, void* argument, int) override {
    threads_.emplace_back([procedure, argument] { procedure->run(argument); });
    return 0;
  }
  int startThread(KUtils::ThreadProcedure* procedure, void* argument) override {
    return startThread(procedure, argument, 0);
  }
  void setStackSize(int) override {}
  int getCurrentThreadIndex() const override { return -1; }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace kldx_test
