/*
 * Replays the imports recorded in a configuration onto the open scene and reports how that went.
 * Asset packages are first checked with the asset service, which may offer downloads, and those
 * still unavailable are marked by their index in the import list. Then each item is imported in
 * the recorded order, packages through the asset import and scene files through the append, with
 * progress and status sent to the host. The host's rendering is paused around that loop, and
 * environment values that packages may change are put back afterwards. Failures are counted and
 * turned into one message, which goes into the outcome and, outside console mode, to the user.
 */
#include "app/config/config_replay.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <set>

#include "app/imports/asset_library_import.h"
#include "kldx/render_log.h"
#include "app/shell_text.h"

// Tries the recorded path, then the same file name beside the configuration, then beside the main
// scene. For "/old/chair.klscene" with a configuration in "/work/room", the second try is
// "/work/room/chair.klscene".
QString resolveImportedScene(const QString& recorded, const QString& configFile, const QString& mainScene) {
  if (QFileInfo::exists(recorded)) return recorded;
  const QString name = QFileInfo(recorded).fileName();
  for (const QString& beside : {configFile, mainScene}) {
    if (beside.isEmpty()) continue;
    // canonicalPath() is empty for a folder that does not exist, and the next line then moves on
    // to the other place.
    const QString folder = QFileInfo(beside).absoluteDir().canonicalPath();
    if (folder.isEmpty()) continue;
    const QString candidate = folder + QLatin1Char('/') + name;
    if (!QFileInfo::exists(candidate)) continue;
    kldx::logInfo("Imported file %s resolved to %s", recorded.toUtf8().constData(), candidate.toUtf8().constData());
    return candidate;
  }
  // Nothing was found, so the caller still tries the path as recorded.
  return recorded;
}

// One failed package and two failed scenes give two paragraphs, "1 Ambrel package failed to
// import" and "2 klscene files failed to import", under the title "Import Errors" because the sum
// is 3. With no failures both strings stay empty, which the caller takes as nothing to report.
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

// "abc:3" becomes package "abc" with revision 3. A key with no colon, or with more than one, is
// used whole as the id, and a revision that is not a number reads as 0.
AmbrelImportUserParameters packageOfItem(const KUtils::CharString& fileName) {
  const QString key = qStringOf(fileName);
  const QStringList parts = key.split(QLatin1Char(':'));
  if (parts.size() != 2) return {key};
  return {parts[0], parts[1].toUInt()};
}

namespace {

// `skipped` holds indices into the import list, while `checked` holds the names as recorded.
struct PackageCheck {
  // The package items still missing after the check: skipped by the replay.
  std::set<size_t> skipped;
  // The distinct packages asked about.
  std::set<QString> checked;
  // Set before downloads are offered, so it stays true even when every missing package then
  // arrives.
  bool missing = false;
};

// The service's absence is told once.
PackageCheck checkPackages(AmbrelImport& assets, ImportReplayHost& host,
                           const std::vector<kldx::SceneImportRecord>& imports) {
  AssetLibraryClient* const client = assets.assetClient();
  PackageCheck check;
  std::vector<AmbrelMissingPackage> missing;
  uint64_t totalBytes = 0;
  bool hasPackages = false;
  for (size_t i = 0; i < imports.size(); ++i) {
    if (!imports[i].ambrel) continue;
    hasPackages = true;
    if (!client) continue;
    const AmbrelImportUserParameters package = packageOfItem(imports[i].fileName);
    // The whole recorded name is the key, so "abc:3" listed twice counts once and "abc:4" counts
    // separately.
    check.checked.insert(qStringOf(imports[i].fileName));
    host.showReplayStatus(QStringLiteral("Checking asset %1...").arg(package.id), kReplayStatusTimeoutMs);
    host.processReplayEvents();
    AmbrelMissingPackage record;
    // A true result means the package is missing, and `record` then describes it.
    if (client->packageAvailability(package.id, package.revision, record)) {
      // Ties the record to its import, so the loop at the end can mark that item as skipped.
      record.itemIndex = static_cast<int>(i);
      totalBytes += record.size;
      missing.push_back(record);
    }
  }
  // Leaves before the service is looked at, so a scene without packages never brings up the
  // offline warning.
  if (!hasPackages) return check;
  check.missing = !missing.empty();
  if (client) host.showReplayStatus(QString(), 0);
  if (client && client->serviceRunning()) {
    assets.offerMissingAmbrelDownloads(missing, totalBytes);
  } else if (!host.consoleMode()) {
    host.showReplayWarning(QStringLiteral("Morvo Ambrel Error"),
                           QStringLiteral("The scene references Ambrel assets, but the Ambrel service is offline.\n"
                                          "These assets will not work. Restart the service and reload."));
  }
  // Looks at the records after the offer, so a package whose download completed without an error
  // is not skipped. The index test comes before the cast because a negative index would become a
  // huge one.
  for (const AmbrelMissingPackage& package : missing)
    if ((!ambrelDownloadComplete(package) || !package.errorText.isEmpty()) && package.itemIndex >= 0)
      check.skipped.insert(static_cast<size_t>(package.itemIndex));
  return check;
}

}  // namespace

// The package check runs before rendering is paused, and the environment is read before the first
// import, since it could not be recovered afterwards.
ImportReplayOutcome replaySceneImports(SceneAppend& appends, AmbrelImport& assets, ImportReplayHost& host,
                                       const std::vector<kldx::SceneImportRecord>& imports, const QString& configFile,
                                       const QString& mainScene) {
  ImportReplayOutcome outcome;
  const PackageCheck check = checkPackages(assets, host, imports);
  const std::set<size_t>& skipped = check.skipped;
  outcome.checkedPackages = static_cast<uint32_t>(check.checked.size());
  outcome.packagesMissing = check.missing;
  // Packages such as environment images change these.
  const ReplayedEnvironment environment = host.environment();
  const int count = static_cast<int>(imports.size());
  const bool batch = count > 1;
  // In a batch the imports fill the first half of the bar and the finalizing step the rest. With 4
  // items there are 8 steps: the third starts at 250, the loop ends at 500 and finalizing brings
  // 1000. A count of 0 never reaches the divisions below.
  const int steps = batch ? 2 * count : count;
  if (count > 0) {
    host.pauseForImports(true);
    for (int i = 0; i < count; ++i) {
      const kldx::SceneImportRecord& item = imports[static_cast<size_t>(i)];
      // Added before the import is tried, so failed items keep their place too. The reference
      // holds only until the next round, when emplace_back may move the entries.
      AppendedSceneEntry& entry = outcome.entries.emplace_back();
      entry.fileName = item.fileName;
      entry.transform = item.transform;
      entry.isAmbrelAsset = item.ambrel;
      entry.triplanar = item.ambrelTriplanar;
      entry.loopAnimation = item.loopAnimation;
      entry.partsFlags = item.partsFlags;
      // ptr() may be null, and "%s" needs a real string.
      kldx::logInfo("Replaying scene import: %s", item.fileName.ptr() ? item.fileName.ptr() : "");
      host.showReplayStatus(QStringLiteral("Importing appended asset %1 of %2...").arg(i + 1).arg(count), 0);
      host.showReplayProgress(1000 * i / steps);
      host.processReplayEvents();
      if (item.ambrel) {
        // Counted before the skip test, so a skipped package shows up as a failed one in the final
        // message.
        ++outcome.packageItems;
        const AmbrelImportUserParameters package = packageOfItem(item.fileName);
        float rowOffset = 0.0f;
        // The skip test comes first, so the import is not even attempted for a package still
        // missing.
        if (!skipped.contains(static_cast<size_t>(i)) &&
            assets.importAmbrelAsset(package, item.transform, false, batch, &entry, rowOffset, true))
          ++outcome.importedPackages;
        continue;
      }
      const QString path = resolveImportedScene(qStringOf(item.fileName), configFile, mainScene);
      if (appends.appendScene(path, item.transform, false, batch, &entry)) ++outcome.appendedScenes;
    }
    host.showReplayStatus(QString(), 0);
    host.processReplayEvents();
    host.showReplayProgress(1000 * count / steps);
    if (batch) {
      host.showReplayStatus(QStringLiteral("Finalizing batch asset import..."), 0);
      host.processReplayEvents();
      // Runs once for the whole batch and while rendering is still paused; a single import was not
      // deferred and needs no such step.
      host.finishBatchLoading();
      host.showReplayStatus(QString(), 0);
      host.showReplayProgress(1000);
      host.processReplayEvents();
    }
    host.pauseForImports(false);
  }
  // With no package items the environment is not written at all.
  if (outcome.packageItems > 0) host.setEnvironment(environment);
  // Of 5 items with 2 packages and 2 appended scenes, 5 - (2 + 2) leaves 1 failed scene; package
  // failures are counted separately on the next line.
  const int failedScenes = count - (outcome.appendedScenes + outcome.packageItems);
  outcome.failure = importFailureMessage(outcome.packageItems - outcome.importedPackages, failedScenes);
  // Console mode shows no box, but the caller still gets the message in the outcome.
  if (!outcome.failure.text.isEmpty() && !host.consoleMode())
    host.showReplayWarning(outcome.failure.title, outcome.failure.text);
  return outcome;
}
