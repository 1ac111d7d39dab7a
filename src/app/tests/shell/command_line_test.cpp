/*
 * Runs parseCommandLine() against a fake target that records what reaches it: settings go into a
 * real AppProps, work is queued as tasks, and devices, printed text and errors are collected. The
 * tests compare the returned result with those records. Rejected input sits in a table with one
 * error a row; the tests after it mostly cover accepted options, console mode and the session
 * options. A target keeps its records from one parse to the next, so loops use a fresh one or
 * clear the tasks first. The headless check at the end works on raw arguments, without a target.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include "app/startup/command_line.h"
#include "app/startup/task_info.h"
#include "props/app_props.h"

namespace {

// Takes what the command line writes.
struct FakeTarget : CommandLineTarget {
  AppProps props;
  bool console = false;
  bool pinImageValid = true;
  std::vector<std::shared_ptr<BaseTaskInfo>> tasks;
  std::vector<int> devices;
  QByteArray printed;
  QStringList errors;
  QString logFile;
  int deviceListings = 0;

  AppProps& appProps() override { return props; }
  bool consoleMode() const override { return console; }
  void addTask(std::shared_ptr<BaseTaskInfo> task) override { tasks.push_back(std::move(task)); }
  void selectDevice(int index) override { devices.push_back(index); }
  void setForceHdrSupport() override {}
  // The comma stores the path first and then reports success.
  bool retargetLogFile(const QString& path) override { return logFile = path, true; }
  // The path is ignored; the flag alone decides, which lets a test reach the refusal without an
  // image file.
  bool loadDalmoPinImage(const QString&) override { return pinImageValid; }
  void print(const QByteArray& text) override { printed += text; }
  void printDeviceList() override { ++deviceListings; }
  void showCriticalError(const QString& text, const QString& title) override {
    EXPECT_EQ(title, "Command line error");
    errors << text;
  }

  // Takes a copy of the list, as the program's name has to go in front, where a real command line
  // has it.
  CommandLineResult parse(QStringList arguments) {
    arguments.prepend("pellorn");
    return parseCommandLine(arguments, *this);
  }
  std::vector<int> taskTypes() const {
    std::vector<int> types;
    for (const auto& task : tasks) types.push_back(task->type);
    return types;
  }
};

class CommandLine : public testing::Test {
 protected:
  QString file(const QString& name) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return path;
  }
  QTemporaryDir dir;
  FakeTarget target;
};

struct ErrorCase {
  QStringList arguments;
  const char* error;  // the message, or its start for the parser's own
};

class CommandLineErrors : public CommandLine, public testing::WithParamInterface<ErrorCase> {};

TEST_P(CommandLineErrors, FailWithTheirMessage) {
  const ErrorCase& c = GetParam();
  QStringList arguments = c.arguments;
  // The table is built before a test has its temporary folder, so rows write @DIR and get the real
  // path here.
  arguments.replaceInStrings("@DIR", dir.path());
  EXPECT_EQ(target.parse(arguments), CommandLineError);
  ASSERT_EQ(target.errors.size(), 1) << arguments.join(' ').toStdString();
  EXPECT_TRUE(target.errors[0].startsWith(QString::fromUtf8(c.error))) << target.errors[0].toStdString();
}

// The -lp2 row moves live link v2 onto 20702, where the command port already is, while v1 stays on
// 20701. -denoiser=7 is just past 6, the highest type that a test further down sees accepted.
// -joinDalmoSession counts as unknown here because the feature has not been switched on.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineErrors,
    testing::Values(ErrorCase{{"-lp", "0"}, "ERROR: Invalid value for '--linkPort'"},
                    ErrorCase{{"--lp=x"}, "ERROR: Invalid value for '--linkPort'"},
                    ErrorCase{{"-cp=-4"}, "ERROR: Invalid value for '--commandPort'"},
                    ErrorCase{{"-lp2", "20702"},
                              "ERROR: Conflicting ports specified: live link v1 @20701, live link v2 @20702, command "
                              "@20702"},
                    ErrorCase{{"-sceneFile", "@DIR/none.klscene"}, "ERROR: File does not exist: '"},
                    ErrorCase{{"-conf=@DIR/none.pellorn"}, "ERROR: File does not exist: '"},
                    ErrorCase{{"-cam="}, "ERROR: No camera name given for '--camera'"},
                    ErrorCase{{"-ssName="}, "ERROR: No scene state name given for '--sceneStateName'"},
                    ErrorCase{{"-joinDalmoSession", "x"}, "Unknown option 'joinDalmoSession'"},
                    ErrorCase{{"-bogus"}, "Unknown option 'bogus'"},
                    ErrorCase{{"-outputFile=@DIR/missing/out.png"}, "ERROR: Output folder does not exist: '"},
                    ErrorCase{{"-outputFile=@DIR/out.unknownext"}, "ERROR: No image writer takes the extension"},
                    ErrorCase{{"-outputFile=@DIR/o.png", "-outputWidth=0"}, "ERROR: Invalid value for '--outputWidth'"},
                    ErrorCase{{"-outputFile=@DIR/o.png", "-samples=many"}, "ERROR: Invalid value for '--samples'"},
                    ErrorCase{{"-outputFile=@DIR/o.png", "-denoiser=7"}, "ERROR: Invalid value for '--denoiser'"},
                    ErrorCase{{"-outputFile=@DIR/o.png", "-pngAlpha=maybe"}, "ERROR: Invalid value for '--pngAlpha'"},
                    ErrorCase{{"-outputFile=@DIR/o.png", "-frameRange=1-2000000"},
                              "ERROR: Invalid value for '--frameRange'"},
                    ErrorCase{{"-noiseThreshold=abc"}, "ERROR: Invalid value for '--noiseThreshold'"}));

TEST_F(CommandLine, StoredPortsThatClashFailWithoutAnyPortOption) {
  // The stored command port now equals live link v1's 20701. The message shows that the ports in
  // effect are compared even when no option names one.
  target.props.setCommandPort(20701);
  EXPECT_EQ(target.parse({"-skipHome"}), CommandLineError);
  EXPECT_EQ(target.errors.value(0),
            "ERROR: Conflicting ports specified: live link v1 @20701, live link v2 @20703, command @20701");
}

TEST_F(CommandLine, PortOverridesAreTakenFromAnyAlias) {
  // Lower-case and short names, one dash or two, and a value after = or as the next argument are
  // all understood.
  EXPECT_EQ(target.parse({"--linkport=70000", "-lp2", "31000", "-commandPort=31001"}), CommandLineGoOn);
  EXPECT_EQ(target.props.liveLinkPortOverride(), 70000);
  EXPECT_EQ(target.props.liveLink2PortOverride(), 31000);
  EXPECT_EQ(target.props.commandPortOverride(), 31001);
}

TEST_F(CommandLine, OneExistingPathOpensAsTheSceneWithoutParsing) {
  const QString scene = file("my scene.klscene");
  // A lone argument that names an existing file goes round the option parser, so it needs no
  // -sceneFile in front, and the home screen is skipped as well.
  EXPECT_EQ(target.parse({scene}), CommandLineGoOn);
  ASSERT_EQ(target.taskTypes(), std::vector<int>{TaskLoadScene});
  EXPECT_EQ(static_cast<LoadSceneTaskInfo&>(*target.tasks[0]).name, scene);
  EXPECT_TRUE(target.props.skipHomeScreen());
  EXPECT_FALSE(target.props.consoleStatusEnabled());  // no option was parsed
}

TEST_F(CommandLine, TasksQueueInTheOrderOfTheSteps) {
  const QString scene = file("a.klscene");
  const QString config = file("a.pellorn");
  // The options come in a different order from the queue, which runs scene, config, camera, scene
  // state, render property, and the offline render last, behind everything that sets it up.
  EXPECT_EQ(target.parse({"-ssName=Day", "-cam", "Top", "-conf", config, "-file", scene, "-outputFile",
                          dir.filePath("o.png"), "-noiseThreshold=0.01"}),
            CommandLineGoOn);
  EXPECT_EQ(target.taskTypes(), (std::vector<int>{TaskLoadScene, TaskLoadConfig, TaskSetCamera, TaskSetSceneState,
                                                  TaskSetRenderProperty, TaskOfflineRender}));
  const auto& threshold = static_cast<SetRenderPropertyTaskInfo&>(*target.tasks[4]);
  EXPECT_EQ(threshold.name, "noise_threshold");
  EXPECT_DOUBLE_EQ(threshold.value.toDouble(), 0.01);
}

TEST_F(CommandLine, OfflineOptionsFillOneRenderRecord) {
  const QString scene = file("s.klscene");
  // The switches take on, 0, false, TRUE and 1 alike. The range 5-3 is given backwards and comes
  // out as 3-5, so the first and current frames are 3 and the end frame is 5.
  EXPECT_EQ(target.parse({"-sceneFile", scene, "-outputFile=" + dir.filePath("shot.png"), "-outputWidth=64",
                          "-outputHeight", "48", "-samples=3", "-denoiser=3", "-autoExposure=on", "-antiFlicker=0",
                          "-lightCache=false", "-motionBlur=TRUE", "-pngAlpha=1", "-frameRange=5-3", "-autoClose"}),
            CommandLineGoOn);
  ASSERT_EQ(target.taskTypes(), (std::vector<int>{TaskLoadScene, TaskOfflineRender}));
  const auto& job = static_cast<OfflineRenderTaskInfo&>(*target.tasks[1]);
  EXPECT_STREQ(job.outputFile.ptr(), dir.filePath("shot.png").toUtf8().constData());
  EXPECT_EQ(job.width, 64);
  EXPECT_EQ(job.height, 48);
  EXPECT_EQ(job.samples, 3);
  EXPECT_EQ(job.denoiserType, 3);
  EXPECT_EQ(job.denoise, true);
  EXPECT_EQ(job.autoExposure, true);
  // -antiFlicker fills the field named temporal.
  EXPECT_EQ(job.temporal, false);
  EXPECT_EQ(job.lightCache, false);
  EXPECT_EQ(job.motionBlur, true);
  EXPECT_EQ(job.pngAlpha, true);
  EXPECT_EQ(job.frameList, "3-5");
  EXPECT_EQ(job.firstFrame, 3);
  EXPECT_EQ(job.currentFrame, 3);
  EXPECT_EQ(job.endFrame, 5);
  // No option here sets this field, so it stays invalid, which tells unset apart from false.
  EXPECT_FALSE(job.useUiParams.isValid());
  EXPECT_TRUE(target.props.snapshotAutoClose());
}

// "-denoiser=0" renders without a denoiser pass and names no type; the
// other values name the type and keep denoising on.
TEST_F(CommandLine, DenoiserZeroTurnsDenoisingOff) {
  const QString scene = file("s.klscene");
  for (const int kind : {0, 1, 6}) {
    SCOPED_TRACE(kind);
    // Tasks pile up in a target, so each value gets its own and index 1 stays the render.
    FakeTarget t;
    ASSERT_EQ(t.parse({"-sceneFile", scene, "-outputFile=" + dir.filePath("shot.png"),
                       QStringLiteral("-denoiser=%1").arg(kind)}),
              CommandLineGoOn);
    ASSERT_EQ(t.taskTypes(), (std::vector<int>{TaskLoadScene, TaskOfflineRender}));
    const auto& job = static_cast<OfflineRenderTaskInfo&>(*t.tasks[1]);
    EXPECT_EQ(job.denoise, kind != 0);
    if (kind == 0) {
      EXPECT_FALSE(job.denoiserType.isValid());
    } else {
      EXPECT_EQ(job.denoiserType, kind);
    }
  }
}

TEST_F(CommandLine, InformationStopsOnlyInConsoleMode) {
  for (const bool console : {false, true}) {
    FakeTarget t;
    t.console = console;
    EXPECT_EQ(t.parse({"-h"}), console ? CommandLineInfoOnly : CommandLineGoOn);
    EXPECT_TRUE(t.printed.startsWith(console ? "Usage: pellorn_console <scenefile> OR pellorn_console"
                                             : "Usage: pellorn <scenefile> OR pellorn"));
    // In console mode the home screen is switched off before the help ends the parse.
    EXPECT_EQ(t.props.skipHomeScreen(), console);
    EXPECT_EQ(t.props.snapshotAutoClose(), false);  // not reached in console mode, off outside it
  }
  FakeTarget t;
  t.console = true;
  EXPECT_EQ(t.parse({"--version"}), CommandLineInfoOnly);
  EXPECT_TRUE(t.printed.startsWith("Morvo Pellorn v2.6.1 (build 2926312, hash "));
  EXPECT_TRUE(t.printed.endsWith("\n"));
  EXPECT_EQ(t.parse({"-dl"}), CommandLineInfoOnly);
  EXPECT_EQ(t.deviceListings, 1);
}

TEST_F(CommandLine, ConsoleModeSetsAutoCloseAndQuietKeepsStatusOff) {
  target.console = true;
  // Other parsed options turn the console status on, as the next test shows; -q keeps it off.
  EXPECT_EQ(target.parse({"-q"}), CommandLineGoOn);
  EXPECT_TRUE(target.props.snapshotAutoClose());
  EXPECT_FALSE(target.props.consoleStatusEnabled());
}

TEST_F(CommandLine, DevicesKeepTheirOrderAndSkipBadValues) {
  // x and -2 are dropped without an error, and the good values stay in the order given, 1 before
  // 0, not sorted.
  EXPECT_EQ(target.parse({"-d", "1", "-d=x", "--device", "0", "-d=-2"}), CommandLineGoOn);
  EXPECT_EQ(target.devices, (std::vector<int>{1, 0}));
  EXPECT_TRUE(target.props.consoleStatusEnabled());
}

TEST_F(CommandLine, SessionJoinWhenTheFeatureIsOn) {
  // Until this is on, the join option is unknown, as a row of the error table shows.
  target.props.setDalmoEnabled(true);
  struct ColorCase {
    const char* value;
    QColor expected;
  };
  // An empty part counts as 0, so 10,,30 becomes (10, 0, 30). Two parts make no colour: the parse
  // still goes on, with an invalid QColor.
  for (const ColorCase& c : {ColorCase{"10,20,30", QColor(10, 20, 30)}, ColorCase{"10,,30", QColor(10, 0, 30)},
                             ColorCase{"10,20", QColor()}}) {
    target.tasks.clear();
    EXPECT_EQ(target.parse({"-djoin=https://127.0.0.1/s", "-dcolor", c.value, "-dinstid=7"}), CommandLineGoOn);
    ASSERT_EQ(target.taskTypes(), std::vector<int>{TaskJoinDalmoSession});
    const auto& join = static_cast<JoinDalmoSessionTaskInfo&>(*target.tasks[0]);
    EXPECT_EQ(join.address, "https://127.0.0.1/s");
    // No nickname was given, so this is the default.
    EXPECT_EQ(join.nickname, "Nickname_NA");
    EXPECT_EQ(join.avatarColor, c.expected) << c.value;
    EXPECT_EQ(join.instanceId, "7");
  }
  target.pinImageValid = false;
  // The target refuses the file, and that fails the parse. The error is looked for at index 0, so
  // the parses above must have left none.
  EXPECT_EQ(target.parse({"-dconf=x.json"}), CommandLineError);
  EXPECT_EQ(target.errors.value(0), "ERROR: Invalid file for '--dalmoConfig'");
}

TEST_F(CommandLine, DebugLogFileIsHandedOver) {
  EXPECT_EQ(target.parse({"-dLog", dir.filePath("log.txt")}), CommandLineGoOn);
  EXPECT_EQ(target.logFile, dir.filePath("log.txt"));
}

TEST(CommandLineHeadless, IsFoundByNameBeforeQtExists) {
  // The name has to match whole: --headless counts even in the last place, -headlessly does not.
  // The number passed below is the array's length, as main() would get it.
  const char* with[] = {"pellorn", "-sceneFile", "x", "--headless"};
  const char* without[] = {"pellorn", "-sceneFile", "-headlessly"};
  EXPECT_TRUE(commandLineAsksHeadless(4, with));
  EXPECT_FALSE(commandLineAsksHeadless(3, without));
}

}  // namespace
