#pragma once
// The application side of scene configuration files (".pellorn"; the older
// ".kldx" reads the same way): opening one, with its main scene when it names
// one, applying its camera, options and settings, saving the present
// settings next to the scene, and the user's defaults file.

#include <QImage>
#include <QMessageBox>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "app/editing/materials/table_of_modified_material_assignment.h"
#include "app/timeline/timeline_record.h"
#include "kldx/config/config_changes.h"
#include "kldx/config/config_options.h"
#include "kldx/config/saved_cameras.h"
#include "kutils/maths/vector.h"

class AppProps;
class ConfigSaveScene;
class ObjectStateTable;
class ProgramSceneStates;
class SceneProps;
class UndoHistory;

namespace kldx {
class ConfigLoad;
class ConfigSave;
class PropertyList;
}

// What a save found changed, for its report.
struct SceneSaveCounts {
  int changedPositions = 0;
  int changedPivots = 0;
  int changedVisibility = 0;
  int changedMaterials = 0;  // assignments
  int changedLights = 0;     // as the writer counted them; 0 when nothing was written
  int mergedScenes = 0;
  int deletedObjects = 0;
};

// What the configuration files ask of the application.
class ConfigFileHost {
 public:
  virtual bool consoleMode() const = 0;
  virtual SceneProps& sceneProps() = 0;
  virtual AppProps& appProps() = 0;
  virtual UndoHistory& undoHistory() = 0;
  // The render core's renderer and post-processing options; null without
  // a render core.
  virtual kldx::PropertyList* rendererOptions() = 0;
  virtual kldx::PropertyList* postProcessingOptions() = 0;

  // The scene camera's placement and roll (degrees); a placement of none
  // keeps the camera where it is.
  virtual KUtils::Transform cameraTransform() const = 0;
  virtual float cameraRoll() const = 0;
  virtual void placeCamera(const std::optional<KUtils::Transform>& transform, float rollDegrees) = 0;
  // The accumulated image for the thumbnail; null when there is none yet.
  virtual QImage thumbnail() = 0;

  // Loads `sceneFile` and then applies `configFile` to it (loop mode 2
  // loops the scene's animation, 1 does not).
  virtual bool loadSceneWithConfig(const QString& sceneFile, const QString& configFile, int loopMode) = 0;
  // Replaces the scene by an empty one.
  virtual void startNewScene() = 0;
  // Brings the loaded scene to what the configuration at `path` records
  // (its appended scenes first), read through `reader`.
  virtual void replayConfiguration(kldx::ConfigLoad& reader, const QString& path) = 0;

  // A box of the program's style; the button chosen.
  virtual QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons) = 0;
  virtual void showCriticalError(const QString& text, const QString& title) = 0;
  // The scene-save report of a save (`noSave` false) or of a closing scene.
  virtual void reportSceneSave(bool noSave, const SceneSaveCounts& counts) = 0;

  // What a save writes of the open scene beyond the settings.
  // The camera slots in the camera list's order, and the list's groups.
  virtual std::vector<kldx::SavedCameraRecord> savedCameras() const = 0;
  virtual std::vector<kldx::CameraGroupEntry> cameraGroups() const = 0;
  // The scene files and assets appended to the open scene, in append order.
  virtual std::vector<kldx::SceneImportRecord> appendedScenes() const = 0;
  // The loaded scene as the writer reads it; null without one the writer
  // can read.
  virtual std::unique_ptr<ConfigSaveScene> savedScene() = 0;
  virtual ObjectStateTable& objectStates() = 0;
  // The user's material assignments that differ from the loaded scene.
  virtual TableOfModifiedMaterialAssignment modifiedMaterialAssignments() = 0;
  // The scene-file objects the user deleted.
  virtual std::vector<kldx::DeletedObjectRecord> deletedObjects() const = 0;
  // Null without scene states.
  virtual ProgramSceneStates* savedSceneStates() = 0;
  // The animation tree's record; null for a host without one.
  virtual std::unique_ptr<TimelineRecord> savedTimeline() const { return nullptr; }
  // The render queue of the render setup, written into and read from the
  // file; a host without one writes and reads none.
  virtual void saveRenderQueue(kldx::ConfigSave& /*saver*/) {}
  virtual void loadRenderQueue(kldx::ConfigLoad& /*reader*/) {}
  // The user's save (or save as) of the scene's configuration went to
  // disk: what is kept beside it (the custom quality preset) is written too.
  virtual void configurationSaved() {}
  // The animation's time and speed and the animation editor's settings as a
  // file records them; after a full load the application takes them back
  // (the frame rate too when the file gave one).
  virtual kldx::AnimationEditorState animationEditorState() const { return {}; }
  virtual void restoreAnimationEditorState(const kldx::AnimationEditorState& /*state*/) {}
  // Test mode: the scene's frames are rendered whole (dispatch splitting
  // off).
  virtual void prepareSceneForTests() {}

 protected:
  ~ConfigFileHost() = default;
};

// The configuration file a save writes for `sceneFile`: everything after
// its last "." replaced by "pellorn" ("pellorn" appended without a dot).
QString configSavePath(const QString& sceneFile);
// Files a configuration may name as its main scene: those the program
// opens as a scene.
bool isMainSceneKind(const QString& path);
// Where the main scene a configuration at `configPath` names under `stored`
// is: as stored, else below the configuration's folder (a relative path),
// else the file of that name beside the configuration (a stale absolute
// path). None when no candidate exists.
std::optional<QString> findMainSceneFile(const QString& configPath, const QString& stored);
// Lets the owner rewrite the file and takes write permission from everyone
// else; false when the permissions cannot be set.
bool makeWritableForOwnerOnly(const QString& path);

class SceneConfigFiles {
 public:
  static constexpr const char* kDefaultsFileName = "defaults.pellorn";

  // `programFolder` and `userFolder`: where the defaults file is looked for,
  // in that order; saves go to `userFolder`.
  SceneConfigFiles(ConfigFileHost& host, QString programFolder, QString userFolder);

  // True when the configuration, or the main scene it names, was loaded.
  bool loadConfig(const QString& path, bool loadMainScene, bool fullApply, bool isDefaults);
  // True when written, or when nothing had to be written (`reportOnly`).
  // An empty `path`: next to the current scene.
  bool saveConfig(const QString& path, bool asDefaults, bool reportOnly, bool withCamera);

  bool onFileOpenConfig(const QString& fileName, bool loadMainScene);
  bool onFileSaveConfig();
  bool onFileSaveConfigAs(const QString& fileName);
  bool loadDefaultConfig();
  bool saveDefaultConfig();

 private:
  bool loadMainSceneOf(const QString& path, const QString& mainScene, bool loop);
  void applyCameraAndTestMode(const std::optional<KUtils::Transform>& placement, float roll);
  void showSaveFailure(const QString& text);

  ConfigFileHost& host;
  const QString programFolder;
  const QString userFolder;
  // Loads under way past their version question; a console run starts at 1
  // so that no question is ever asked.
  int nesting;
};
