// A host plug-in's way into the running program: the command server on the
// command port opens the scene it names and reports the program's state.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include "free_ports.h"
#include "pellorn_process.h"
#include "test_paths.h"

namespace {

// A failed request gives status -1 and an empty object, as does a body that is no JSON object
// apart from its status, so callers can look up keys without checking first.
QJsonObject post(httplib::Client& client, const QByteArray& body, int* status = nullptr) {
  const auto reply = client.Post("/command", body.toStdString(), "application/json");
  if (status) *status = reply ? reply->status : -1;
  return reply ? QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object() : QJsonObject();
}

// A suite of its own: the process fixture is defined in each test source.
class CommandServerProcess : public PellornProcess {};

TEST_F(CommandServerProcess, OpensTheSceneAHostNames) {
  writeQuickStartSettings();
  QProcess program;
  const std::array<int, 3> ports = freeLoopbackPorts<3>();
  const int commandPort = ports[2];
  start(program, pellorn(),
        {QStringLiteral("-lp=%1").arg(ports[0]), QStringLiteral("-lp2=%1").arg(ports[1]),
         QStringLiteral("-cp=%1").arg(commandPort)});

  httplib::Client client("127.0.0.1", commandPort);
  client.set_connection_timeout(1, 0);
  bool ready = false;
  // One limit of 20 seconds covers both the wait for the server and the wait for the task further
  // down.
  const QDeadlineTimer deadline(runLimitMs);
  while (!ready && !deadline.hasExpired() && program.state() == QProcess::Running) {
    const auto reply = client.Get("/ping");
    // Until the server listens there is no reply to dereference, so that is tested first; the body
    // must match too, not just the status.
    ready = reply && reply->status == 200 && reply->body == "Hello";
    if (!ready) QThread::msleep(50);
  }
  ASSERT_TRUE(ready) << program.readAllStandardOutput().toStdString();

  // Absolute, because the same text is sent to the program and later searched for in its log.
  const QString scene = QFileInfo(SAMPLE_SCENE).absoluteFilePath();
  const QJsonObject accepted =
      post(client, QJsonDocument(QJsonObject{{"command", "openFile"}, {"path", scene}}).toJson());
  ASSERT_TRUE(accepted.contains("taskID"));
  const int id = accepted.value("taskID").toInt();
  QJsonObject status;
  // A missing value reads as -1, so an empty reply keeps the loop polling: with id 0, -1 is below
  // 0 and it waits until the program reports 0.
  while (!deadline.hasExpired() && status.value("lastProcessedTaskID").toInt(-1) < id) {
    QThread::msleep(50);
    status = post(client, R"({"command": "getStatus"})");
  }
  // The loop also ends at the deadline or on a higher number, so the exact id is checked here.
  EXPECT_EQ(status.value("lastProcessedTaskID").toInt(-1), id);
  EXPECT_EQ(status.value("state").toString(), "RenderingInteractive");
  EXPECT_EQ(status.value("liveLinkState").toString(), "Online");

  // A page in the user's browser is no host.
  const auto fromPage = client.Post("/command", {{"Origin", "http://example.com"}}, R"({"command": "getStatus"})",
                                    "application/json");
  ASSERT_TRUE(fromPage);
  EXPECT_EQ(fromPage->status, 403);
  // Renders need a connected live-link host.
  int refused = 0;
  // The status starts at 0 and becomes -1 without a reply, so 403 can only be the server's own
  // answer.
  post(client, QJsonDocument(QJsonObject{{"command", "startSnapshot"}, {"path", home.filePath("shot.png")}}).toJson(),
       &refused);
  EXPECT_EQ(refused, 403);

  // The program has to end before its log is read, so that what it wrote up to its exit is there.
  program.terminate();
  EXPECT_TRUE(program.waitForFinished(runLimitMs));
  // The folder lies in this test's temporary home, so the lines come from this run alone.
  QFile log(settingsFolder() + "/debug_log.txt");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  EXPECT_TRUE(text.contains(QStringLiteral("Starting local HTTP command server on port %1.").arg(commandPort).toUtf8()));
  EXPECT_TRUE(text.contains("Parsing scene \"" + scene.toUtf8() + "\"")) << text.right(2000).toStdString();
}

}  // namespace
