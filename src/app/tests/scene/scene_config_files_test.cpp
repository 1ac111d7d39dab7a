/*
 * Exercises reading and writing scene configurations through SceneConfigFiles, with a fake host
 * that records the questions, camera rolls, scene loads and saves it is asked for. A load can meet
 * a newer version, a main scene to find and open, or no main scene at all, and each of these may
 * end in a question whose answer decides what is applied. Saving derives the configuration's name
 * from the scene's file and clears the modified state. The defaults file goes by its own rules: it
 * is looked up in two folders and names no scene.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "app/config/scene_config_files.h"
#include "config_host_fakes.h"
#include "app/editing/undo_history.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "props/scene_props.h"
#include "log_capture.h"

namespace {

// An edit that changes nothing, to make the scene count as modified.
class ConfigTestEdit final : public Action {
 public:
  int32_t redo() override { return 0; }
  int32_t undo() override { return 0; }
};

using ConfigLogCapture = RenderLogCapture;

// Puts a SceneConfigFiles and its fake host over a temporary folder, with "program" and "user"
// below it as the two places for defaults.
class SceneConfigFilesTest : public ::testing::Test {
 protected:
  // Starts over with a new host, so questions, rolls and loads recorded earlier are gone, while
  // the files written to dir stay. A reference returned by an earlier call is dead after the next
  // one.
  SceneConfigFiles& makeFiles(bool console) {
    host = std::make_unique<FakeConfigHost>(console);
    files = std::make_unique<SceneConfigFiles>(*host, dir.filePath("program"), dir.filePath("user"));
    // Can be set only now: the constructor above takes the host by reference, so the host has to
    // exist first.
    host->files = files.get();
    return *files;
  }
  // Creates missing folders on the way and replaces a file of the same name. It uses EXPECT_TRUE
  // because ASSERT_TRUE needs a function that returns void.
  QString write(const QString& name, const QByteArray& json) {
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
    return path;
  }

  // The order matters at the end of a test: members are destroyed from the last to the first, so
  // files goes before the host it refers to, and the folder goes last.
  QTemporaryDir dir;
  std::unique_ptr<FakeConfigHost> host;
  std::unique_ptr<SceneConfigFiles> files;
};

TEST_F(SceneConfigFilesTest, OnlyANewerFileAsksAndARefusalAppliesNothing) {
  struct ConfigVersionCase {
    const char* version;  // the member as written, empty: none
    bool console;
    bool asks;
  };
  // Version 12 and a missing version load without a question. Version 13 asks, except in console
  // mode, where it is loaded without asking.
  for (const ConfigVersionCase& c : {ConfigVersionCase{"12", false, false}, ConfigVersionCase{"", false, false},
                                     ConfigVersionCase{"13", false, true}, ConfigVersionCase{"13", true, false}}) {
    const QByteArray versionMember = *c.version ? QByteArray(", \"version\": ") + c.version : QByteArray();
    const QString path = write("v.pellorn", "{\"camera\": {\"roll_angle\": 7.5}" + versionMember + "}");
    SceneConfigFiles& configs = makeFiles(c.console);
    // Set for all cases: a question in a case that should be silent would then also make the load
    // fail.
    host->answer = QMessageBox::No;
    const bool loaded = configs.loadConfig(path, false, true, false);
    ASSERT_EQ(host->questions.size(), c.asks ? 1u : 0u) << c.version << " console " << c.console;
    EXPECT_EQ(loaded, !c.asks);
    if (c.asks) {
      EXPECT_EQ(host->questions[0].title, "Load config or abort");
      // The refusal comes before anything is applied, so not even the camera roll has reached the
      // host.
      EXPECT_TRUE(host->rolls.empty());
    } else {
      EXPECT_EQ(host->rolls, std::vector<float>{7.5f});
    }
  }
}

// The file is newer and also has a main scene, so two steps could each ask or apply. One question,
// one scene load and one roll are expected.
TEST_F(SceneConfigFilesTest, AConfigurationWithItsMainSceneAsksOnceAndAppliesOnce) {
  write("scenes/a.klscene", "scene");
  const QString path = write("c.pellorn", R"({"root_filename": "scenes/a.klscene", "version": 13,
                                              "camera": {"roll_angle": 2}})");
  SceneConfigFiles& configs = makeFiles(false);
  // Relative to the configuration's folder, not the working folder.
  const QString working = QDir::currentPath();
  // From the root folder, "scenes/a.klscene" would not be found if it were resolved against the
  // working folder.
  QDir::setCurrent(QDir::rootPath());
  EXPECT_TRUE(configs.onFileOpenConfig(path, true));
  // The working folder belongs to the whole process. It is put back before the ASSERT below, which
  // could leave the test early.
  QDir::setCurrent(working);
  EXPECT_EQ(host->questions.size(), 1u);
  ASSERT_EQ(host->loadedScenes.size(), 1u);
  // Canonical paths are compared, so links or ".." in either spelling of the path make no
  // difference.
  EXPECT_EQ(QFileInfo(host->loadedScenes[0]).canonicalFilePath(), QFileInfo(dir.filePath("scenes/a.klscene")).canonicalFilePath());
  EXPECT_EQ(host->rolls, std::vector<float>{2.0f});
  // The scene changes are replayed once, by the scene's own apply.
  EXPECT_EQ(host->replays, std::vector<QString>{path});
  // Options alone (a defaults file) replay nothing.
  host->replays.clear();
  // The same file and host as before, this time with the last argument set.
  EXPECT_TRUE(configs.loadConfig(path, false, false, true));
  EXPECT_TRUE(host->replays.empty());
}

// The folder in "root_filename" does not exist, but its file name does beside the configuration.
// That file is opened, and a warning in the log tells of the switch.
TEST_F(SceneConfigFilesTest, AStaleAbsoluteRootFallsBackToTheFileBesideTheConfiguration) {
  write("b.klscene", "scene");
  const QString path = write("c.pellorn", R"({"root_filename": "/no/such/folder/b.klscene"})");
  SceneConfigFiles& configs = makeFiles(true);
  const ConfigLogCapture log;
  EXPECT_TRUE(configs.loadConfig(path, true, true, false));
  ASSERT_EQ(host->loadedScenes.size(), 1u);
  EXPECT_EQ(QFileInfo(host->loadedScenes[0]).fileName(), "b.klscene");
  bool warned = false;
  for (const std::string& line : log.lines)
    warned |= line.find("Original root path not found, but filename exists locally. Using local file") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(SceneConfigFilesTest, AMissingOrUnsupportedRootFailsWithItsMessage) {
  const QString missing = write("c.pellorn", R"({"root_filename": "gone/x.klscene"})");
  SceneConfigFiles& configs = makeFiles(true);
  EXPECT_FALSE(configs.loadConfig(missing, true, true, false));
  ASSERT_EQ(host->criticals.size(), 1u);
  // The message gives the configuration by its file name alone and the root as the file spells it,
  // not as a resolved path.
  EXPECT_EQ(host->criticals[0].text, "The root file specified by c.pellorn is missing:\n\n\"gone/x.klscene\"");
  EXPECT_TRUE(host->loadedScenes.empty());

  const QString other = write("d.pellorn", R"({"root_filename": "notes.txt"})");
  // A new host, this time not in console mode: the failure arrives among the questions, where the
  // console host above got it among the criticals.
  makeFiles(false);
  EXPECT_FALSE(files->loadConfig(other, true, true, false));
  ASSERT_EQ(host->questions.size(), 1u);
  EXPECT_EQ(host->questions[0].title, "Error loading scene");
}

// Every kind the program opens as a scene may be a configuration's main
// scene, whatever the letter case of its name.
TEST_F(SceneConfigFilesTest, AnyFileTheProgramOpensAsASceneIsAMainScene) {
  for (const char* root : {"a.klscene", "m.obj", "m.FBX", "m.gltf", "p.bgeo", "c.klmesh", "c.abc"}) {
    write(root, "content");
    // The same m.pellorn is written again in each pass, naming the next root.
    const QString path = write("m.pellorn", QStringLiteral(R"({"root_filename": "%1"})").arg(root).toUtf8());
    SceneConfigFiles& configs = makeFiles(false);
    EXPECT_TRUE(configs.loadConfig(path, true, true, false)) << root;
    EXPECT_TRUE(host->questions.empty()) << root;
    ASSERT_EQ(host->loadedScenes.size(), 1u) << root;
    EXPECT_EQ(QFileInfo(host->loadedScenes[0]).fileName(), root);
  }
}

TEST_F(SceneConfigFilesTest, AFileWithoutMainSceneOpensAsNewSceneAppliesOrCancels) {
  const QString path = write("n.pellorn", R"({"camera": {"roll_angle": 1}})");
  struct NewSceneCase {
    QMessageBox::StandardButton answer;
    bool loaded;
    int newScenes;
  };
  // Yes makes a new scene that takes the configuration's name. No applies the camera to the scene
  // at hand, whose name stays empty. Cancel makes the load fail and applies nothing.
  for (const NewSceneCase& c : {NewSceneCase{QMessageBox::Yes, true, 1}, NewSceneCase{QMessageBox::No, true, 0},
                                NewSceneCase{QMessageBox::Cancel, false, 0}}) {
    makeFiles(false);
    host->answer = c.answer;
    EXPECT_EQ(files->loadConfig(path, true, true, false), c.loaded);
    EXPECT_EQ(host->newScenes, c.newScenes);
    EXPECT_EQ(host->scene.filenameScene(), c.newScenes ? path : QString());
    EXPECT_EQ(host->rolls.size(), c.loaded ? 1u : 0u);
  }
}

TEST_F(SceneConfigFilesTest, SavingNextToTheSceneFollowsTheNameRule) {
  EXPECT_EQ(configSavePath("/s/a.klscene"), "/s/a.pellorn");
  EXPECT_EQ(configSavePath("/s/scene"), "/s/scenepellorn");

  SceneConfigFiles& configs = makeFiles(false);
  // The state after opening a scene file directly: the scene and its main scene have the same
  // name. Saving then writes a.pellorn and makes that the scene's file name.
  host->scene.setFilenameScene(dir.filePath("a.klscene"));
  host->scene.setFilenameMainKLScene(dir.filePath("a.klscene"));
  host->history.push(std::make_unique<ConfigTestEdit>(), false);
  EXPECT_TRUE(host->history.sceneModified());
  EXPECT_TRUE(configs.onFileSaveConfig());
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("a.pellorn")));
  EXPECT_EQ(host->scene.filenameScene(), dir.filePath("a.pellorn"));
  EXPECT_FALSE(host->history.sceneModified());
  EXPECT_TRUE(configs.onFileSaveConfig());  // the same file again
  // Both are ordinary saves, reported as false; the report for a closing scene at the end of this
  // test is true.
  EXPECT_EQ(host->saveReports, (std::vector<bool>{false, false}));
  EXPECT_EQ(host->reportedCounts.size(), 2u);  // the scene's changes go into each
  EXPECT_EQ(host->configurationSaves, 2);  // what is kept beside it is written each time

  // What was saved opens its scene again.
  write("a.klscene", "scene");
  // The reference configs belongs to the pair this call replaces, so the rest of the test goes
  // through files.
  makeFiles(true);
  EXPECT_TRUE(files->loadConfig(dir.filePath("a.pellorn"), true, true, false));
  ASSERT_EQ(host->loadedScenes.size(), 1u);
  EXPECT_EQ(host->loadedScenes[0], dir.filePath("a.klscene"));
  // This test writes no roll itself; the 4.0 has to come out of the file saved above.
  EXPECT_EQ(host->rolls.back(), 4.0f);

  makeFiles(false);
  // A scene opened from a .kldx file is saved as x.pellorn too, but it keeps its .kldx name,
  // unlike the .klscene above.
  host->scene.setFilenameScene(dir.filePath("x.kldx"));
  EXPECT_TRUE(files->onFileSaveConfig());
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("x.pellorn")));
  EXPECT_EQ(host->scene.filenameScene(), dir.filePath("x.kldx"));

  // The new host's scene has no file name, so there is nothing to save beside and the path in the
  // message is empty.
  makeFiles(false);
  EXPECT_FALSE(files->onFileSaveConfig());
  ASSERT_EQ(host->questions.size(), 1u);
  EXPECT_EQ(host->questions[0].title, "Error saving Pellorn file");
  EXPECT_EQ(host->questions[0].text, "Couldn't save next to\n");
  EXPECT_TRUE(host->saveReports.empty());  // a failed save reports nothing
  EXPECT_EQ(host->configurationSaves, 0);
  // A closing scene's report writes nothing.
  EXPECT_TRUE(files->saveConfig(QString(), false, true, false));
  EXPECT_EQ(host->saveReports, std::vector<bool>{true});
}

TEST_F(SceneConfigFilesTest, TheDefaultsFileIsReadFromTheProgramFolderFirstAndWrittenForItsOwnerOnly) {
  SceneConfigFiles& configs = makeFiles(true);
  EXPECT_FALSE(configs.loadDefaultConfig());  // none: silent
  write("user/defaults.pellorn", R"({"camera": {"roll_angle": 3}})");
  EXPECT_TRUE(configs.loadDefaultConfig());
  // The program folder has no defaults yet, so the user's roll of 3 applies. Once
  // program/defaults.pellorn exists, its 9 comes first.
  EXPECT_EQ(host->rolls.back(), 3.0f);
  write("program/defaults.pellorn", R"({"camera": {"roll_angle": 9}})");
  EXPECT_TRUE(configs.loadDefaultConfig());
  EXPECT_EQ(host->rolls.back(), 9.0f);
  write("program/defaults.pellorn", "not json");
  EXPECT_TRUE(configs.loadDefaultConfig());  // a broken one falls back
  EXPECT_EQ(host->rolls.back(), 3.0f);

  // An existing file left writable by everyone is rewritten for its owner.
  const QString target = dir.filePath("user/defaults.pellorn");
  // The owner's write permission is missing from this list as well, so the file cannot be counted
  // on to open for writing as it stands. The save must still succeed and leave it writable by its
  // owner.
  ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteGroup | QFileDevice::WriteOther));
  // With a main scene set, a missing "root_filename" below shows that defaults leave it out, and
  // not that there was none to write.
  host->scene.setFilenameMainKLScene("main.klscene");
  EXPECT_TRUE(configs.saveDefaultConfig());
  const QFileDevice::Permissions bits = QFile::permissions(target);
  EXPECT_TRUE(bits & QFileDevice::WriteOwner);
  EXPECT_FALSE(bits & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray json = saved.readAll();
  EXPECT_FALSE(json.contains("root_filename"));  // a defaults file names no scene
  EXPECT_TRUE(json.contains("\"version\""));
  EXPECT_EQ(host->configurationSaves, 0);  // defaults are no scene's configuration

  // Written into a user folder that does not exist yet.
  files = std::make_unique<SceneConfigFiles>(*host, dir.filePath("program"), dir.filePath("fresh/user"));
  // Both levels, "fresh" and "user" below it, have to be created by the save.
  EXPECT_TRUE(files->saveDefaultConfig());
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("fresh/user/defaults.pellorn")));
}

}  // namespace
