// What the application tells the dialogs: the scene statistics after a
// load.
#include <algorithm>

#include "app/tirsel_app.h"
#include "gui/dialogs/program_dialogs.h"
#include "gui/main_window/tirsel_main_window.h"
#include "app/shell_text.h"

void TirselApp::updateLoadStatistics() {
  // Without the dialogs or the renderer there is nowhere to show the figures or nothing to read
  // them from, so the call does nothing.
  if (!programDialogs || !renderer) return;
  // The times and the units below come from this one snapshot; the geometry counts are asked of
  // the renderer separately at the end.
  const ViewportRendering::SceneFigures figures = renderer->sceneFigures();
  SceneLoadTimes times;
  // The total is the renderer's own figure, not a sum made here, so the steps below need not add
  // up to it.
  times.total = figures.loadSeconds;
  times.steps = {{QStringLiteral("Scene parse"), figures.parseSeconds},
                 {QStringLiteral("waiting for async geometry loading to finish"), figures.geometryWaitSeconds},
                 {QStringLiteral("animated parameters loading"), figures.animationSeconds},
                 {QStringLiteral("waiting for async texture loading to finish"), figures.textureWaitSeconds},
                 {QStringLiteral("copy geometry to GPU"), figures.geometryCopySeconds},
                 {QStringLiteral("triangle geometry trees build and compact (BLAS)"), figures.blasBuildSeconds},
                 {QStringLiteral("bounding box tree build (TLAS)"), figures.tlasBuildSeconds},
                 {QStringLiteral("texture loading"), figures.textureLoadSeconds}};
  TirselSceneStatsDialog& stats = programDialogs->sceneStats();
  stats.setLoadInfo(sceneLoadText(times));
  stats.updateSceneUnits({figures.metersScale, figures.rgbColorSpace});
  stats.updateGeomInfo(renderer->geometryStats());
}
