// What the configuration files ask of the application: the settings and
// the scene they apply to, and what a save writes of the open scene.

#include <algorithm>
#include <utility>

#include "anim/camera_config.h"
#include "app/config/app_config.h"
#include "app/config/config_save_records.h"
#include "app/render/offline/render_queue_config.h"
#include "app/render/settings/render_settings_report.h"
#include "app/render/viewport/viewport_rendering.h"
#include "app/telemetry/app_telemetry.h"
#include "app/timeline/app_timeline.h"
#include "app/tirsel_app.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/render_log.h"
#include "props/app_props.h"

SceneProps& AppConfig::sceneProps() { return app.sceneProps(); }

AppProps& AppConfig::appProps() { return app.appProps(); }

UndoHistory& AppConfig::undoHistory() { return app.undoHistory(); }

// Can be null, as can the post-processing list; replaySceneStates() tests both before it reads any
// states.
kldx::PropertyList* AppConfig::rendererOptions() { return app.rendererOptions(); }

kldx::PropertyList* AppConfig::postProcessingOptions() { return app.postProcessingOptions(); }

KUtils::Transform AppConfig::cameraTransform() const { return app.cameraTransform(); }

float AppConfig::cameraRoll() const { return app.cameraRoll(); }

void AppConfig::placeCamera(const std::optional<KUtils::Transform>& transform, float rollDegrees) {
  app.placeCamera(transform, rollDegrees);
}

// Gives a null image until more than one sample is rendered: at a count of 1 there is no
// thumbnail, at 2 there is. Without a renderer the result is null as well.
QImage AppConfig::thumbnail() {
  ViewportRendering* const renderer = app.viewportRenderer();
  return renderer && renderer->samplesRendered() > 1 ? renderer->finalImage(false) : QImage();
}

bool AppConfig::loadSceneWithConfig(const QString& sceneFile, const QString& configFile, int loopMode) {
  return app.loadScene(sceneFile, configFile, false, 0, loopMode);
}

void AppConfig::startNewScene() { app.closeScene(); }

QMessageBox::StandardButton AppConfig::ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                           QMessageBox::StandardButtons buttons) {
  return app.ask(icon, title, text, buttons);
}

void AppConfig::showCriticalError(const QString& text, const QString& title) { app.showCriticalError(text, title); }

// Builds one save event from three sources: the telemetry session, the counts the caller gathered
// during the save, and the application's state at this moment. With telemetry turned off it
// returns before the telemetry area is even reached.
void AppConfig::reportSceneSave(bool noSave, const SceneSaveCounts& counts) {
  if (!app.appProps().telemetryEnabled()) return;
  AppTelemetry& telemetry = areas.telemetry();
  telemetry::EventSceneSave save;
  save.set_session_id(telemetry.sessionStart().session_id());
  save.set_scene_id(telemetry.sceneId().toStdString());
  save.set_no_save(noSave);
  // Takes the settings as they stand when the report is made, from both option lists and from the
  // scene and application properties.
  fillRenderSettingsReport(*save.mutable_settings(), ReportedOptions(app.rendererOptions()),
                           ReportedOptions(app.postProcessingOptions()),
                           {&app.sceneProps(), &app.appProps(), app.resolveDenoiserType(false), false});
  save.set_changed_positions(static_cast<uint32_t>(counts.changedPositions));
  save.set_changed_pivots(static_cast<uint32_t>(counts.changedPivots));
  save.set_changed_visibility(static_cast<uint32_t>(counts.changedVisibility));
  save.set_changed_mtls(static_cast<uint32_t>(counts.changedMaterials));
  save.set_changed_lights(static_cast<uint32_t>(counts.changedLights));
  save.set_merged_scenes(static_cast<uint32_t>(counts.mergedScenes));
  save.set_deleted_objects(static_cast<uint32_t>(counts.deletedObjects));
  // This count and the camera count below are read from the application; the ones above come from
  // `counts`.
  save.set_added_ambrel_unique(static_cast<uint32_t>(app.assetImports().ambrelMaterials().size()));
  const std::vector<CameraConfig*>& slots = app.cameraSlots();
  // Cameras that came with the scene file are left out. With five slots of which two have
  // `sceneFileCamera` set, the event reports 3, although savedCameras() writes records for all
  // five.
  save.set_saved_cameras(static_cast<uint32_t>(
      std::count_if(slots.begin(), slots.end(), [](const CameraConfig* slot) { return !slot->sceneFileCamera; })));
  telemetry.sendSceneSave(std::move(save));
}

// Records keep the order of the slots and include the scene file's own cameras.
std::vector<kldx::SavedCameraRecord> AppConfig::savedCameras() const {
  std::vector<kldx::SavedCameraRecord> cameras;
  cameras.reserve(app.cameraSlots().size());
  for (const CameraConfig* slot : app.cameraSlots()) cameras.push_back(savedCameraRecord(*slot));
  return cameras;
}

std::vector<kldx::CameraGroupEntry> AppConfig::cameraGroups() const { return app.cameraGroups(); }

std::vector<kldx::SceneImportRecord> AppConfig::appendedScenes() const { return app.appendedScenes(); }

// Null without a renderer and also after a failed scene load, so callers must test the result
// before they use it as the open scene's records.
std::unique_ptr<ConfigSaveScene> AppConfig::savedScene() {
  ViewportRendering* const renderer = app.viewportRenderer();
  return renderer && !app.lastSceneLoadFailed() ? renderer->makeConfigSaveScene() : nullptr;
}

ObjectStateTable& AppConfig::objectStates() { return app.objectStates(); }

TableOfModifiedMaterialAssignment AppConfig::modifiedMaterialAssignments() {
  return app.modifiedMaterialAssignments();
}

std::vector<kldx::DeletedObjectRecord> AppConfig::deletedObjects() const { return app.deletedObjects(); }

ProgramSceneStates* AppConfig::savedSceneStates() { return app.savedSceneStates(); }

// The timeline is fetched through the function in `areas` at each call, so this must not run
// before the application has made its timeline.
std::unique_ptr<TimelineRecord> AppConfig::savedTimeline() const { return areas.timeline().savedTimeline(); }

// Uses the dialog only if the window already has one, whereas loadRenderQueue() asks for a
// prepared one. Without a window or dialog no render tasks are written.
void AppConfig::saveRenderQueue(kldx::ConfigSave& saver) {
  TirselMainWindow* const window = app.window();
  TirselRenderStartDialog* dialog = window ? window->renderStartDialog() : nullptr;
  if (!dialog) return;
  // The last argument is the callback that takes loaded entries; a save only reads the queue, so
  // it is null.
  const DialogRenderQueue queue(*dialog->activeQueue, *app.renderSetupServices(), nullptr);
  saver.saveRenderTasks(queue);
}

void AppConfig::loadRenderQueue(kldx::ConfigLoad& reader) {
  // Prepared first, so that its lists hold the cameras and states the
  // entries name.
  TirselMainWindow* const window = app.window();
  TirselRenderStartDialog* dialog = window ? window->preparedRenderSetup() : nullptr;
  if (!dialog) return;
  // An entry passes the checks the dialog's own entries pass before it may
  // write anything; a refused one is named with its field in the log and
  // in a box.
  QStringList refused;
  // The callback runs for entries as the reader delivers them and captures `refused` by reference,
  // so the queue object must not outlive this function's locals.
  DialogRenderQueue queue(*dialog->activeQueue, *app.renderSetupServices(),
                          [dialog, &refused](std::shared_ptr<RenderTaskUiData> entry) {
                            // An entry without a render task has no output to check; its reason
                            // stays empty and it is appended like an accepted one.
                            const QString why = entry->renderTask ? queuedOutputRefusal(*entry->renderTask) : QString();
                            if (why.isEmpty()) {
                              // Accepted entries go in through the dialog, while a refused one
                              // never reaches its queue.
                              dialog->appendToQueue(entry, true);
                              return;
                            }
                            // Both texts go into one arg() call, which fills the markers in a
                            // single pass. A task named "A%2" therefore keeps its "%2", where two
                            // chained calls would put the reason inside the name.
                            refused << QStringLiteral("Render queue entry \"%1\" refused: %2").arg(entry->taskName, why);
                          });
  // The same object is passed for both of the roles the reader asks for.
  reader.loadRenderTasks(queue, queue);
  // Runs after the read is complete, with one log line per refused entry and then a single box for
  // all of them. The text is passed as an argument to "%s", so a percent sign in a task name is
  // not taken as a format.
  for (const QString& line : refused) kldx::logError("%s", line.toUtf8().constData());
  if (!refused.isEmpty())
    app.ask(QMessageBox::Warning, TirselApp::tr("Render queue"), refused.join(QLatin1Char('\n')), QMessageBox::Ok);
  // The dialog shows the setup of the last entry.
  for (const std::shared_ptr<RenderTaskUiData>& entry : RenderQueueList(*dialog->activeQueue))
    dialog->loadTaskIntoDialog(entry);
}

void AppConfig::configurationSaved() {
  if (TirselMainWindow* const window = app.window()) window->saveCustomQualityPreset();
}

kldx::AnimationEditorState AppConfig::animationEditorState() const { return areas.timeline().animationEditorState(); }

void AppConfig::restoreAnimationEditorState(const kldx::AnimationEditorState& state) {
  areas.timeline().restoreAnimationEditorState(state);
}

// Call only while a viewport renderer exists, since the pointer is used directly.
void AppConfig::prepareSceneForTests() { app.viewportRenderer()->setDispatchSplitting(false, 0); }
