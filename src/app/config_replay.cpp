/*
 * Appends the scenes a configuration recorded to the open scene and reports what failed. Each
 * import gets an entry in the outcome, in recorded order; scene files are located on disk and
 * passed to SceneAppend, while packages are only entered and counted. Rendering is paused for the
 * whole run, and with several imports a single finishing step follows the last one. The counts
 * then give the failure message, which console runs return without showing.
 */
#include "app/config_replay.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "kldx/render_log.h"

// A recorded path that exists wins. Otherwise the bare file name is looked for beside the
// configuration, then beside the main scene: "/old/tree.klscene" with a configuration in /p is
// tried as /p/tree.klscene.
QString resolveImportedScene(const QString& recorded, const QString& configFile, const QString& mainScene) {
  if (QFileInfo::exists(recorded)) return recorded;
  const QString name = QFileInfo(recorded).fileName();
  for (const QString& beside : {configFile, mainScene}) {
    if (beside.isEmpty()) continue;
    const QString folder = QFileInfo(beside).absoluteDir().canonicalPath();
    // canonicalPath is empty for a folder that doesn't exist; without this check the candidate
    // would point at the root directory.
    if (folder.isEmpty()) continue;
    const QString candidate = folder + QLatin1Char('/') + name;
    if (!QFileInfo::exists(candidate)) continue;
    kldx::logInfo("Imported file %s resolved to %s", recorded.toUtf8().constData(), candidate.toUtf8().constData());
    return candidate;
  }
  // Nothing was found, so the recorded path goes back unchanged and the append is attempted with
  // it.
  return recorded;
}

// Both texts stay empty when nothing failed, which callers use as the test for success. The title
// counts both kinds together: one package and one scene give "Import Errors", though each line is
// in the singular.
ImportFailureMessage importFailureMessage(int failedPackages, int failedScenes) {
  ImportFailureMessage message;
  if (failedPackages > 0)
    message.text = QStringLiteral("%1 Ambrel %2 failed to import")
                       .arg(failedPackages)
                       .arg(failedPackages < 2 ? QStringLiteral("package") : QStringLiteral("packages"));
  if (failedScenes > 0) {
    if (!message.text.isEmpty()) message.text += QStringLiteral("\n\n");
    message.text += QStringLiteral("%1 klscene %2 failed to import")
                        .arg(failedScenes)
                        .arg(failedScenes < 2 ? QStringLiteral("file") : QStringLiteral("files"));
  }
  if (!message.text.isEmpty())
    message.title = failedPackages + failedScenes > 1 ? QStringLiteral("Import Errors") : QStringLiteral("Import Error");
  return message;
}

ImportReplayOutcome replaySceneImports(SceneAppend& appends, ImportReplayHost& host,
                                       const std::vector<kldx::SceneImportRecord>& imports, const QString& configFile,
                                       const QString& mainScene) {
  ImportReplayOutcome outcome;
  const bool hasPackages = std::any_of(imports.begin(), imports.end(),
                                       [](const kldx::SceneImportRecord& item) { return item.ambrel; });
  if (hasPackages && !host.assetServiceRunning() && !host.consoleMode())
    host.showReplayWarning(QStringLiteral("Morvo Ambrel Error"),
                           QStringLiteral("The scene references Ambrel assets, but the Ambrel service is offline.\n"
                                          "These assets will not work. Restart the service and reload."));
  // Packages such as environment images change these.
  const ReplayedEnvironment environment = host.environment();
  const int count = static_cast<int>(imports.size());
  const bool batch = count > 1;
  // A batch reserves the second half of the bar for finishing: with 4 imports there are 8 steps,
  // so the appends end at 1000 * 4 / 8 = 500. A single import has one step and ends at 1000.
  const int steps = batch ? 2 * count : count;
  if (count > 0) {
    // Lifted again after the loop and the finishing step; a return added in between would leave
    // rendering paused.
    host.pauseForImports(true);
    for (int i = 0; i < count; ++i) {
      const kldx::SceneImportRecord& item = imports[static_cast<size_t>(i)];
      // The entry is added before the append is tried, so failed imports keep their place in the
      // list too.
      AppendedSceneEntry& entry = outcome.entries.emplace_back();
      entry.fileName = item.fileName;
      entry.transform = item.transform;
      entry.isAmbrelAsset = item.ambrel;
      entry.triplanar = item.ambrelTriplanar;
      entry.loopAnimation = item.loopAnimation;
      entry.partsFlags = item.partsFlags;
      kldx::logInfo("Replaying scene import: %s", item.fileName.ptr() ? item.fileName.ptr() : "");
      host.showReplayStatus(QStringLiteral("Importing appended asset %1 of %2...").arg(i + 1).arg(count), 0);
      host.showReplayProgress(1000 * i / steps);
      host.processReplayEvents();
      if (item.ambrel) {
        ++outcome.packageItems;
        continue;
      }
      const QString path = resolveImportedScene(QString::fromUtf8(item.fileName.ptr()), configFile, mainScene);
      // SceneAppend is told when the scene belongs to a batch, and finishBatchLoading below then
      // runs once for all of them.
      if (appends.appendScene(path, item.transform, false, batch, &entry)) ++outcome.appendedScenes;
    }
    host.showReplayStatus(QString(), 0);
    host.processReplayEvents();
    host.showReplayProgress(1000 * count / steps);
    if (batch) {
      host.showReplayStatus(QStringLiteral("Finalizing batch asset import..."), 0);
      host.processReplayEvents();
      host.finishBatchLoading();
      host.showReplayStatus(QString(), 0);
      host.showReplayProgress(1000);
      host.processReplayEvents();
    }
    host.pauseForImports(false);
  }
  // Put back only when packages were listed, using the values taken before the first import.
  if (hasPackages) host.setEnvironment(environment);
  // Packages are taken out so that only scene files count here: 5 imports with 2 packages and 2
  // appended scenes leave 1 failed scene.
  const int failedScenes = count - (outcome.appendedScenes + outcome.packageItems);
  outcome.failure = importFailureMessage(outcome.packageItems, failedScenes);
  if (!outcome.failure.text.isEmpty() && !host.consoleMode())
    host.showReplayWarning(outcome.failure.title, outcome.failure.text);
  return outcome;
}
