/*
 * Signals the waiter from the base destructor, after derived destructors have finished.
 */
#include "kldx_async_task.h"

namespace kldx {

AsyncTask::~AsyncTask() {
  if (completionEvent) completionEvent->set();
}

}  // namespace kldx
