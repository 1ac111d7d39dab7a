#pragma once
// The local HTTP command server: host applications' live-link plug-ins on
// this machine ask the program over HTTP to open a scene or configuration,
// render a snapshot or a live-link sequence, step or cancel it, and report
// its state. The accept loop runs on a thread of its own and each request
// on the HTTP library's workers; a request that is accepted becomes a task
// record, handed to the GUI thread through a queued signal.
//
// The server listens on 127.0.0.1 only, and refuses requests that carry an
// "Origin" header or name a host other than the loopback one, so that no
// web page the user opens can reach it (directly or by renaming a host).

#include <QJsonDocument>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "app/startup/task_info.h"
#include "kutils/reporting/peer_log_limit.h"

namespace httplib {
class Server;
}

// What the server asks of the application it serves.
class CommandServerHost {
 public:
  // Read together under the application's lock.
  struct Status {
    int applicationState = 0;
    int liveLinkState = 0;
    int lastProcessedTaskId = -1;
    int offlineState = 0;
    int offlineStartFrame = 0;
    int offlineCurrentFrame = 0;
    int offlineEndFrame = 0;
  };

  // The next task id, taken in one atomic step (the task queue takes ids
  // from the same counter).
  virtual int takeTaskId() = 0;
  // Whether a live-link host may have renders made: a host is connected
  // and its application runs on this machine.
  virtual bool renderPermitted() const = 0;
  virtual Status commandStatus() const = 0;

 protected:
  ~CommandServerHost() = default;
};

class TirselCommandServerWorkerThread : public QThread {
  Q_OBJECT

 public:
  TirselCommandServerWorkerThread(QObject* parent, httplib::Server& server, int port);
  // The reason another socket could not take the loopback `port` now.
  static std::string bindFailure(int port);

 protected:
  void run() override;

 private:
  httplib::Server& httpServer;
  int port;
};

class TirselCommandServer : public QObject {
  Q_OBJECT

 public:
  TirselCommandServer(CommandServerHost& host, QObject* parent = nullptr);
  ~TirselCommandServer() override;
  TirselCommandServer(const TirselCommandServer&) = delete;
  TirselCommandServer& operator=(const TirselCommandServer&) = delete;

  // Tasks handed to the application and not processed yet: beyond this a
  // command that would queue one is answered 503.
  static constexpr size_t kMaxPendingTasks = 32;

  // Stops, then listens on `port` of the loopback address. A port another
  // program holds leaves the server down, with an error line naming the
  // port and the reason.
  void start(int port);
  // Stops listening and lets the thread end; nothing when stopped.
  void stop();

  // The route POST "/command": the HTTP status, `reply` filled or left
  // empty. Runs on the HTTP library's workers, several at once.
  int handleCommand(const std::string& body, QJsonDocument& reply);

 Q_SIGNALS:
  void commandOpenFile(std::shared_ptr<BaseTaskInfo> info);
  void commandLoadConfig(std::shared_ptr<BaseTaskInfo> info);
  void commandStartSnapshot(std::shared_ptr<BaseTaskInfo> info);
  void commandStartLiveLinkSequence(std::shared_ptr<BaseTaskInfo> info);
  void commandContinueLiveLinkSequence(std::shared_ptr<BaseTaskInfo> info);
  void commandCancelLiveLinkSequence(std::shared_ptr<BaseTaskInfo> info);

 private:
  int handleOpenFile(const QJsonObject& request, QJsonDocument& reply);
  int handleLoadConfig(const QJsonObject& request, QJsonDocument& reply);
  // The two commands that name a file of a kind the program `opens`.
  template <typename Task>
  int handleNamedFile(const QJsonObject& request, QJsonDocument& reply, const char* context,
                      bool (*opens)(const QString&), void (TirselCommandServer::*accepted)(std::shared_ptr<BaseTaskInfo>));
  int handleStartSnapshot(const QJsonObject& request, QJsonDocument& reply);
  int handleStartLiveLinkSequence(const QJsonObject& request, QJsonDocument& reply);
  static void parseSnapshotOptions(const QJsonObject& request, OfflineRenderTaskInfo& task);
  int statusJson(QJsonDocument& reply) const;
  // Queues `task` through `signal` and answers its id (200); 503 when
  // kMaxPendingTasks are pending. An "openFile" of a file a pending one
  // opens (`opened`) is dropped and answered with the pending task's id.
  int queueTask(std::shared_ptr<BaseTaskInfo> task, const QString& opened, QJsonDocument& reply,
                void (TirselCommandServer::*signal)(std::shared_ptr<BaseTaskInfo>));
  static void replyTaskId(int taskId, QJsonDocument& reply);
  // A refusal's text: logged (about once a second per peer and context),
  // and the reply's "errorText".
  void replyError(const char* context, const QString& message, QJsonDocument& reply);

  struct PendingTask {
    int id;
    QString opened;  // the file an "openFile" opens, else empty
  };
  std::mutex pendingLock;
  std::deque<PendingTask> pending;  // under pendingLock, oldest first
  // Lines peers cause; declared before the server, whose threads use it.
  KUtils::PeerLogLimit peerLog;

  // Null when stopped, and once a thread that ended on its own is freed.
  QPointer<TirselCommandServerWorkerThread> workerThread;
  std::unique_ptr<httplib::Server> httpServer;
  CommandServerHost& app;
};
