// What the application tells the dialogs: the scene statistics after a
// load.
#include <algorithm>

#include "app/tirsel_app.h"
#include "gui/dialogs/program_dialogs.h"
#include "gui/tirsel_main_window.h"
#include "app/shell_text.h"

void TirselApp::updateLoadStatistics() {
  if (!programDialogs || !renderer) return;
  const ViewportRendering::SceneFigures figures = renderer->sceneFigures();
  // The phases the scene does not time stay 0.
  SceneLoadTimes times;
  times.total = figures.loadSeconds;
  times.parse = figures.parseSeconds;
  times.geometryWait = figures.geometryWaitSeconds;
  times.animation = figures.animationSeconds;
  times.textureWait = figures.textureWaitSeconds;
  TirselSceneStatsDialog& stats = programDialogs->sceneStats();
  stats.setLoadInfo(sceneLoadText(times));
  stats.updateSceneUnits({figures.metersScale, figures.rgbColorSpace});
  stats.updateGeomInfo(renderer->geometryStats());
}
