/*
 * Each wait polls the shared face counter, and large enough growth triggers one report.
 */
#include "update_progress_wait_callback.h"

namespace kldx {

void UpdateProgressWaitCallback::onWait() {
  const int64_t faces = faces_.load(std::memory_order_relaxed);
  if (faces - reported_ <= kFacesPerReport) return;
  reported_ = faces;
  report_(faces);
}

}  // namespace kldx
