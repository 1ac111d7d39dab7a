// Parts of the frame step around the render call: camera slots following
// the scene's own camera moves, the scene's geometry counts, the timeline
// animation's advance and camera thumbnails, which also go to the review
// session's thumbnail job.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QPixmap>
#include <QSize>

#include "anim/camera_config.h"
#include "app/sessions/app_sessions.h"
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
  for (CameraConfig* slot : appCameraSlots.slots()) {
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

void TirselApp::showGeometryStats() {
  geometryStats = renderer->geometryStats();
  if (sceneStatsDialog) sceneStatsDialog->updateGeomInfo(geometryStats);
}

void TirselApp::advanceTimelineAnimation() {
  if (appTimeline->advance(appVideo->previewingAnimation())) onToggleAnimation(false);
}

void TirselApp::takeCameraThumbnail() {
  CameraConfig* pending = appCameraSlots.pendingThumbnail();
  if (!pending || cameraMoving()) return;
  if (renderStats.samples <= kThumbnailMinSamples && props->denoiserChoice() != kldx::kDlssDenoiser) return;
  // Without an image yet the slot waits for the next frame.
  const std::vector<uint8_t> bitmap = renderer->frameBitmap();
  QPixmap thumbnail;
  if (bitmap.empty() || !thumbnail.loadFromData(bitmap.data(), static_cast<uint>(bitmap.size()), "BMP")) return;
  pending->setPixmap(thumbnail);
  appSessions->uploadThumbnail(*pending, thumbnail);
  appCameraSlots.setPendingThumbnail(nullptr);
}
