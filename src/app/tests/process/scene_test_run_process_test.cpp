// The scene test runner end to end: the program run as a process over a
// folder holding the bundled sample scene, in the continuous-integration
// mode that ends the program.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "test_paths.h"

namespace {

constexpr int sceneTestRunLimitMs = 60000;

class SceneTestRunProcess : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir().mkpath(home.filePath("tests")));
    ASSERT_TRUE(QFile::copy(SAMPLE_SCENE, home.filePath("tests/room.klscene")));
    // A quarter of the viewport's resolution keeps the software GPU's frame
    // short.
    ASSERT_TRUE(QDir().mkpath(home.filePath("data/Morvo/Pellorn")));
    QFile ini(home.filePath("data/Morvo/Pellorn/pellorn.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Preferences]\nresolutionFilter=0\n");
  }

  // Runs the console wrapper over the test folder; its exit code.
  int runTests(QByteArray& out) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("TMPDIR", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("JENKINS_HOME", "1");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QString(PELLORN_BIN_DIR) + "/pellorn_console", {home.filePath("tests")});
    EXPECT_TRUE(process.waitForFinished(sceneTestRunLimitMs));
    out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1000;
  }

  QTemporaryDir home;
};

TEST_F(SceneTestRunProcess, AFirstRunMakesTheReferenceAndAChangedReferenceFailsTheNext) {
  QByteArray out;
  EXPECT_EQ(runTests(out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Starting test " + home.filePath("tests/room.klscene").toUtf8())) << out.toStdString();
  EXPECT_TRUE(out.contains("Tests finished. Closing app...")) << out.toStdString();
  const QImage reference(home.filePath("tests/room.png"));
  ASSERT_FALSE(reference.isNull());
  EXPECT_GT(reference.width(), 0);

  // Without a comparison tool a CI run cannot pass a comparison.
  QImage changed = reference;
  changed.fill(Qt::red);
  ASSERT_TRUE(changed.save(home.filePath("tests/room.png")));
  EXPECT_NE(runTests(out), 0) << out.toStdString();
  EXPECT_TRUE(QFile::exists(home.filePath("tests/room.run.png")));
  QFile results(home.filePath("tests/test_results.txt"));
  ASSERT_TRUE(results.open(QIODevice::ReadOnly));
  EXPECT_TRUE(results.readAll().contains("failed 1 / 1 tests"));
}

}  // namespace
