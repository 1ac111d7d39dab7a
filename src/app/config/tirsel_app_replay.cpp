// The application's side of replaying a configuration onto the loaded
// scene: the appended scenes, with the status line, the progress bar and
// rendering paused around them, the saved cameras as camera slots, then the
// objects' recorded changes, material assignments and deletions through the
// edit session, the scene states and the camera groups.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressBar>

#include "app/editing/app_editing_session.h"
#include "app/config/config_replay_scene_states.h"
#include "app/config/config_save_scene.h"
#include "app/tirsel_app.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/tirsel_main_window.h"
#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/render_log.h"
#include "props/scene_props.h"

namespace {

// Rendering is paused while a configuration's scenes are appended.
constexpr int kPausedForImports = 8;

constexpr const char* kEnvironmentIntensity = "env_intensity";
constexpr const char* kEnvironmentRotation = "env_tex_rotation";

// The replay's assignments and deletions through the edit session, resolved
// against the loaded scene's records.
class SessionReplayEdits final : public ReplayedSceneEdits {
 public:
  SessionReplayEdits(const ConfigSaveScene& scene, AppEditingSession& session) : scene(scene), session(session) {}

  const kldx::SceneMaterialCatalog& materials() const override { return scene; }
  const kldx::SceneLightAccess& lights() const override { return scene; }
  const kldx::ScenePropertyObjects& propertyObjects() const override { return scene; }
  void applyMaterialAssignments(const TableOfModifiedMaterialAssignment& table) override {
    session.applyMaterialAssignments(table);
  }
  void deleteObject(int32_t id) override { session.objectCommands().deleteObject(id, false, false); }

 private:
  const ConfigSaveScene& scene;
  AppEditingSession& session;
};

}  // namespace

void TirselApp::replayConfiguration(kldx::ConfigLoad& reader, const QString& path) {
  QElapsedTimer replayClock;
  replayClock.start();
  std::vector<kldx::SceneImportRecord> imports;
  reader.loadImports(imports);
  ImportReplayOutcome outcome =
      replaySceneImports(appends, ambrelImports, *this, imports, path, sceneProperties->filenameMainKLScene());
  restoredPackages = {outcome.checkedPackages, outcome.packagesMissing};
  std::vector<kldx::SavedCameraRecord> cameras;
  reader.loadCameras(cameras, *sceneProperties);
  restoreSavedCameras(cameras);
  loadTimeline(reader);
  // The file names the appended scenes' materials by the scenes' places in
  // it; the appends gave each its scene id.
  for (size_t i = 0; i < imports.size() && i < outcome.entries.size(); ++i)
    imports[i].sourceSceneId = outcome.entries[i].sceneIndex;
  SceneChangeCounts changes;
  const std::unique_ptr<SceneChangeReplaying> scene = renderer ? renderer->sceneChanges() : nullptr;
  const std::unique_ptr<ConfigSaveScene> records = renderer ? renderer->makeConfigSaveScene() : nullptr;
  AppEditingSession* const session = editing();
  if (scene && records) {
    reader.loadMaterialNames(scene->mainSceneId(), imports, *records);
    replayNewObjects(reader, *records, scene->objects());
  }
  rebuildLightsUI();
  if (scene) {
    std::optional<SessionReplayEdits> edits;
    if (records && session) edits.emplace(*records, *session);
    changes = replaySceneChanges(reader, *scene, objectStateTable, edits ? &*edits : nullptr);
  }
  if (records && sceneStateModel) replaySceneStates(reader, *records);
  reader.loadCameraGroups(appCameraSlots.keptGroups());
  appCameraSlots.keptGroups().dropStaleGroupIndices();
  if (TirselCameraLister* lister = windowCameraLister()) {
    lister->restoreGroups(appCameraSlots.keptGroups().entries());
    lister->dropStaleGroupIndices();
  }
  if (!imports.empty() || changes.any())
    kldx::logInfo("Scene changes replayed in %.3fs", static_cast<double>(replayClock.nsecsElapsed()) * 1e-9);
  appends.addRestored(std::move(outcome.entries));
}

void TirselApp::replayNewObjects(kldx::ConfigLoad& reader, ConfigSaveScene& records,
                                 const kldx::SceneObjectDirectory& objects) {
  const std::unique_ptr<ReplayedObjectMaking> making = renderer->makeReplayedObjects(records);
  if (!making) return;
  std::vector<int32_t> created;
  reader.loadNewObjects(created, *making, records);
  reader.loadSceneGraph(records.graph(), *making, created, objects);
  for (const int32_t id : created)
    if (!making->parentMadeInProgram(id)) refreshObjectTree(id, false, false);
}

void TirselApp::replaySceneStates(kldx::ConfigLoad& reader, const ConfigSaveScene& records) {
  kldx::PropertyList* const post = postProcessingOptions();
  kldx::PropertyList* const options = rendererOptions();
  if (!post || !options) return;
  ReplayedSceneStates model(*sceneStateModel);
  reader.loadSceneStates(*post, *options, model, records, records, records);
  model.commit();
}

void TirselApp::showReplayStatus(const QString& text, int timeoutMs) {
  if (mainWindow) mainWindow->showStatusMessage(text, timeoutMs);
}

void TirselApp::showReplayProgress(int permille) {
  if (!progressBar) return;
  progressBar->setValue(permille);
  progressBar->show();
}

void TirselApp::processReplayEvents() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void TirselApp::pauseForImports(bool paused) {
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
  if (environment.intensity) renderer->setRendererOption(kEnvironmentIntensity, *environment.intensity);
  if (environment.rotation) renderer->setRendererOption(kEnvironmentRotation, *environment.rotation);
}

void TirselApp::showReplayWarning(const QString& title, const QString& text) {
  ask(QMessageBox::Warning, title, text, QMessageBox::Ok);
}
