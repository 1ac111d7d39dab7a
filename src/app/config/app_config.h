#pragma once
// The application's configuration files: loads and saves through
// SceneConfigFiles, and the replay of a configuration's scene changes onto
// the loaded scene: its appended scenes (with the status line, the progress
// bar and rendering paused around them), whose replayed entries are kept
// for the next save, its saved cameras as camera slots, then the objects'
// moves, pivots, visibility and properties, the material assignments and
// deletions through the edit session, the scene states and the camera
// groups. Asset-library packages come through the asset imports. It is
// the host the files are read and written for: what a save writes of the
// open scene and what a load applies to it.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/config/config_replay.h"
#include "app/config/scene_config_files.h"

class AppCameraSlots;
class AppTelemetry;
class AppTimeline;
class ConfigSaveScene;
class TirselApp;
namespace kldx {
class ConfigLoad;
class SceneObjectDirectory;
}  // namespace kldx

class AppConfig final : public ImportReplayHost, public ConfigFileHost {
 public:
  // The areas of the application a load and a save reach besides the
  // application's own members; the timeline and the telemetry are made
  // after the configuration, so they are reached when used.
  struct Areas {
    AppCameraSlots& cameraSlots;
    std::function<AppTimeline&()> timeline;
    std::function<AppTelemetry&()> telemetry;
  };

  // The defaults file is looked for in `programFolder`, then `userFolder`,
  // where saves go.
  AppConfig(TirselApp& app, Areas areas, QString programFolder, QString userFolder);
  AppConfig(const AppConfig&) = delete;
  AppConfig& operator=(const AppConfig&) = delete;

  SceneConfigFiles& files() { return configs; }

  // The configuration `reader` holds, from the file `path`, onto the
  // loaded scene.
  void replay(kldx::ConfigLoad& reader, const QString& path);

  // What the last replay found of the asset-library packages the scene
  // refers to, for the next scene-start report; taking forgets it.
  struct RestoredPackages {
    uint32_t checked = 0;
    bool downloads = false;
  };
  RestoredPackages takeRestoredPackages() { return std::exchange(restoredPackages, {}); }

  // ImportReplayHost and ConfigFileHost
  bool consoleMode() const override;
  void showReplayStatus(const QString& text, int timeoutMs) override;
  void showReplayProgress(int permille) override;
  void processReplayEvents() override;
  void pauseForImports(bool paused) override;
  void finishBatchLoading() override;
  ReplayedEnvironment environment() const override;
  void setEnvironment(const ReplayedEnvironment& environment) override;
  void showReplayWarning(const QString& title, const QString& text) override;

  // ConfigFileHost (config/app_config_host.cpp)
  SceneProps& sceneProps() override;
  AppProps& appProps() override;
  UndoHistory& undoHistory() override;
  kldx::PropertyList* rendererOptions() override;
  kldx::PropertyList* postProcessingOptions() override;
  KUtils::Transform cameraTransform() const override;
  float cameraRoll() const override;
  void placeCamera(const std::optional<KUtils::Transform>& transform, float rollDegrees) override;
  QImage thumbnail() override;
  bool loadSceneWithConfig(const QString& sceneFile, const QString& configFile, int loopMode) override;
  void startNewScene() override;
  void replayConfiguration(kldx::ConfigLoad& reader, const QString& path) override { replay(reader, path); }
  QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                  QMessageBox::StandardButtons buttons) override;
  void showCriticalError(const QString& text, const QString& title) override;
  void reportSceneSave(bool noSave, const SceneSaveCounts& counts) override;
  // The camera slots in the lister's order; the camera groups are those
  // the loaded configuration restored; the edit session keeps the deleted
  // objects and the assignments.
  std::vector<kldx::SavedCameraRecord> savedCameras() const override;
  std::vector<kldx::CameraGroupEntry> cameraGroups() const override;
  std::vector<kldx::SceneImportRecord> appendedScenes() const override;
  std::unique_ptr<ConfigSaveScene> savedScene() override;
  ObjectStateTable& objectStates() override;
  TableOfModifiedMaterialAssignment modifiedMaterialAssignments() override;
  std::vector<kldx::DeletedObjectRecord> deletedObjects() const override;
  ProgramSceneStates* savedSceneStates() override;
  std::unique_ptr<TimelineRecord> savedTimeline() const override;
  // The render setup's queue, written with the configuration and read back
  // into the dialog; nothing without a window.
  void saveRenderQueue(kldx::ConfigSave& saver) override;
  void loadRenderQueue(kldx::ConfigLoad& reader) override;
  // The window keeps the custom quality preset beside the saved file.
  void configurationSaved() override;
  kldx::AnimationEditorState animationEditorState() const override;
  void restoreAnimationEditorState(const kldx::AnimationEditorState& state) override;
  void prepareSceneForTests() override;

 private:
  // The camera groups `reader` holds become those kept for the next save
  // and the window's lister's.
  void restoreCameraGroups(kldx::ConfigLoad& reader);
  // The configuration's program-made objects made again, linked by its
  // scene graph; those under an object of the scene's own are registered.
  void replayNewObjects(kldx::ConfigLoad& reader, ConfigSaveScene& records, const kldx::SceneObjectDirectory& objects);
  // The configuration's scene states replace the open scene's, resolved
  // against `records`; nothing without a render core's option lists.
  void replaySceneStates(kldx::ConfigLoad& reader, const ConfigSaveScene& records);

  TirselApp& app;
  Areas areas;
  SceneConfigFiles configs;
  RestoredPackages restoredPackages;
};
