// Parts of the frame step around the render call: camera slots following
// the scene's own camera moves, the 3D mouse's frame time, the scene's
// geometry counts, the timeline animation's advance and camera thumbnails,
// which also go to the review session's thumbnail job.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QPixmap>
#include <QSize>

#include "anim/camera_config.h"
#include "app/sessions/app_sessions.h"
#include "app/navigation/space_mouse_navigating.h"
#include "app/timeline/timeline_animating.h"
#include "app/tirsel_app.h"
#include "props/app_props.h"
#include "props/denoiser_choices.h"

namespace {

// Frames of fewer samples are too noisy for a thumbnail, unless the
// upscaling denoiser cleans them.
constexpr uint32_t kThumbnailMinSamples = 4;

}  // namespace

void TirselApp::followChangedCameras() {
  ViewportRendering::ChangedCameras changed = renderer->takeChangedCameras();
  if (changed.empty()) return;
  for (CameraConfig* slot : cameraSlotList) {
    const auto found = changed.find(slot->sceneCamera);
    if (found == changed.end()) continue;
    const std::array<float, 13>& view = found->second;
    if (!slot->keyframes.empty() && !std::equal(view.begin(), view.end(), slot->keyframes.front().begin())) {
      std::copy(view.begin(), view.end(), slot->keyframes.front().begin());
      slot->setPixmap(QPixmap());
    }
    changed.erase(found);
  }
}

void TirselApp::giveSpaceMouseFrameTime() {
  if (!spaceMouse) return;
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  if (ms == spaceMouseClockMs) return;
  spaceMouseClockMs = ms;
  spaceMouse->setNavigationProperty("frame.time", static_cast<double>(ms));
}

void TirselApp::showGeometryStats() {
  geometryStats = renderer->geometryStats();
  if (sceneStatsDialog) sceneStatsDialog->updateGeomInfo(geometryStats);
}

void TirselApp::advanceTimelineAnimation() {
  if (!timelineAnimation || !animationPlaying || appVideo->previewingAnimation()) {
    // The next advance counts from the start of playing, not from the last
    // frame that played.
    timelineClock.invalidate();
    return;
  }
  const double seconds = timelineClock.isValid() ? static_cast<double>(timelineClock.nsecsElapsed() / 1000) * 1e-6 : 0.0;
  timelineClock.start();
  timelineAnimation->advance(seconds);
  // A timeline that does not loop stops at its end.
  if (timelineAtPlayEnd()) onToggleAnimation(false);
}

void TirselApp::takeCameraThumbnail() {
  if (!pendingThumbnailSlot || cameraMoving()) return;
  if (renderStats.samples <= kThumbnailMinSamples && props->denoiserChoice() != kldx::kDlssDenoiser) return;
  // Without an image yet the slot waits for the next frame.
  const std::vector<uint8_t> bitmap = renderer->frameBitmap();
  QPixmap thumbnail;
  if (bitmap.empty() || !thumbnail.loadFromData(bitmap.data(), static_cast<uint>(bitmap.size()), "BMP")) return;
  pendingThumbnailSlot->setPixmap(thumbnail);
  appSessions->uploadThumbnail(*pendingThumbnailSlot, thumbnail);
  pendingThumbnailSlot.clear();
}
