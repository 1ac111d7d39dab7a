#pragma once
// The application's scene tests: a folder run or a suite run of the test
// runner, stepped after each rendered frame with the scene's figures and
// the frame times of the current test scene.

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "app/startup/test_suite.h"

class TirselApp;

class AppSceneTests {
 public:
  // `app` renders, saves and loads the tests' scenes; `framesRendered`
  // counts the frames of the current scene; `close` ends the program with
  // the exit code a finished run asks for.
  AppSceneTests(TirselApp& app, std::function<uint64_t()> framesRendered, std::function<void(int code)> close);
  AppSceneTests(const AppSceneTests&) = delete;
  AppSceneTests& operator=(const AppSceneTests&) = delete;

  // A folder run, its results beside the scenes or below `resultsFolder`;
  // the first step hands out the first scene at once.
  bool openTestDir(const QString& path, const QString& resultsFolder = QString());
  // The runner's step after a frame: the next scene or configuration, or
  // the run's end.
  void step();
  TestSuite& suite() { return runner; }

  // A rendered frame's time, kept for the runner's frame window while a run
  // is active.
  void noteFrameTime(int64_t frameUs);
  // A scene loads: its frames start again.
  void clearFrameTimes() { frameTimes.clear(); }

 private:
  TirselApp& app;
  std::function<uint64_t()> framesRendered;
  std::function<void(int code)> close;
  TestSuite runner;
  std::vector<float> frameTimes;  // ms per frame of the current test scene
};
