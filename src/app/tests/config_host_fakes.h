/*
 * Stands in for the application behind ConfigFileHost, so that loading and saving configurations
 * can run without windows or dialogs. Requests to act are noted in public vectors and counters,
 * which a test reads afterwards; requests for data are answered from public members, which it
 * fills beforehand. Loading a scene calls back into the SceneConfigFiles behind `files`, so that
 * pointer has to be set before a load gets that far.
 */
#pragma once
// A configuration host that answers every box with a set answer and records
// the boxes, camera placements, scene loads and save reports; a scene load
// applies its configuration as the application does. What a save writes of
// the scene comes from its members.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/config/config_save_scene.h"
#include "app/editing/object_states.h"
#include "app/config/scene_config_files.h"
#include "app/editing/undo_history.h"
#include "props/app_props.h"
#include "props/scene_props.h"
#include "scene_states/program_scene_states.h"

struct ConfigQuestion {
  QString title;
  QString text;
};

// `files`, `sharedObjects` and `sceneStates` are plain pointers that the host never deletes;
// whoever sets them keeps the objects alive while the host is in use.
class FakeConfigHost final : public ConfigFileHost {
 public:
  explicit FakeConfigHost(bool console) : console(console) {}

  bool consoleMode() const override { return console; }
  SceneProps& sceneProps() override { return scene; }
  AppProps& appProps() override { return app; }
  UndoHistory& undoHistory() override { return history; }
  kldx::PropertyList* rendererOptions() override { return nullptr; }
  kldx::PropertyList* postProcessingOptions() override { return nullptr; }
  // A fixed pose with distinct numbers, 1, 2, 3 and roll 4, so each can be recognised in what a
  // save writes. placeCamera only records and does not change it.
  KUtils::Transform cameraTransform() const override { return {KUtils::Matrix::identity(), {1.0f, 2.0f, 3.0f}}; }
  float cameraRoll() const override { return 4.0f; }
  // A missing transform is recorded too, as an empty optional, which keeps `placements` and
  // `rolls` in step: the same index is the same call.
  void placeCamera(const std::optional<KUtils::Transform>& transform, float rollDegrees) override {
    placements.push_back(transform);
    rolls.push_back(rollDegrees);
  }
  QImage thumbnail() override { return {}; }
  bool loadSceneWithConfig(const QString& sceneFile, const QString& configFile, int) override {
    loadedScenes.push_back(sceneFile);
    // The scene is noted before the configuration is loaded, so it stays on record even if that
    // load fails. The load's own result becomes the answer.
    return files->loadConfig(configFile, false, true, false);
  }
  void startNewScene() override { ++newScenes; }
  void replayConfiguration(kldx::ConfigLoad&, const QString& path) override { replays.push_back(path); }
  QMessageBox::StandardButton ask(QMessageBox::Icon, const QString& title, const QString& text,
                                  QMessageBox::StandardButtons) override {
    questions.push_back({title, text});
    // Returned whatever buttons the caller offered, so a test that wants a refusal has to set
    // `answer` to a button the asking code handles.
    return answer;
  }
  // The arguments come text first, but ConfigQuestion stores the title first; the swap lets
  // `criticals` be read just like `questions`.
  void showCriticalError(const QString& text, const QString& title) override { criticals.push_back({title, text}); }
  void reportSceneSave(bool noSave, const SceneSaveCounts& counts) override {
    saveReports.push_back(noSave);
    reportedCounts.push_back(counts);
  }
  void configurationSaved() override { ++configurationSaves; }
  std::vector<kldx::SavedCameraRecord> savedCameras() const override { return cameras; }
  std::vector<kldx::CameraGroupEntry> cameraGroups() const override { return groups; }
  std::vector<kldx::SceneImportRecord> appendedScenes() const override { return imports; }
  // Ownership passes to the caller, so a function builds the scene anew for each call instead of
  // one object being kept. An empty function is not called, since that would throw; the result is
  // then null.
  std::unique_ptr<ConfigSaveScene> savedScene() override { return makeScene ? makeScene() : nullptr; }
  // Handed out by reference: what the code under test changes in the table is still there at the
  // next call and can be checked by the test.
  ObjectStateTable& objectStates() override { return sharedObjects ? *sharedObjects : objectTable; }
  TableOfModifiedMaterialAssignment modifiedMaterialAssignments() override { return assignments; }
  std::vector<kldx::DeletedObjectRecord> deletedObjects() const override { return deleted; }
  ProgramSceneStates* savedSceneStates() override { return sceneStates; }

  const bool console;
  SceneProps scene{nullptr};
  AppProps app;
  UndoHistory history{{}};
  SceneConfigFiles* files = nullptr;
  QMessageBox::StandardButton answer = QMessageBox::Yes;
  std::vector<ConfigQuestion> questions;
  std::vector<ConfigQuestion> criticals;
  std::vector<std::optional<KUtils::Transform>> placements;
  std::vector<float> rolls;
  std::vector<QString> loadedScenes;
  std::vector<QString> replays;  // the configurations replayed
  std::vector<bool> saveReports;  // their no-save marks
  std::vector<SceneSaveCounts> reportedCounts;
  // What a save writes of the scene; no scene by default.
  std::vector<kldx::SavedCameraRecord> cameras;
  std::vector<kldx::CameraGroupEntry> groups;
  std::vector<kldx::SceneImportRecord> imports;
  std::function<std::unique_ptr<ConfigSaveScene>()> makeScene;
  ObjectStateTable objectTable;
  // Another owner's table in place of the own one, when set.
  ObjectStateTable* sharedObjects = nullptr;
  TableOfModifiedMaterialAssignment assignments;
  std::vector<kldx::DeletedObjectRecord> deleted;
  ProgramSceneStates* sceneStates = nullptr;
  int newScenes = 0;
  int configurationSaves = 0;  // the user's saves that went to disk
};

