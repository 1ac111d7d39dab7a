// The program run as a process, each run with a home, data, configuration
// and temporary folder of its own.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QRect>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <map>
#include <set>

#include "app/version.h"
#include "free_ports.h"
#include "pellorn_process.h"
#include "private_display.h"
#include "test_paths.h"

namespace {

TEST_F(PellornProcess, VersionPrintsAndEndsWithoutSettings) {
  QByteArray out;
  EXPECT_EQ(run(console(), {"-version"}, &out), 0);
  EXPECT_EQ(out, versionText().toUtf8() + "\n");
  EXPECT_TRUE(out.startsWith("Morvo Pellorn v2.6.1 (build 2926312, hash "));
  // The log holds the date line and what the process entry logs (the
  // asset-library service's certificate is not installed here), nothing of an
  // initialisation.
  QFile log(settingsFolder() + "/debug_log.txt");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray lines = log.readAll();
  EXPECT_EQ(lines.count('\n'), 3) << lines.toStdString();
  EXPECT_TRUE(lines.contains(" [Wrn] Failed to open Ambrel localhost certificate.")) << lines.toStdString();
  EXPECT_TRUE(lines.contains("Embedded browser configuration made")) << lines.toStdString();
  EXPECT_FALSE(QFile::exists(settingsFolder() + "/pellorn.ini"));
}

struct ExitCase {
  QStringList arguments;
  int code;
  const char* output;  // what standard output holds
};

class PellornExitCodes : public PellornProcess, public testing::WithParamInterface<ExitCase> {};

TEST_P(PellornExitCodes, EndWithTheirCode) {
  const ExitCase& c = GetParam();
  QFile scene(home.filePath("not_a_scene.klscene"));
  ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
  scene.close();
  QStringList arguments = c.arguments;
  arguments.replaceInStrings("@HOME", home.path());
  QByteArray out;
  EXPECT_EQ(run(console(), arguments, &out), c.code);
  EXPECT_TRUE(out.contains(c.output)) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, PellornExitCodes,
    testing::Values(ExitCase{{"-help"}, 0, "Usage: pellorn_console <scenefile>"},
                    ExitCase{{"-lp", "0"}, 2, "ERROR: Invalid value for '--linkPort'\n"},
                    ExitCase{{"-cp=20701"}, 2, "ERROR: Conflicting ports specified"},
                    ExitCase{{"-unknownOption"}, 2, "Unknown option 'unknownOption'"},
                    ExitCase{{"-headless", "-sceneFile", "@HOME/missing.klscene"}, 2, "ERROR: File does not exist"},
                    ExitCase{{"-headless", "-sceneFile", "@HOME"}, 2, "ERROR: A folder is not a scene file: '"},
                    ExitCase{{"-headless", "-outputFile=@HOME/out.png", "-samples=0"}, 2,
                             "ERROR: Invalid value for '--samples'"},
                    ExitCase{{"-headless", "-outputFile=@HOME/no/out.png"}, 2, "ERROR: Output folder does not exist"},
                    ExitCase{freePortOptions() + QStringList{"-headless", "-sceneFile",
                              "@HOME/not_a_scene.klscene", "-outputFile=@HOME/out.png"},
                             1, "ERROR: Failed to load scene file \""},
                    // Without an image to render a headless run ends after its tasks.
                    ExitCase{freePortOptions() + QStringList{"-headless"}, 0, ""},
                    ExitCase{freePortOptions() + QStringList{"-headless", "-sceneFile",
                              "@HOME/not_a_scene.klscene"},
                             1, "ERROR: Failed to load scene file \""}));

TEST_F(PellornProcess, AHeadlessRunWithoutTheWrapperBehavesAsAConsoleRun) {
  QFile scene(home.filePath("bad.klscene"));
  ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
  scene.close();
  QByteArray out;
  EXPECT_EQ(run(pellorn(), freePortOptions() + QStringList{"-headless", "-sceneFile", scene.fileName(),
                            "-outputFile", home.filePath("o.png")},
                &out),
            1);
  EXPECT_TRUE(out.contains("ERROR: Failed to load scene file")) << out.toStdString();
  EXPECT_FALSE(QFile::exists(home.filePath("o.png")));
}

// Scene files that are a pipe, or include a pipe and a device that never
// ends, are refused at once: the run ends with its error, or renders what
// the rest of the scene holds.
TEST_F(PellornProcess, APipeOrADeviceNamedAsASceneIsRefusedAtOnce) {
  const QString pipe = home.filePath("pipe.klscene");
  ASSERT_EQ(mkfifo(pipe.toUtf8().constData(), 0600), 0);
  QByteArray out;
  EXPECT_EQ(run(console(), {"-headless", "-sceneFile", pipe, "-outputFile", home.filePath("o.png")}, &out), 1);
  EXPECT_TRUE(out.contains("ERROR: Failed to load scene file")) << out.toStdString();
  const auto log = [this] {
    QFile file(settingsFolder() + "/debug_log.txt");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  EXPECT_TRUE(log().contains("cannot read " + pipe.toUtf8() + ": not a regular file")) << log().toStdString();

  QFile scene(home.filePath("includes.klscene"));
  ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
  const auto include = [](const char* name, const QString& path) {
    return QStringLiteral(R"({"type": "KeloScene", "name": "%1", "params": {"filepath": "%2", "add_nodes": 1}})")
        .arg(QString::fromUtf8(name), path);
  };
  scene.write(QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [%1, %2]})")
                  .arg(include("zero", QStringLiteral("/dev/zero")), include("pipe", pipe))
                  .toUtf8());
  scene.close();
  const QString image = home.filePath("includes.png");
  EXPECT_EQ(run(console(), {"-headless", "-sceneFile", scene.fileName(), "-outputFile", image, "-outputWidth=16",
                            "-outputHeight=16", "-samples=1"},
                &out),
            0)
      << out.toStdString();
  EXPECT_TRUE(log().contains("cannot read /dev/zero: not a regular file")) << log().toStdString();
  EXPECT_EQ(QImage(image).size(), QSize(16, 16));
}

// The terminal shows only the program's own messages: the OpenXR loader's
// reports of the missing runtime (the headset probe at start-up) and the
// off-screen platform's notes go to the debug log.
TEST_F(PellornProcess, AHeadlessRunRendersTheSampleSceneToAnImageOfTheAskedSize) {
  const QString image = home.filePath("sample.png");
  QByteArray out;
  QByteArray err;
  EXPECT_EQ(run(console(), freePortOptions() + QStringList{"-headless", "-sceneFile", SAMPLE_SCENE,
                            "-outputFile", image, "-outputWidth=64", "-outputHeight=48", "-samples=4"},
                &out, &err),
            0)
      << out.toStdString();
  EXPECT_EQ(err, "");
  QFile log(settingsFolder() + "/debug_log.txt");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray lines = log.readAll();
  EXPECT_TRUE(lines.contains(" [dev] OpenXR loader: Error [")) << lines.toStdString();
  EXPECT_TRUE(lines.contains(" [dev] Qt: This plugin does not support propagateSizeHints()")) << lines.toStdString();
  const QImage png(image);
  ASSERT_EQ(png.size(), QSize(64, 48));
  std::set<QRgb> colours;
  for (int y = 0; y < png.height(); ++y)
    for (int x = 0; x < png.width(); ++x) colours.insert(png.pixel(x, y));
  EXPECT_GT(colours.size(), 8u);
  // The camera looks at the objects: the centre is not the sky of a corner.
  EXPECT_NE(png.pixel(32, 24), png.pixel(0, 0));
}

// The sample as scripts/run renders it shows its materials and lights: a
// gold torus, a red and a blue box, and the spot light's pool on the floor
// behind the torus brighter than the open floor in front.
TEST_F(PellornProcess, TheSampleShowsItsMaterialsAndTheSpotLightsPool) {
  const QString image = home.filePath("sample_materials.png");
  QByteArray out;
  ASSERT_EQ(run(console(), freePortOptions() + QStringList{"-headless", "-sceneFile", SAMPLE_SCENE,
                            "-outputFile", image, "-outputWidth=320", "-outputHeight=240", "-samples=16"},
                &out, nullptr, 4 * runLimitMs),
            0)
      << out.toStdString();
  const QImage png(image);
  ASSERT_EQ(png.size(), QSize(320, 240));
  // For a person to look at.
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  QFile::remove(QString(PELLORN_SHOTS_DIR) + "/sample_materials.png");
  EXPECT_TRUE(QFile::copy(image, QString(PELLORN_SHOTS_DIR) + "/sample_materials.png"));
  // The mean of the 5 x 5 pixels about (x, y).
  const auto mean = [&png](int x, int y) {
    std::array<double, 3> sum{};
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const QRgb p = png.pixel(x + dx, y + dy);
        sum[0] += qRed(p) / 25.0;
        sum[1] += qGreen(p) / 25.0;
        sum[2] += qBlue(p) / 25.0;
      }
    }
    return sum;
  };
  const auto gold = mean(80, 150), red = mean(232, 135), blue = mean(252, 126);
  EXPECT_GT(gold[0], gold[1]);
  EXPECT_GT(gold[1], gold[2] + 20);
  EXPECT_GT(red[0], 1.8 * red[1]);
  EXPECT_GT(blue[2], 1.4 * blue[0]);
  const auto pool = mean(24, 130), floor = mean(30, 215);
  for (int c = 0; c < 3; ++c) EXPECT_GT(pool[c], floor[c] + 25) << c;
}

TEST_F(PellornProcess, TheLogFollowsDebugLogFileFromThatPointOn) {
  QFile scene(home.filePath("bad.klscene"));
  ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
  scene.close();
  const QString log = home.filePath("logs/deep/run.txt");
  EXPECT_EQ(run(console(), freePortOptions() + QStringList{"-headless", "-sceneFile", scene.fileName(),
                            "-debugLogFile", log}),
            1);
  QFile moved(log);
  ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
  const QByteArray lines = moved.readAll();
  EXPECT_TRUE(lines.contains("Total initialization time")) << lines.toStdString();
  EXPECT_TRUE(lines.contains(" [ERR] Failed to load scene '" + scene.fileName().toUtf8() + "'")) << lines.toStdString();
  QFile first(settingsFolder() + "/debug_log.txt");
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  EXPECT_FALSE(first.readAll().contains("Total initialization time"));
}

TEST_F(PellornProcess, WithoutItsNetworkingFolderTheProgramEnds250) {
  // The program and its wrapper linked into a folder of their own, which
  // has no "networking" folder.
  QTemporaryDir bin(QString(PELLORN_SCRATCH_DIR) + "/bin-XXXXXX");
  ASSERT_TRUE(bin.isValid());
  for (const QString& name : {QString("pellorn"), QString("pellorn_console")})
    ASSERT_EQ(::link(QFile::encodeName(QString(PELLORN_BIN_DIR) + "/" + name).constData(),
                     QFile::encodeName(bin.filePath(name)).constData()),
              0);
  QByteArray out;
  EXPECT_EQ(run(bin.filePath("pellorn_console"), {"-version"}, &out), 250);
  EXPECT_TRUE(out.startsWith("Error: morvo_networking: ")) << out.toStdString();
  EXPECT_TRUE(out.contains("networking is not a valid directory")) << out.toStdString();
}

// Waits until the file holds `text`.
bool waitForText(const QString& path, const QByteArray& text) {
  const QDeadlineTimer deadline(runLimitMs);
  while (!deadline.hasExpired()) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) return true;
    QThread::msleep(20);
  }
  return false;
}

// The first child process of `parent`; 0 when it has none.
pid_t childOf(qint64 parent) {
  QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
  if (!children.open(QIODevice::ReadOnly)) return 0;
  return static_cast<pid_t>(children.readAll().split(' ').first().toInt());
}

TEST_F(PellornProcess, TheWrapperPassesTerminationOnToTheProgram) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    const QString log = settingsFolder() + "/debug_log.txt";
    QFile::remove(log);
    // A window run: it stays until it is closed.
    QProcess wrapper;
    start(wrapper, console(), freePortOptions());
    ASSERT_TRUE(waitForText(log, "Total initialization time"));
    const pid_t program = childOf(wrapper.processId());
    ASSERT_GT(program, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(wrapper.processId()), signal), 0);
    ASSERT_TRUE(wrapper.waitForFinished(runLimitMs));
    EXPECT_EQ(wrapper.exitStatus(), QProcess::NormalExit) << signal;
    EXPECT_EQ(wrapper.exitCode(), 128 + signal);
    // Ended and reaped by the wrapper.
    EXPECT_EQ(::kill(program, 0), -1) << signal;
    // The next start finds no instance running.
    QByteArray out;
    EXPECT_EQ(run(console(), {"-version"}, &out), 0);
    EXPECT_TRUE(out.startsWith("Morvo Pellorn v")) << out.toStdString();
  }
}

TEST_F(PellornProcess, ASecondInstanceWarnsAndAKilledOneLeavesNoGuard) {
  // A window run under the wrapper: it stays until it is closed.
  QProcess first;
  start(first, console(), freePortOptions());
  ASSERT_TRUE(waitForText(settingsFolder() + "/debug_log.txt", "Total initialization time"));
  const pid_t program = childOf(first.processId());
  ASSERT_GT(program, 0);

  QProcess second;
  start(second, console(), {"-version"});
  ASSERT_TRUE(second.waitForFinished(runLimitMs));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardOutput().startsWith(
      "Warning: Application is already running. Performance may be reduced.\nMorvo Pellorn v"));
  const QStringList logs = QDir(settingsFolder()).entryList({"debug_log_pid*.txt"});
  EXPECT_EQ(logs.size(), 1);
  EXPECT_TRUE(waitForText(settingsFolder() + "/debug_log.txt", "Total initialization time"));  // untouched

  ASSERT_EQ(::kill(program, SIGKILL), 0);  // no clean-up of the guard
  ASSERT_TRUE(first.waitForFinished(runLimitMs));
  EXPECT_EQ(first.exitCode(), 128 + SIGKILL);
  QByteArray out;
  EXPECT_EQ(run(console(), {"-version"}, &out), 0);
  EXPECT_TRUE(out.startsWith("Morvo Pellorn v")) << out.toStdString();
}

// Whether the screen shows a window whose middle holds a picture: the window
// is what is not the black root; its middle must neither be one flat colour
// (an empty viewport, a widget background) nor nearly so (a message box on
// one).
bool windowShowsAPicture(const QImage& screen) {
  QPoint low(screen.width(), screen.height()), high(-1, -1);
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x)
      if (screen.pixel(x, y) != qRgb(0, 0, 0)) {
        low = QPoint(std::min(low.x(), x), std::min(low.y(), y));
        high = QPoint(std::max(high.x(), x), std::max(high.y(), y));
      }
  const QRect window(low, high);
  if (window.width() < 64 || window.height() < 64) return false;
  const QRect middle(window.center() - QPoint(window.width() / 4, window.height() / 5),
                     QSize(window.width() / 2, window.height() * 2 / 5));
  std::map<QRgb, int> colours;
  for (int y = middle.top(); y <= middle.bottom(); ++y)
    for (int x = middle.left(); x <= middle.right(); ++x) ++colours[screen.pixel(x, y)];
  const int commonest = std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
                          return a.second < b.second;
                        })->second;
  return colours.size() > 8 && commonest * 10 < middle.width() * middle.height() * 9;
}

// The sample's render in the viewport: its sky's blue-grey (blue well above
// red and green) covers a good part of the screen. The window's panels,
// text and icons have next to none of it, nor has a black or empty viewport.
bool screenShowsTheSamplesSky(const QImage& screen) {
  qsizetype sky = 0;
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) {
      const QRgb p = screen.pixel(x, y);
      sky += qBlue(p) >= qRed(p) + 20 && qBlue(p) >= qGreen(p) + 8;
    }
  return sky * 20 >= qsizetype{screen.width()} * screen.height();
}

TEST_F(PellornProcess, OnAnXDisplayTheWindowOpensTheSampleAndShowsItsRender) {
  PrivateDisplay display;
  const std::string name = display.start("1024x768x24", "-br");
  ASSERT_FALSE(name.empty()) << "Xvfb did not start";
  writeQuickStartSettings();
  QProcessEnvironment env = environment();
  env.insert("DISPLAY", QString::fromStdString(name));
  env.insert("QT_QPA_PLATFORM", "xcb");
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(pellorn(), freePortOptions() + QStringList{"-sceneFile", SAMPLE_SCENE});
  ASSERT_TRUE(program.waitForStarted(runLimitMs));

  // Grabbed until the viewport shows the render.
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  const QString shot = QString(PELLORN_SHOTS_DIR) + "/window_x11_sample.png";
  const bool shown = grabUntil(env, shot, program, [](const QImage& screen) {
    return windowShowsAPicture(screen) && screenShowsTheSamplesSky(screen);
  });
  EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardOutput().toStdString();
  EXPECT_TRUE(shown) << "see " << shot.toStdString();
  program.terminate();
  EXPECT_TRUE(program.waitForFinished(runLimitMs));
}

}  // namespace
