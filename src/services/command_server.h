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

#include <memory>
#include <string>

#include "app/startup/task_info.h"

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

  // Stops, then listens on `port` of the loopback address. A port another
  // program holds leaves the server down, silently.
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
  static void replyTaskId(const BaseTaskInfo& task, QJsonDocument& reply);
  static void replyError(const char* context, const QString& message, QJsonDocument& reply);

  // Null when stopped, and once a thread that ended on its own is freed.
  QPointer<TirselCommandServerWorkerThread> workerThread;
  std::unique_ptr<httplib::Server> httpServer;
  CommandServerHost& app;
};
