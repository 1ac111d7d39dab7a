/*
 * Runs scenes one after another, saves the rendered image of each and compares it with a reference
 * image. openTestDir builds the test table from a folder tree, startFromFile from a suite file;
 * after that handleTestSuite is called with the frame state, closes the current test when enough
 * frames are done and names the next scene and configuration. Suite cases are timed and compared
 * at once, folder tests are compared on worker threads. Those threads use the tests and
 * directories by index, so the tables must not change until waitForComparisons returns.
 */
#include "app/startup/test_suite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kldx/tasks/kldx_async_task.h"
#include "kldx/tasks/kldx_task_manager.h"
#include "kldx/render_log.h"
#include "kutils/files/path_text.h"
#include "kutils/threads/thread_manager.h"
#include "app/shell_text.h"

namespace {

constexpr const char* kTestConfigName = "test_cfg.kldx";
constexpr int kConfigSearchLevels = 20;
constexpr qint64 kCompareBlockBytes = 1048576;

// Everything after the last "." replaced by `extension` (appended when the
// path has no ".").
QString withExtension(const QString& path, const QString& extension) {
  // The extension is given without its dot, which is kept from the path: "x/lamp.klscene" with
  // "run.png" gives "x/lamp.run.png".
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return (dot < 0 ? path : path.left(dot + 1)) + extension;
}

// Both limits are excluded. Files of 1000 and 1010 bytes give 1.01 and pass; the 0 that
// fileSizeRatio returns for a missing or empty file fails.
bool sizeRatioPasses(float ratio) { return ratio > 0.98f && ratio < 1.02f; }

// Moves `from` over `to`, replacing it.
void moveReplacing(const QString& from, const QString& to) {
  QFile::remove(to);
  QFile::rename(from, to);
}

QByteArray runTimeLine(qint64 elapsedMs) {
  const qint64 seconds = elapsedMs / 1000;
  return QByteArray("Tests ran for ") + QByteArray::number(seconds / 60) + " minute(s) " +
         QByteArray::number(seconds % 60) + " second(s) !\n";
}

// The first blank-separated word of a tool line, as a number.
QByteArray firstWord(const QByteArray& line) { return line.trimmed().split(' ').value(0); }

}  // namespace

// One image's comparison, run by the task manager; the manager deletes it
// when it is done.
class TestSuite::CheckTestResult final : public kldx::AsyncTask {
 public:
  // Holds copies of the paths, because the caller's strings are gone by the time a thread runs the
  // task, but only a reference to the suite, which therefore has to outlive it.
  CheckTestResult(TestSuite& suite, int32_t testIndex, QString reference, QString output, QString failedPath)
      : suite_(suite),
        testIndex_(testIndex),
        reference_(std::move(reference)),
        output_(std::move(output)),
        failedPath_(std::move(failedPath)) {}

  void execute() override { suite_.checkTestResult(testIndex_, reference_, output_, failedPath_); }
  void done() override { delete this; }

 private:
  TestSuite& suite_;
  const int32_t testIndex_;
  const QString reference_;
  const QString output_;
  const QString failedPath_;
};

QString usableComparisonTool(const QString& configured, const QString& programFolder) {
  // A tool others could have written to could hold anybody's program: it is
  // not run, nor one in a folder others may write to.
  const auto usable = [](const QFileInfo& tool) {
    const auto othersWrite = QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return tool.isFile() && tool.isExecutable() && !(tool.permissions() & othersWrite) &&
           !(QFileInfo(tool.absolutePath()).permissions() & othersWrite);
  };
  // A configured tool that fails the check gives an empty path; the program folder is searched
  // only when nothing is configured.
  if (!configured.isEmpty()) return usable(QFileInfo(configured)) ? QFileInfo(configured).absoluteFilePath() : QString();
  for (const char* name : {"perceptualdiff", "perceptualdiff.exe"})
    if (const QFileInfo beside(QDir(programFolder).filePath(QLatin1String(name))); usable(beside))
      return beside.absoluteFilePath();
  return {};
}

bool filesEqual(const QString& first, const QString& second) {
  if (first.compare(second, Qt::CaseInsensitive) == 0) return true;
  QFile a(first);
  QFile b(second);
  if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) return false;
  for (;;) {
    // Files of different length differ in the block where the shorter one ends, so two equal empty
    // blocks mean that both ended together.
    const QByteArray blockA = a.read(kCompareBlockBytes);
    const QByteArray blockB = b.read(kCompareBlockBytes);
    if (blockA != blockB) return false;
    if (blockA.isEmpty()) return true;
  }
}

float fileSizeRatio(const QString& first, const QString& second) {
  const QFileInfo a(first);
  const QFileInfo b(second);
  // A ratio of 0 stands for a missing or empty file and keeps the division below from a zero
  // divisor.
  if (!a.exists() || !b.exists() || a.size() == 0 || b.size() == 0) return 0.0f;
  return static_cast<float>(b.size()) / static_cast<float>(a.size());
}

QByteArray testMemoryText(int64_t bytes) {
  const double value = static_cast<double>(bytes);
  char text[64];
  if (bytes > 1073741824)
    std::snprintf(text, sizeof text, "%.2lf%s", value / 1073741824.0, " G");
  else if (bytes >= 1048576)
    std::snprintf(text, sizeof text, "%.2lf%s", value / 1048576.0, " M");
  else
    std::snprintf(text, sizeof text, "%.2lf%s", value / 1024.0, " K");
  return text;
}

TestSuite::TestSuite(ImageSaver saveImage_, Printer print_) : saveImage(std::move(saveImage_)), print(std::move(print_)) {
  runTimer.start();
}

TestSuite::~TestSuite() { waitForComparisons(); }

void TestSuite::waitForComparisons() {
  if (taskManager) taskManager->waitAll(nullptr, 5);
}

int32_t TestSuite::comparisonThreadCount() const { return taskManager ? taskManager->threadCount() : 0; }

// Clears the run's description but leaves finished, the counts and sizeRatioOnly, so the outcome
// of a folder run can be read after endFolderRun. Running comparisons use tests and directories;
// callers that may have some wait for them first.
void TestSuite::reset() {
  mode = ModeSuite;
  active = false;
  ciMode = false;
  basePath.clear();
  resultsRoot.clear();
  resultsPath.clear();
  warmupFrames = 25;
  measureFrames = 100;
  forceReload = 0;
  tests.clear();
  directories.clear();
}

bool TestSuite::openTestDir(const QString& folder, bool sizeRatioOnly_, const QString& resultsFolder) {
  waitForComparisons();
  sizeRatioOnly = sizeRatioOnly_;
  runTimer.restart();
  finished = false;
  reset();
  mode = ModeFolder;
  basePath = QString::fromUtf8(KUtils::normalizePath(folder.toUtf8().constData()).ptr());
  directory = basePath;
  resultsRoot = resultsFolder.isEmpty() ? basePath : resultsFolder;
  QDir().mkpath(resultsRoot);
  resultsPath = resultsRoot + QLatin1Char('/') + QStringLiteral("test_results.txt");
  scanTestDir(basePath, QString(), -1, 0);
  ciMode = !qEnvironmentVariable("JENKINS_HOME").isEmpty();
  // A folder without scenes leaves the suite inactive, and handleTestSuite then does nothing.
  // Index -1 means that no test has started.
  active = !tests.empty();
  currentScene.clear();
  currentIndex = -1;
  if (!threadManager) threadManager.reset(KUtils::newThreadManager());
  if (!taskManager) {
    // Two processors are left to rendering; the manager gives the
    // comparisons at least one thread.
    taskManager = std::make_unique<kldx::AsyncTaskManager>(threadManager.get(), KUtils::getNumProcessors(false) - 2);
  }
  perceptualDiffPath = comparisonTool;
  if (active && ciMode) kldx::logInfo("RUNNING TESTS IN JENKINS MODE");
  return active;
}

// Enters the folder, its subfolders and then its scenes, and returns null when the subtree holds
// no scene. A parent's entry comes before its children's, so index 0 is the root and the summary
// can be printed in table order; the tests of subfolders come before the folder's own.
TestSuite::TestDirectory* TestSuite::scanTestDir(const QString& folder, const QString& config, int32_t parent,
                                                 int32_t depth) {
  const QDir here(folder);
  QString inEffect;
  // The nearest configuration wins: the folder's own, then the one handed down, then the first
  // found in the folders above, at most 20 levels up.
  if (const QString own = here.filePath(QLatin1String(kTestConfigName)); QFileInfo::exists(own)) {
    inEffect = own;
  } else if (!config.isEmpty() && QFileInfo::exists(config)) {
    inEffect = config;
  } else {
    inEffect = config;
    QDir up(folder);
    for (int level = 0; level < kConfigSearchLevels; ++level) {
      const QString below = up.absolutePath();
      if (!up.cdUp() || !up.exists() || up.absolutePath() == below) break;
      if (const QString candidate = up.filePath(QLatin1String(kTestConfigName)); QFileInfo::exists(candidate)) {
        inEffect = candidate;
        break;
      }
    }
  }
  QStringList names = here.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  names.removeIf([](const QString& name) { return name.startsWith(QLatin1String("..")); });
  // Byte order of the names, letter case included.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
  if (names.isEmpty()) return nullptr;

  const auto index = static_cast<int32_t>(directories.size());
  TestDirectory& entry = directories.emplace_back();
  entry.path = folder;
  entry.parent = parent;
  entry.depth = depth;
  bool anySubfolder = false;
  for (const QString& name : names) {
    // An entry without an extension is taken for a folder; links are not
    // followed (a link to a folder above would repeat the scan for ever).
    if (!QFileInfo(name).suffix().isEmpty() || QFileInfo(here.filePath(name)).isSymLink()) continue;
    if (scanTestDir(here.filePath(name), inEffect, index, depth + 1)) anySubfolder = true;
  }
  std::vector<QString> scenes;
  for (const QString& name : names)
    if (QFileInfo(name).suffix().compare(QLatin1String("klscene"), Qt::CaseInsensitive) == 0)
      scenes.push_back(here.filePath(name));
  // When no subfolder was kept, each has removed its own entry or never made one, so the last
  // entry is this folder's.
  if (!anySubfolder && scenes.empty()) {
    directories.pop_back();
    return nullptr;
  }
  // The entry is looked up again by index, since the recursion may have added others to the
  // container in the meantime.
  TestDirectory& kept = directories[static_cast<size_t>(index)];
  for (const QString& scene : scenes) {
    TestCase& test = tests.emplace_back();
    test.scenePath = scene.toUtf8().constData();
    test.directoryIndex = index;
    test.configPath = inEffect.toUtf8().constData();
    kept.tests.push_back(static_cast<int32_t>(tests.size() - 1));
  }
  return &kept;
}

bool TestSuite::startFromFile(const QString& suiteFile) {
  waitForComparisons();
  reset();
  kldx::TestSuiteDescription description;
  kldx::loadTestSuite(description, suiteFile.toUtf8().constData());
  if (!description.valid) return false;
  basePath = qStringOf(description.basePath);
  directory = qStringOf(description.directory);
  resultsPath = qStringOf(description.resultsPath);
  forceReload = description.forceReload;
  for (const TestCase& described : description.tests) tests.push_back(described);
  mode = ModeSuite;
  active = true;
  currentScene.clear();
  currentIndex = -1;
  return true;
}

void TestSuite::appendResults(const QByteArray& text, bool truncate) {
  // The thread that steps the suite and the comparison threads both add lines; under the lock each
  // line goes out whole.
  const std::lock_guard lock(resultsLock);
  QFile file(resultsPath);
  // A results file that cannot be opened loses the line; the run goes on.
  if (!file.open(truncate ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::Append)) return;
  file.write(text);
}

TestSuite::StepOutcome TestSuite::handleTestSuite(const FrameInputs& frame) {
  if (!active) return {};
  // The first call passes at once, as no test is running yet. Later ones wait for the end of the
  // measured frames in suite mode, for the sample target in folder mode.
  if (currentIndex != -1 && frame.frameCount < (mode == ModeSuite ? measureEnd : sampleTarget)) return {};
  if (runKind) runKind(mode == ModeSuite ? 2 : 1);
  if (mode == ModeSuite) {
    if (currentIndex == -1) {
      appendResults("Test, load (s.), Mem. (GBs), Clock (Ghz), FPS, FPS_Norm\n", true);
    } else if (StepOutcome end = finishSuiteCase(frame); end.exitCode) {
      return end;
    }
  } else if (currentIndex == -1) {
    appendResults(QDateTime::currentDateTime().toString("'Running tests on 'yyyy-MM-dd HH:mm:ss\n").toUtf8(), true);
  } else {
    judgeFolderTest();
  }
  ++currentIndex;
  if (currentIndex == static_cast<int32_t>(tests.size())) return endFolderRun();
  const TestCase& next = tests[static_cast<size_t>(currentIndex)];
  if (mode == ModeSuite) {
    // The suite file's multiplier, held where the frame-time table reaches.
    const float multiplier = std::isfinite(next.samplesMult) ? std::clamp(next.samplesMult, 0.0f, 40.0f) : 1.0f;
    // With 25 and 100 frames, a multiplier of 2 gives 50 and 200: frames 50 to 199 are measured. A
    // negative multiplier is held at 0, which leaves nothing to measure.
    warmupEnd = static_cast<int32_t>(static_cast<float>(warmupFrames) * multiplier);
    measureEnd = static_cast<int32_t>(static_cast<float>(measureFrames) * multiplier);
  }
  StepOutcome outcome;
  const QString scene = qStringOf(next.scenePath);
  // The scene is named only when it changes or reloading is forced, so neighbouring tests of one
  // scene load it once; the configuration is given for each test.
  if (scene.toUtf8() != currentScene.toUtf8() || forceReload != 0) {
    currentScene = scene;
    outcome.nextScene = scene;
  }
  outcome.nextConfig = qStringOf(next.configPath);
  if (ciMode) print("Starting test " + scene.toUtf8() + "\n");
  return outcome;
}

TestSuite::StepOutcome TestSuite::finishSuiteCase(const FrameInputs& frame) {
  TestCase& test = tests[static_cast<size_t>(currentIndex)];
  float fps = 0.0f;
  // Both bounds are held inside the frame-time table, whatever the suite file asked for; an empty
  // window leaves the fps at 0.
  const auto windowEnd = std::min<size_t>(static_cast<size_t>(std::max(measureEnd, 0)), frame.frameTimes.size());
  const auto windowStart = std::min<size_t>(static_cast<size_t>(std::max(warmupEnd, 0)), windowEnd);
  if (windowStart < windowEnd) {
    std::vector<float> window(frame.frameTimes.begin() + static_cast<std::ptrdiff_t>(windowStart),
                              frame.frameTimes.begin() + static_cast<std::ptrdiff_t>(windowEnd));
    std::sort(window.begin(), window.end());
    // Frames 25 to 99 make 75 values, and index 37 is their middle one. The median keeps single
    // slow frames out of the result; 8 ms gives 125 fps.
    const float median = window[(windowEnd - windowStart) / 2];
    if (median > 0.0f) fps = 1000.0f / median;
  }
  const QDir folder(directory);
  const QString name = qStringOf(test.name);
  const QString reference = folder.filePath(name + QStringLiteral(".png"));
  const QString changed = folder.filePath(name + QStringLiteral(" CHANGED.png"));
  // A case names its images inside the suite's folder, never elsewhere.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
      name.contains(QLatin1String(".."))) {
    kldx::logError("Test case name '%s' does not name a file in the suite's folder", name.toUtf8().constData());
    test.status = Failed;
  } else if (!QFileInfo::exists(reference)) {
    saveImage(reference);
    test.status = Generated;
  } else {
    const QString fresh = folder.filePath(QStringLiteral("__tmp.png"));
    saveImage(fresh);
    if (filesEqual(reference, fresh)) {
      test.status = Passed;
      QFile::remove(fresh);
      QFile::remove(changed);
    } else {
      moveReplacing(fresh, changed);
      test.status = Failed;
    }
  }
  // A clock sum of 3000000 over 2 readings gives 1.5, and 120 fps then normalises to 80. Without
  // readings the clock is 0 and the plain fps is used.
  const double clock = frame.clockCount > 0 ? static_cast<double>(frame.clockSum) /
                                                  static_cast<double>(frame.clockCount) / 1000.0 / 1000.0
                                            : 0.0;
  const double fpsNorm = clock > 0.0 ? fps / clock : fps;
  char line[1024];
  std::snprintf(line, sizeof line, "%s, %.1f, %s, %.3f, %.2f, %.2f%s\n", test.name.ptr(),
                static_cast<double>(frame.loadSeconds), testMemoryText(frame.memoryBytes).constData(), clock,
                static_cast<double>(fps), fpsNorm, test.status == Failed ? ", CHANGE" : "");
  appendResults(line);
  if (currentIndex + 1 < static_cast<int32_t>(tests.size())) return {};
  appendResults(runTimeLine(runTimer.elapsed()));
  StepOutcome end;
  end.exitCode = 0;
  // This empties tests, which test refers to, so the results line has to be written before it.
  reset();
  return end;
}

// Maps a scene path to its place under the results folder and creates the folder there: with base
// /t and results /r, /t/a/x.klscene becomes /r/a/x.klscene. Without a separate results folder the
// path stays as it is.
QString TestSuite::writtenFor(const QString& scenePath) const {
  if (resultsRoot == basePath) return scenePath;
  const QString placed = QDir(resultsRoot).filePath(QDir(basePath).relativeFilePath(scenePath));
  QDir().mkpath(QFileInfo(placed).absolutePath());
  return placed;
}

QString TestSuite::referenceFor(const QString& scenePath) const {
  const QString written = withExtension(writtenFor(scenePath), QStringLiteral("png"));
  const QString beside = withExtension(scenePath, QStringLiteral("png"));
  // An image in the results folder wins over the one beside the scene. With neither, the results
  // path is returned, so judgeFolderTest creates the reference there and leaves the scene's folder
  // alone.
  return QFileInfo::exists(written) || !QFileInfo::exists(beside) ? written : beside;
}

void TestSuite::judgeFolderTest() {
  const auto index = currentIndex;
  TestCase& test = tests[static_cast<size_t>(index)];
  const QString scenePath = qStringOf(test.scenePath);
  const QString reference = referenceFor(scenePath);
  if (!QFileInfo::exists(reference)) {
    saveImage(reference);
    test.status = Generated;
    // A generated reference is not a comparison and does not enter the folders' counts.
    writeResultLine(test);
    return;
  }
  const QString written = writtenFor(scenePath);
  const QFileInfo scene(written);
  const QString stem = scene.completeBaseName();
  // The scene's name is part of the temporary file, because several comparisons may be under way
  // at once; in CI mode the image keeps its own name and stays.
  const QString output = ciMode ? withExtension(written, QStringLiteral("run.png"))
                                : scene.dir().filePath(QStringLiteral("__tmp.") + stem + QStringLiteral(".png"));
  const QString failedPath = scene.dir().filePath(stem + QStringLiteral(".FAILED.png"));
  // The image is written before the comparison is handed to its thread.
  saveImage(output);
  taskManager->submit(new CheckTestResult(*this, index, reference, output, failedPath), nullptr);
}

// Runs on a comparison thread and changes only its own test entry and the shared folder counters.
// In CI mode the tool's verdict decides and the images stay. Otherwise equal bytes pass, and a
// near match replaces the written image, so the reference follows small changes.
void TestSuite::checkTestResult(int32_t testIndex, const QString& reference, const QString& output,
                                const QString& failedPath) {
  TestCase& test = tests[static_cast<size_t>(testIndex)];
  if (ciMode) {
    // The verdict decides: a failed comparison fails the run.
    const bool pass =
        runPerceptualDiff(test, reference, output, withExtension(writtenFor(qStringOf(test.scenePath)), QStringLiteral("diff.png")));
    test.status = pass ? Passed : Failed;
  } else if (filesEqual(reference, output)) {
    test.status = Passed;
    QFile::remove(output);
    QFile::remove(failedPath);
  } else {
    test.sizeRatio = fileSizeRatio(reference, output);
    const bool pass = !sizeRatioOnly && !perceptualDiffPath.isEmpty()
                          ? runPerceptualDiff(test, reference, output, QString())
                          : sizeRatioPasses(test.sizeRatio);
    if (pass) {
      // A reference beside the scene stays as it is when the run writes
      // elsewhere.
      moveReplacing(output, withExtension(writtenFor(qStringOf(test.scenePath)), QStringLiteral("png")));
      test.status = Regenerated;
      QFile::remove(failedPath);
    } else {
      moveReplacing(output, failedPath);
      test.status = Failed;
    }
  }
  // Counts the test for its folder and each one above, so the root holds the totals of the run: a
  // failure two levels down raises three counters.
  for (int32_t d = test.directoryIndex; d >= 0;) {
    TestDirectory& folder = directories[static_cast<size_t>(d)];
    ++folder.run;
    if (test.status == Failed) ++folder.failed;
    d = folder.parent;
  }
  writeResultLine(test);
}

bool TestSuite::runPerceptualDiff(TestCase& test, const QString& reference, const QString& output,
                                  const QString& diffImage) {
  // No tool means no pass, so in CI mode each comparison fails.
  if (perceptualDiffPath.isEmpty()) return false;
  QStringList arguments{reference, output, "-sum-errors", "-fov", "85.0", "-threshold", "5"};
  if (!diffImage.isEmpty()) arguments << "-output" << diffImage;
  QProcess tool;
  tool.start(perceptualDiffPath, arguments);
  if (!tool.waitForStarted()) return false;
  if (!tool.waitForFinished(diffLimitMs)) {
    kldx::logError("perceptualdiff did not finish within %d ms: %s", diffLimitMs,
                   test.scenePath.ptr());
    tool.kill();
    // Waits for the killed process to end, so that the QProcess is not destroyed while it runs.
    tool.waitForFinished();
    return false;
  }
  if (tool.exitStatus() != QProcess::NormalExit) return false;
  bool pass = tool.exitCode() == 0;
  const QByteArray out = tool.readAllStandardOutput();
  // Only a CI run gets here with sizeRatioOnly: the tool has to run and end normally, but the size
  // ratio replaces its exit code.
  if (sizeRatioOnly) {
    test.sizeRatio = fileSizeRatio(reference, output);
    pass = sizeRatioPasses(test.sizeRatio);
  } else {
    for (QByteArray line : out.split('\n')) {
      if (line.endsWith('\r')) line.chop(1);
      // The tool's own spelling; tested before the plain error sum.
      if (line.endsWith("pixels are different"))
        test.differentPixels = firstWord(line).toInt();
      else if (line.endsWith("normalzied error sum"))
        test.normalizedErrorSum = firstWord(line).toFloat();
      else if (line.endsWith("error sum"))
        test.errorSum = firstWord(line).toFloat();
    }
  }
  if (ciMode && !diffImage.isEmpty()) {
    QFile verdict(diffImage + QStringLiteral(".output"));
    if (verdict.open(QIODevice::WriteOnly | QIODevice::Truncate)) verdict.write(out.isEmpty() ? (pass ? "PASS" : "FAIL") : out);
  }
  return pass;
}

void TestSuite::writeResultLine(const TestCase& test) {
  const int32_t status = test.status;
  if (status == Passed) return;
  const char* label = status == Failed ? "FAIL " : status == Generated ? "GEN  " : status == Regenerated ? "REGEN" : "    ";
  char details[256] = "";
  const bool full = status == Failed || status == Regenerated;
  if (full)
    std::snprintf(details, sizeof details, "   =dpx=%d =err=%f =norm=%f =fratio=%f", test.differentPixels,
                  static_cast<double>(test.errorSum), static_cast<double>(test.normalizedErrorSum),
                  static_cast<double>(test.sizeRatio));
  const QByteArray scene = test.scenePath.ptr();
  const QByteArray base = basePath.toUtf8();
  // Generated lines drop the base folder: /t/a/x.klscene under /t is written as /a/x.klscene.
  // Failed and regenerated ones keep the full path.
  const QByteArray path = full || scene.size() <= base.size() ? scene : scene.mid(base.size());
  appendResults(QByteArray("[") + label + "] " + path + details + "\n");
}

TestSuite::StepOutcome TestSuite::endFolderRun() {
  // Taken before the wait, so elapsedSeconds leaves out the time for the last comparisons, while
  // the summary's run time includes it.
  elapsedSeconds = static_cast<float>(runTimer.elapsed()) * 0.001f;
  waitForComparisons();
  const QByteArray rule(100, '-');
  QByteArray summary = rule + "\nSummary\n" + rule + "\n" + runTimeLine(runTimer.elapsed());
  for (const TestDirectory& folder : directories) {
    summary += QByteArray(folder.depth, '\t') + QFileInfo(folder.path).fileName().toUtf8() + " - ";
    if (folder.failed == 0)
      summary += "passed all " + QByteArray::number(folder.run.load()) + " tests\n";
    else
      summary += "failed " + QByteArray::number(folder.failed.load()) + " / " + QByteArray::number(folder.run.load()) +
                 " tests\n";
  }
  appendResults(summary);
  finished = true;
  // The root folder's counters cover the tree. They are copied out because reset clears
  // directories.
  failedCount = directories.empty() ? 0 : directories.front().failed.load();
  totalCount = directories.empty() ? 0 : directories.front().run.load();
  if (runKind) runKind(0);
  StepOutcome end;
  // reset clears ciMode as well, so the exit code is set before it; outside CI mode none is set.
  if (ciMode) {
    print("Tests finished. Closing app...\n");
    // A run with a failed test ends the program with an error.
    end.exitCode = failedCount > 0 ? 1 : 0;
  }
  reset();
  // The task manager was built on the thread manager and goes before it; the next openTestDir
  // makes both anew.
  taskManager.reset();
  threadManager.reset();
  return end;
}
