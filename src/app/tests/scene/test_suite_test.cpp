/*
 * Drives TestSuite the way an application does, one handleTestSuite() call per step, with small
 * files in place of rendered images and a shell script in place of the comparison tool. In a
 * folder run the save callback writes the bytes chosen for each scene; a first run finds no
 * references and generates them, and a later run compares with them, so several tests need two
 * runs in that order. Runs from a suite file get frame counts and times by hand and are checked by
 * the table they write. Verdicts are read back from result files, counters and exit codes.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>
#include <map>

#include "app/startup/test_suite.h"
#include "kutils/threads/thread_manager.h"

namespace {

QByteArray readTestFile(const QString& path) {
  QFile file(path);
  // A file that is missing or cannot be opened reads as empty, so a test that expects content
  // fails in its comparison and needs no check of its own.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeTestFile(const QString& path, const QByteArray& content) {
  // Missing folders are made first, which lets a test name a nested path such as deep/er/s.klscene
  // directly.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // A failure here is recorded and leaves this helper only; the calling test runs on.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

// The scene a saved image belongs to: "x.png", "__tmp.x.png", "x.run.png".
QString sceneStemOf(const QString& imagePath) {
  QString name = QFileInfo(imagePath).fileName();
  // The temporary prefix has six characters and a dot of its own, so it must go before the cut at
  // the first dot: "__tmp.x.png" becomes "x.png" and then "x".
  if (name.startsWith("__tmp.")) name = name.mid(6);
  return name.left(name.indexOf('.'));
}

// What the application hands the runner after `frames` frames.
TestSuite::FrameInputs framesDone(int32_t frames, std::span<const float> times = {}, int64_t memoryBytes = 0) {
  TestSuite::FrameInputs inputs;
  inputs.frameCount = frames;
  // A view, not a copy: the caller's times must live until the step has used them.
  inputs.frameTimes = times;
  inputs.memoryBytes = memoryBytes;
  return inputs;
}

// An executable script standing in for the comparison tool, in a folder
// and a file only their owner writes to.
void writeFakeTool(const QString& folder, const QByteArray& body) {
  const QString path = folder + "/perceptualdiff";
  writeTestFile(path, "#!/bin/sh\n" + body);
  // Owner rights alone, because a tool that others may write to is refused. The execute right lets
  // the script start and, on the folder, lets paths below it be reached.
  const auto own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
  QFile::setPermissions(folder, own);
  QFile::setPermissions(path, own);
}

// Threads of this process whose name begins with `prefix`.
int threadsNamedLike(const QByteArray& prefix) {
  int count = 0;
  for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    // Linux lists each thread of the process as a folder here, with its name in comm. A thread
    // that ends between the listing and this read fails to open and is not counted.
    QFile name("/proc/self/task/" + task + "/comm");
    if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith(prefix)) ++count;
  }
  return count;
}

// Waits up to two seconds for `done`.
bool eventually(const std::function<bool()>& done) {
  const QDeadlineTimer deadline(2000);
  // The condition is tried before the deadline is looked at, so it is tested at least once.
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(1);
  }
  return true;
}

class SceneTestRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This variable switches the runner to its CI behaviour. It is cleared before and after each
    // test, so neither the machine's environment nor an earlier test decides how a run ends.
    qunsetenv("JENKINS_HOME");
    root = dir.filePath("tests");
    // Three scenes are written but the runs count two: the one below v1.2, a folder with a dot in
    // its name, is not picked up. The capital extension of y.KLSCENE is accepted.
    for (const char* scene : {"a/x.klscene", "y.KLSCENE", "v1.2/z.klscene"}) writeTestFile(root + "/" + scene, "scene");
    writeTestFile(root + "/test_cfg.kldx", "{}");
    writeTestFile(root + "/notes", "no extension: taken for a folder");
  }
  void TearDown() override { qunsetenv("JENKINS_HOME"); }

  // Runs the folder to its end, a frame per test; the exit code asked for.
  std::optional<int> runFolder(bool sizeRatioOnly = false, const QString& resultsFolder = QString()) {
    // The limit and the tool are handed over anew for each run, so a test can change the fields
    // between two runs.
    suite.setPerceptualDiffLimitMs(diffLimitMs);
    suite.setComparisonTool(usableComparisonTool(configuredTool, programFolder()));
    // A folder that does not open gives the same empty result as a run that ends without an exit
    // code, so tests also look at the results or the counters.
    if (!suite.openTestDir(root, sizeRatioOnly, resultsFolder)) return std::nullopt;
    // The bound on the steps turns a run that never finishes into a failed expectation instead of
    // a hang.
    for (int step = 0; step < 20 && suite.isActive(); ++step) {
      const TestSuite::StepOutcome next = suite.handleTestSuite(framesDone(1));
      if (!next.nextScene.isEmpty()) handedOut.push_back(next.nextScene);
      if (next.exitCode) return next.exitCode;
    }
    return std::nullopt;
  }
  QByteArray results() const { return readTestFile(root + "/test_results.txt"); }
  // Where the program lies, with the tools it ships.
  QString programFolder() const { return dir.filePath("program"); }

  QTemporaryDir dir;
  QString root;
  // Keyed by the scene's stem. Changing an entry between two runs makes the next saved image
  // differ from the reference of the first.
  std::map<QString, QByteArray> images{{"x", "image of x"}, {"y", "image of y"}};
  std::vector<QString> handedOut;
  QByteArray printed;
  int diffLimitMs = 60000;
  QString configuredTool;
  // Declared after the images and the printed text that its callbacks use, so it is destroyed
  // before them.
  TestSuite suite{[this](const QString& path) {
                    writeTestFile(path, images[sceneStemOf(path)]);
                    return true;
                  },
                  [this](const QByteArray& text) { printed += text; }};
};

TEST_F(SceneTestRunnerTest, FoldersRunDepthFirstInByteOrderWithTheirConfiguration) {
  ASSERT_TRUE(suite.openTestDir(root, false));
  const auto& tests = suite.testCases();
  ASSERT_EQ(tests.size(), 2u);
  // The scene in the subfolder comes before the one lying directly in the root.
  EXPECT_STREQ(tests[0].scenePath.ptr(), (root + "/a/x.klscene").toUtf8().constData());
  EXPECT_STREQ(tests[1].scenePath.ptr(), (root + "/y.KLSCENE").toUtf8().constData());
  for (const auto& test : tests) EXPECT_STREQ(test.configPath.ptr(), (root + "/test_cfg.kldx").toUtf8().constData());
  // A configuration is inherited up to 20 levels; none anywhere is empty.
  QTemporaryDir bare;
  writeTestFile(bare.filePath("deep/er/s.klscene"), "scene");
  ASSERT_TRUE(suite.openTestDir(bare.path(), false));
  EXPECT_EQ(suite.testCases()[0].configPath.length(), 0);
  writeTestFile(bare.filePath("test_cfg.kldx"), "{}");
  // Opened two levels below the configuration: the search climbs past the folder that was opened.
  ASSERT_TRUE(suite.openTestDir(bare.filePath("deep/er"), false));
  EXPECT_STREQ(suite.testCases()[0].configPath.ptr(), bare.filePath("test_cfg.kldx").toUtf8().constData());
}

TEST_F(SceneTestRunnerTest, MissingReferencesAreGeneratedAndIdenticalImagesPassSilently) {
  // No reference exists yet, so this run generates both and compares nothing, which is why its
  // summary speaks of 0 tests.
  EXPECT_EQ(runFolder(), std::nullopt);
  EXPECT_EQ(handedOut, (std::vector<QString>{root + "/a/x.klscene", root + "/y.KLSCENE"}));
  EXPECT_EQ(readTestFile(root + "/a/x.png"), "image of x");
  const QByteArray first = results();
  EXPECT_TRUE(first.startsWith("Running tests on ")) << first.toStdString();
  EXPECT_TRUE(first.contains("[GEN  ] /a/x.klscene\n")) << first.toStdString();
  EXPECT_TRUE(first.contains("[GEN  ] /y.KLSCENE\n"));
  EXPECT_TRUE(first.contains("tests - passed all 0 tests\n")) << first.toStdString();

  EXPECT_EQ(runFolder(), std::nullopt);
  const QByteArray second = results();
  // Each verdict line starts with a bracketed tag, so a report without any bracket shows that
  // passing tests add no line.
  EXPECT_FALSE(second.contains("[")) << second.toStdString();
  EXPECT_FALSE(QFile::exists(root + "/a/__tmp.x.png"));
  EXPECT_TRUE(second.contains(QByteArray(100, '-') + "\nSummary\n" + QByteArray(100, '-') + "\nTests ran for "));
  EXPECT_TRUE(second.contains("tests - passed all 2 tests\n")) << second.toStdString();
  EXPECT_TRUE(second.contains("\ta - passed all 1 tests\n"));
  EXPECT_EQ(suite.totalTests(), 2);
  EXPECT_EQ(suite.failedTests(), 0);
}

// A run given a results folder of its own compares with the references
// beside the scenes but writes what it makes below that folder: the run's
// results, a reference it generates and its comparison images.
TEST_F(SceneTestRunnerTest, ARunWithAResultsFolderWritesNothingBesideTheScenes) {
  // Only y gets a reference, and its image will differ from it, so one run both generates an image
  // for x and fails y.
  writeTestFile(root + "/y.png", "image of y");
  images["y"] = "another image of y";
  const QString written = dir.filePath("results");
  // Compared by size alone, 18 bytes against 10 are far beyond the accepted ratio, so y fails
  // without a tool.
  EXPECT_EQ(runFolder(true, written), std::nullopt);
  EXPECT_EQ(readTestFile(written + "/a/x.png"), "image of x");
  const QByteArray report = readTestFile(written + "/test_results.txt");
  EXPECT_TRUE(report.contains("[GEN  ] /a/x.klscene\n")) << report.toStdString();
  EXPECT_TRUE(report.contains("[FAIL ] ")) << report.toStdString();
  EXPECT_EQ(readTestFile(written + "/y.FAILED.png"), "another image of y");
  for (const char* beside : {"/test_results.txt", "/a/x.png", "/a/__tmp.x.png", "/__tmp.y.png", "/y.FAILED.png"})
    EXPECT_FALSE(QFile::exists(root + beside)) << beside;
  EXPECT_EQ(readTestFile(root + "/y.png"), "image of y");
}

// The render core hears the kind of run at each step (its dispatch
// splitting goes off): 1 through a folder run, 0 at its end; 2 through a
// suite run.
TEST_F(SceneTestRunnerTest, TheRenderCoreHearsTheKindOfEachRun) {
  std::vector<int> kinds;
  suite.setRunKindSink([&kinds](int kind) { kinds.push_back(kind); });
  EXPECT_EQ(runFolder(), std::nullopt);
  // The 0 has to come last: it tells the render core that the run is over.
  EXPECT_EQ(kinds, (std::vector<int>{1, 1, 1, 0}));
  kinds.clear();
  writeTestFile(dir.filePath("suite.kldx"), R"({"tests": {"base_path": "/scenes", "results_file": "perf.csv",
      "test_cases": [{"name": "one", "klscene": "s.klscene", "kldx": "a.kldx"}]}})");
  ASSERT_TRUE(suite.startFromFile(dir.filePath("suite.kldx")));
  suite.handleTestSuite({});
  EXPECT_EQ(kinds, (std::vector<int>{2}));
}

TEST_F(SceneTestRunnerTest, TheSizeRatioRegeneratesCloseImagesAndFailsOthers) {
  runFolder();
  // The generated references are replaced by files of 100 bytes, so the size ratios come out as
  // 101 / 100 = 1.01 and 103 / 100 = 1.03.
  writeTestFile(root + "/a/x.png", QByteArray(100, 'r'));
  writeTestFile(root + "/y.png", QByteArray(100, 'r'));
  images["y"] = QByteArray(101, 'y');  // 1% larger: a new reference
  images["x"] = QByteArray(103, 'x');  // 3% larger: fails
  runFolder(true);
  const QByteArray lines = results();
  EXPECT_TRUE(lines.contains("[REGEN] " + (root + "/y.KLSCENE").toUtf8() + "   =dpx=0 =err=0.000000 =norm=0.000000 =fratio=1.01"))
      << lines.toStdString();
  EXPECT_TRUE(lines.contains("[FAIL ] " + (root + "/a/x.klscene").toUtf8() + "   =dpx=0")) << lines.toStdString();
  // A close image takes the place of its reference. A failed one is kept beside it under a name of
  // its own, and the reference stays as it was.
  EXPECT_EQ(readTestFile(root + "/y.png"), QByteArray(101, 'y'));
  EXPECT_EQ(readTestFile(root + "/a/x.FAILED.png"), QByteArray(103, 'x'));
  EXPECT_EQ(readTestFile(root + "/a/x.png"), QByteArray(100, 'r'));
  // A regenerated reference still counts as a test that passed: two tests, one failure.
  EXPECT_TRUE(lines.contains("tests - failed 1 / 2 tests\n")) << lines.toStdString();
  EXPECT_TRUE(lines.contains("\ta - failed 1 / 1 tests\n"));
  EXPECT_EQ(suite.failedTests(), 1);
}

TEST_F(SceneTestRunnerTest, TheComparisonToolsVerdictAndFiguresAreRead) {
  runFolder();
  // Two of the lines end in "error sum" and have to be told apart: 4.5 becomes the norm figure and
  // 6.7 the err figure. The exit code 1 is the verdict that the images differ.
  writeFakeTool(programFolder(),
                "echo '123 pixels are different'\necho '4.5 normalzied error sum'\necho '6.7 error sum'\nexit 1\n");
  // The images must differ from their references, since equal files pass before the tool is asked.
  // The new text has 16 bytes against 10, hence the ratio 1.6.
  images["x"] = "other image of x";
  images["y"] = "other image of y";
  runFolder();
  EXPECT_EQ(suite.perceptualDiff(), programFolder() + "/perceptualdiff");
  const QByteArray lines = results();
  EXPECT_TRUE(lines.contains("[FAIL ] " + (root + "/a/x.klscene").toUtf8() +
                             "   =dpx=123 =err=6.700000 =norm=4.500000 =fratio=1.6"))
      << lines.toStdString();
}

// The comparison tool comes from beside the program or from the user's
// setting, never from the folder that is run or one above it, and not when
// others could have changed it.
TEST_F(SceneTestRunnerTest, OnlyTheProgramsOrTheConfiguredComparisonToolRuns) {
  // The scripts leave this file behind when they run, so its absence shows that none of them was
  // started.
  const QString ran = dir.filePath("ran");
  const QByteArray noteRun = "echo ran > '" + ran.toUtf8() + "'\nexit 0\n";
  for (const QString& folder : {root, dir.path(), QString(root + "/a")}) writeFakeTool(folder, noteRun);
  images["x"] = "other image of x";
  runFolder();
  runFolder();
  EXPECT_TRUE(suite.perceptualDiff().isEmpty()) << suite.perceptualDiff().toStdString();
  EXPECT_FALSE(QFile::exists(ran));

  struct Tool {
    const char* what;
    QString configured;
    bool othersWrite;
    QString used;
  };
  const QString own = dir.filePath("own tools");
  writeFakeTool(own, noteRun);
  writeFakeTool(programFolder(), noteRun);
  // A configured tool goes before the program's own. When the configured one is missing, no tool
  // is used at all; the run does not fall back to the program's.
  for (const Tool& c : {Tool{"the program's", QString(), false, programFolder() + "/perceptualdiff"},
                        Tool{"the configured one", own + "/perceptualdiff", false, own + "/perceptualdiff"},
                        Tool{"a configured one missing", own + "/missing", false, QString()},
                        Tool{"the program's, writable by others", QString(), true, QString()}}) {
    SCOPED_TRACE(c.what);
    const QString tool = programFolder() + "/perceptualdiff";
    QFile::setPermissions(tool, QFile::permissions(tool) | (c.othersWrite ? QFileDevice::WriteOther : QFileDevice::Permissions()));
    configuredTool = c.configured;
    runFolder();
    EXPECT_EQ(suite.perceptualDiff(), c.used);
    // The right is taken away again so that each row starts from a tool only its owner can write
    // to.
    QFile::setPermissions(tool, QFile::permissions(tool) & ~QFileDevice::WriteOther);
  }
}

TEST_F(SceneTestRunnerTest, AHangingComparisonToolIsStoppedAndFails) {
  runFolder();
  // The script sleeps for 30 s and the limit below is 200 ms. The bound of 10 s on the whole run
  // leaves room for a slow machine, yet can only be met if the tool was stopped.
  writeFakeTool(programFolder(), "sleep 30\n");
  images["x"] = "other image of x";
  diffLimitMs = 200;
  QElapsedTimer clock;
  clock.start();
  runFolder();
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_TRUE(results().contains("[FAIL ] " + (root + "/a/x.klscene").toUtf8()));
  // Just x fails: y still equals its reference and passes without waiting for the tool.
  EXPECT_EQ(suite.failedTests(), 1);
}

TEST_F(SceneTestRunnerTest, ACiRunTakesTheVerdictAndEndsWithItsExitCode) {
  // Set before the run starts; with it a finished run asks for an exit code, where the other
  // folder runs ask for none.
  qputenv("JENKINS_HOME", "1");
  EXPECT_EQ(runFolder(), 0);  // references generated
  EXPECT_TRUE(printed.contains("Starting test " + (root + "/a/x.klscene").toUtf8() + "\n"));
  EXPECT_TRUE(printed.endsWith("Tests finished. Closing app...\n"));

  writeFakeTool(programFolder(), "echo 'images are alike'\nexit 0\n");
  EXPECT_EQ(runFolder(), 0);
  // A CI run keeps the image it made and the text the tool printed, even when the test passes.
  EXPECT_TRUE(QFile::exists(root + "/a/x.run.png"));
  EXPECT_EQ(readTestFile(root + "/a/x.diff.png.output"), "images are alike\n");

  writeFakeTool(programFolder(), "exit 1\n");
  // The images have not changed since their references were made, yet both tests fail: in a CI run
  // the tool's verdict counts, also for equal files.
  EXPECT_EQ(runFolder(), 1);
  // The script prints nothing this time, and the output file holds the word FAIL instead.
  EXPECT_EQ(readTestFile(root + "/a/x.diff.png.output"), "FAIL");
  EXPECT_TRUE(results().contains("failed 2 / 2 tests"));
}

TEST_F(SceneTestRunnerTest, AFolderRunComparesOnTaskManagerThreadsOfTheProcessorsLessTwo) {
  // The task manager's threads carry its name, cut to what a thread name
  // holds.
  const QByteArray threadName = "kldx AsyncTask";
  // Threads with this name may already exist in the process, so the checks below count from here
  // and not from zero.
  const int before = threadsNamedLike(threadName);
  EXPECT_EQ(suite.comparisonThreadCount(), 0);
  ASSERT_TRUE(suite.openTestDir(root, false));
  // Eight processors give 6 threads; with one, two or three it is 1, never 0.
  const int expected = std::max(1, KUtils::getNumProcessors(false) - 2);
  EXPECT_EQ(suite.comparisonThreadCount(), expected);
  // Waited for, as new threads need a moment to appear under their name.
  EXPECT_TRUE(eventually([&] { return threadsNamedLike(threadName) - before >= expected; }))
      << threadsNamedLike(threadName) - before;
  runFolder();
  runFolder();  // every image compared
  EXPECT_EQ(suite.totalTests(), 2);
  // A finished run gives its threads back.
  EXPECT_EQ(suite.comparisonThreadCount(), 0);
  EXPECT_TRUE(eventually([&] { return threadsNamedLike(threadName) == before; })) << threadsNamedLike(threadName);
}

TEST(SceneTestSuiteFile, CasesRenderTheirFrameWindowAndEndTheProgram) {
  QTemporaryDir folder;
  // Paths resolve in two ways: scenes against base_path, configurations and results against the
  // folder of the suite file. A samples_mult of 2 makes the case last 200 frames; the second case
  // has none and lasts 100.
  writeTestFile(folder.filePath("suite.kldx"), R"({"tests": {"base_path": "/scenes", "results_file": "perf.csv",
      "force_reload": 0, "test_cases": [{"name": "one", "klscene": "s.klscene", "kldx": "a.kldx", "samples_mult": 2},
                                        {"name": "two", "klscene": "s.klscene", "kldx": "b.kldx"}]}})");
  std::vector<QString> saved;
  TestSuite suite([&](const QString& path) {
    saved.push_back(path);
    writeTestFile(path, "image");
    return true;
  }, {});
  ASSERT_TRUE(suite.startFromFile(folder.filePath("suite.kldx")));
  TestSuite::StepOutcome next = suite.handleTestSuite({});
  EXPECT_EQ(next.nextScene, "/scenes/s.klscene");
  EXPECT_EQ(next.nextConfig, folder.filePath("a.kldx"));
  // Frame k takes k ms: entries 50..199 (of frames 51..200) have the median
  // 126 ms; the second case's 25..99, 63 ms.
  std::vector<float> times(200);
  for (size_t i = 0; i < times.size(); ++i) times[i] = static_cast<float>(i + 1);
  // One frame short of the 200 the first case needs, so the runner does not move on to the next
  // configuration.
  EXPECT_FALSE(suite.handleTestSuite(framesDone(199, times)).nextConfig);
  TestSuite::FrameInputs measured = framesDone(200, times, 1572864);
  measured.loadSeconds = 2.25f;
  // The clock is an average: 3000000 / 2 = 1500000, printed as 1.500. The normalised rate divides
  // by it: 1000 / 126 = 7.94 frames per second, and 7.94 / 1.5 = 5.29.
  measured.clockSum = 3000000;
  measured.clockCount = 2;
  next = suite.handleTestSuite(measured);
  EXPECT_TRUE(next.nextScene.isEmpty());  // the same scene: not loaded again
  EXPECT_EQ(next.nextConfig, folder.filePath("b.kldx"));
  EXPECT_FALSE(next.exitCode);
  // This step carries no load time and no clock samples, so its row shows 0.0 and 0.000, and the
  // normalised rate equals the plain one, 1000 / 63 = 15.87.
  next = suite.handleTestSuite(framesDone(100, times, 1073741824));
  // The last case ends the program with code 0, in contrast to the step before, which asks for no
  // exit.
  EXPECT_EQ(next.exitCode, 0);
  EXPECT_EQ(saved, (std::vector<QString>{folder.filePath("one.png"), folder.filePath("two.png")}));
  const QByteArray csv = readTestFile(folder.filePath("perf.csv"));
  EXPECT_TRUE(csv.startsWith("Test, load (s.), Mem. (GBs), Clock (Ghz), FPS, FPS_Norm\n"
                             "one, 2.2, 1.50 M, 1.500, 7.94, 5.29\n"
                             "two, 0.0, 1024.00 M, 0.000, 15.87, 15.87\n"
                             "Tests ran for 0 minute(s) "))
      << csv.toStdString();
}

TEST(SceneTestSuiteFile, MemoryFiguresAndFileComparisons) {
  EXPECT_EQ(testMemoryText(1572864), "1.50 M");
  // The unit changes above the limit, not at it: exactly 1024 M is still written in M, and one
  // byte more becomes 1.00 G.
  EXPECT_EQ(testMemoryText(1073741824), "1024.00 M");
  EXPECT_EQ(testMemoryText(1073741825), "1.00 G");
  EXPECT_EQ(testMemoryText(2048), "2.00 K");
  QTemporaryDir folder;
  writeTestFile(folder.filePath("a"), QByteArray(1048576 + 3, 'a'));
  writeTestFile(folder.filePath("b"), QByteArray(1048576 + 3, 'a'));
  // The same byte throughout, so this file differs from the other two by its length alone.
  writeTestFile(folder.filePath("c"), QByteArray(1048576 + 4, 'a'));
  EXPECT_TRUE(filesEqual(folder.filePath("a"), folder.filePath("b")));
  EXPECT_FALSE(filesEqual(folder.filePath("a"), folder.filePath("c")));
  EXPECT_FALSE(filesEqual(folder.filePath("a"), folder.filePath("missing")));
  // Here the size of the second file is divided by that of the first; with a missing file the
  // ratio is 0, which no pair of real images gives.
  EXPECT_FLOAT_EQ(fileSizeRatio(folder.filePath("a"), folder.filePath("c")), 1048580.0f / 1048579.0f);
  EXPECT_EQ(fileSizeRatio(folder.filePath("a"), folder.filePath("missing")), 0.0f);
}

}  // namespace

namespace {

// Many comparisons at once on the runner's threads: every verdict counted
// once up the folder chain, every line written whole.
TEST(SceneTestRunnerConcurrency, ComparisonsOnTheRunnersThreadsCountEveryVerdictOnce) {
  QTemporaryDir folder;
  // The indices 0 to 5 split evenly, so each folder has three images that are regenerated and
  // three that fail.
  constexpr int scenesPerFolder = 6;
  for (const char* sub : {"p", "q"})
    for (int i = 0; i < scenesPerFolder; ++i) {
      const QString scene = folder.filePath(QStringLiteral("%1/s%2.klscene").arg(sub).arg(i));
      writeTestFile(scene, "scene");
      // Even scenes 1% larger than their reference (regenerated), odd ones
      // 10% (failed).
      writeTestFile(scene.chopped(7) + "png", QByteArray(100, 'r'));
    }
  TestSuite suite(
      [](const QString& path) {
        // The stem is a letter and the index, as in "s3"; the first character is skipped to read
        // the number.
        const int index = sceneStemOf(path).mid(1).toInt();
        writeTestFile(path, QByteArray(index % 2 ? 110 : 101, 'n'));
        return true;
      },
      {});
  ASSERT_TRUE(suite.openTestDir(folder.path(), true));
  // Forty steps are ample for twelve scenes. The loop may also end at this bound, so the check
  // below asks whether the run really finished.
  for (int step = 0; step < 40 && suite.isActive(); ++step) suite.handleTestSuite(framesDone(1));
  ASSERT_TRUE(suite.isFinished());
  EXPECT_EQ(suite.totalTests(), 2 * scenesPerFolder);
  // Three failures from each of the two folders make six, which happens to equal the number of
  // scenes in one folder.
  EXPECT_EQ(suite.failedTests(), scenesPerFolder);
  const QByteArray results = readTestFile(folder.filePath("test_results.txt"));
  EXPECT_EQ(results.count("[REGEN] "), scenesPerFolder);
  EXPECT_EQ(results.count("[FAIL ] "), scenesPerFolder);
  // Each folder's total appears exactly once and adds up its own six scenes; a verdict lost or
  // counted twice between threads would change these numbers.
  EXPECT_EQ(results.count("\tp - failed 3 / 6 tests\n"), 1) << results.toStdString();
  EXPECT_EQ(results.count("\tq - failed 3 / 6 tests\n"), 1);
}

}  // namespace
