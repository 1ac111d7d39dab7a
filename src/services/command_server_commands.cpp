// The commands of the route POST "/command": what each reads, the task it
// queues and every reply.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/imports/file_kinds.h"
#include "app/version.h"
#include "kldx/hub/frames/image_saving.h"
#include "kldx/render_log.h"
#include "services/command_server.h"

namespace {

// Prefix for refusals that belong to no single command: bad JSON, a missing or unknown command,
// and a full queue. The handlers of named commands pass a context of their own instead.
constexpr char kCommandContext[] = "[command server] error:";

// A whole number inside the int range, else 0.
int wholeNumber(const QJsonValue& value) {
  const double d = value.toDouble();
  // The range test has to come before the cast, because converting a double outside the int range
  // is undefined. So 1920.0 gives 1920, while 2.5 and 3000000000 both give 0, as does a value that
  // is not a number.
  if (d != std::trunc(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(d);
}

// The numbers must stay in step with the application's own states; one without a case here is
// reported as "Unknown" rather than failing the request.
const char* applicationStateName(int state) {
  switch (state) {
    case 0: return "Startup";
    case 1: return "Shutdown";
    case 2: return "LoadingScene";
    case 3: return "RenderingInteractive";
    case 4: return "RenderingInteractivePaused";
    case 5: return "RenderingOffline";
    case 6: return "RenderingOfflinePaused";
    default: return "Unknown";
  }
}

const char* liveLinkStateName(int state) {
  switch (state) {
    case 0: return "Offline";
    case 1: return "Online";
    // States 2 and 3 share one name, so a client cannot tell them apart from the status reply.
    case 2:
    case 3: return "Connected";
    default: return "Unknown";
  }
}

// Unlike the two tables above, a number without a case reads as "None" here, not "Unknown".
const char* offlineStateName(int state) {
  switch (state) {
    case 1: return "Queued";
    case 2: return "AwaitingUpdate";
    case 3: return "Rendering";
    default: return "None";
  }
}

// What a host may have the program open: the kinds File > Open takes.
bool openableKind(const QString& path) {
  return isSceneFile(path) || isConfigFile(path) || isMeshCacheFile(path) || isAlembicCacheFile(path) ||
         isAssimpImportFormat(path);
}

// An image the program writes, in a folder that exists, new or a regular
// file: a host's request names no other kind of file to create, nor a
// device or pipe to write into.
bool writableImage(const QString& path) {
  const QFileInfo info(path);
  // A path that exists but is no regular file is refused even when its extension fits, for example
  // a folder named like an image. A relative path is judged against the current directory.
  return kldx::isSavedImageExtension(fileExtension(path).toStdString()) && info.absoluteDir().exists() &&
         (!info.exists() || info.isFile());
}

}  // namespace

int TirselCommandServer::handleCommand(const std::string& body, QJsonDocument& reply) {
  // With signals blocked, the emit in queueTask() would reach nobody and the task would stay
  // pending, so every command is turned away first, "getStatus" included. The reply stays empty.
  if (signalsBlocked()) return 503;
  // The body is read up to its first NUL byte.
  QJsonParseError error;
  const QJsonDocument request = QJsonDocument::fromJson(QByteArray(body.c_str()), &error);
  // "{}" and "[]" parse without error and are not null documents, so they need this test of their
  // own to get the same 400 as malformed text.
  const bool empty = (request.isObject() && request.object().isEmpty()) || (request.isArray() && request.array().isEmpty());
  if (error.error != QJsonParseError::NoError || request.isNull() || empty) {
    replyError(kCommandContext, QStringLiteral("got empty json"), reply);
    return 400;
  }
  // An array holds no "command".
  const QJsonObject object = request.object();
  // A "command" that is not a string, such as 5, becomes an empty string and is refused as if it
  // were missing.
  const QString command = object.value(QLatin1String("command")).toString();
  if (command.isEmpty()) {
    replyError(kCommandContext, QStringLiteral("no 'command' specified"), reply);
    return 400;
  }
  if (command == QLatin1String("openFile")) return handleOpenFile(object, reply);
  if (command == QLatin1String("loadConfig")) return handleLoadConfig(object, reply);
  if (command == QLatin1String("startSnapshot")) return handleStartSnapshot(object, reply);
  if (command == QLatin1String("startLiveLinkSequence")) return handleStartLiveLinkSequence(object, reply);
  if (command == QLatin1String("continueLiveLinkSequence") || command == QLatin1String("cancelLiveLinkSequence")) {
    const bool next = command == QLatin1String("continueLiveLinkSequence");
    // The two task types have unrelated shared pointers, so the first is converted to the base
    // pointer to give the conditional a single type.
    std::shared_ptr<BaseTaskInfo> task = next ? std::shared_ptr<BaseTaskInfo>(std::make_shared<OfflineContinueTaskInfo>())
                                              : std::make_shared<OfflineCancelTaskInfo>();
    return queueTask(std::move(task), QString(), reply,
                     next ? &TirselCommandServer::commandContinueLiveLinkSequence
                          : &TirselCommandServer::commandCancelLiveLinkSequence);
  }
  // Queues nothing, so the status can still be read while kMaxPendingTasks commands are pending.
  if (command == QLatin1String("getStatus")) return statusJson(reply);
  replyError(kCommandContext, QStringLiteral("unknown command '%1'").arg(command), reply);
  return 400;
}

// A configuration file is accepted by this command and by "loadConfig", but here it travels as a
// LoadSceneTaskInfo and there as a LoadConfigTaskInfo.
int TirselCommandServer::handleOpenFile(const QJsonObject& request, QJsonDocument& reply) {
  return handleNamedFile<LoadSceneTaskInfo>(request, reply, "[command server] error: [openFile]", openableKind,
                                            &TirselCommandServer::commandOpenFile);
}

int TirselCommandServer::handleLoadConfig(const QJsonObject& request, QJsonDocument& reply) {
  return handleNamedFile<LoadConfigTaskInfo>(request, reply, "[command server] error: [loadConfig]", isConfigFile,
                                             &TirselCommandServer::commandLoadConfig);
}

// `Task`, `context`, `opens` and `accepted` are all that differs between the two commands. The
// checks run from the request to the disk to the kind of file: 400 without a path string, 404 when
// no such file exists, 400 for a kind `opens` rejects.
template <typename Task>
int TirselCommandServer::handleNamedFile(const QJsonObject& request, QJsonDocument& reply, const char* context,
                                         bool (*opens)(const QString&),
                                         void (TirselCommandServer::*accepted)(std::shared_ptr<BaseTaskInfo>)) {
  const QJsonValue path = request.value(QLatin1String("path"));
  if (!path.isString()) {
    replyError(context, QStringLiteral("no 'path' specified"), reply);
    return 400;
  }
  const QFileInfo info(path.toString());
  // False for a folder and for an empty path too, so both are answered 404.
  if (!info.isFile()) {
    replyError(context, QStringLiteral("file not found '%1'").arg(path.toString()), reply);
    return 404;
  }
  if (!opens(info.fileName())) {
    replyError(context, QStringLiteral("cannot open '%1'").arg(path.toString()), reply);
    return 400;
  }
  // An absolute path no longer depends on the current directory when the task is carried out
  // later, and lets queueTask() match a relative and an absolute spelling of one file. Symbolic
  // links are not resolved, so a file reached through two links counts as two.
  const QString absolute = info.absoluteFilePath();
  // The signal tells which command is being served. "loadConfig" passes an empty name, so repeated
  // loads of one configuration are each queued.
  const bool opensFile = accepted == &TirselCommandServer::commandOpenFile;
  return queueTask(std::make_shared<Task>(absolute), opensFile ? absolute : QString(), reply, accepted);
}

int TirselCommandServer::handleStartSnapshot(const QJsonObject& request, QJsonDocument& reply) {
  static constexpr char context[] = "[command server] error: [startSnapshot]";
  const QString path = request.value(QLatin1String("path")).toString();
  if (path.isEmpty()) {
    replyError(context, QStringLiteral("no 'path' specified"), reply);
    return 400;
  }
  // Comes before writableImage() looks at the disk, so a caller without permission gets a bare 403
  // and is not told whether the folder exists.
  if (!app.renderPermitted()) return 403;
  if (!writableImage(path)) {
    replyError(context, QStringLiteral("cannot write '%1'").arg(path), reply);
    return 400;
  }
  auto task = std::make_shared<OfflineRenderTaskInfo>();
  // Must be set before parseSnapshotOptions(), which reads the extension from it.
  task->outputFile = KUtils::CharString(path.toUtf8().constData());
  task->renderKind = 2;
  parseSnapshotOptions(request, *task);
  return queueTask(std::move(task), QString(), reply, &TirselCommandServer::commandStartSnapshot);
}

int TirselCommandServer::handleStartLiveLinkSequence(const QJsonObject& request, QJsonDocument& reply) {
  static constexpr char context[] = "[command server] error: [startLiveLinkSequence]";
  const bool useUiParams = request.value(QLatin1String("useUiParams")).toBool(false);
  const QString path = request.value(QLatin1String("path")).toString();
  // Only "useUiParams" excuses a missing path; the task then carries an empty outputFile. A
  // "useUiParams" that is not a JSON boolean, such as 1, counts as false.
  if (path.isEmpty() && !useUiParams) {
    replyError(context, QStringLiteral("no 'path' specified"), reply);
    return 400;
  }
  if (!app.renderPermitted()) return 403;
  if (!path.isEmpty() && !writableImage(path)) {
    replyError(context, QStringLiteral("cannot write '%1'").arg(path), reply);
    return 400;
  }
  auto task = std::make_shared<OfflineRenderTaskInfo>();
  task->outputFile = KUtils::CharString(path.toUtf8().constData());
  task->renderKind = 2;
  task->keepStateBetweenFrames = false;
  task->useUiParams = useUiParams;
  // With "useUiParams" the request's size, samples and flags are ignored, but the frame range,
  // fps, temporal and motion blur below are still taken from it.
  if (!useUiParams) parseSnapshotOptions(request, *task);
  const auto number = [&request](const char* name) { return request.value(QLatin1String(name)); };
  // The type test keeps the task's own default when the field is absent or not a number. A number
  // that is not whole does replace it: a "startFrame" of 10.5 sets 0.
  if (number("startFrame").isDouble()) task->firstFrame = wholeNumber(number("startFrame"));
  if (number("endFrame").isDouble()) task->endFrame = wholeNumber(number("endFrame"));
  // Not passed through wholeNumber(), which would turn a rate such as 23.976 into 0.
  if (number("fps").isDouble()) task->fps = static_cast<float>(number("fps").toDouble());
  if (number("temporal").isBool()) task->temporal = number("temporal").toBool();
  if (number("motionBlur").isBool()) task->motionBlur = number("motionBlur").toBool();
  return queueTask(std::move(task), QString(), reply, &TirselCommandServer::commandStartLiveLinkSequence);
}

// Fields that are absent or of the wrong JSON type are skipped without an error and leave the task
// as it was: "width": "1920" changes nothing, while "width": 1920.5 sets 0.
void TirselCommandServer::parseSnapshotOptions(const QJsonObject& request, OfflineRenderTaskInfo& task) {
  const auto whole = [&request](const char* name, auto assign) {
    if (const QJsonValue v = request.value(QLatin1String(name)); v.isDouble()) assign(wholeNumber(v));
  };
  const auto flag = [&request](const char* name, QVariant& target) {
    if (const QJsonValue v = request.value(QLatin1String(name)); v.isBool()) target = v.toBool();
  };
  whole("width", [&task](int n) { task.width = n; });
  whole("height", [&task](int n) { task.height = n; });
  whole("samples", [&task](int n) { task.samples = n; });
  flag("lightCache", task.lightCache);
  flag("autoExposure", task.autoExposure);
  flag("denoiser", task.denoise);
  flag("denoiserForIntermediate", task.denoiseIntermediate);
  flag("pngAlpha", task.pngAlpha);
  flag("multiFile", task.multiFile);
  // Only an EXR output gets this mask, which sets the low fifteen bits; other formats keep the
  // task's default.
  if (kldx::isExrExtension(fileExtension(QString::fromUtf8(task.outputFile.ptr())).toStdString()))
    task.renderElements = 0x7fff;
}

// A client follows its task by comparing "lastProcessedTaskID" with the "taskID" it was given:
// since tasks are processed in id order, task 7 is done once the value reaches 7.
int TirselCommandServer::statusJson(QJsonDocument& reply) const {
  // Read once, so that the states and frames in one reply belong to the same moment.
  const CommandServerHost::Status s = app.commandStatus();
  QJsonObject object{
      {QStringLiteral("state"), QLatin1String(applicationStateName(s.applicationState))},
      {QStringLiteral("liveLinkState"), QLatin1String(liveLinkStateName(s.liveLinkState))},
      {QStringLiteral("lastProcessedTaskID"), s.lastProcessedTaskId},
      {QStringLiteral("offlineTaskState"), QLatin1String(offlineStateName(s.offlineState))},
      {QStringLiteral("appVersion"), QStringLiteral("%1.%2.%3").arg(versionMajor).arg(versionMinor).arg(versionPatch)}};
  // Without an offline task the three frame fields are left out, not sent as 0, so a client has to
  // test for them.
  if (s.offlineState != OfflineNone) {
    object.insert(QStringLiteral("offlineStartFrame"), s.offlineStartFrame);
    object.insert(QStringLiteral("offlineCurrentFrame"), s.offlineCurrentFrame);
    object.insert(QStringLiteral("offlineEndFrame"), s.offlineEndFrame);
  }
  reply = QJsonDocument(object);
  return 200;
}

int TirselCommandServer::queueTask(std::shared_ptr<BaseTaskInfo> task, const QString& opened, QJsonDocument& reply,
                                   void (TirselCommandServer::*signal)(std::shared_ptr<BaseTaskInfo>)) {
  {
    // Held from the pruning to the push, so that workers running at once can neither exceed the
    // limit nor append ids out of order. Pruning from the front relies on that order: with 5, 6
    // and 9 pending and 6 processed, only 9 remains. The application's lock is taken inside this
    // one, so code holding that lock must not wait for pendingLock.
    const std::lock_guard hold(pendingLock);
    // The application processes tasks in the order of their ids.
    const int processed = app.commandStatus().lastProcessedTaskId;
    while (!pending.empty() && pending.front().id <= processed) pending.pop_front();
    // Looked up before the limit is tested, so repeating a pending "openFile" succeeds even when
    // the queue is full. The new task is dropped without taking an id or emitting a signal.
    if (!opened.isEmpty()) {
      const auto same = std::find_if(pending.begin(), pending.end(),
                                     [&opened](const PendingTask& task) { return task.opened == opened; });
      if (same != pending.end()) {
        replyTaskId(same->id, reply);
        return 200;
      }
    }
    if (pending.size() >= kMaxPendingTasks) {
      replyError(kCommandContext, QStringLiteral("%1 commands are still pending").arg(kMaxPendingTasks), reply);
      return 503;
    }
    // The id is taken only once the task is certain to be queued, so a refusal uses none up. The
    // entry is recorded before the signal goes out, so the task is counted before it can be
    // processed.
    task->taskId = app.takeTaskId();
    pending.push_back({task->taskId, opened});
  }
  // Has to read the id before the next line moves `task` away. The emit comes after the lock is
  // released, so a slot that runs directly and queues another task does not deadlock on
  // pendingLock.
  replyTaskId(task->taskId, reply);
  Q_EMIT(this->*signal)(std::move(task));
  return 200;
}

void TirselCommandServer::replyTaskId(int taskId, QJsonDocument& reply) {
  reply = QJsonDocument(QJsonObject{{QStringLiteral("taskID"), taskId}});
}
