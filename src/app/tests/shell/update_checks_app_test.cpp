// The start's driver and version checks against a checker double: the
// driver document is asked about the first NVIDIA driver only when it has
// arrived, the automatic version check waits a day after a click on the
// update link, and the checker's answers reach the settings and the window.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QSettings>
#include <QString>
#include <QVersionNumber>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/startup/update_checking.h"
#include "app_fixture.h"
#include "gui/main_window/tirsel_main_window.h"
#include "props/app_props.h"

namespace {

// Takes the real checker's place: it counts the requests, notes the driver questions and gives
// fixed answers, with no network. The signals come from UpdateChecking, so a test can emit an
// answer itself. noUpdateHeard has to be a member because QObject::isSignalConnected is protected.
class FakeUpdateChecking final : public UpdateChecking {
 public:
  bool driversReady() const override { return ready; }
  // Notes key and version joined by a space, so a question for 470.01 is kept as "nvidia-win
  // 470.01". The version given back is the same for each question.
  std::pair<int, QString> checkDriver(const QString& key, const QString& version) const override {
    asked.push_back(key + " " + version);
    return {0, QStringLiteral("551.23")};
  }
  void requestDrivers() override { ++driverRequests; }
  void checkVersion() override { ++versionChecks; }
  // Someone listens to the no-update answer.
  bool noUpdateHeard() const { return isSignalConnected(QMetaMethod::fromSignal(&UpdateChecking::updateNotAvailable)); }

  bool ready = true;
  // Mutable since checkDriver is const and still has to note its questions.
  mutable std::vector<QString> asked;
  int versionChecks = 0;
  int driverRequests = 0;
};

// Each start builds a new application with a new checker. The checker belongs to the application
// once handed over, so `checker` is only valid until the next app.reset().
class UpdateChecksAppTest : public AppTest {
 protected:
  // The application on a renderer reporting `drivers`, with the checker;
  // `lastClick` is the stored time of the last click on the update link.
  void start(ViewportRendering::DriverVersions drivers, qint64 lastClick = 0, bool documentArrived = true) {
    {
      // The inner block ends the QSettings object, which writes the value to the file before the
      // application is made and reads it.
      QSettings ini(pellornIniPath(), QSettings::IniFormat);
      ini.setValue("Preferences/lastVersionClickTime", lastClick);
    }
    auto renderer = std::make_unique<FakeRenderer>(calls);
    renderer->drivers = std::move(drivers);
    auto made = std::make_unique<FakeUpdateChecking>();
    made->ready = documentArrived;
    // Taken before the move below, which leaves `made` null.
    checker = made.get();
    app = std::make_unique<TirselApp>(handOver(std::move(renderer)), false, true);
    // The checker has to be in place before init: the tests read its counts as soon as start
    // returns, without running the event loop in between.
    app->setUpdateChecking(std::move(made));
    ASSERT_TRUE(app->init());
  }
  // Searches the top-level widgets, so it needs no access to the application's members. Null when
  // there is no main window, which the callers assert against.
  static TirselMainWindow* window() {
    TirselMainWindow* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<TirselMainWindow*>(widget)) window = found;
    return window;
  }

  FakeUpdateChecking* checker = nullptr;
};

}  // namespace

TEST_F(UpdateChecksAppTest, TheDriverDocumentIsAskedAboutTheNvidiaDriverOnceItHasArrived) {
  struct DriverCase {
    const char* what;
    ViewportRendering::DriverVersions drivers;
    bool documentArrived;
    // The whole list is compared, so a surplus question fails the case just as a missing one does.
    std::vector<QString> asked;
  };
  // The first version of each pair is NVIDIA's, the second AMD's. With both present there is still
  // one question, about 470.01.
  const std::vector<DriverCase> cases = {
      {"an NVIDIA driver", {"470.01", ""}, true, {"nvidia-win 470.01"}},
      {"an NVIDIA and an AMD driver", {"470.01", "23.5"}, true, {"nvidia-win 470.01"}},
      {"an AMD driver only", {"", "23.5"}, true, {}},
      {"no NVIDIA or AMD driver", {"", ""}, true, {}},
      {"the document not arrived", {"470.01", ""}, false, {}},
  };
  for (const DriverCase& c : cases) {
    SCOPED_TRACE(c.what);
    start(c.drivers, 0, c.documentArrived);
    // The document is requested once in each case, even with no NVIDIA driver to ask about.
    EXPECT_EQ(checker->driverRequests, 1);
    EXPECT_EQ(checker->asked, c.asked);
    // Ends this case's application before the next is built. The count of 1 holds for each case
    // because the checker is new each time.
    app.reset();
  }
}

// Three starts differ only in the stored click time: just now holds the check back, one day ago
// lets it run, and so does 0, which as seconds since 1970 is long past.
TEST_F(UpdateChecksAppTest, TheAutomaticVersionCheckWaitsADayAfterAClickOnTheUpdateLink) {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  start({}, now);
  EXPECT_EQ(checker->versionChecks, 0);
  app.reset();
  start({}, QDateTime::currentDateTime().addDays(-1).toSecsSinceEpoch());
  EXPECT_EQ(checker->versionChecks, 1);
  app.reset();
  start({}, 0);
  EXPECT_EQ(checker->versionChecks, 1);
}

TEST_F(UpdateChecksAppTest, TheCheckersAnswersAndTheWindowsRequestsAreWired) {
  // Serves twice: as a fresh click it keeps the automatic check from running, so the count of 1
  // further down comes from the window's request alone, and it is the lower bound for the times
  // stored later.
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  start({}, before);
  ASSERT_EQ(checker->versionChecks, 0);
  TirselMainWindow* main = window();
  ASSERT_NE(main, nullptr);
  // The signals are emitted by hand and their effects checked on the next lines, so the
  // connections have to act at once, without the event loop.
  Q_EMIT main->updateCheckRequested();
  EXPECT_EQ(checker->versionChecks, 1);
  // Both answers reach the window: a newer version as its link.
  EXPECT_TRUE(checker->noUpdateHeard());
  Q_EMIT checker->updateAvailable(QVersionNumber(9, 0, 0), QStringLiteral("Pellorn 9"), QStringLiteral("https://x"));
  // The label is looked up by object name after the answer has been emitted.
  const auto* tag = main->findChild<QLabel*>(QStringLiteral("updateTag"));
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->text(), QStringLiteral("Pellorn 9 is available"));
  // The time of the check is the start's.
  app->appProps().setLastVersionCheckTime(0);
  Q_EMIT checker->versionChecked();
  // The time was set to 0 first, so a value between `before` and now can only have been written in
  // answer to the signal.
  EXPECT_GE(app->appProps().lastVersionCheckTime(), before);
  EXPECT_LE(app->appProps().lastVersionCheckTime(), QDateTime::currentSecsSinceEpoch());
  // A click on the link is stored, and counted with telemetry on.
  app->appProps().setLastVersionClickTime(0);
  Q_EMIT main->updateLinkClicked();
  EXPECT_GE(app->appProps().lastVersionClickTime(), before);
  // The first click came with telemetry off: its time is stored but there is no record. The second
  // click, with telemetry on, makes one.
  EXPECT_EQ(app->usageTelemetry().recorded(), nullptr);
  app->appProps().setTelemetryEnabled(true);
  Q_EMIT main->updateLinkClicked();
  ASSERT_NE(app->usageTelemetry().recorded(), nullptr);
  EXPECT_TRUE(app->usageTelemetry().recorded()->update_notifier());
  app->appProps().setTelemetryEnabled(false);
}

// Runs the whole way with the application's own checker, as none is handed over: the server
// address from the settings, both documents over HTTP on the local machine, then the link in the
// window.
TEST_F(UpdateChecksAppTest, TheProgramAsksTheConfiguredServerAndShowsANewerRelease) {
  constexpr int kPort = 31495;
  httplib::Server server;
  server.Get("/pellorn/version.json", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        R"({"VersionChecker": {"Name": "Pellorn 3.0", "LastVersion": "3.0.0", "DownloadURL": "https://example.org/"}})",
        "application/json");
  });
  int driverRequests = 0;
  server.Get("/pellorn/drivers.json", [&driverRequests](const httplib::Request&, httplib::Response& response) {
    ++driverRequests;
    response.set_content(R"({"tirsel": []})", "application/json");
  });
  // Binding comes before the thread starts, so a port in use ends the test while there is no
  // thread to join.
  ASSERT_TRUE(server.bind_to_port("127.0.0.1", kPort));
  std::thread serving([&server] { server.listen_after_bind(); });
  // A stop before the loop runs would be lost, and the join would wait for ever.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Runs on a failed assertion too. The order matters: the application goes while the server still
  // answers, stop ends the listening loop, and only then can join return. Without the join,
  // destroying the running thread object would end the program.
  const auto stopServing = qScopeGuard([&] {
    app.reset();
    server.stop();
    serving.join();
  });
  {
    QSettings ini(pellornIniPath(), QSettings::IniFormat);
    ini.setValue("Preferences/updateServerUrl", QStringLiteral("http://127.0.0.1:%1").arg(kPort));
  }
  app = std::make_unique<TirselApp>(handOver(std::make_unique<FakeRenderer>(calls)), false, true);
  ASSERT_TRUE(app->init());
  TirselMainWindow* main = window();
  ASSERT_NE(main, nullptr);
  QElapsedTimer timer;
  timer.start();
  const QLabel* tag = nullptr;
  // The answer is handled in this thread's event loop, so the wait has to process events, for up
  // to 20 ms a pass. After 5 seconds it gives up with `tag` null and the assertion below fails.
  while (!(tag = main->findChild<QLabel*>(QStringLiteral("updateTag"))) && timer.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->text(), QStringLiteral("Pellorn 3.0 is available"));
  EXPECT_GT(app->appProps().lastVersionCheckTime(), 0);
  EXPECT_EQ(driverRequests, 1);
}

TEST_F(UpdateChecksAppTest, WithoutAServerCheckForUpdatesSaysWhy) {
  app = std::make_unique<TirselApp>(handOver(std::make_unique<FakeRenderer>(calls)), false, true);
  ASSERT_TRUE(app->init());
  TirselMainWindow* main = window();
  ASSERT_NE(main, nullptr);
  ::testing::internal::CaptureStdout();
  // Capturing starts after init, so the text can only come from this request, and it has to be
  // printed before the emit returns.
  Q_EMIT main->updateCheckRequested();
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Update check: No update server is set"), std::string::npos);
}
