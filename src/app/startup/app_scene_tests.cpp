/*
 * Feeds the test runner and carries out its decisions. Each step passes in the frame count, load
 * time, memory use and collected frame times, and the outcome asks for an exit, another scene or
 * another configuration. While no run is active, steps and frame times are ignored.
 */
#include "app/startup/app_scene_tests.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <utility>

#include "app/config/scene_config_files.h"
#include "app/render/viewport/viewport_rendering.h"
#include "app/tirsel_app.h"
#include "props/app_props.h"

namespace {

// Frame times kept for the scene test runner's frame window.
constexpr size_t kTestFrameTimeEntries = 4000;

}  // namespace

AppSceneTests::AppSceneTests(TirselApp& app, std::function<uint64_t()> framesRendered,
                             std::function<void(int code)> close)
    : app(app),
      framesRendered(std::move(framesRendered)),
      close(std::move(close)),
      runner([&app](const QString& path) {
               return app.viewportRenderer()->saveImage(path, kldx::SaveImageOptions{}, false);
             },
             [&app](const QByteArray& text) { app.print(text); }) {
  // This callback and the two above hold app by reference, so app must outlive the runner.
  runner.setRunKindSink([&app](int kind) {
    if (ViewportRendering* renderer = app.viewportRenderer()) renderer->setSceneTestRun(kind);
  });
}

bool AppSceneTests::openTestDir(const QString& path, const QString& resultsFolder) {
  // Only a tool the program ships or the user set is run, never one the
  // folder brings.
  runner.setComparisonTool(
      usableComparisonTool(app.appProps().comparisonToolPath(), QCoreApplication::applicationDirPath()));
  if (!runner.openTestDir(path, false, resultsFolder)) return false;
  // The first step hands out the first scene; later steps follow frames.
  step();
  // True means the run was opened; its first step may already have asked to close the program.
  return true;
}

void AppSceneTests::step() {
  if (!runner.isActive()) return;
  TestSuite::FrameInputs frame;
  frame.frameCount = static_cast<int32_t>(framesRendered());
  const ViewportRendering::SceneFigures figures = app.viewportRenderer()->sceneFigures();
  frame.loadSeconds = figures.loadSeconds;
  frame.memoryBytes = figures.memoryBytes;
  frame.frameTimes = frameTimes;
  const TestSuite::StepOutcome next = runner.handleTestSuite(frame);
  // An exit code ends the step here, so a scene or configuration in the same outcome is not
  // loaded.
  if (next.exitCode) return close(*next.exitCode);
  if (!next.nextScene.isEmpty()) {
    // A new scene takes its configuration along; the branch below serves a configuration change on
    // the scene already loaded.
    app.loadScene(next.nextScene, next.nextConfig.value_or(QString()), true);
  } else if (next.nextConfig && QFileInfo::exists(*next.nextConfig)) {
    app.configFiles().loadConfig(*next.nextConfig, false, false, false);
  }
  // Comes after the loading above, so the runner gets the sample count as it stands once that call
  // has returned.
  if (next.nextConfig) runner.setSampleTarget(app.appProps().numTestAASamples());
}

// Keeps the first 4000 times and drops later ones until the list is cleared. Microseconds become
// milliseconds: 16667 is stored as about 16.667.
void AppSceneTests::noteFrameTime(int64_t frameUs) {
  if (runner.isActive() && frameTimes.size() < kTestFrameTimeEntries)
    frameTimes.push_back(static_cast<float>(frameUs) * 0.001f);
}
