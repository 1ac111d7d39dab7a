// The user's road: a scene naming Alembic proxies, read by the console
// program headless, reports each archive's failure with its message and
// renders the rest.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "test_paths.h"

namespace {

constexpr int kRunLimitMs = 60000;

QByteArray sceneNaming(const char* proxy) {
  return QByteArray(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,6]}, "fov": 0.9}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [0.05, 0.05, 0.08, 1]}, "intensity": 0.2}},
{"type": "GeomMeshFile", "name": "proxy", "params": {"file": ")") +
         proxy + R"("}},
{"type": "Node", "name": "thing", "params": {"geometry": {"plugin": "proxy"}, "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}}}]})";
}

TEST(AlembicScene, AProxyArchiveReportsWhyItCannotBeRead) {
  const struct {
    const char* data;
    const char* why;
  } cases[] = {{"blender_indexed_uvs.abc", "make 1 voxel(s), whose meshes this build does not load"},
               {"hdf5_cube.abc", "HDF5 layout, which this build does not read"}};
  for (const auto& c : cases) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QFile::copy(QString(ALEMBIC_DATA "/") + c.data, home.filePath("thing.abc")));
    QFile scene(home.filePath("thing.klscene"));
    ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
    scene.write(sceneNaming("thing.abc"));
    scene.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("TMPDIR", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(PELLORN_BIN_DIR "/pellorn_console",
                  {"-headless", "-lp=31151", "-lp2=31152", "-cp=31153", "-sceneFile", scene.fileName(), "-outputFile",
                   home.filePath("o.png"), "-outputWidth=32", "-outputHeight=24", "-samples=1"});
    ASSERT_TRUE(process.waitForStarted(kRunLimitMs));
    ASSERT_TRUE(process.waitForFinished(kRunLimitMs));
    const QByteArray out = process.readAll();
    EXPECT_EQ(process.exitCode(), 0) << out.toStdString();
    // The log is debug_log.txt, or a file of the process's own when another
    // instance runs.
    QByteArray log;
    const QDir folder(home.filePath("data/Morvo/Pellorn"));
    for (const QString& name : folder.entryList({"debug_log*.txt"})) {
      QFile logFile(folder.filePath(name));
      if (logFile.open(QIODevice::ReadOnly)) log += logFile.readAll();
    }
    const std::string path = home.filePath("thing.abc").toStdString();
    EXPECT_TRUE(log.contains(("Error reading Alembic archive for file \"" + path + "\"!").c_str())) << log.toStdString();
    EXPECT_TRUE(log.contains(c.why)) << log.toStdString();
    EXPECT_TRUE(QFile::exists(home.filePath("o.png")));
  }
}

}  // namespace
