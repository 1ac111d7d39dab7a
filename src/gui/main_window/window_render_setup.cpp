/*
 * Connects the render setup dialog to the application's render-setup services, which supply the
 * frames, denoisers, memory figures and output folder it shows. The constructor makes the dialog
 * and wires its signals. Openings and refreshes then go through prepareRenderSetup, which reads
 * the services afresh each time. Without services there is no dialog, and the methods that would
 * show or fill it do nothing or return null.
 */
#include "gui/main_window/window_render_setup.h"

#include <QMainWindow>

#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/panels/main_window_panels.h"
#include "gui/main_window/window_host.h"

namespace {

// The pause flag of an offline render or its set-up.
constexpr int kOfflineRenderPause = 8;

}  // namespace

WindowRenderSetup::WindowRenderSetup(WindowShell& window_, WindowHost& host_, AppProps& props_)
    : WindowArea(window_, host_, props_) {
  RenderSetupServices* services = host.renderSetupServices();
  if (!services) return;
  renderStart = new TirselRenderStartDialog(*services, props, &window.widget());
  // The lambdas keep the raw services pointer, so it must stay valid for as long as the dialog can
  // emit. On cancel the services are told first, and the pause flags are read only after that.
  connect(renderStart, &TirselRenderStartDialog::cancelled, this, [this, services] {
    services->onRenderSetupCancelled();
    onRenderStartCancelled();
  });
  connect(renderStart, &TirselRenderStartDialog::startedBatchSize, this,
          [services](int count) { services->onStartedBatchSize(count); });
  // Answered at once: the figures are up to date when the request returns.
  connect(renderStart, &TirselRenderStartDialog::requestMemoryRequirements, this,
          [this, services](int width, int height, bool denoise, bool lightCache, bool temporal, uint elements) {
            const RenderMemoryBytes bytes =
                services->offlineRenderMemory(width, height, denoise, lightCache, temporal, elements);
            renderStart->setMemoryRequirements(bytes.pixelBuffers, bytes.denoiser, bytes.lightCache);
          });
}

void WindowRenderSetup::onRenderSetup() {
  RenderSetupServices* services = host.renderSetupServices();
  if (!services) return;
  const AnimationFrames frames = services->animationFrames();
  onDialogStartOffline(frames.first, frames.last, frames.fps, false);
}

void WindowRenderSetup::onDialogStartOffline(int firstFrame, int lastFrame, double fps, bool fromExternalAppRequest) {
  if (!prepareRenderSetup(firstFrame, lastFrame, fps, fromExternalAppRequest)) return;
  renderStart->open();
}

// Fills the dialog without showing it; false means nothing was touched and the caller must not
// open it.
bool WindowRenderSetup::prepareRenderSetup(int firstFrame, int lastFrame, double fps, bool fromExternalAppRequest) {
  RenderSetupServices* services = host.renderSetupServices();
  // Both are checked because the dialog exists only if services were there at construction, while
  // the host is asked for them again on each call.
  if (!renderStart || !services) return false;
  const AvailableDenoisers denoisers = services->availableDenoisers();
  renderStart->populateDenoisers(denoisers.optix, denoisers.openImageDenoise, denoisers.openImageDenoiseCpuOnly);
  const auto [used, total] = services->gpuMemoryUsedAndTotal();
  renderStart->setMemoryBaseline(used, total, services->viewportMemory());
  // The folder the user last chose for an image, else the scene's.
  const QString folder = window.dialogLocations().saveImage.isEmpty() ? services->outputFolder() : window.dialogLocations().saveImage;
  renderStart->prepare(folder, firstFrame, lastFrame, fps, fromExternalAppRequest);
  return true;
}

TirselRenderStartDialog* WindowRenderSetup::preparedRenderSetup() {
  RenderSetupServices* services = host.renderSetupServices();
  if (!services) return nullptr;
  const AnimationFrames frames = services->animationFrames();
  return prepareRenderSetup(frames.first, frames.last, frames.fps) ? renderStart : nullptr;
}

void WindowRenderSetup::onRenderStartCancelled() {
  // Clears only the offline render bit so that other reasons to pause stay in force: flags 11 (8 +
  // 2 + 1) become 3, and flags without the 8 are unchanged.
  window.setPaused(static_cast<unsigned>(host.currentPauseFlags() & ~kOfflineRenderPause));
}

void WindowRenderSetup::refreshRenderStartDialog() {
  // Every opening prepares the dialog with the scene's folder, resolution
  // and the view's memory (at its upscaled size); one that is open takes
  // them now.
  if (renderStart != nullptr && renderStart->isVisible()) preparedRenderSetup();
}
