/*
 * Logs the path that could not load and reports failure.
 */
#include "app/viewport_rendering.h"

#include "kldx/render_log.h"

bool AbsentRenderer::loadScene(const QString& path) {
  kldx::logError("No renderer is available to load '%s'", path.toUtf8().constData());
  return false;
}
