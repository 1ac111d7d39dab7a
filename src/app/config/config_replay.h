#pragma once
// Replaying the scenes a configuration file appended: each recorded scene
// file is appended again at its recorded placement (looked for beside the
// configuration file and beside the main scene when it has moved), and each
// asset-library package imported again once its files are here, with
// rendering paused and the progress in the status line, the batch is
// finished once, the environment that packages change is put back, and
// what failed is told in one message.

#include <QString>
#include <optional>
#include <vector>

#include "app/imports/asset_library_client.h"
#include "app/imports/scene_append.h"
#include "kldx/config/config_changes.h"

class AmbrelImport;

// The recorded path when it exists; else the file name in the folder of
// `configFile`, then in that of `mainScene`, when there (logged); else the
// recorded path.
QString resolveImportedScene(const QString& recorded, const QString& configFile, const QString& mainScene);

// The message of an import that partly failed, with its title; empty when
// nothing failed.
struct ImportFailureMessage {
  QString title;
  QString text;
};
ImportFailureMessage importFailureMessage(int failedPackages, int failedScenes);

// The environment's brightness and turn, which asset-library packages
// (environment images) set and the replay puts back.
// None where the renderer has no such setting.
struct ReplayedEnvironment {
  std::optional<float> intensity;
  std::optional<float> rotation;
};

// How long the replay's and the batch import's status lines stay.
inline constexpr int kReplayStatusTimeoutMs = 10000;

// What the replay asks of the application around the appends.
class ImportReplayHost {
 public:
  // No boxes are shown in console mode.
  virtual bool consoleMode() const = 0;
  // The status line (an empty text clears it; `timeoutMs` 0: until
  // replaced) and the progress bar in thousandths.
  virtual void showReplayStatus(const QString& text, int timeoutMs) = 0;
  virtual void showReplayProgress(int permille) = 0;
  // Lets the window paint between steps, without user input.
  virtual void processReplayEvents() = 0;
  // Rendering pauses during the appends (pause flag 8).
  virtual void pauseForImports(bool paused) = 0;
  // Finishes a batch of deferred loads.
  virtual void finishBatchLoading() = 0;
  virtual ReplayedEnvironment environment() const = 0;
  virtual void setEnvironment(const ReplayedEnvironment& environment) = 0;
  // A warning box (OK).
  virtual void showReplayWarning(const QString& title, const QString& text) = 0;

 protected:
  ~ImportReplayHost() = default;
};

struct ImportReplayOutcome {
  // The replayed items as entries (root and scene index filled by the
  // appends), for the appended scenes saving writes again.
  std::vector<AppendedSceneEntry> entries;
  int appendedScenes = 0;
  int packageItems = 0;
  int importedPackages = 0;
  // Distinct packages whose availability was asked of the service, and
  // whether any of them had to be downloaded.
  uint32_t checkedPackages = 0;
  bool packagesMissing = false;
  ImportFailureMessage failure;
};

// A package item's id and revision: "<id>:<revision>", else the whole text
// as the id at revision 0.
AmbrelImportUserParameters packageOfItem(const KUtils::CharString& fileName);

// Appends the configuration's imports, not as user actions and deferred
// while there is more than one item, then finished once: scene files with
// `appends`, asset-library packages through `assets` (first checked with
// its client, those still missing skipped; the service reported once when
// it is offline). The failures are shown unless in console mode.
ImportReplayOutcome replaySceneImports(SceneAppend& appends, AmbrelImport& assets, ImportReplayHost& host,
                                       const std::vector<kldx::SceneImportRecord>& imports, const QString& configFile,
                                       const QString& mainScene);
