#include "app/config_replay.h"

#include <QDir>
#include <QFileInfo>

#include "kldx/render_log.h"

QString resolveImportedScene(const QString& recorded, const QString& configFile, const QString& mainScene) {
  if (QFileInfo::exists(recorded)) return recorded;
  const QString name = QFileInfo(recorded).fileName();
  for (const QString& beside : {configFile, mainScene}) {
    if (beside.isEmpty()) continue;
    const QString folder = QFileInfo(beside).absoluteDir().canonicalPath();
    if (folder.isEmpty()) continue;
    const QString candidate = folder + QLatin1Char('/') + name;
    if (!QFileInfo::exists(candidate)) continue;
    kldx::logInfo("Imported file %s resolved to %s", recorded.toUtf8().constData(), candidate.toUtf8().constData());
    return candidate;
  }
  return recorded;
}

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

ImportReplayOutcome replaySceneImports(SceneAppend& appends, const std::vector<kldx::SceneImportRecord>& imports,
                                       const QString& configFile, const QString& mainScene,
                                       const std::function<void()>& finishBatch) {
  ImportReplayOutcome outcome;
  const bool batch = imports.size() > 1;
  for (const kldx::SceneImportRecord& item : imports) {
    AppendedSceneEntry& entry = outcome.entries.emplace_back();
    entry.fileName = item.fileName;
    entry.transform = item.transform;
    entry.isAmbrelAsset = item.ambrel;
    entry.triplanar = item.ambrelTriplanar;
    entry.loopAnimation = item.loopAnimation;
    entry.partsFlags = item.partsFlags;
    kldx::logInfo("Replaying scene import: %s", item.fileName.ptr() ? item.fileName.ptr() : "");
    if (item.ambrel) {
      ++outcome.packageItems;
      continue;
    }
    const QString path =
        resolveImportedScene(QString::fromUtf8(item.fileName.ptr()), configFile, mainScene);
    if (appends.appendScene(path, item.transform, false, batch, &entry)) ++outcome.appendedScenes;
  }
  if (batch && finishBatch) finishBatch();
  const int failedScenes = static_cast<int>(imports.size()) - (outcome.appendedScenes + outcome.packageItems);
  outcome.failure = importFailureMessage(outcome.packageItems, failedScenes);
  return outcome;
}
