/*
 * Works as a small state machine: step hands out a slot and remembers it in waitingFor, and
 * further steps return null until upload or skipVisited clears it or the slot is destroyed.
 */
#include "app/sessions/session_thumbnail_job.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "app/sessions/session_thumbnail_exchange.h"

SessionThumbnailJob::SessionThumbnailJob(SessionThumbnailExchange& exchange_, QSize size_, QString imageFormat_)
    : exchange(exchange_), size(size_), imageFormat(std::move(imageFormat_)) {}

void SessionThumbnailJob::upload(const CameraConfig& slot, int slotIndex, const QPixmap& thumbnail) {
  if (waitingFor == &slot) waitingFor.clear();
  std::erase_if(uploaded, [](const QPointer<const CameraConfig>& known) { return known.isNull(); });
  if (std::find(uploaded.begin(), uploaded.end(), &slot) != uploaded.end()) return;
  uploaded.emplace_back(&slot);
  exchange.uploadThumbnail(thumbnail.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), imageFormat,
                           slot.objectName(), slotIndex);
}

CameraConfig* SessionThumbnailJob::step(const std::vector<CameraConfig*>& slots, CameraConfig* current) {
  if (finished || waiting()) return nullptr;
  if (visits == 0) startCamera = current;
  if (static_cast<size_t>(visits) < slots.size()) {
    // Counted when handed out, so a slot that is skipped later is still part of the total sent at
    // the end.
    CameraConfig* next = slots[static_cast<size_t>(visits++)];
    waitingFor = next;
    return next;
  }
  exchange.sendThumbnailsEnd(visits);
  finished = true;
  // With slots A, B, C and start camera A, A is returned for loading; with start camera C nothing
  // is, as C was visited last.
  if (!startCamera || (!slots.empty() && slots.back() == startCamera.data())) return nullptr;
  return startCamera.data();
}
