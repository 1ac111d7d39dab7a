#pragma once
// The built-in scene test runner. A folder run renders every ".klscene"
// below a folder and compares each image, after a few samples, with the
// reference image beside the scene (optionally through the outside
// "perceptualdiff" tool the program ships or the user configured); verdicts and a per-folder summary go to
// "test_results.txt" in the folder. With JENKINS_HOME set the run prints its
// progress and ends the program. A suite run renders the named cases of a
// suite file for a fixed frame window and writes their frame rates as
// comma-separated lines, then ends the program.

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <QElapsedTimer>

#include "kldx/config/test_suite_description.h"

namespace KUtils {
class ThreadManager;
}
namespace kldx {
class AsyncTaskManager;
}

class TestSuite {
 public:
  enum Mode : int32_t { ModeSuite = 0, ModeFolder = 1 };
  enum Status : int32_t { NotJudged = 0, Failed = 1, Passed = 2, Generated = 3, Regenerated = 4 };

  // A comparison thread writes only the case it judges.
  using TestCase = kldx::TestSuiteDescription::TestCase;

  struct TestDirectory {
    QString path;
    std::atomic<int32_t> failed = 0;  // in this folder and below
    std::atomic<int32_t> run = 0;
    int32_t parent = -1;
    int32_t depth = 0;
    std::vector<int32_t> tests;
  };

  // What the application hands over after each rendered frame.
  struct FrameInputs {
    int32_t frameCount = 0;  // frames of the current scene
    int64_t memoryBytes = 0;
    float loadSeconds = 0.0f;
    int64_t clockSum = 0;  // GPU clock readings in kHz since the warm-up
    int64_t clockCount = 0;
    std::span<const float> frameTimes;  // ms, entry frame - 1
  };

  // What the application does after a step: load a scene (with its
  // configuration), apply a configuration, end the program.
  struct StepOutcome {
    QString nextScene;
    std::optional<QString> nextConfig;
    std::optional<int> exitCode;
  };

  // Writes the rendered image to a file; false when it was not written.
  using ImageSaver = std::function<bool(const QString& path)>;
  using Printer = std::function<void(const QByteArray& text)>;
  // Tells the render core the kind of run: 2 a suite run, 1 a folder run, 0
  // after a folder run.
  using RunKindSink = std::function<void(int kind)>;

  TestSuite(ImageSaver saveImage, Printer print);
  ~TestSuite();
  TestSuite(const TestSuite&) = delete;
  TestSuite& operator=(const TestSuite&) = delete;

  // Starts a folder run; true when a test was found. The run writes its
  // results and images beside the scenes, or with `resultsFolder` at the
  // same places below that folder (a reference written there is preferred
  // to the one beside the scene).
  bool openTestDir(const QString& folder, bool sizeRatioOnly, const QString& resultsFolder = QString());
  // Starts a suite run from a suite file; true when it is usable.
  bool startFromFile(const QString& suiteFile);
  // One step after a rendered frame.
  StepOutcome handleTestSuite(const FrameInputs& frame);
  void reset();

  void setRunKindSink(RunKindSink sink) { runKind = std::move(sink); }
  // The comparison tool folder runs started from now on call; empty for
  // none. The runner never looks for one in the folders it runs.
  void setComparisonTool(const QString& path) { comparisonTool = path; }

  // The samples a folder test renders before it is judged.
  void setSampleTarget(int32_t samples) { sampleTarget = samples; }

  bool isActive() const { return active; }
  bool isFinished() const { return finished; }
  bool ciRun() const { return ciMode; }
  int32_t failedTests() const { return failedCount; }
  int32_t totalTests() const { return totalCount; }
  const std::deque<TestCase>& testCases() const { return tests; }
  const QString& perceptualDiff() const { return perceptualDiffPath; }
  const QString& resultsFile() const { return resultsPath; }
  // The threads the comparisons of a folder run share; 0 outside one.
  int32_t comparisonThreadCount() const;

  // The comparison tool's longest run; then it is stopped and the image
  // fails.
  void setPerceptualDiffLimitMs(int limitMs) { diffLimitMs = limitMs; }

 private:
  class CheckTestResult;

  // Adds the tests below `folder`; `config` is the configuration in effect
  // above it. Null when the folder holds no test.
  TestDirectory* scanTestDir(const QString& folder, const QString& config, int32_t parent, int32_t depth);
  StepOutcome finishSuiteCase(const FrameInputs& frame);
  StepOutcome endFolderRun();
  void judgeFolderTest();
  // The path a folder run writes in place of `scenePath` (its images take
  // the scene's name with their own extensions), its folder made.
  QString writtenFor(const QString& scenePath) const;
  // The reference image of a scene: the one the run wrote, else the one
  // beside the scene, else where a new one is written.
  QString referenceFor(const QString& scenePath) const;
  void waitForComparisons();
  // Runs on a task-manager thread: compares one test's image with its
  // reference.
  void checkTestResult(int32_t testIndex, const QString& reference, const QString& output, const QString& failedPath);
  // The tool's verdict; fills the case's figures.
  bool runPerceptualDiff(TestCase& test, const QString& reference, const QString& output, const QString& diffImage);
  void writeResultLine(const TestCase& test);
  void appendResults(const QByteArray& text, bool truncate = false);

  ImageSaver saveImage;
  Printer print;
  RunKindSink runKind;

  bool active = false;
  int32_t mode = ModeSuite;
  QString basePath;
  // Where a folder run writes: `basePath` or a results folder of its own.
  QString resultsRoot;
  QString directory;
  QString resultsPath;
  QString perceptualDiffPath;
  QString comparisonTool;
  bool ciMode = false;
  bool sizeRatioOnly = false;
  int32_t warmupFrames = 25;
  int32_t measureFrames = 100;
  int32_t forceReload = 0;
  // Deques: the comparison threads hold on to their entries while folders
  // are added.
  std::deque<TestCase> tests;
  std::deque<TestDirectory> directories;
  // The comparisons run on a task manager of the processor count minus two
  // threads, made when a folder run starts and dropped when it ends. The
  // thread manager is declared first: the task manager goes first.
  std::unique_ptr<KUtils::ThreadManager> threadManager;
  std::unique_ptr<kldx::AsyncTaskManager> taskManager;
  std::mutex resultsLock;
  QString currentScene;
  int32_t currentIndex = -1;
  int32_t sampleTarget = 1;
  QElapsedTimer runTimer;
  bool finished = false;
  float elapsedSeconds = 0.0f;
  int32_t failedCount = 0;
  int32_t totalCount = 0;
  int32_t warmupEnd = 0;
  int32_t measureEnd = 0;
  int diffLimitMs = 60000;
};

// The comparison tool a run may call: the `configured` path when one is set,
// else "perceptualdiff" beside the program in `programFolder`; empty when
// that is not an executable file only its owner can change.
QString usableComparisonTool(const QString& configured, const QString& programFolder);
// Byte comparison; the same path (ignoring case) is equal.
bool filesEqual(const QString& first, const QString& second);
// The second file's size over the first's; 0 when either is missing or
// empty.
float fileSizeRatio(const QString& first, const QString& second);
// A memory figure as "1.50 M": units of 2^30 above 2^30 bytes, of 2^20
// from 2^20, else of 1024.
QByteArray testMemoryText(int64_t bytes);
