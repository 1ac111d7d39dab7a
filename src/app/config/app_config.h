#pragma once
// The application's configuration files: loads and saves through
// SceneConfigFiles, and the replay of a configuration's scene changes onto
// the loaded scene: its appended scenes (with the status line, the progress
// bar and rendering paused around them), whose replayed entries are kept
// for the next save, its saved cameras as camera slots, then the objects'
// moves, pivots, visibility and properties, the material assignments and
// deletions through the edit session, the scene states and the camera
// groups. Asset-library packages come through the asset imports.

#include <QString>

#include <cstdint>
#include <utility>

#include "app/config/config_replay.h"
#include "app/config/scene_config_files.h"

class ConfigSaveScene;
class TirselApp;
namespace kldx {
class ConfigLoad;
class SceneObjectDirectory;
}  // namespace kldx

class AppConfig final : public ImportReplayHost {
 public:
  // The files are read and written for `host`; the defaults file is looked
  // for in `programFolder`, then `userFolder`, where saves go.
  AppConfig(TirselApp& app, ConfigFileHost& host, QString programFolder, QString userFolder);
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

  // ImportReplayHost
  bool consoleMode() const override;
  void showReplayStatus(const QString& text, int timeoutMs) override;
  void showReplayProgress(int permille) override;
  void processReplayEvents() override;
  void pauseForImports(bool paused) override;
  void finishBatchLoading() override;
  ReplayedEnvironment environment() const override;
  void setEnvironment(const ReplayedEnvironment& environment) override;
  void showReplayWarning(const QString& title, const QString& text) override;

 private:
  // The configuration's program-made objects made again, linked by its
  // scene graph; those under an object of the scene's own are registered.
  void replayNewObjects(kldx::ConfigLoad& reader, ConfigSaveScene& records, const kldx::SceneObjectDirectory& objects);
  // The configuration's scene states replace the open scene's, resolved
  // against `records`; nothing without a render core's option lists.
  void replaySceneStates(kldx::ConfigLoad& reader, const ConfigSaveScene& records);

  TirselApp& app;
  SceneConfigFiles configs;
  RestoredPackages restoredPackages;
};
