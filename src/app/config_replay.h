#pragma once
// Replaying the scenes a configuration file appended: each recorded scene
// file is appended again at its recorded placement (looked for beside the
// configuration file and beside the main scene when it has moved), the
// batch is finished once, and what failed is told in one message.

#include <QString>

#include <functional>
#include <vector>

#include "app/scene_append.h"
#include "kldx/config/config_changes.h"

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

struct ImportReplayOutcome {
  // The replayed items as entries (root and scene index filled by the
  // appends), for the appended scenes saving writes again.
  std::vector<AppendedSceneEntry> entries;
  int appendedScenes = 0;
  int packageItems = 0;
  ImportFailureMessage failure;
};

// Appends the configuration's scene-file imports with `appends` (not as
// user actions; deferred while there is more than one item, then
// `finishBatch` once). Asset-library packages are not imported here: they
// count as failed.
ImportReplayOutcome replaySceneImports(SceneAppend& appends, const std::vector<kldx::SceneImportRecord>& imports,
                                       const QString& configFile, const QString& mainScene,
                                       const std::function<void()>& finishBatch);
