// The application's side of replaying a configuration onto the loaded
// scene: the appended scenes, with the status line, the progress bar and
// rendering paused around them, then the objects' recorded changes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressBar>

#include "app/tirsel_app.h"
#include "gui/tirsel_main_window.h"
#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/render_log.h"
#include "props/scene_props.h"

namespace {

// Rendering is paused while a configuration's scenes are appended.
constexpr int kPausedForImports = 8;

// The same names serve reading and writing, so a value read by environment() goes back to the
// option it came from.
constexpr const char* kEnvironmentIntensity = "env_intensity";
constexpr const char* kEnvironmentRotation = "env_tex_rotation";

}  // namespace

void TirselApp::replayConfiguration(kldx::ConfigLoad& reader, const QString& path) {
  QElapsedTimer replayClock;
  replayClock.start();
  std::vector<kldx::SceneImportRecord> imports;
  // Imports are read and appended before the object changes are replayed, so the appended scenes
  // are already in place when the changes are applied.
  reader.loadImports(imports);
  ImportReplayOutcome outcome =
      replaySceneImports(appends, *this, imports, path, sceneProperties->filenameMainKLScene());
  SceneChangeCounts changes;
  // Without a renderer, or without its change interface, `changes` keeps its initial counts. The
  // interface object lives only for this statement.
  if (const std::unique_ptr<SceneChangeReplaying> scene = renderer ? renderer->sceneChanges() : nullptr)
    changes = replaySceneChanges(reader, *scene, objectStateTable);
  if (!imports.empty() || changes.transforms + changes.pivots + changes.visibility > 0)
    kldx::logInfo("Scene changes replayed in %.3fs", static_cast<double>(replayClock.nsecsElapsed()) * 1e-9);
  appends.addRestored(std::move(outcome.entries));
}

void TirselApp::showReplayStatus(const QString& text, int timeoutMs) {
  if (mainWindow) mainWindow->showStatusMessage(text, timeoutMs);
}

void TirselApp::showReplayProgress(int permille) {
  if (!progressBar) return;
  progressBar->setValue(permille);
  progressBar->show();
}

// Repaints and timers run during the replay, but clicks and key presses stay queued, so the user
// cannot start another action in the middle of it.
void TirselApp::processReplayEvents() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void TirselApp::pauseForImports(bool paused) {
  // The pause is one bit, not a counter: flags of 3 become 11 and then 3 again, and a single
  // release ends it however often it was set. The other bits are kept.
  setPauseFlags(paused ? pauseFlags | kPausedForImports : pauseFlags & ~kPausedForImports);
}

void TirselApp::finishBatchLoading() {
  if (renderer) renderer->finishAppends();
}

ReplayedEnvironment TirselApp::environment() const {
  if (!renderer) return {};
  const auto number = [this](const char* name) -> std::optional<float> {
    const std::optional<double> value = renderer->rendererNumber(name);
    return value ? std::optional(static_cast<float>(*value)) : std::nullopt;
  };
  return {number(kEnvironmentIntensity), number(kEnvironmentRotation)};
}

void TirselApp::setEnvironment(const ReplayedEnvironment& environment) {
  if (!renderer) return;
  // The test is for presence, not for zero: an intensity of 0 is applied, while a value
  // environment() could not read leaves its option alone.
  if (environment.intensity) renderer->setRendererOption(kEnvironmentIntensity, *environment.intensity);
  if (environment.rotation) renderer->setRendererOption(kEnvironmentRotation, *environment.rotation);
}

void TirselApp::showReplayWarning(const QString& title, const QString& text) {
  ask(QMessageBox::Warning, title, text, QMessageBox::Ok);
}
