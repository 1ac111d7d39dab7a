#pragma once
// A background job of the asynchronous task manager. The submitter hands the
// job to the manager, which runs execute() on one of its threads and then
// done(); the usual done() deletes the job. Whoever waits for the job gives it
// an event, which the job's destructor sets.

#include <win32/event.h>

namespace kldx {

class AsyncTask {
 public:
  AsyncTask() = default;
  AsyncTask(const AsyncTask&) = delete;
  AsyncTask& operator=(const AsyncTask&) = delete;
  // Sets the completion event when there is one.
  virtual ~AsyncTask();

  // The work; runs without any lock of the manager held, so it may submit
  // further jobs.
  virtual void execute() = 0;
  // Called after execute() once the manager has accounted for the job.
  virtual void done() = 0;

  // Owned by the submitter; null when nobody waits for this job.
  win32::Event* completionEvent = nullptr;
};

}  // namespace kldx
