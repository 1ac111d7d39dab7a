/*
 * Moves tracker records from whichever thread posts them to the thread of the properties, where
 * they become the read-outs. A post stores its record in a shared slot and queues a call unless
 * one already waits; the call shows the slot's latest record, provided no drop has raised the
 * counter since.
 */
#include "app/tracking/camera_tracking_readouts.h"

#include <QMetaObject>

#include "props/app_props.h"

void showTrackingRecord(AppProps& props, const TrackingRecordValues& record) {
  // Tracker units to the read-outs' tenths.
  constexpr float kPositionScale = 0.1f;
  props.setCameraTrackingX(record.x * kPositionScale);
  props.setCameraTrackingY(record.y * kPositionScale);
  props.setCameraTrackingZ(record.z * kPositionScale);
  props.setCameraTrackingPan(record.pan);
  props.setCameraTrackingTilt(record.tilt);
  props.setCameraTrackingRoll(record.roll);
  props.setCameraTrackingHFov(record.hfov);
}

void clearTrackingReadouts(AppProps& props) { showTrackingRecord(props, {}); }

void TrackingReadoutSink::post(const TrackingRecordValues& record) {
  const std::lock_guard lock(guard);
  if (!props) return;
  {
    const std::lock_guard latest(pending->guard);
    pending->record = record;
    pending->generation = generation;
    if (std::exchange(pending->queued, true)) return;
  }
  AppProps* target = props;
  QMetaObject::invokeMethod(
      target,
      [target, waiting = pending, counter = generationCounter] {
        TrackingRecordValues shown;
        uint64_t posted = 0;
        {
          const std::lock_guard latest(waiting->guard);
          // Cleared under the same lock as the read, so a post that comes later queues a new call
          // instead of being lost.
          waiting->queued = false;
          shown = waiting->record;
          posted = waiting->generation;
        }
        if (*counter == posted) showTrackingRecord(*target, shown);
      },
      Qt::QueuedConnection);
}

void TrackingReadoutSink::detach() {
  // Waits for a post in progress; later posts find null and return.
  const std::lock_guard lock(guard);
  props = nullptr;
}
