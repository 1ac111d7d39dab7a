// The renderer is made on a creation thread while the GUI thread handles its
// events, and rendering that resumes from a pause restarts the core's resume
// figures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/render/viewport/core_viewport_rendering.h"
#include "app_fixture.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/hub/core/tirsel_core.h"
#include "sample_scene_app_fixture.h"

namespace {

// The maker runs on a thread of its own while the GUI thread runs its
// event loop.
using RendererCreationConcurrencyTest = AppTest;

QByteArray logOf(const TirselApp& app) {
  QFile file(app.logFilePath());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray{};
}

// The maker posts a call to the GUI thread and waits for it: made on the GUI
// thread, it would wait in vain.
TEST_F(RendererCreationConcurrencyTest, TheRendererIsMadeOffTheGuiThreadWhileTheGuiThreadDeliversQueuedCalls) {
  QThread* const gui = QThread::currentThread();
  QThread* madeOn = nullptr;
  QThread* deliveredOn = nullptr;
  std::atomic<bool> delivered = false;
  bool deliveredWhileMaking = false;
  auto held = std::make_shared<std::unique_ptr<ViewportRendering>>(std::make_unique<FakeRenderer>(calls));
  makeAppWith([&, held](AppRenderer&) {
    madeOn = QThread::currentThread();
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          deliveredOn = QThread::currentThread();
          delivered = true;
        },
        Qt::QueuedConnection);
    const QDeadlineTimer deadline(5000);
    while (!delivered && !deadline.hasExpired()) QThread::msleep(1);
    deliveredWhileMaking = delivered;
    return std::move(*held);
  });
  EXPECT_NE(madeOn, gui);
  EXPECT_TRUE(deliveredWhileMaking);
  EXPECT_EQ(deliveredOn, gui);
  // The application runs on the renderer the thread made.
  const int frames = calls->frames;
  app->updateAndRenderFrame();
  EXPECT_GT(calls->frames, frames);
}

// The toolkit reads the environment on the GUI thread while the renderer is
// made: what the hub reads is set before the creation thread starts, so the
// hub finds it set and writes nothing.
TEST_F(RendererCreationConcurrencyTest, TheHubsEnvironmentIsSetBeforeTheCreationThreadStarts) {
  const EnvironmentOverride plugins("KELO_PLUGINS", QStringLiteral("elsewhere"));
  const EnvironmentOverride program("KELO_STANDALONE_MAIN", QStringLiteral("elsewhere"));
  QByteArray pluginsSeen;
  QByteArray programSeen;
  makeAppWith([&](AppRenderer&) -> std::unique_ptr<ViewportRendering> {
    pluginsSeen = qgetenv("KELO_PLUGINS");
    programSeen = qgetenv("KELO_STANDALONE_MAIN");
    return std::make_unique<FakeRenderer>(calls);
  });
  const QString folder = QCoreApplication::applicationDirPath();
  EXPECT_EQ(pluginsSeen, (folder + QStringLiteral("/plugins")).toUtf8());
  EXPECT_EQ(programSeen, folder.toUtf8());
}

// A switch to another program while the renderer is made finds no renderer
// to pause; the last state reported is taken up once it exists.
TEST_F(RendererCreationConcurrencyTest, ASwitchToAnotherProgramWhileTheRendererIsMadePausesOnceItExists) {
  struct Case {
    std::vector<Qt::ApplicationState> reported;
    int pauseFlags;
  };
  for (const Case& c : {Case{{Qt::ApplicationInactive}, 2}, Case{{Qt::ApplicationInactive, Qt::ApplicationActive}, 0},
                        Case{{}, 0}}) {
    SCOPED_TRACE(c.reported.size());
    std::atomic<bool> delivered = false;
    makeAppWith([&](AppRenderer&) -> std::unique_ptr<ViewportRendering> {
      QMetaObject::invokeMethod(
          qApp,
          [&] {
            for (const Qt::ApplicationState state : c.reported) Q_EMIT qApp->applicationStateChanged(state);
            delivered = true;
          },
          Qt::QueuedConnection);
      const QDeadlineTimer deadline(5000);
      while (!delivered && !deadline.hasExpired()) QThread::msleep(1);
      return std::make_unique<FakeRenderer>(calls);
    });
    EXPECT_TRUE(delivered);
    EXPECT_EQ(app->currentPauseFlags(), c.pauseFlags);
    app.reset();
  }
}

// The program's hub and core, made on the creation thread, render on the GUI
// thread. (Not a concurrency suite: the thread sanitizer cannot follow the
// software GPU's oneTBB work, which is not instrumented.)
TEST_F(AppTest, TheProgramsHubMadeOnTheCreationThreadRendersOnTheGuiThread) {
  QThread* madeOn = nullptr;
  ViewportRendering* made = nullptr;
  makeAppWith([&](AppRenderer& presenter) {
    madeOn = QThread::currentThread();
    std::unique_ptr<ViewportRendering> renderer = makeSystemRenderer(presenter);
    made = renderer.get();
    return renderer;
  });
  EXPECT_NE(madeOn, QThread::currentThread());
  auto* system = dynamic_cast<CoreViewportRendering*>(made);
  ASSERT_NE(system, nullptr);
  for (int i = 0; i < 3; ++i) app->updateAndRenderFrame();
  EXPECT_GT(system->samplesRendered(), 0);
}

// A standard exception while the hub is made leaves the absent renderer and
// the reason in the log; the start goes on.
TEST_F(RendererCreationConcurrencyTest, AMakerThatThrowsOnTheCreationThreadLeavesTheAbsentRendererAndTheReason) {
  makeAppWith([](AppRenderer&) -> std::unique_ptr<ViewportRendering> {
    throw std::runtime_error("broken on purpose");
  });
  EXPECT_FALSE(app->loadScene(QStringLiteral("missing.klscene")));
  const QByteArray lines = logOf(*app);
  EXPECT_TRUE(lines.contains("The renderer could not be started: broken on purpose")) << lines.toStdString();
  EXPECT_TRUE(lines.contains("No renderer is available to load 'missing.klscene'")) << lines.toStdString();
}

// Anything else reaches the caller of init on the GUI thread, as a throw
// there would.
TEST_F(RendererCreationConcurrencyTest, AnotherThrowOnTheCreationThreadReachesTheCallerOfInit) {
  app = std::make_unique<TirselApp>([](AppRenderer&) -> std::unique_ptr<ViewportRendering> { throw 7; }, false, true);
  EXPECT_THROW(app->init(), int);
}

TEST_F(RendererCreationConcurrencyTest, OnlyInConsoleModeDoesTheCreationThreadSuppressDirect3DErrorBoxes) {
  for (const bool console : {false, true}) {
    kldx::suppressErrorBoxes = false;
    makeApp(console);
    EXPECT_EQ(kldx::suppressErrorBoxes, console) << console;
    app.reset();
  }
  kldx::suppressErrorBoxes = false;
}

using RenderResumeTest = SampleSceneAppTest;

TEST_F(RenderResumeTest, ResumingTakesTheSceneSamplesAndRestartsTheResumeTimer) {
  kldx::TirselCore& core = renderer->core();
  for (int i = 0; i < 3; ++i) app->updateAndRenderFrame();
  ASSERT_GE(core.samplesAccumulated, 2);
  app->onPauseRender(1);
  // Another pause reason while paused is no resume.
  app->onPauseRender(3);
  EXPECT_EQ(core.resumeSamples, 0);
  const auto beforeResume = std::chrono::steady_clock::now();
  EXPECT_LT(core.resumeTimer, beforeResume);
  app->onPauseRender(0);
  EXPECT_EQ(core.resumeSamples, core.samplesAccumulated);
  EXPECT_GE(core.resumeTimer, beforeResume);
  EXPECT_EQ(app->state(), StateRenderingInteractive);
}

}  // namespace
