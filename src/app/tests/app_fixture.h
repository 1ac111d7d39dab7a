#pragma once
// An application object on a renderer double, in a process-wide offscreen Qt
// application with test-mode settings folders.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/startup/agreement_marker.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "app/tirsel_app.h"
#include "fake_renderer.h"
#include "gpu/adapter_config.h"
#include "gpu/testing.h"
#include "props/app_props.h"
#include "props/pellorn_ini.h"
#include "win32/registry.h"

// An environment variable set for the holder's lifetime; the earlier value,
// or its absence, comes back after.
class EnvironmentOverride {
 public:
  EnvironmentOverride(const char* name, const QString& value)
      : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {
    qputenv(name, value.toUtf8());
  }
  ~EnvironmentOverride() {
    if (wasSet_)
      qputenv(name_, previous_);
    else
      qunsetenv(name_);
  }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  const char* const name_;
  const bool wasSet_;
  const QByteArray previous_;
};

// The software GPU's adapters replaced for the holder's lifetime; the
// default ones come back after.
class AdapterOverride {
 public:
  explicit AdapterOverride(std::vector<gpu::AdapterConfig> adapters) { gpu::testing::setAdapters(std::move(adapters)); }
  ~AdapterOverride() { gpu::testing::resetAdapters(); }
  AdapterOverride(const AdapterOverride&) = delete;
  AdapterOverride& operator=(const AdapterOverride&) = delete;
};

// The consent of the user's environment, set for one test in a registry
// store of its own.
class FeedbackConsent {
 public:
  explicit FeedbackConsent(const char* value) : configHome("XDG_CONFIG_HOME", store.path()) {
    Win32::Registry(Win32::Registry::defaultStorePath())
        .writeString(Win32::RegistryHive::CurrentUser, "Environment", "MORVO_PELLORN_SEND_FEEDBACK", value);
  }

 private:
  QTemporaryDir store;
  const EnvironmentOverride configHome;
};

// A renderer maker that hands `renderer` out once.
inline TirselApp::RendererMaker handOver(std::unique_ptr<ViewportRendering> renderer) {
  auto held = std::make_shared<std::unique_ptr<ViewportRendering>>(std::move(renderer));
  return [held](AppRenderer&) { return std::move(*held); };
}

class AppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startApplication("offscreen"); }
  // `platform` as QT_QPA_PLATFORM takes it.
  static void startApplication(const QByteArray& platform) {
    qputenv("QT_QPA_PLATFORM", platform);
    // A home of this process's own: ctest runs the suites as parallel
    // processes, and each writes and removes the settings file of the
    // test-mode folder under the home.
    home = new QTemporaryDir;
    qputenv("HOME", home->path().toUtf8());
    // The user's registry store and telemetry folder are taken from these
    // before the home: the tests' consent and identity stay in theirs.
    configHome.emplace("XDG_CONFIG_HOME", home->filePath("config"));
    localData.emplace("LOCALAPPDATA", home->filePath("local"));
    QStandardPaths::setTestModeEnabled(true);
    // Live link 1 announces its servers on the loopback network only, in
    // this process and in the programs the tests start.
    qputenv("KELO_DR_SUBNET", "127.255.255.255");
    static int argc = 1;
    static char name[] = "pellorn_app_tests";
    static char* argv[] = {name, nullptr};
    application = new QApplication(argc, argv);
    QCoreApplication::setApplicationName("Pellorn");
    QCoreApplication::setOrganizationName("Morvo");
  }
  static void TearDownTestSuite() {
    delete application;
    application = nullptr;
    localData.reset();
    configHome.reset();
    delete home;
    home = nullptr;
  }

  // Each test starts without a settings file of an earlier one, and with
  // an earlier test's windows gone and their window-system events
  // delivered: a closed window deactivates the application only then, which
  // this test's application would take for the user leaving the program.
  void SetUp() override {
    QFile::remove(pellornIniPath());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    endPendingQuit();
  }
  // An earlier test's program that ended outside an event loop (its window
  // closed, Quit chosen) leaves the application's quit pending, and every
  // event loop after it, a dialog's too, returns at once: an application
  // event loop run to its end takes the quit back.
  static void endPendingQuit() {
    QEventLoop probe;
    QTimer::singleShot(0, &probe, [&probe] { probe.exit(0); });
    if (probe.exec() == 0) return;
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
  }

  // The user accepted the agreements at an earlier start of this version:
  // an application with a window asks nothing.
  static void acceptAgreements() {
    // The first test of a run finds no application-data folder yet.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(agreementMarkerPath()).absolutePath()));
    QFile marker(agreementMarkerPath());
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  }

  // Makes the application on a renderer double, initialised (interactive).
  TirselApp& makeApp(bool console = false, std::function<void(FakeRenderer&)> setUp = {}) {
    auto renderer = std::make_unique<FakeRenderer>(calls);
    if (setUp) setUp(*renderer);
    app = std::make_unique<TirselApp>(handOver(std::move(renderer)), console, true);
    EXPECT_TRUE(app->init());
    return *app;
  }
  // Makes the application on a renderer of the test's own, initialised
  // (interactive, headless).
  TirselApp& makeAppOn(std::unique_ptr<ViewportRendering> renderer) { return makeAppWith(handOver(std::move(renderer))); }
  // On the program's own renderer, made on the application's presentation
  // renderer; the renderer made. `headless` false: the application presents
  // its frames as the window's does.
  ViewportRendering* makeAppOnSystemRenderer(bool headless = true) {
    ViewportRendering* made = nullptr;
    makeAppWith(
        [&made](AppRenderer& presenter) {
          std::unique_ptr<ViewportRendering> renderer = makeSystemRenderer(presenter);
          made = renderer.get();
          return renderer;
        },
        headless);
    return made;
  }
  TirselApp& makeAppWith(TirselApp::RendererMaker maker, bool headless = true) {
    app = std::make_unique<TirselApp>(std::move(maker), false, headless);
    // A renderer's live-link servers listen only in the tests that choose
    // their ports.
    app->appProps().setStartLiveLinkServerWithApp(false);
    EXPECT_TRUE(app->init());
    return *app;
  }
  // Ticks until the program asks to end or `limit` ticks have run.
  void tickUntilExit(int limit = 200) {
    for (int i = 0; i < limit && !app->requestedExit(); ++i) app->onIdleTick();
  }

  static inline QApplication* application = nullptr;
  static inline QTemporaryDir* home = nullptr;
  static inline std::optional<EnvironmentOverride> configHome;
  static inline std::optional<EnvironmentOverride> localData;
  QTemporaryDir dir;
  std::shared_ptr<FakeRenderer::Calls> calls = std::make_shared<FakeRenderer::Calls>();
  std::unique_ptr<TirselApp> app;
};
