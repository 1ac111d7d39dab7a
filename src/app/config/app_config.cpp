// The application's configuration files and the replay of a configuration
// onto the loaded scene.

#include "app/config/app_config.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressBar>

#include <optional>
#include <utility>
#include <vector>

#include "app/config/config_replay_scene_states.h"
#include "app/config/config_save_scene.h"
#include "app/editing/app_editing_session.h"
#include "app/navigation/app_camera_slots.h"
#include "app/timeline/app_timeline.h"
#include "app/render/viewport/viewport_rendering.h"
#include "app/tirsel_app.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/panels/status/status_strip.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/render_log.h"
#include "props/scene_props.h"

namespace {

// environment() reads and setEnvironment() writes under these same two names, so a value taken
// before the imports goes back to the option it came from.
constexpr const char* kEnvironmentIntensity = "env_intensity";
constexpr const char* kEnvironmentRotation = "env_tex_rotation";

// The replay's assignments and deletions through the edit session, resolved
// against the loaded scene's records.
class SessionReplayEdits final : public ReplayedSceneEdits {
 public:
  // Keeps references only, so the scene records and the session must outlive it; replay() makes it
  // in an inner scope, after both.
  SessionReplayEdits(const ConfigSaveScene& scene, AppEditingSession& session) : scene(scene), session(session) {}

  // One ConfigSaveScene serves all three lookups, so materials, lights and property objects are
  // resolved against the same records.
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

// `configs` receives *this while the object is still being built. `app` and `areas` are declared
// before it and are already set at that point; `restoredPackages` comes after it and is not.
AppConfig::AppConfig(TirselApp& app_, Areas areas_, QString programFolder, QString userFolder)
    : app(app_), areas(std::move(areas_)), configs(*this, std::move(programFolder), std::move(userFolder)) {}

// The order matters: imports come first because they give the appended scenes the ids that
// material names need, then cameras, the timeline, new objects, changes to objects, scene states
// and camera groups. Steps that need the renderer, its records or the edit session are left out
// when these are absent; the others still run.
void AppConfig::replay(kldx::ConfigLoad& reader, const QString& path) {
  QElapsedTimer replayClock;
  replayClock.start();
  std::vector<kldx::SceneImportRecord> imports;
  reader.loadImports(imports);
  // The outcome holds one entry for each import, in the file's order and also for a failed one,
  // which lets the loop further down pair imports and entries by index.
  ImportReplayOutcome outcome = replaySceneImports(app.sceneAppends(), app.assetImports(), *this, imports, path,
                                                   app.sceneProps().filenameMainKLScene());
  // Each replay overwrites the previous result, whether or not takeRestoredPackages() has
  // collected it.
  restoredPackages = {outcome.checkedPackages, outcome.packagesMissing};
  std::vector<kldx::SavedCameraRecord> cameras;
  reader.loadCameras(cameras, app.sceneProps());
  app.restoreSavedCameras(cameras);
  areas.timeline().loadTimeline(reader);
  // The file names the appended scenes' materials by the scenes' places in
  // it; the appends gave each its scene id.
  for (size_t i = 0; i < imports.size() && i < outcome.entries.size(); ++i)
    imports[i].sourceSceneId = outcome.entries[i].sceneIndex;
  SceneChangeCounts changes;
  ViewportRendering* const renderer = app.viewportRenderer();
  // Both this and `records` stay null without a renderer, so every later use tests them first.
  const std::unique_ptr<SceneChangeReplaying> scene = renderer ? renderer->sceneChanges() : nullptr;
  const std::unique_ptr<ConfigSaveScene> records = renderer ? renderer->makeConfigSaveScene() : nullptr;
  AppEditingSession* const session = app.editing();
  if (scene && records) {
    // Reads the scene ids written into `imports` just above, so it cannot move ahead of that loop.
    reader.loadMaterialNames(scene->mainSceneId(), imports, *records);
    // Program-made objects are made before replaySceneChanges() runs, so a change recorded for one
    // of them has an object to land on.
    replayNewObjects(reader, *records, scene->objects());
  }
  if (scene) {
    // The adapter exists only when there are both records and a session; otherwise the replay gets
    // null for the edits and still runs with the scene and the object states.
    std::optional<SessionReplayEdits> edits;
    if (records && session) edits.emplace(*records, *session);
    changes = replaySceneChanges(reader, *scene, app.objectStates(), edits ? &*edits : nullptr);
    // The lights made and changed by the file group with their equals.
    scene->rebuildLightGroups();
  }
  app.rebuildLightsUI();
  // replaySceneStates() dereferences the saved scene states without a test of its own, so the
  // condition here is its precondition.
  if (records && app.savedSceneStates()) replaySceneStates(reader, *records);
  restoreCameraGroups(reader);
  if (!imports.empty() || changes.any())
    kldx::logInfo("Scene changes replayed in %.3fs", static_cast<double>(replayClock.nsecsElapsed()) * 1e-9);
  app.sceneAppends().addRestored(std::move(outcome.entries));
}

// Call only with a renderer present, since the pointer is used directly; replay() ensures this
// because `records` can come only from a renderer.
void AppConfig::replayNewObjects(kldx::ConfigLoad& reader, ConfigSaveScene& records,
                                 const kldx::SceneObjectDirectory& objects) {
  const std::unique_ptr<ReplayedObjectMaking> making = app.viewportRenderer()->makeReplayedObjects(records);
  if (!making) return;
  std::vector<int32_t> created;
  // Fills `created`, which both the scene graph and the loop below need, so the objects are read
  // before their links.
  reader.loadNewObjects(created, *making, records);
  reader.loadSceneGraph(records.graph(), *making, created, objects);
  // Only the topmost created objects are refreshed. If object 12 was made under a scene object and
  // 13 under 12, the loop refreshes 12 and passes over 13.
  for (const int32_t id : created)
    if (!making->parentMadeInProgram(id)) app.refreshObjectTree(id, false, false);
}

void AppConfig::replaySceneStates(kldx::ConfigLoad& reader, const ConfigSaveScene& records) {
  kldx::PropertyList* const post = app.postProcessingOptions();
  kldx::PropertyList* const options = app.rendererOptions();
  // Without both option lists it leaves before the model is made, so the open scene's states stay
  // as they are.
  if (!post || !options) return;
  ReplayedSceneStates model(*app.savedSceneStates());
  reader.loadSceneStates(*post, *options, model, records, records, records);
  // Comes after the whole read, as the states are gathered in `model` first.
  model.commit();
}

void AppConfig::restoreCameraGroups(kldx::ConfigLoad& reader) {
  // A reference to the camera slots' own storage, so the groups are kept for the next save even
  // when no window exists.
  KeptCameraGroups& kept = areas.cameraSlots.keptGroups();
  reader.loadCameraGroups(kept);
  kept.dropStaleGroupIndices();
  if (TirselCameraLister* lister = app.windowCameraLister()) {
    // The lister receives the kept groups after their stale indices are dropped, then does the
    // same check on its own side.
    lister->restoreGroups(kept.entries());
    lister->dropStaleGroupIndices();
  }
}

bool AppConfig::consoleMode() const { return app.consoleMode(); }

void AppConfig::showReplayStatus(const QString& text, int timeoutMs) {
  if (TirselMainWindow* const window = app.window()) window->showStatusMessage(text, timeoutMs);
}

// The replay passes 0 to 1000. The bar is shown here but not hidden again, and without a window
// nothing happens.
void AppConfig::showReplayProgress(int permille) {
  TirselMainWindow* const window = app.window();
  QProgressBar* const progressBar = window ? window->statusStrip()->progressBar() : nullptr;
  if (!progressBar) return;
  progressBar->setValue(permille);
  progressBar->show();
}

// Lets repaints and timers run during a long replay while clicks and key presses stay queued, so
// the user cannot start another action in the middle of it.
void AppConfig::processReplayEvents() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void AppConfig::pauseForImports(bool paused) { app.pauseForImports(paused); }

void AppConfig::finishBatchLoading() {
  if (ViewportRendering* const renderer = app.viewportRenderer()) renderer->finishAppends();
}

// An empty member means the value could not be read, either for lack of a renderer or because the
// renderer gave no number for the name; a real 0 is still a value.
ReplayedEnvironment AppConfig::environment() const {
  ViewportRendering* const renderer = app.viewportRenderer();
  if (!renderer) return {};
  const auto number = [renderer](const char* name) -> std::optional<float> {
    const std::optional<double> value = renderer->rendererNumber(name);
    return value ? std::optional(static_cast<float>(*value)) : std::nullopt;
  };
  return {number(kEnvironmentIntensity), number(kEnvironmentRotation)};
}

// Writes only the members that hold a value, so an option that environment() could not read is
// left alone instead of being set to 0.
void AppConfig::setEnvironment(const ReplayedEnvironment& environment) {
  ViewportRendering* const renderer = app.viewportRenderer();
  if (!renderer) return;
  if (environment.intensity) renderer->setRendererOption(kEnvironmentIntensity, *environment.intensity);
  if (environment.rotation) renderer->setRendererOption(kEnvironmentRotation, *environment.rotation);
}

void AppConfig::showReplayWarning(const QString& title, const QString& text) {
  app.ask(QMessageBox::Warning, title, text, QMessageBox::Ok);
}
