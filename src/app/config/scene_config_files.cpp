/*
 * Opens and saves scene configurations on behalf of the application, which is reached through
 * ConfigFileHost. A load that names a main scene hands both paths to the host, whose scene load
 * applies the configuration; otherwise the file is applied here, first the recorded scene
 * contents, then camera, options and settings. A save collects the same parts into a writer and
 * puts them on disk in one call at the end. The menu commands and the defaults file are thin
 * layers over loadConfig and saveConfig. The nesting count, shared by loads that run inside one
 * another, keeps the version question to the outermost one.
 */
#include "app/config/scene_config_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <utility>

#include "app/config/config_save_changes.h"
#include "app/tirsel_app.h"
#include "app/editing/undo_history.h"
#include "app/imports/file_kinds.h"
#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/render_log.h"
#include "kutils/files/path_text.h"
#include "props/app_props.h"
#include "props/kldx_property.h"
#include "props/scene_props.h"
#include "app/shell_text.h"

namespace {

QString translated(const char* text) { return QCoreApplication::translate("TirselApp", text); }

// The camera block before a file fills it: identity rotation at the origin.
bool isIdentityPlacement(const KUtils::Transform& transform) {
  return transform == KUtils::Transform{KUtils::Matrix::identity(), {}};
}

// The option lists of the render core, or empty ones without a core.
struct ConfigOptionLists {
  // Each reference binds to the host's own list, so options that are loaded land directly in the
  // render core. Without a core it binds to the empty member, which is declared first and
  // therefore already constructed. A copy of this struct would still refer to the lists of the
  // original.
  explicit ConfigOptionLists(ConfigFileHost& host)
      : renderer(host.rendererOptions() ? *host.rendererOptions() : emptyRenderer),
        post(host.postProcessingOptions() ? *host.postProcessingOptions() : emptyPost) {}
  kldx::PropertyList emptyRenderer;
  kldx::PropertyList emptyPost;
  kldx::PropertyList& renderer;
  kldx::PropertyList& post;
};

}  // namespace

// For example "shot.v2.klscene" gives "shot.v2.pellorn"; only the last extension changes.
QString configSavePath(const QString& sceneFile) {
  return QString::fromUtf8(KUtils::changeExtension(sceneFile.toUtf8().constData(), "pellorn").ptr());
}

bool isMainSceneKind(const QString& path) {
  // Whatever the program opens as a scene: a scene file, a mesh of the
  // interchange formats or of the mesh cache converter's sources, a mesh or
  // Alembic cache.
  return isSceneFile(path) || isAssimpImportFormat(path) || isKLmeshSourceFormat(path) || isMeshCacheFile(path) ||
         isAlembicCacheFile(path);
}

// With a configuration in /p/shots, a stored "sub/b.klscene" is looked for as
// /p/shots/sub/b.klscene, while "/old/b.klscene" keeps only its name and becomes
// /p/shots/b.klscene. The warning is for the second case alone, since the file found there need
// not be the one recorded.
std::optional<QString> findMainSceneFile(const QString& configPath, const QString& stored) {
  if (QFileInfo::exists(stored)) return stored;
  const QString folder = QFileInfo(configPath).canonicalPath();
  const QFileInfo storedInfo(stored);
  const QString candidate = folder + QLatin1Char('/') + (storedInfo.isRelative() ? stored : storedInfo.fileName());
  if (!QFileInfo::exists(candidate)) return std::nullopt;
  if (!storedInfo.isRelative())
    kldx::logWarning("Original root path not found, but filename exists locally. Using local file %s",
                     candidate.toUtf8().constData());
  return candidate;
}

// Other permission bits are kept: 0664 becomes 0644, and a read-only 0444 also becomes 0644.
bool makeWritableForOwnerOnly(const QString& path) {
  QFile file(path);
  const QFileDevice::Permissions othersWrite = QFileDevice::WriteGroup | QFileDevice::WriteOther;
  return file.setPermissions((file.permissions() & ~othersWrite) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

SceneConfigFiles::SceneConfigFiles(ConfigFileHost& host_, QString programFolder_, QString userFolder_)
    : host(host_),
      programFolder(std::move(programFolder_)),
      userFolder(std::move(userFolder_)),
      nesting(host_.consoleMode() ? 1 : 0) {}

// Undo recording is suppressed until the function returns, which covers a main scene loaded from
// within it too.
bool SceneConfigFiles::loadConfig(const QString& path, bool loadMainScene, bool fullApply, bool isDefaults) {
  const UndoHistory::Suppression applying(host.undoHistory());
  const std::unique_ptr<kldx::ConfigLoad> loader = kldx::createConfigLoader();
  const QByteArray pathText = path.toUtf8();
  if (const KUtils::ErrorCode error = loader->loadFile(pathText.constData())) {
    kldx::logError("Error loading Pellorn file %s: %s", pathText.constData(), error.toString().ptr());
    // Even when the file can't be read, the test mode setup still runs; the camera keeps its
    // placement.
    applyCameraAndTestMode(std::nullopt, 0.0f);
    return false;
  }
  // Asked once per outermost load, and not for the defaults file, which is loaded with both flags
  // false.
  if (nesting == 0 && loader->isNewerVersion() && (loadMainScene || fullApply)) {
    const QMessageBox::StandardButton answer =
        host.ask(QMessageBox::Question, translated("Load config or abort"),
                 translated("The Pellorn file was saved with a newer incompatible version of Pellorn.\nLoading it in "
                            "this version may work incorrectly.\nLoad it anyway?"),
                 QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return false;
  }
  // Counted only after the version question, so that a load started by the host from inside this
  // one finds a nonzero count and doesn't ask again. The guard takes it back on each of the
  // returns below.
  ++nesting;
  const auto leave = qScopeGuard([this] { --nesting; });

  if (loadMainScene) {
    KUtils::CharString mainScene;
    bool loop = false;
    loader->loadRoot(mainScene, loop);
    // Nothing more is applied here when a main scene is named, since its own load applies this
    // file.
    if (mainScene.length() > 0) return loadMainSceneOf(path, qStringOf(mainScene), loop);
    // A console run takes Yes without a box. No falls through and applies the file to the scene
    // that is open.
    const QMessageBox::StandardButton answer =
        host.consoleMode()
            ? QMessageBox::Yes
            : host.ask(QMessageBox::Question, translated("Load as new scene?"),
                       translated("The file is not associated with a klscene or other supported file.\nPress Yes to "
                                  "open it as a new scene.\nPress No to apply it to the current scene."),
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) return false;
    if (answer == QMessageBox::Yes) {
      host.startNewScene();
      // The new scene takes the configuration's own path as its name, so a later plain save has a
      // target.
      host.sceneProps().setFilenameScene(path);
    }
  }

  // Taken before the file applies; what the file records updates it.
  kldx::AnimationEditorState animation = host.animationEditorState();
  // Zeroed so that a nonzero rate after loading can only have come from the file.
  animation.defaultFps = 0.0;
  if (fullApply) {
    host.replayConfiguration(*loader, path);
    host.loadRenderQueue(*loader);
  }
  // The identity stands for "no camera in the file". If loadCamera leaves it untouched, the camera
  // is not moved; a recorded camera with exactly this placement is treated the same way.
  KUtils::Transform placement{KUtils::Matrix::identity(), {}};
  float roll = 0.0f;
  loader->loadCamera(host.sceneProps(), placement, roll);
  ConfigOptionLists options(host);
  loader->loadOptions(options.renderer, options.post, isDefaults);
  loader->loadAdditionalOptions(host.sceneProps(), host.appProps(), animation);
  // The defaults file may fill `animation` as well, but without a full apply the state is dropped
  // and the running animation stays as it is.
  if (fullApply) host.restoreAnimationEditorState(animation);
  applyCameraAndTestMode(isIdentityPlacement(placement) ? std::nullopt : std::optional(placement), roll);
  return true;
}

// Checks the kind of the named file before looking for it, so an unsupported name is refused
// whether or not the file exists. Both failures return false with the open scene untouched.
bool SceneConfigFiles::loadMainSceneOf(const QString& path, const QString& mainScene, bool loop) {
  if (!isMainSceneKind(mainScene)) {
    if (!host.consoleMode())
      host.ask(QMessageBox::Warning, translated("Error loading scene"),
               translated("Pellorn file refers to a main scene file that is not a klscene.\nLoading aborted."),
               QMessageBox::Ok);
    return false;
  }
  kldx::logInfo("Pellorn file '%s' has associated root file: '%s'", path.toUtf8().constData(),
                mainScene.toUtf8().constData());
  const std::optional<QString> found = findMainSceneFile(path, mainScene);
  if (!found) {
    kldx::logError("Error: failed to find root file. Aborting.");
    host.showCriticalError(
        translated("The root file specified by %1 is missing:\n\n\"%2\"").arg(QFileInfo(path).fileName(), mainScene),
        translated("Error loading .pellorn file"));
    return false;
  }
  // The scene's load applies this configuration as its companion file.
  host.loadSceneWithConfig(*found, path, loop ? 2 : 1);
  return true;
}

// Runs at the end of a load because loadAdditionalOptions is given the same AppProps and could
// otherwise overwrite the sample count set for tests.
void SceneConfigFiles::applyCameraAndTestMode(const std::optional<KUtils::Transform>& placement, float roll) {
  host.placeCamera(placement, roll);
  AppProps& app = host.appProps();
  if (!app.featureTestMode()) return;
  host.prepareSceneForTests();
  app.setSnapshotSamples(app.numTestAASamples());
  host.sceneProps().setIsTestScene(true);
}

bool SceneConfigFiles::saveConfig(const QString& path, bool asDefaults, bool reportOnly, bool withCamera) {
  // The null writer makes writeSceneChanges count without writing, and no target path is needed.
  // Defaults hold no scene changes, so they have nothing to report.
  if (reportOnly) {
    if (!asDefaults) host.reportSceneSave(true, writeSceneChanges(nullptr, host));
    return true;
  }
  SceneProps& scene = host.sceneProps();
  QString target = path;
  if (target.isEmpty()) {
    // A scene without a name gives no place to save to, which counts as a failure.
    if (scene.filenameScene().isEmpty()) return false;
    target = configSavePath(scene.filenameScene());
  }
  const std::unique_ptr<kldx::ConfigSave> saver = kldx::createConfigSaver();
  // Defaults include the camera block whatever `withCamera` says.
  if (withCamera || asDefaults)
    saver->saveCamera(scene, host.cameraTransform(), host.cameraRoll(), asDefaults, host.thumbnail());
  ConfigOptionLists options(host);
  saver->saveOptions(scene, host.appProps(), options.renderer, options.post, host.animationEditorState());
  if (!asDefaults) {
    // Left out for a scene that has no main file; on loading, such a configuration leads to the
    // "Load as new scene?" question.
    if (!scene.filenameMainKLScene().isEmpty())
      saver->saveRoot(scene.filenameMainKLScene().toUtf8().constData(), scene.mainSceneLoopAnimation());
  }
  const SceneSaveCounts counts = asDefaults ? SceneSaveCounts{} : writeSceneChanges(saver.get(), host);
  const QByteArray targetText = target.toUtf8();
  // The disk is written only here, after all parts are collected. A failure returns before the
  // report, so a save is reported only once it has succeeded.
  if (const KUtils::ErrorCode error = saver->saveToFile(targetText.constData())) {
    kldx::logError("Error writing %s: %s", targetText.constData(), error.toString().ptr());
    return false;
  }
  if (!asDefaults) host.reportSceneSave(false, counts);
  return true;
}

bool SceneConfigFiles::onFileOpenConfig(const QString& fileName, bool loadMainScene) {
  if (fileName.isEmpty()) return false;
  return loadConfig(fileName, loadMainScene, true, false);
}

// The empty path makes saveConfig derive the target from the scene's name.
bool SceneConfigFiles::onFileSaveConfig() {
  SceneProps& scene = host.sceneProps();
  if (!saveConfig(QString(), false, false, host.appProps().saveCamInConfig())) {
    const QString current = scene.filenameScene();
    showSaveFailure(isConfigFile(current) ? translated("Couldn't save %1").arg(current)
                                          : translated("Couldn't save next to\n%1").arg(current));
    return false;
  }
  // After saving "shot.klscene" the scene is named "shot.pellorn", so the next save goes to the
  // same file. The name and the saved mark change only after a successful write, which leaves a
  // failed save still pending.
  if (!isConfigFile(scene.filenameScene())) scene.setFilenameScene(configSavePath(scene.filenameScene()));
  host.undoHistory().markSaved();
  host.configurationSaved();
  return true;
}

bool SceneConfigFiles::onFileSaveConfigAs(const QString& fileName) {
  if (fileName.isEmpty()) return false;
  if (!saveConfig(fileName, false, false, host.appProps().saveCamInConfig())) {
    showSaveFailure(translated("Couldn't save to\n%1").arg(fileName));
    return false;
  }
  host.sceneProps().setFilenameScene(fileName);
  host.undoHistory().markSaved();
  host.configurationSaved();
  return true;
}

void SceneConfigFiles::showSaveFailure(const QString& text) {
  if (!host.consoleMode()) host.ask(QMessageBox::Warning, translated("Error saving Pellorn file"), text, QMessageBox::Ok);
}

// A file that exists but fails to load doesn't end the search; the next folder is tried. The first
// success wins, so the user's file is read only when the program folder gives none.
bool SceneConfigFiles::loadDefaultConfig() {
  for (const QString& folder : {programFolder, userFolder}) {
    const QString file = folder + QLatin1Char('/') + QLatin1String(kDefaultsFileName);
    if (QFileInfo::exists(file) && loadConfig(file, false, false, true)) {
      kldx::logInfo("Default config loaded successfully.");
      return true;
    }
  }
  return false;
}

// An existing file is made writable first, and a missing one gets its folder created. A permission
// error is only logged: the write is still tried, and its result is what the caller gets.
bool SceneConfigFiles::saveDefaultConfig() {
  const QString target = userFolder + QLatin1Char('/') + QLatin1String(kDefaultsFileName);
  if (!QFileInfo::exists(target)) {
    QDir().mkpath(userFolder);
  } else if (!makeWritableForOwnerOnly(target)) {
    kldx::logError("Error setting r/w permission for file: %s", target.toUtf8().constData());
  }
  return saveConfig(target, true, false, true);
}
