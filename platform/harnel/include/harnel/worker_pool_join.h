#pragma once

#include <oneapi/tbb/global_control.h>

#include <new>

namespace Harnel {

// Holds oneTBB's worker pool while it lives and, when dropped, waits until
// the pool's worker threads have ended if nothing else holds the pool (no
// other holder, no task arena, no parallel work of another thread); else
// it leaves the pool to its last holder. Without the wait the threads wind
// down on their own once the last arena goes, which at the process's exit
// is while the C library's exit handlers (a leak checker's among them) walk
// the process's threads.
class WorkerPoolJoin {
 public:
  WorkerPoolJoin() : handle_(oneapi::tbb::attach{}) {}
  ~WorkerPoolJoin() { oneapi::tbb::finalize(handle_, std::nothrow); }

  WorkerPoolJoin(const WorkerPoolJoin&) = delete;
  WorkerPoolJoin& operator=(const WorkerPoolJoin&) = delete;

 private:
  oneapi::tbb::task_scheduler_handle handle_;
};

}  // namespace Harnel
