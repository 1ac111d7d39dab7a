/*
 * Overwrites an existing slot in place from one saved record, replacing any earlier keyframes
 * instead of appending to them. Each keyframe is rebuilt as a flat float array, in the record's
 * order.
 */
#include "app/navigation/camera_slots_restore.h"

#include <QPixmap>

#include <algorithm>
#include <array>
#include <bit>

#include "anim/camera_config.h"
#include "app/navigation/walkthrough_keyframes.h"
#include "kldx/config/saved_cameras.h"

namespace {

constexpr float kRestoredKeyframeMsPerSecond = 1000.0f;

}  // namespace

void restoreCameraSlot(CameraConfig& slot, const kldx::SavedCameraRecord& record) {
  slot.setObjectName(QString::fromUtf8(record.name.ptr() ? record.name.ptr() : ""));
  slot.settings = record.settings;
  slot.cameraType = record.cameraType;
  slot.keyframes.clear();
  for (const kldx::CameraKeyframe& saved : record.keyframes) {
    CameraKeyframe view{};
    // The cast compiles only while the saved transform is exactly twelve floats in size; these
    // fill elements 0 to 11, and roll and focal length follow at 12 and 13.
    const auto transform = std::bit_cast<std::array<float, 12>>(saved.transform);
    std::copy(transform.begin(), transform.end(), view.begin());
    view[12] = saved.rollAngle;
    view[13] = saved.focalLength;
    view[kCameraKeyframeOrthoWidth] = saved.orthoWidth;
    // A saved time of 2.5 becomes 2500.
    view[kCameraKeyframeTime] = saved.time * kRestoredKeyframeMsPerSecond;
    slot.keyframes.push_back(view);
  }
  slot.thumbnail = record.thumbnail.isNull() ? QPixmap() : QPixmap::fromImage(record.thumbnail);
  slot.sceneStateIndex = record.sceneStateIndex;
  slot.resolution = QSize(record.resolutionX, record.resolutionY);
  slot.cameraGroupIndex = record.groupIndex;
  // The slot may still hold an earlier scene tie, so both fields are reset.
  slot.sceneCamera = -1;
  slot.sceneFileCamera = false;
}
