// The window's render setup: made once with the window, opened by Tools >
// High Quality Render on the animation's frames.

#include <cstdio>

#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/main_window/tirsel_main_window.h"

void TirselMainWindow::createRenderSetup() {
  RenderSetupServices* services = host.renderSetupServices();
  if (!services) return;
  renderStart = new TirselRenderStartDialog(*services, props, this);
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

void TirselMainWindow::onRenderSetup() {
  RenderSetupServices* services = host.renderSetupServices();
  if (!services) return;
  const AnimationFrames frames = services->animationFrames();
  onDialogStartOffline(frames.first, frames.last, frames.fps);
}

void TirselMainWindow::onDialogStartOffline(int firstFrame, int lastFrame, double fps, bool fromExternalAppRequest) {
  if (!prepareRenderSetup(firstFrame, lastFrame, fps, fromExternalAppRequest)) return;
  renderStart->open();
}

bool TirselMainWindow::prepareRenderSetup(int firstFrame, int lastFrame, double fps, bool fromExternalAppRequest) {
  RenderSetupServices* services = host.renderSetupServices();
  if (!renderStart || !services) return false;
  const AvailableDenoisers denoisers = services->availableDenoisers();
  renderStart->populateDenoisers(denoisers.optix, denoisers.openImageDenoise, denoisers.openImageDenoiseCpuOnly);
  const auto [used, total] = services->gpuMemoryUsedAndTotal();
  renderStart->setMemoryBaseline(used, total, services->viewportMemory());
  // The folder the user last chose for an image, else the scene's.
  const QString folder = folders.saveImage.isEmpty() ? services->outputFolder() : folders.saveImage;
  renderStart->prepare(folder, firstFrame, lastFrame, fps, fromExternalAppRequest);
  return true;
}

TirselRenderStartDialog* TirselMainWindow::preparedRenderSetup() {
  RenderSetupServices* services = host.renderSetupServices();
  if (!services) return nullptr;
  const AnimationFrames frames = services->animationFrames();
  return prepareRenderSetup(frames.first, frames.last, frames.fps) ? renderStart : nullptr;
}

QMessageBox::StandardButton TirselMainWindow::showMessageBox(QMessageBox::Icon icon, QWidget* parent,
                                                             const QString& title, const QString& text,
                                                             QMessageBox::StandardButtons buttons) {
  // In console mode reports print instead of opening a window; a question is
  // still asked, as only its answer can tell the caller what to do.
  if (host.consoleMode() && icon != QMessageBox::Question) {
    const char* kind = icon == QMessageBox::Critical ? "Critical" : icon == QMessageBox::Warning ? "Warning" : "Info";
    std::printf("%s: %s\n", kind, text.toUtf8().constData());
    return QMessageBox::Ok;
  }
  return boxes->show(icon, parent ? parent : this, title, text, buttons);
}
