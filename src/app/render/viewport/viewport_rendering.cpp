/*
 * Fallbacks for renderers without a render core, built on what each must supply: pictures come
 * from finalImage, the sample count from samplesRendered, and output sizes go to setResolution.
 */
#include "app/render/viewport/viewport_rendering.h"

#include <QBuffer>
#include <QImageWriter>

#include "kldx/hub/openxr/openxr_session.h"
#include "kldx/render_log.h"

bool AbsentRenderer::loadScene(const QString& path) {
  kldx::logError("No renderer is available to load '%s'", path.toUtf8().constData());
  return false;
}

// The write ends before the call returns, so the async flag has no effect; a null image fails
// before the writer touches `path`.
bool ViewportRendering::saveImage(const QString& path, const kldx::SaveImageOptions& options, bool) {
  const QImage image = finalImage(options.alpha);
  QImageWriter writer(path);
  return !image.isNull() && writer.write(image);
}

kldx::RenderStats ViewportRendering::renderStats() const {
  kldx::RenderStats stats;
  stats.samples = static_cast<uint32_t>(samplesRendered());
  return stats;
}

// The format is named because a memory buffer has no file extension to infer it from.
std::vector<uint8_t> ViewportRendering::frameBitmap() {
  const QImage image = finalImage(false);
  QByteArray encoded;
  QBuffer buffer(&encoded);
  if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "BMP")) return {};
  return {encoded.begin(), encoded.end()};
}

std::unique_ptr<kldx::OpenXRSession> ViewportRendering::makeHeadsetSession(const kldx::OpenXRFunctions&) {
  return nullptr;
}

// The settings are kept whole because internalRenderSize reads the render size from them.
bool ViewportRendering::applyOutputSettings(const kldx::OutputSettings& settings) {
  setResolution({settings.width, settings.height});
  appliedOutputs = settings;
  return true;
}
