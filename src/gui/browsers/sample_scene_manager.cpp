/*
 * Reads the list of sample scenes and downloads, unpacks and deletes them on disk. fetchSceneList
 * fills the entries on the calling thread; startDownload then gives an entry a DownloadThread,
 * whose run goes through download, unzip and downloadConfigFile. Progress travels through the
 * entry's atomic state and a signal, while the list of threads is shared under threadsLock. The
 * waiting loops poll for an interruption request, which is how stopDownload ends a thread. The
 * root path has to be set before the list is fetched, since fetching already looks for scenes on
 * disk.
 */
#include "gui/browsers/sample_scene_manager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QUrl>
#include <QStandardPaths>
#include <QUuid>

#include "kldx/render_log.h"

namespace {

// Cleared by the destructor, so that the next instance() call builds a new manager.
TirselSampleSceneManager* sampleSceneManager = nullptr;

// The sleep in each pass of the network loops, and so roughly how late a stop request is noticed
// there.
constexpr int kPassMs = 10;
constexpr qsizetype kMaxNameLength = 200;
// A scene list is a few kilobytes; a server sending more is cut off.
constexpr qint64 kMaxListBytes = 4 << 20;
// A scene's configuration file is a few kilobytes too; like the update
// checker's documents, an answer past 1 MiB is cut off.
constexpr qint64 kMaxConfigBytes = 1 << 20;

QString managerText(const char* text) { return QCoreApplication::translate("TirselSampleSceneManager", text); }

// Only the web's own schemes: a list may not make us read local files or
// resources.
bool fetchable(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Network replies advance only while their thread handles events, so the waiting loops call this
// on every pass. User input is held back, which keeps a click from starting something else in the
// middle of a wait.
void pump() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

}  // namespace

// For an address ending in "a/scene.v2.7z" this gives "scene". The archive, the .klscene and the
// .pellorn file on disk all take this name.
QString SampleScene::archiveBaseName() const {
  const QString last = downloadURL.section(QLatin1Char('/'), -1);
  return last.section(QLatin1Char('.'), 0, 0);
}

QString SampleScene::configURL() const {
  const qsizetype dot = downloadURL.lastIndexOf(QLatin1Char('.'));
  const qsizetype slash = downloadURL.lastIndexOf(QLatin1Char('/'));
  // The dot counts only after the last slash: "a/scene.v2.7z" becomes "a/scene.v2.pellorn", while
  // "a.b/scene" has no extension to cut and becomes "a.b/scene.pellorn".
  return (dot > slash ? downloadURL.left(dot) : downloadURL) + QStringLiteral(".pellorn");
}

// The manager owns the thread object as its parent. stopDownload can therefore still wait on the
// pointer after run has taken the thread off the list.
DownloadThread::DownloadThread(TirselSampleSceneManager& manager) : QThread(&manager), manager(manager) {}

// Turns the result of the download steps into the entry's final state. The archive is fetched only
// from NotDownloaded. A step that reported an error has already set Failed, and that is kept; a
// step that ended without one, such as by interruption, goes back to NotDownloaded.
void DownloadThread::run() {
  if (sceneIndex >= 0 && sceneIndex < manager.sceneCount()) {
    SampleScene& entry = manager.scene(sceneIndex);
    if (!configOnly) {
      if (entry.state == NotDownloaded) {
        if (manager.download(sceneIndex, this))
          manager.setState(sceneIndex, Downloaded);
        else if (entry.state != Failed)
          manager.setState(sceneIndex, NotDownloaded);
      }
    } else if (manager.downloadConfigFile(sceneIndex, this)) {
      manager.setState(sceneIndex, Downloaded);
    } else if (entry.state != Failed) {
      manager.setState(sceneIndex, NotDownloaded);
    }
  }
  manager.forgetThread(this);
}

TirselSampleSceneManager* TirselSampleSceneManager::instance() {
  if (sampleSceneManager == nullptr) sampleSceneManager = new TirselSampleSceneManager;
  return sampleSceneManager;
}

// Stops the threads one at a time. The lock is released before stopDownload, which takes it again
// and waits for a thread that needs it in forgetThread; holding it here would block all of them.
TirselSampleSceneManager::~TirselSampleSceneManager() {
  for (;;) {
    DownloadThread* thread = nullptr;
    {
      QMutexLocker locked(&threadsLock);
      if (threads.isEmpty()) break;
      thread = threads.first();
    }
    stopDownload(thread->sceneIndex);
    // A thread whose entry is gone still goes.
    QMutexLocker locked(&threadsLock);
    threads.removeAll(thread);
  }
  // It has no parent, so it is deleted by hand; it is null if no list was ever requested.
  delete networkManager;
  if (sampleSceneManager == this) sampleSceneManager = nullptr;
}

// "Loft 2" passes, and so do dots inside a name such as "a..b". "../x" fails on the slash, "C:" on
// the colon, and a name of more than 200 characters on its length.
bool TirselSampleSceneManager::plainPathComponent(const QString& name) {
  if (name.isEmpty() || name.size() > kMaxNameLength || name == QLatin1String(".") || name == QLatin1String(".."))
    return false;
  for (const QChar c : name)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 ||
        c.unicode() == 0x7f)
      return false;
  return true;
}

// Ends in a slash, so callers append a file name directly.
QString TirselSampleSceneManager::sceneFolder(const SampleScene& entry) const {
  return rootPath + QLatin1Char('/') + entry.name + QLatin1Char('/');
}

bool TirselSampleSceneManager::insideRoot(const QString& path) const {
  const QString root = QDir::cleanPath(QFileInfo(rootPath).absoluteFilePath());
  const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  // The added slash keeps a sibling such as "root2" from passing for "root". It also refuses the
  // root folder itself, so deleteFromDisk cannot remove that.
  return target.startsWith(root + QLatin1Char('/'));
}

int TirselSampleSceneManager::threadCount() const {
  QMutexLocker locked(&threadsLock);
  return static_cast<int>(threads.size());
}

// Signals even when the state is the same as before; the download loop uses this to have new
// progress shown. Called on a download thread, the signal reaches receivers on other threads
// through their event queues under Qt's default connection.
void TirselSampleSceneManager::setState(int index, int state) {
  scene(index).state = state;
  Q_EMIT sampleSceneDataUpdated(index);
}

// Runs both at the end of the thread and in stopDownload; the second removal finds nothing and
// does no harm.
void TirselSampleSceneManager::forgetThread(DownloadThread* thread) {
  QMutexLocker locked(&threadsLock);
  threads.removeAll(thread);
}

// Appends to the entries already there and does not clear them. A failed request or an unreadable
// list is logged and leaves the entries unchanged.
void TirselSampleSceneManager::fetchSceneList() {
  const QString server = qEnvironmentVariable(kServerVariable);
  if (server.isEmpty()) return;
  const QUrl url(server + QStringLiteral("/pellorn/sample_scenes.json"));
  if (!fetchable(url)) {
    kldx::logError("Couldn't fetch Sample Scenes! Reply error: %s", "not an http or https address");
    return;
  }
  if (networkManager == nullptr) networkManager = new QNetworkAccessManager;
  QNetworkReply* reply = networkManager->get(QNetworkRequest(url));
  QElapsedTimer waited;
  waited.start();
  // Ends when the reply is complete, after five seconds, or once more than 4 MiB are waiting to be
  // read.
  while (!reply->isFinished() && waited.elapsed() < kListTimeoutMs && reply->bytesAvailable() <= kMaxListBytes) {
    pump();
    QThread::msleep(kPassMs);
  }
  if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
    const QByteArray why = reply->isFinished()                       ? reply->errorString().toUtf8()
                           : reply->bytesAvailable() > kMaxListBytes ? QByteArrayLiteral("list too large")
                                                                     : QByteArrayLiteral("timed out");
    kldx::logError("Couldn't fetch Sample Scenes! Reply error: %s", why.constData());
    reply->abort();
    reply->deleteLater();
    return;
  }
  const QByteArray body = reply->readAll();
  reply->deleteLater();
  QJsonParseError parsed;
  const QJsonDocument document = QJsonDocument::fromJson(body, &parsed);
  if (body.isEmpty() || parsed.error != QJsonParseError::NoError) {
    kldx::logError("Couldn't fetch Sample Scenes! Parser error %d at %d.", static_cast<int>(parsed.error),
                   static_cast<int>(parsed.offset));
    return;
  }
  // A missing "scenes" key, or one that is not an array, gives an empty list and so no entries.
  const QJsonArray list = document.object().value(QLatin1String("scenes")).toArray();
  for (const QJsonValue& element : list) {
    const QJsonObject item = element.toObject();
    bool complete = element.isObject();
    for (const char* key : {"name", "creator", "size", "thumbnail", "downloadURL"})
      complete = complete && item.value(QLatin1String(key)).isString();
    // All five values have to be strings. An entry with its size as a number, for example, is
    // dropped without a message.
    if (!complete) continue;
    auto entry = std::make_unique<SampleScene>();
    entry->name = item.value(QLatin1String("name")).toString();
    entry->creator = item.value(QLatin1String("creator")).toString();
    entry->size = item.value(QLatin1String("size")).toString();
    entry->thumbnail = item.value(QLatin1String("thumbnail")).toString().toLatin1();
    entry->downloadURL = item.value(QLatin1String("downloadURL")).toString();
    // The name and the archive's base name become a folder and file names.
    if (!plainPathComponent(entry->name) || !plainPathComponent(entry->archiveBaseName())) {
      kldx::logWarning("Sample scene '%s' skipped: its name or archive name is not a plain file name",
                       entry->name.toUtf8().constData());
      continue;
    }
    // A scene that could never be fetched gets no tile.
    if (!fetchable(QUrl(entry->downloadURL))) {
      kldx::logWarning("Sample scene '%s' skipped: its address is not an http or https address",
                       entry->name.toUtf8().constData());
      continue;
    }
    // The index has to equal the position in `scenes`, because every later call finds the entry by
    // it. Skipped entries leave no gap, as it is taken only here.
    entry->index = static_cast<int>(scenes.size());
    scenes.push_back(std::move(entry));
    // Called for its effect: a scene already on disk starts as Downloaded, with its configuration
    // path set.
    isDownloaded(scenes.back()->index);
  }
}

// Needs both files. A scene "Loft" with the archive "loft.7z" counts as downloaded when its folder
// holds loft.pellorn and loft.klscene. Success sets the state without a signal; otherwise the
// entry is left untouched.
bool TirselSampleSceneManager::isDownloaded(int index) {
  SampleScene& entry = scene(index);
  const QString base = sceneFolder(entry) + entry.archiveBaseName();
  const QString config = base + QStringLiteral(".pellorn");
  if (!QFileInfo::exists(config) || !QFileInfo::exists(base + QStringLiteral(".klscene"))) return false;
  entry.configPath = config;
  entry.state = Downloaded;
  return true;
}

void TirselSampleSceneManager::startDownload(int index, bool configOnly) {
  if (index < 0 || index >= sceneCount()) return;
  auto* thread = new DownloadThread(*this);
  thread->sceneIndex = index;
  thread->configOnly = configOnly;
  {
    QMutexLocker locked(&threadsLock);
    // Listed before it starts. A thread that finished first would take itself off the list too
    // early and then stay on it for good.
    threads.append(thread);
  }
  thread->start(QThread::InheritPriority);
}

// Holds the lock only for the lookup, since the thread needs it in forgetThread before wait can
// return. Without a running thread for the index, nothing changes.
void TirselSampleSceneManager::stopDownload(int index) {
  DownloadThread* thread = nullptr;
  {
    QMutexLocker locked(&threadsLock);
    for (DownloadThread* running : threads)
      if (running->sceneIndex == index) {
        thread = running;
        break;
      }
  }
  if (thread == nullptr) return;
  thread->requestInterruption();
  thread->quit();
  thread->wait();
  // Checked after the wait, when the thread can no longer write the state. A download that
  // completed before it noticed the request stays Downloaded; the other states, Failed included,
  // go back to NotDownloaded.
  if (index >= 0 && index < sceneCount() && scene(index).state != Downloaded) {
    setState(index, NotDownloaded);
    scene(index).progress = 0;
  }
  forgetThread(thread);
}

// The index has to be valid. The state returns to NotDownloaded even when there was no folder to
// remove.
void TirselSampleSceneManager::deleteFromDisk(int index) {
  SampleScene& entry = scene(index);
  const QString folder = sceneFolder(entry);
  if (insideRoot(folder) && QFileInfo(folder).isDir()) QDir(folder).removeRecursively();
  setState(index, NotDownloaded);
}

// Failed is set before the message goes out, and it tells run not to replace the state with
// NotDownloaded.
void TirselSampleSceneManager::reportError(int index, const QString& message) {
  setState(index, Failed);
  Q_EMIT errorDuringDownload(message);
}

// Returns true once the scene and its configuration file are in place, or at once if they already
// were. On false, the state is Failed after a reported error and NotDownloaded after an
// interruption.
bool TirselSampleSceneManager::download(int index, QThread* thread) {
  if (isDownloaded(index)) return true;
  SampleScene& entry = scene(index);
  // mkpath would create both folders in one call; taking them in turn lets the message name the
  // one that failed.
  for (const QString& folder : {rootPath, sceneFolder(entry)}) {
    if (!QDir().mkpath(folder)) {
      reportError(index, managerText("Could not create download directory (%1), probably due to access rights!")
                             .arg(folder));
      return false;
    }
  }
  const QUrl url(entry.downloadURL);
  if (!fetchable(url)) {
    // QString does not fill in "%s" by itself, so the placeholder is replaced as plain text.
    reportError(index, managerText("ERROR during downloading! %s").replace(QStringLiteral("%s"), entry.downloadURL));
    return false;
  }
  const QString archivePath = sceneFolder(entry) + entry.archiveBaseName() + QStringLiteral(".7z");
  QFile archive(archivePath);
  if (!archive.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    reportError(index, managerText("Could not write .7z file (%1) to disk!").arg(archivePath));
    return false;
  }
  // Qt's network manager has to be used on the thread it lives on, so each download has its own
  // instead of sharing the one for the list.
  QNetworkAccessManager network;
  QNetworkReply* reply = network.get(QNetworkRequest(url));
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&entry](qint64 received, qint64 total) {
    // With 50 of 200 bytes received, progress is 25. When the server gives no length, the total is
    // not positive and progress keeps its value.
    if (total > 0) entry.progress = static_cast<int>(static_cast<float>(received) / static_cast<float>(total) * 100.0f);
  });
  while (!reply->isFinished()) {
    pump();
    // Repeated on every pass, so that the signal brings the progress up to date.
    setState(index, Downloading);
    QThread::msleep(kPassMs);
    if (thread->isInterruptionRequested()) {
      reply->abort();
      delete reply;
      archive.close();
      archive.remove();
      setState(index, NotDownloaded);
      return false;
    }
    // Written piece by piece, so a large archive is not held in memory.
    archive.write(reply->readAll());
  }
  if (reply->error() == QNetworkReply::NoError) {
    setState(index, WritingToDisk);
    // Bytes that arrived after the loop's last read would otherwise be missing from the end of the
    // archive.
    archive.write(reply->readAll());
  }
  delete reply;
  // Closing writes out buffered data before the decoder, a separate process, opens the file.
  archive.close();
  setState(index, Unzipping);
  const bool unpacked = unzip(index, archivePath, sceneFolder(entry), thread);
  // Asked before the result, because an interrupted unzip also returns false but has reported
  // nothing. After this check, a false result means that the error is already reported.
  if (thread->isInterruptionRequested()) {
    QFile::remove(archivePath);
    setState(index, NotDownloaded);
    return false;
  }
  if (!unpacked) {
    QFile::remove(archivePath);
    return false;
  }
  // A successful decoder run does not prove that the archive held the right scene: "loft.7z" has
  // to contain "loft.klscene" at its top level.
  if (!QFileInfo::exists(sceneFolder(entry) + entry.archiveBaseName() + QStringLiteral(".klscene"))) {
    QFile::remove(archivePath);
    reportError(index, managerText("KLScene unzipping failed!"));
    return false;
  }
  setState(index, CleaningUp);
  // A leftover archive does not affect the scene, so this is only logged.
  if (!QFile::remove(archivePath)) kldx::logError("Could not delete %s!", archivePath.toUtf8().constData());
  if (thread->isInterruptionRequested()) {
    setState(index, NotDownloaded);
    return false;
  }
  // Comes last. If it is interrupted before the file is written, isDownloaded finds no
  // configuration and the scene does not count as complete.
  return downloadConfigFile(index, thread);
}

// Also runs on its own for a configuration-only download. It creates no folder, so the scene
// folder has to exist already.
bool TirselSampleSceneManager::downloadConfigFile(int index, QThread* thread) {
  SampleScene& entry = scene(index);
  setState(index, Downloading);
  if (entry.configPath.isEmpty())
    entry.configPath = sceneFolder(entry) + entry.archiveBaseName() + QStringLiteral(".pellorn");
  const QUrl url(entry.configURL());
  if (!fetchable(url)) {
    reportError(index, managerText("ERROR during downloading! %s").replace(QStringLiteral("%s"), entry.configURL()));
    return false;
  }
  QNetworkAccessManager network;
  QNetworkReply* reply = network.get(QNetworkRequest(url));
  // The reply holds no more than one byte past the cap: a longer answer
  // stops there and is refused.
  reply->setReadBufferSize(kMaxConfigBytes + 1);
  // The cap is 1048576 bytes: an answer of exactly that size passes and one byte more is refused.
  // With the buffer limited to the cap itself, this count could never exceed it and the loop would
  // wait on a stalled reply.
  const auto oversized = [reply] { return reply->bytesAvailable() > kMaxConfigBytes; };
  while (!reply->isFinished() && !oversized()) {
    pump();
    QThread::msleep(kPassMs);
    if (thread->isInterruptionRequested()) {
      setState(index, NotDownloaded);
      reply->abort();
      delete reply;
      return false;
    }
  }
  if (oversized() || reply->error() != QNetworkReply::NoError) {
    // Taken before abort, which would replace the reply's own error text.
    const QString why = oversized() ? QStringLiteral("the configuration file is larger than 1 MiB") : reply->errorString();
    reply->abort();
    delete reply;
    reportError(index, managerText("ERROR during downloading! %s").replace(QStringLiteral("%s"), why));
    return false;
  }
  const QByteArray body = reply->readAll();
  delete reply;
  QFile config(entry.configPath);
  // The path is checked first, because opening with Truncate would already create or empty the
  // file.
  if (!insideRoot(entry.configPath) || !config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    reportError(index, managerText("Could not save %1 to disk!").arg(entry.configPath));
    return false;
  }
  config.write(body);
  return true;
}

// Runs the decoder in a fresh folder, checks what came out and then moves it into the scene
// folder. Failures are reported here; an interruption returns false without a report.
bool TirselSampleSceneManager::unzip(int index, const QString& archivePath, const QString& folder, QThread* thread) {
  if (!QDir().mkpath(folder)) {
    reportError(index,
                managerText("Could not create unzip directory (%1), probably due to access rights!").arg(folder));
    return false;
  }
  // Unpacked into a fresh folder first: what the archive holds is checked
  // before anything reaches the scene folder.
  const QString fresh = QDir(folder).filePath(QStringLiteral(".unpack-") + QUuid::createUuid().toString(QUuid::Id128));
  // Cleans up, reports and returns false, so that each failing step can end with a single return.
  const auto fail = [&](const QByteArray& output) {
    QDir(fresh).removeRecursively();
    reportError(index, managerText("Error during unzipping of zip file (%1)").arg(archivePath));
    if (!output.isEmpty()) kldx::logError("%s", output.constData());
    return false;
  };
  if (!QDir().mkpath(fresh)) return fail({});
  QProcess decoder;
  // The decoder unpacks into its working directory, which is why the archive is passed by its
  // absolute path.
  decoder.setWorkingDirectory(fresh);
  // Error text is merged into the normal output, so that readAll picks up both for the log.
  decoder.setProcessChannelMode(QProcess::MergedChannels);
  // The system's 7-Zip (Debian's "7zip" package) unless one is set.
  const QString program = decoderPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("7zz")) : decoderPath;
  if (program.isEmpty()) return fail("no 7z decoder found: the program 7zz (package 7zip) is not on the path");
  // -y answers any question the decoder would wait on.
  decoder.start(program, {QStringLiteral("x"), QStringLiteral("-y"), QFileInfo(archivePath).absoluteFilePath()});
  if (!decoder.waitForStarted(5000)) return fail(decoder.errorString().toUtf8());
  const QDeadlineTimer limit(decoderTimeoutMs);
  // Wakes every 50 ms to look for a stop request or the time limit, which is ten minutes unless
  // set otherwise.
  while (!decoder.waitForFinished(50)) {
    if (thread->isInterruptionRequested() || limit.hasExpired()) {
      decoder.kill();
      // Lets the killed process end before its folder is removed.
      decoder.waitForFinished(1000);
      if (thread->isInterruptionRequested()) {
        QDir(fresh).removeRecursively();
        return false;
      }
      return fail(decoder.readAll());
    }
  }
  if (decoder.exitStatus() != QProcess::NormalExit || decoder.exitCode() != 0) return fail(decoder.readAll());
  // Every unpacked path must stay inside the fresh folder: no links, no
  // paths that climb out.
  const QString freshRoot = QFileInfo(fresh).canonicalFilePath() + QLatin1Char('/');
  // Hidden and System make the walk include dot files and broken links, which it would otherwise
  // pass over.
  QDirIterator walk(fresh, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
  while (walk.hasNext()) {
    const QFileInfo found(walk.next());
    // A link is refused even if it points inside the folder, and one bad path rejects the whole
    // archive.
    if (found.isSymLink() || !found.canonicalFilePath().startsWith(freshRoot)) {
      kldx::logError("The archive %s holds a path outside its folder: %s", archivePath.toUtf8().constData(),
                     found.filePath().toUtf8().constData());
      return fail({});
    }
  }
  // Moving the top-level entries takes their contents along. A target of the same name is removed
  // first, because rename does not overwrite; other files in the scene folder stay.
  for (const QFileInfo& top : QDir(fresh).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
    const QString target = QDir(folder).filePath(top.fileName());
    if (QFileInfo(target).isDir())
      QDir(target).removeRecursively();
    else
      QFile::remove(target);
    if (!QDir().rename(top.filePath(), target)) return fail({});
  }
  QDir(fresh).removeRecursively();
  return true;
}
