#pragma once

#include <oneapi/tbb/global_control.h>

#include <new>

// Holds the process's parallel-task worker pool for the life of the program
// and, when dropped, waits until its worker threads have ended. Without the
// wait the pool's threads wind down on their own while the process exits,
// still running when the C library's exit handlers (a leak checker's among
// them) walk the process's threads.
class WorkerPoolJoin {
 public:
  WorkerPoolJoin() : handle_(oneapi::tbb::attach{}) {}
  ~WorkerPoolJoin() { oneapi::tbb::finalize(handle_, std::nothrow); }

  WorkerPoolJoin(const WorkerPoolJoin&) = delete;
  WorkerPoolJoin& operator=(const WorkerPoolJoin&) = delete;

 private:
  oneapi::tbb::task_scheduler_handle handle_;
};
