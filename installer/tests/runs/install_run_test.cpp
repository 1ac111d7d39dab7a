// Installation runs on a payload packed by klpack, in a scratch home: the
// install writes files, environment, INI keys, registry, shortcuts and a
// firewall record, and the uninstall from its log puts everything back.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "engine_test_support.h"
#include "logs/errors_summary.h"
#include "packed_installer.h"
#include "parameters.h"
#include "processes/process.h"
#include "recording_ui.h"
#include "system/registry_key.h"
#include "scoped_environment.h"
#include "system/system_dirs.h"
#include "test_paths.h"
#include "wini.h"

namespace fs = std::filesystem;

namespace {

// Every entry below `root`: its kind, permissions and content (or link
// target). The installs clean-up log and its folders stay by design, so
// they are left out.
using Snapshot = std::map<std::string, std::string>;

// Maps each path to "type permissions content", so two equal snapshots mean the same entries with
// the same modes and bytes; times and owners are not compared. A root that can't be opened gives
// an empty map, since the iterator takes an error code instead of throwing.
Snapshot snapshot(const std::string& root) {
  Snapshot out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    // Compares the start of the path, which leaves out the folder and everything below it.
    if (path.string().rfind(root + "/Common Files", 0) == 0) continue;
    // Looks at the link itself and not at what it points to, so a link is recorded with its target
    // and one that leads nowhere is recorded as well.
    const auto status = fs::symlink_status(path);
    std::string entry = std::to_string(int(status.type())) + " " + std::to_string(int(status.permissions())) + " ";
    if (fs::is_symlink(status))
      entry += fs::read_symlink(path).string();
    else if (fs::is_regular_file(status))
      entry += PayloadTest::readFile(path.string());
    out[path.string()] = entry;
  }
  return out;
}

using PayloadTest::runProgram;
using PayloadTest::writeText;

// Two scratch folders keep the sides apart: `dir` holds the pretended machine with its home,
// `work` holds images, unpacked files and other tools of the test. Snapshots are taken of `home`
// only, so what a test puts into `work` never counts as a change to the machine.
class InstallRun : public ::testing::Test {
 protected:
  void SetUp() override {
    home = dir.file("home");
    prefix = home + "/opt/pellorn";
    // The folders exist before a test takes its first snapshot, so an installation that uses them
    // doesn't appear to have created them. opt is not among them: unless a test makes it, the
    // installation has to create it and the undo has to remove it.
    for (const char* sub : {"config", "data", "desk", "tmp", "etc"}) fs::create_directories(home + "/" + sub);
    env.set("HOME", home.c_str());
    env.set("XDG_CONFIG_HOME", (home + "/config").c_str());
    env.set("XDG_DATA_HOME", (home + "/data").c_str());
    env.set("XDG_DESKTOP_DIR", (home + "/desk").c_str());
    env.set("TMPDIR", (home + "/tmp").c_str());
    // The scratch folder is searched first, ahead of the machine's own path. The test for null is
    // needed because appending a null pointer to a string is undefined.
    env.set("PATH", (dir.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")).c_str());
    // The install prefix bounds the files and folders an uninstallation may
    // remove or restore: the product's folder and the configuration files
    // it replaces in etc/ both lie below it.
    setInstallPrefix(home);
  }
  // The prefix is set through a free function and not in this object, so it would last into the
  // next test if it were not reset.
  void TearDown() override { setInstallPrefix(""); }

  // The description of the product, with `files` as its file sets.
  std::string description(const std::string& files, const std::string& extra = "",
                          const std::string& settings = "") const {
    // `settings` goes inside the Installation element, `extra` behind the file sets. PREFIX and
    // ETC both lie below the scratch home, so a snapshot sees what is written through them. RC
    // starts at 0, so any other value later on must come from the program that was run.
    return "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Pellorn Test</Fullname></ProductDesc></Desc>"
           "<Installation>" + settings + "<Uninstall><InstallLogFile>[PREFIX]/uninstall/install.log</InstallLogFile>"
           "<InstallBackupFile>[PREFIX]/uninstall/backup.bin</InstallBackupFile>"
           "<UninstallXmlFile>[PREFIX]/uninstall/install.xml</UninstallXmlFile>"
           "<UninstallCmd>[PREFIX]/uninstall/setup</UninstallCmd></Uninstall></Installation>"
           "<DefValues><Value Name=\"PREFIX\" DataType=\"value\">" +
           prefix + "</Value><Value Name=\"ETC\" DataType=\"value\">" + home + "/etc</Value><Value Name=\"RC\" DataType=\"value\">0</Value></DefValues>" +
           "<Dialogs/>" + files + extra + "</MorvoGroupInstallation>";
  }

  // Packs `description` and the files with klpack; the installer's path
  // and payload offset.
  std::pair<std::string, int64_t> pack(const std::string& text, const std::map<std::string, std::string>& files) {
    // `files` maps aliases to contents. The path is the same for every call, so a test works with
    // one image at a time.
    return {work.file("setup"), PayloadTest::packInstaller(work, KLPACK_TOOL, INSTALLER_OFFSET_PROBE, text, files)};
  }

  // Takes an engine through the steps that must precede installFiles, in this order: init opens
  // the image at the payload offset, loadPayloadTables reads the payload's tables,
  // initInstallerData prepares the installation data. A failed step is reported but doesn't end
  // the test, and the engine is returned all the same. It writes to the fixture's console, so it
  // must be destroyed before the fixture.
  std::unique_ptr<Wini> openInstaller(const std::pair<std::string, int64_t>& image) {
    auto engine = std::make_unique<Wini>(0, 0, 0, false);
    engine->setConsole(&console, 3);
    KUtils::ErrorCode error;
    engine->init(error, image.first.c_str(), image.second, Installer::kBackupFiles, Installer::kFromPayload);
    EXPECT_FALSE(error) << error.toString().ptr();
    EXPECT_FALSE(engine->loadPayloadTables());
    EXPECT_EQ(engine->initInstallerData(), 0) << console.text;
    return engine;
  }

  // Uninstalls with a new engine that is opened on the installation log instead of on an image, so
  // it knows only what the installation left on disk. The log has to be at the place description()
  // names. Returns the engine's result, 0 for success.
  int32_t uninstall() {
    Wini engine(0, 0, 0, false);
    engine.setConsole(&console, 3);
    KUtils::ErrorCode error;
    const std::string log = prefix + "/uninstall/install.log";
    engine.init(error, log.c_str(), 0, Installer::kUninstallMode, Installer::kFromLog);
    EXPECT_FALSE(error) << error.toString().ptr();
    engine.initUninstall(&ui, &console);
    return engine.uninstallFromLog(&ui, false);
  }

  // Empty when the value doesn't exist, so comparing the result with a string fails instead of
  // matching by accident.
  std::optional<std::string> storeValue(const char* key, const char* name) const {
    return KUtils::installerRegistry().readString(Win32::RegistryHive::CurrentUser, key, name);
  }

  PayloadTest::ScratchDir dir;
  PayloadTest::ScratchDir work;
  ScopedEnvironment env;
  RecordingConsole console;
  RecordingUI ui;
  std::string home;
  std::string prefix;
};

// Alias names the entry in the payload, the element's text the name on disk: the entry "conf"
// becomes [ETC]/app.conf. The entry install.xml is the description itself and so isn't in
// kPayload. The files of the set Config may replace the user's own, which is why they ask for a
// backup.
const char* const kFileSets =
    "<FileSet Name=\"Main\">"
    "<FN Dest=\"[PREFIX]/uninstall\" Alias=\"install.xml\">install.xml</FN>"
    "<FN Dest=\"[PREFIX]/bin\" Alias=\"tool\" Executable=\"1\">tool</FN>"
    "<FN Dest=\"[PREFIX]/share/doc\" Alias=\"mod\">mod.txt</FN>"
    "<FN Dest=\"[PREFIX]/share/doc\" Alias=\"about\" ExpandVarsInFile=\"1\">about.txt</FN>"
    "<FN Dest=\"[PREFIX]/share/doc\" Alias=\"readme\">readme.txt</FN></FileSet>"
    "<FileSet Name=\"Config\"><FN Dest=\"[ETC]\" Alias=\"conf\" BackupExisting=\"1\">app.conf</FN>"
    "<FN Dest=\"[ETC]\" Alias=\"notes\" BackupExisting=\"1\">notes.conf</FN></FileSet>";

// One step of many kinds, so that a test can check that each is undone. Paths outside the
// product's folder are spelled out from `home`, the others go through variables. The program that
// is run gets "exit 3" as its arguments, and its exit code is to end up in RC. The wildcard at the
// end covers the uninstall folder, where the log and the backup are written and which no file set
// lists in full.
std::string systemSteps(const std::string& home) {
  return "<Environment><Append VarName=\"KELO_PATH\" IsPath=\"1\">[PREFIX]/bin</Append></Environment>"
         "<IniFiles><Add FileName=\"" +
         home + "/settings.ini\" Section=\"Paths\" Key=\"Pellorn\">[PREFIX]</Add></IniFiles>"
                "<Shortcuts>"
                "<Add Type=\"File\" Dest=\"" +
         home + "/Start Menu/Programs/Pellorn\" Target=\"[PREFIX]/bin/tool\" Arguments=\"--a b\">Pellorn.lnk</Add>"
                "<Add Type=\"URL\" Dest=\"" +
         home + "/Desktop\" Target=\"https://example.invalid/docs\">Docs.url</Add>"
                "<Add Type=\"Uninstall\" Dest=\"" +
         home + "/Start Menu/Programs/Pellorn\">Uninstall.lnk</Add></Shortcuts>"
                "<ModifyFiles><File Path=\"[ETC]/hosts.conf\" Command=\"AddAfter\">[PREFIX]/share/doc/mod.txt</File>"
                "</ModifyFiles><Firewall><Port Port=\"8080\" Protocol=\"TCP\">Pellorn render</Port></Firewall>"
                "<AdditionalInstall><Registry>"
                "<AddValue Place=\"HKEY_CURRENT_USER\" Path=\"Software\\Pellorn\\Test\" Value=\"Dir\" "
                "Expand=\"1\">[PREFIX]</AddValue>"
                "<AddKey Place=\"HKEY_CURRENT_USER\" Path=\"Software\\Pellorn\\Empty\"/></Registry>"
                "<RunProgram Wait=\"1\" ResultVariable=\"RC\" Arguments=\"exit 3\" "
                "Details=\"AutoQuoteArguments\">" +
         std::string(INSTALLER_TEST_CHILD) + "</RunProgram>"
                "</AdditionalInstall>"
                "<UninstallWildcards><File Dest=\"[PREFIX]/uninstall\">*</File></UninstallWildcards>";
}

// Contents by alias. In "mod", [section] is the line to look for and a=1 and b=2 are the lines to
// insert, as the result in hosts.conf shows. "grow" has 8100 + 2 * 8 = 8116 bytes and gets longer
// when its two placeholders are replaced by the prefix; only the test of failing files installs
// it.
const std::map<std::string, std::string> kPayload = {
    {"tool", "#!/bin/sh\necho tool\n"}, {"readme", "read me\n"}, {"conf", "new config\n"}, {"notes", "new notes\n"},
    {"mod", "1\n[section]\n2\na=1\nb=2\n"}, {"about", "installed in [PREFIX]\n"},
    {"grow", std::string(8100, 'g') + "[PREFIX][PREFIX]"}};

TEST_F(InstallRun, UninstallPutsTheMachineBackAsItWas) {
  // What the machine holds before: an environment list, an INI file, a
  // store key, and two configuration files the installation backs up.
  ASSERT_TRUE(KUtils::installerRegistry().writeString(Win32::RegistryHive::CurrentUser, "Environment", "KELO_PATH",
                                                      "/usr/lib/kelo"));
  ASSERT_TRUE(KUtils::installerRegistry().writeString(Win32::RegistryHive::CurrentUser, "Software\\Other", "Keep", "1"));
  writeText(home + "/settings.ini", "[Paths]\nOther=/usr\n");
  writeText(home + "/etc/app.conf", "old config\n");
  writeText(home + "/etc/notes.conf", "old notes\n");
  writeText(home + "/etc/hosts.conf", "x\n[section]\ny\n[section]\n");
  // An empty folder above the prefix: the uninstall removes only what the
  // installation created, never an empty parent above it.
  fs::create_directories(home + "/opt");
  // Taken after the machine is set up and before anything is packed or opened, so it is exactly
  // the state the uninstallation has to reach again.
  const Snapshot before = snapshot(home);
  const auto image = pack(description(kFileSets, systemSteps(home)), kPayload);

  auto engine = openInstaller(image);
  ASSERT_EQ(engine->installFiles(&ui), 0) << console.text;
  // Files with their modes, the system changes, the run action's result.
  EXPECT_EQ(PayloadTest::readFile(prefix + "/bin/tool"), "#!/bin/sh\necho tool\n");
  struct stat st {};
  ASSERT_EQ(stat((prefix + "/bin/tool").c_str(), &st), 0);
  // Executable="1" in the file set makes the difference between 0755 here and 0644 for the readme
  // below.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(stat((prefix + "/share/doc/readme.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(PayloadTest::readFile(home + "/etc/app.conf"), "new config\n");
  EXPECT_EQ(PayloadTest::readFile(prefix + "/share/doc/about.txt"), "installed in " + prefix + "\n");
  // The lines are added after the first anchor only.
  EXPECT_EQ(PayloadTest::readFile(home + "/etc/hosts.conf"), "x\n[section]\na=1\nb=2\ny\n[section]\n");
  // The value held /usr/lib/kelo before, and the step appends to it.
  EXPECT_NE(storeValue("Environment", "KELO_PATH")->find(prefix + "/bin"), std::string::npos);
  EXPECT_NE(PayloadTest::readFile(home + "/settings.ini").find("Pellorn=" + prefix), std::string::npos);
  EXPECT_EQ(storeValue("Software\\Pellorn\\Test", "Dir"), prefix);
  EXPECT_TRUE(fs::exists(home + "/data/applications/Pellorn/Pellorn.desktop"));
  EXPECT_TRUE(fs::exists(home + "/data/applications/Pellorn/Uninstall.desktop"));
  EXPECT_TRUE(fs::exists(home + "/desk/Docs.desktop"));
  char rc[16] = {};
  engine->getVariableManager()->getVariable("RC", rc, sizeof rc);
  EXPECT_STREQ(rc, "3");
  const std::string log = PayloadTest::readFile(prefix + "/uninstall/install.log");
  // A record is a line of fields separated by TABs and ended by CR LF, and searching with the line
  // end rules out a match on a longer path. CREATE stands for a file that was not there, OVER for
  // one that was replaced. The wrapped literals give the list a single element type, which a loop
  // over a braced list needs.
  for (const std::string& record :
       {"PREFIX\t" + home, "FILE\tCREATE\t" + prefix + "/bin/tool", "FILE\tOVER\t" + home + "/etc/app.conf", "DIR\t1\t" + prefix + "/bin/", "DIR\t3\t" + prefix + "/share/doc/",
        std::string("FIREWALL\tPORT\t8080\tTCP\tPellorn render"), std::string("REGKEY\t1\tHKEY_CURRENT_USER\tSoftware\\Pellorn\\Empty")})
    EXPECT_NE(log.find(record + "\r\n"), std::string::npos) << record << "\n" << log;
  // The engine that installed is gone before the uninstallation starts, so nothing it holds in
  // memory or has open can help or disturb the second one.
  engine.reset();

  EXPECT_TRUE(fs::exists(home + "/Common Files/MorvoGroup/morvo_installs_cleanup.log"));
  // The user edits one backed-up file after the installation: it stays.
  writeText(home + "/etc/notes.conf", "edited notes\n");
  EXPECT_EQ(uninstall(), 0) << console.text;
  Snapshot after = snapshot(home);
  // A regular file is type 1 in the snapshot, and 420 is 0644 in decimal.
  EXPECT_EQ(after[home + "/etc/notes.conf"], "1 420 edited notes\n");
  // The edited file is the one difference allowed. It is checked on its own above and then set to
  // the old entry, so that a single comparison covers all the rest, app.conf with its restored
  // content included.
  after[home + "/etc/notes.conf"] = before.at(home + "/etc/notes.conf");
  EXPECT_EQ(after, before);
}

TEST_F(InstallRun, RevertUndoesACompletedInstallation) {
  ASSERT_TRUE(KUtils::installerRegistry().writeString(Win32::RegistryHive::CurrentUser, "Environment", "KELO_PATH",
                                                      "/usr/lib/kelo"));
  writeText(home + "/settings.ini", "[Paths]\nOther=/usr\n");
  writeText(home + "/etc/app.conf", "old config\n");
  writeText(home + "/etc/notes.conf", "old notes\n");
  writeText(home + "/etc/hosts.conf", "[section]\n");
  const Snapshot before = snapshot(home);
  auto engine = openInstaller(pack(description(kFileSets, systemSteps(home)), kPayload));
  ASSERT_EQ(engine->installFiles(nullptr), 0) << console.text;
  // Makes sure that the installation changed something; otherwise the comparison after the revert
  // would prove nothing.
  ASSERT_NE(snapshot(home), before);
  // No earlier installation was uninstalled: only the first half runs.
  EXPECT_EQ(engine->revertInstallation(&ui), 0) << console.text;
  // Unlike in the test above, home/opt was not there before, so the revert has to remove this
  // parent folder as well.
  EXPECT_EQ(snapshot(home), before);
  EXPECT_NE(console.text.find("Reverting installation!"), std::string::npos);
  EXPECT_NE(console.text.find("Reverting uninstallation"), std::string::npos);
  // Without an installation log there is nothing to undo.
  EXPECT_EQ(engine->revertInstallation(nullptr), 1);
}

TEST_F(InstallRun, UpgradeUninstallsThePreviousVersionAndRevertBringsItBack) {
  // Names the two variables through which the engine tells whether an older version is to be
  // uninstalled and whether that failed, and gives version 1.0. Both products below use the same
  // text and the same full name.
  const std::string versions = "<InstallerControlVariables><ShouldUninstall>SHOULD_UNINSTALL</ShouldUninstall>"
                               "<UninstallError>UNINSTALL_ERROR</UninstallError></InstallerControlVariables>"
                               "<ProductDesc><MajorVersion>1</MajorVersion><MinorVersion>0</MinorVersion></ProductDesc>";
  const std::string v1Files = "<FileSet Name=\"Main\"><FN Dest=\"[PREFIX]/uninstall\" Alias=\"install.xml\">install.xml</FN>"
                              "<FN Dest=\"[PREFIX]/bin\" Alias=\"tool\" Executable=\"1\">tool</FN>"
                              "<FN Dest=\"[PREFIX]/lib\" Alias=\"old\">old.so</FN></FileSet>";
  // Version 1 copies its tool on uninstall to where its MARK variable says.
  auto first = openInstaller(pack(description(v1Files, versions +
                                                           "<PreUninstall><CopyFile Dest=\"[MARK]\">[PREFIX]/bin/tool"
                                                           "</CopyFile></PreUninstall>"),
                                  {{"tool", "v1"}, {"old", "old library"}}));
  ASSERT_EQ(first->installFiles(nullptr), 0) << console.text;
  // The questions below, and later the second installer, refer to this product by its full name
  // and not by a path, so it is registered first.
  ASSERT_FALSE(first->registerApplication());
  // The installed product's description answers version questions.
  struct VersionCase {
    const char* version;
    const char* newer;
  };
  for (const VersionCase& c : {VersionCase{"2.0", "1"}, VersionCase{"1.0", "0"}, VersionCase{"0.9", "0"},
                               VersionCase{"1.0.0.1", "1"}, VersionCase{"1.2.3.4.5", nullptr},
                               VersionCase{"1.x", nullptr}}) {
    KUtils::CharString newer;
    const KUtils::ErrorCode error = first->compareAppVersion("Pellorn Test", c.version, newer);
    if (c.newer == nullptr) {
      EXPECT_TRUE(error) << c.version;
    } else {
      EXPECT_FALSE(error) << error.toString().ptr();
      EXPECT_STREQ(newer.ptr(), c.newer) << c.version;
    }
  }
  KUtils::CharString major;
  EXPECT_FALSE(first->getAppXMLData("Pellorn Test", "MorvoGroupInstallation/ProductDesc/MajorVersion", major));
  EXPECT_STREQ(major.ptr(), "1");
  // The engine keeps the description it parsed: a later change of the file
  // is not seen by the same engine.
  const std::string kept = prefix + "/uninstall/install.xml";
  // With the file moved away the answer can come only from memory. It is moved back afterwards
  // because it belongs to the installed version 1, which is still to be uninstalled.
  std::filesystem::rename(kept, kept + ".away");
  EXPECT_FALSE(first->getAppXMLData("Pellorn Test", "MorvoGroupInstallation/ProductDesc/MajorVersion", major));
  EXPECT_STREQ(major.ptr(), "1");
  std::filesystem::rename(kept + ".away", kept);
  first.reset();

  const std::string v2Files = "<FileSet Name=\"Main\"><FN Dest=\"[PREFIX]/uninstall\" Alias=\"install.xml\">install.xml</FN>"
                              "<FN Dest=\"[PREFIX]/bin\" Alias=\"tool\" Executable=\"1\">tool</FN></FileSet>";
  // Version 2 tells the uninstaller of version 1 where to put it.
  const std::string overrides = "<UninstallOverrides><Variable From=\"NEWMARK\" AppList=\"Other;pellorn test\">MARK"
                                "</Variable><Variable AppList=\"Other\">PREFIX</Variable></UninstallOverrides>";
  auto second = openInstaller(pack(description(v2Files, versions, overrides), {{"tool", "v2"}}));
  // Has to be set before installFiles, because version 1 is uninstalled during that call and needs
  // the value by then.
  second->getVariableManager()->setVariable("NEWMARK", work.file("marked").c_str());
  char should[8] = {};
  second->getVariableManager()->getVariable("SHOULD_UNINSTALL", should, sizeof should);
  // The variable is already set once the installer is opened, before any file is installed: the
  // registered version 1 was found.
  ASSERT_STREQ(should, "1");
  ASSERT_EQ(second->installFiles(nullptr), 0) << console.text;
  EXPECT_EQ(PayloadTest::readFile(prefix + "/bin/tool"), "v2");
  EXPECT_FALSE(fs::exists(prefix + "/lib/old.so"));
  // Version 1 copied its own tool to the place version 2 named, before its files were removed; a
  // copy made later would read "v2" or fail.
  EXPECT_EQ(PayloadTest::readFile(work.file("marked")), "v1");
  ASSERT_EQ(second->uninstallBackups().size(), 1u);

  // The upgrade fails later on: the revert undoes it and puts version 1 back.
  EXPECT_EQ(second->revertInstallation(nullptr), 1) << console.text;
  EXPECT_EQ(PayloadTest::readFile(prefix + "/bin/tool"), "v1");
  EXPECT_EQ(PayloadTest::readFile(prefix + "/lib/old.so"), "old library");
  struct stat st {};
  ASSERT_EQ(stat((prefix + "/bin/tool").c_str(), &st), 0);
  // Copied into a string of its own, because the path is still needed after releaseInstallData.
  // The backup must outlive the revert and is deleted only by the release.
  const std::string backup = second->uninstallBackups()[0].backupPath;
  EXPECT_TRUE(fs::exists(backup));
  second->releaseInstallData();
  EXPECT_FALSE(fs::exists(backup));
}

TEST_F(InstallRun, EmbeddedInstallationInstallsWithItsOwnEngine) {
  // The inner description has no default values, so the prefix is written into its paths directly
  // and doesn't depend on variables of the outer installer.
  const std::string inner = "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Inner</Fullname></ProductDesc></Desc>"
                            "<ProductDesc><MajorVersion>1</MajorVersion><MinorVersion>0</MinorVersion></ProductDesc>"
                            "<Installation><Uninstall><InstallLogFile>" +
                            prefix + "/inner/install.log</InstallLogFile><UninstallCmd>" + prefix +
                            "/inner/setup</UninstallCmd></Uninstall></Installation><Dialogs/><DefValues/>"
                            "<FileSet Name=\"I\"><FN Dest=\"" +
                            prefix + "/inner\" Alias=\"payload\">inner.txt</FN></FileSet></MorvoGroupInstallation>";
  writeText(work.file("inner/install.xml"), inner);
  writeText(work.file("inner/payload"), "inner data\n");
  runProgram(KLPACK_TOOL, {"-raw", "-out", work.file("inner.bin"), "-first", "install.xml=" + work.file("inner/install.xml"),
                    "-second", "payload=" + work.file("inner/payload")});
  const std::string outer = description("<InstallationBinary Alias=\"Inner\">inner.bin</InstallationBinary>");
  writeText(work.file("in/install.xml"), outer);
  // The inner installation is packed first, as a bare payload without a program in front, and then
  // embedded in the outer image under the alias "Inner". That is the name the outer description
  // refers to and the one the calls below use.
  runProgram(KLPACK_TOOL, {"-image", INSTALLER_OFFSET_PROBE, "-out", work.file("setup"), "-first",
                    "install.xml=" + work.file("in/install.xml"), "-embed", "Inner=" + work.file("inner.bin")});
  ASSERT_EQ(chmod(work.file("setup").c_str(), 0700), 0);
  // The image starts with the probe program, which prints the payload's offset when it is run.
  // That is why the file was made executable first, and why its output is turned into a number
  // here.
  auto engine = openInstaller({work.file("setup"), std::stoll(runProgram(work.file("setup"), {}))});
  // Creates the engines of the embedded installations; findEmbeddedInstaller and installEmbedded
  // are asked only after it.
  const KUtils::ErrorCode initError = engine->initEmbeddedInstallations();
  ASSERT_FALSE(initError) << initError.toString().ptr();
  ASSERT_NE(engine->findEmbeddedInstaller("Inner"), nullptr);
  // An alias that no embedded installation has gives an error.
  EXPECT_TRUE(engine->installEmbedded("Other", nullptr));
  const KUtils::ErrorCode error = engine->installEmbedded("Inner", nullptr);
  EXPECT_FALSE(error) << error.toString().ptr() << console.text;
  EXPECT_EQ(PayloadTest::readFile(prefix + "/inner/inner.txt"), "inner data\n");
  // The files are recorded in the log the inner description names, not in that of the outer
  // product, so the inner product can be uninstalled by itself.
  EXPECT_NE(PayloadTest::readFile(prefix + "/inner/install.log").find("FILE\tCREATE\t" + prefix + "/inner/inner.txt"),
            std::string::npos);
  // Its registration names its own log.
  std::string uninstallString;
  EXPECT_TRUE(readUninstallString(false, "Inner", uninstallString, 4096, 0));
  EXPECT_NE(uninstallString.find(prefix + "/inner/install.log"), std::string::npos);
}

TEST_F(InstallRun, UnattendedConsoleRunWritesAnOwnerOnlyConfigurationFile) {
  const std::string settings = "<GlobalSettings><CreateConfigFile>[WRITE] == 1</CreateConfigFile></GlobalSettings>";
  auto engine = openInstaller(pack(description("", "", settings), {}));
  ParameterList parameters;
  engine->setCommandLine(&parameters);
  engine->setInstallerDirectory((work.path() + "/").c_str());
  // "[WRITE] == 1" is false with 0, so postInstall succeeds without writing the file.
  engine->getVariableManager()->setVariable("WRITE", "0");
  EXPECT_EQ(engine->postInstall(&ui), 0);
  EXPECT_FALSE(fs::exists(work.file("config.xml")));
  // The step runs once per engine.
  engine = openInstaller(pack(description("", "", settings), {}));
  engine->setCommandLine(&parameters);
  engine->setInstallerDirectory((work.path() + "/").c_str());
  engine->getVariableManager()->setVariable("WRITE", "1");
  engine->getVariableManager()->setVariable("ANSWER", "42");
  EXPECT_EQ(engine->postInstall(&ui), 0);
  // The repeated call must succeed and do nothing, which the count of messages below confirms.
  EXPECT_EQ(engine->postInstall(&ui), 0);
  char directory[1560] = {};
  engine->getInstallerDirectory(directory, sizeof directory);
  EXPECT_EQ(directory, work.path() + "/");
  struct stat st {};
  ASSERT_EQ(stat(work.file("config.xml").c_str(), &st), 0);
  // The file holds the values of variables, as the ANSWER found in it shows, and these may include
  // what a user typed in; so others get no access to it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(PayloadTest::readFile(work.file("config.xml")).find("ANSWER"), std::string::npos);
  // `ui` belongs to the fixture and collects over both engines and all three calls of postInstall.
  // The last message is the option that passes the file just written to a later run.
  ASSERT_EQ(ui.messages.size(), 3u);
  EXPECT_EQ(ui.messages[2].text, " -configFile=\"" + work.file("config.xml") + "\" {-ignoreErrors=1}");
}

TEST_F(InstallRun, UnpackModeOnlyExtracts) {
  writeText(home + "/settings.ini", "[Paths]\nOther=/usr\n");
  writeText(home + "/etc/hosts.conf", "[section]\n");
  const Snapshot before = snapshot(home);
  auto engine = openInstaller(pack(description(kFileSets, systemSteps(home)), kPayload));
  const std::string unpack = work.file("unpacked");
  // Switches the engine from installing to unpacking and so has to come before installFiles. The
  // folder is in `work`, outside the snapshot.
  engine->setUnpackDirectory(unpack.c_str());
  ASSERT_EQ(engine->installFiles(nullptr), 0) << console.text;
  // Every destination resolves inside the unpack folder; nothing else changes.
  EXPECT_EQ(PayloadTest::readFile(unpack + "/bin/tool"), "#!/bin/sh\necho tool\n");
  // The file's destination is [ETC], which is not below the prefix, so it lands at the top of the
  // unpack folder, whereas [PREFIX]/bin keeps its bin.
  EXPECT_EQ(PayloadTest::readFile(unpack + "/app.conf"), "new config\n");
  // The description also asks for environment, INI, shortcut and file changes; an unchanged home
  // shows that none of them was carried out there.
  EXPECT_EQ(snapshot(home), before);
  EXPECT_EQ(console.text.find("Updating environment variables"), std::string::npos);
}

// A folder link inside the unpack folder leads nowhere else: the unpacking
// refuses the destination that passes it, by name, and writes nothing
// through it.
TEST_F(InstallRun, UnpackingWritesThroughNoLinkInTheUnpackFolder) {
  const std::string unpack = work.file("unpacked");
  const std::string elsewhere = work.file("elsewhere");
  ASSERT_TRUE(fs::create_directories(unpack));
  ASSERT_TRUE(fs::create_directories(elsewhere));
  // The file set puts its tool in bin, so writing it by path alone would create it in `elsewhere`.
  fs::create_directory_symlink(elsewhere, unpack + "/bin");
  auto engine = openInstaller(pack(description(kFileSets, systemSteps(home)), kPayload));
  engine->setUnpackDirectory(unpack.c_str());
  // The result reports the refused file, yet the run goes on: app.conf is unpacked all the same,
  // where an installation would have been rolled back.
  EXPECT_NE(engine->installFiles(nullptr), 0);
  EXPECT_NE(console.text.find("ERROR: Could not create the directory " + unpack + "/bin: " + unpack +
                              "/bin is a link or no folder"),
            std::string::npos)
      << console.text;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // The other destinations are unpacked.
  EXPECT_EQ(PayloadTest::readFile(unpack + "/app.conf"), "new config\n");
}

// An embedded installation unpacks into a folder inside the unpack folder:
// an absolute unpack root, or one that climbs out, is refused by name before
// anything is unpacked.
TEST_F(InstallRun, AnEmbeddedUnpackRootOutsideTheUnpackFolderIsRefusedByName) {
  const std::string inner = "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Inner</Fullname></ProductDesc></Desc>"
                            "<Dialogs/><DefValues/><FileSet Name=\"I\"><FN Dest=\"[TARGET]\" Alias=\"payload\">"
                            "inner.txt</FN></FileSet></MorvoGroupInstallation>";
  writeText(work.file("inner/install.xml"), inner);
  writeText(work.file("inner/payload"), "inner data\n");
  runProgram(KLPACK_TOOL, {"-raw", "-out", work.file("inner.bin"), "-first",
                           "install.xml=" + work.file("inner/install.xml"), "-second",
                           "payload=" + work.file("inner/payload")});
  const std::string unpack = work.file("unpacked");
  // A plain climb, a climb hidden behind a subfolder, and an absolute path. For the second,
  // unpacked/sub/../../x comes down to x beside the unpack folder, which is why work/x is looked
  // for at the end.
  for (const std::string& root : {std::string("../../x"), std::string("sub/../../x"), work.file("abs")}) {
    SCOPED_TRACE(root);
    writeText(work.file("in/install.xml"),
              description("<InstallationBinary Alias=\"Inner\" Unpack=\"1\" UnpackRoot=\"" + root +
                          "\">inner.bin</InstallationBinary>"));
    runProgram(KLPACK_TOOL, {"-image", INSTALLER_OFFSET_PROBE, "-out", work.file("setup"), "-first",
                             "install.xml=" + work.file("in/install.xml"), "-embed",
                             "Inner=" + work.file("inner.bin")});
    ASSERT_EQ(chmod(work.file("setup").c_str(), 0700), 0);
    // The root is part of the description, so each case needs an image and an engine of its own.
    auto engine = openInstaller({work.file("setup"), std::stoll(runProgram(work.file("setup"), {}))});
    engine->setUnpackDirectory(unpack.c_str());
    const KUtils::ErrorCode error = engine->initEmbeddedInstallations();
    ASSERT_TRUE(error);
    EXPECT_NE(std::string(error.toString().ptr())
                  .find("The unpack root \"" + root + "\" of embedded installation \"Inner\" is not inside the unpack "
                        "folder \"" + unpack + "\""),
              std::string::npos)
        << error.toString().ptr();
    // The refused installation is not kept under its alias either, so it can't be started later by
    // name.
    EXPECT_EQ(engine->findEmbeddedInstaller("Inner"), nullptr);
  }
  EXPECT_FALSE(fs::exists(work.file("x")));
  EXPECT_FALSE(fs::exists(work.file("abs")));
}

TEST_F(InstallRun, AFailedFileLoopInstallsNothing) {
  writeText(home + "/etc/app.conf", "old config\n");
  fs::create_directories(prefix);
  fs::create_directories(dir.file("elsewhere"));
  // A link in a target's place leading out of the destination.
  fs::create_directories(prefix + "/share");
  // The target doesn't exist, so a write that followed the link would create readme.txt in
  // `elsewhere`, where the check at the end of each case would find it.
  fs::create_symlink(dir.file("elsewhere") + "/readme.txt", prefix + "/share/readme.txt");
  // A destination below a plain file cannot be made, not even by root.
  writeText(prefix + "/plain", "not a folder\n");
  struct Case {
    const char* name;
    std::string files;
  };
  // Every case begins with two files that succeed: one is new, the other replaces app.conf after a
  // backup. When the third fails there is something to undo of either sort, so the comparison with
  // the snapshot tests the roll-back and not just an early stop.
  const std::string good = "<FN Dest=\"[PREFIX]/bin\" Alias=\"tool\">tool</FN>"
                           "<FN Dest=\"[ETC]\" Alias=\"conf\" BackupExisting=\"1\">app.conf</FN>";
  const Case cases[] = {
      {"missing alias", good + "<FN Dest=\"[PREFIX]\" Alias=\"nothing\">x</FN>"},
      {"unwritable destination", good + "<FN Dest=\"[PREFIX]/plain/sub\" Alias=\"readme\">readme.txt</FN>"},
      {"dot-dot name", good + "<FN Dest=\"[PREFIX]\" Alias=\"readme\">..</FN>"},
      {"drive destination", good + "<FN Dest=\"C:\\x\" Alias=\"readme\">readme.txt</FN>"},
      {"UNC destination", good + "<FN Dest=\"\\\\server\\share\" Alias=\"readme\">readme.txt</FN>"},
      {"expansion beyond its buffer", good + "<FN Dest=\"[PREFIX]\" Alias=\"grow\" ExpandVarsInFile=\"1\">g.txt</FN>"},
      {"link out of the destination", good + "<FN Dest=\"[PREFIX]/share\" Alias=\"readme\">readme.txt</FN>"},
  };
  // One snapshot serves all the cases, so each must leave the machine just as it found it, with
  // the link and the plain file still in place.
  const Snapshot before = snapshot(home);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = pack(description("<FileSet Name=\"S\">" + c.files + "</FileSet>"), kPayload);
    auto engine = openInstaller(image);
    EXPECT_EQ(engine->installFiles(nullptr), -1);
    EXPECT_GE(engine->getErrorsSummary()->count(), 1);
    EXPECT_EQ(snapshot(home), before) << console.text;
    // The snapshot covers only `home`, and this folder is beside it, so it has to be checked
    // separately.
    EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
  }
}

TEST_F(InstallRun, ALineBreakInAFilesDestinationFailsTheFileAndTheRollBackDeletesNothingElse) {
  // Logged as it was, the rest of the path would read as a FILE record of a
  // file the run never installed, which the roll-back would delete, and the
  // file installed would be left behind (its record names another path).
  writeText(home + "/etc/kept.conf", "kept\n");
  // A second file that always fails, since its alias is not in the payload. It makes sure that the
  // roll-back runs and works through whatever the first file has logged.
  const std::string missing = "<FN Dest=\"[PREFIX]\" Alias=\"nothing\">x</FN>";
  // In the first case the path reads [PREFIX]/x, a line break, then FILE, CREATE and
  // [ETC]/kept.conf. Written out unchecked it would make two records, the second naming the user's
  // file. The other case breaks the line within the file name, with CR LF.
  const std::pair<const char*, std::string> cases[] = {
      {"folder", "<FN Dest=\"[PREFIX]/x\nFILE\tCREATE\t[ETC]\" Alias=\"readme\">kept.conf</FN>" + missing},
      {"name", "<FN Dest=\"[PREFIX]\" Alias=\"readme\">r\r\nFILE\tCREATE\tkept.conf</FN>" + missing},
  };
  const Snapshot before = snapshot(home);
  for (const auto& [where, files] : cases) {
    SCOPED_TRACE(where);
    // The console keeps everything written to it, so without this the message of the first case
    // would satisfy the search in the second.
    console.text.clear();
    auto engine = openInstaller(pack(description("<FileSet Name=\"S\">" + files + "</FileSet>"), kPayload));
    EXPECT_EQ(engine->installFiles(nullptr), -1);
    EXPECT_NE(console.text.find("holds a line break or TAB (alias: readme)"), std::string::npos) << console.text;
    EXPECT_EQ(snapshot(home), before);
  }
}

TEST_F(InstallRun, ALineBreakInAPathOfTheLogsFirstLinesInstallsNothing) {
  // Either line broken in two would shift the lines after it, and the
  // smuggled line would read as a FILE record an uninstallation carries out.
  writeText(home + "/etc/kept.conf", "kept\n");
  const std::string smuggled = "\n[PREFIX]/b\nFILE\tCREATE\t[ETC]/kept.conf";
  const std::string files = "<FileSet Name=\"S\"><FN Dest=\"[PREFIX]/uninstall\" Alias=\"install.xml\">install.xml</FN>"
                            "</FileSet>";
  // Both elements are left open, so that each case can append the extra lines to one path and
  // close the other normally. Just one of the two is broken at a time, which shows that each is
  // checked.
  const std::string xml = "<UninstallXmlFile>[PREFIX]/uninstall/install.xml";
  const std::string backup = "<InstallBackupFile>[PREFIX]/uninstall/backup.bin";
  const std::pair<const char*, std::string> cases[] = {
      {"description", xml + smuggled + "</UninstallXmlFile>" + backup + "</InstallBackupFile>"},
      {"backup", xml + "</UninstallXmlFile>" + backup + smuggled + "</InstallBackupFile>"},
  };
  for (const auto& [broken, paths] : cases) {
    SCOPED_TRACE(broken);
    console.text.clear();
    const std::string settings =
        "<Uninstall><InstallLogFile>[PREFIX]/uninstall/install.log</InstallLogFile>" + paths + "</Uninstall>";
    const Snapshot before = snapshot(home);
    auto engine = openInstaller(pack(description(files, "", settings), kPayload));
    EXPECT_EQ(engine->installFiles(nullptr), -1);
    EXPECT_NE(console.text.find("holds a line break"), std::string::npos);
    EXPECT_EQ(snapshot(home), before);
    // No log to uninstall from: the smuggled record never runs.
    EXPECT_FALSE(fs::exists(prefix + "/uninstall/install.log"));
    // Runs only when the expectation above has already failed; the check of kept.conf then shows
    // whether the extra record was carried out.
    if (fs::exists(prefix + "/uninstall/install.log")) uninstall();
    EXPECT_EQ(PayloadTest::readFile(home + "/etc/kept.conf"), "kept\n");
  }
}

TEST_F(InstallRun, ALineBreakInASystemStepsFieldsLogsNoRecordAnUninstallationWouldRun) {
  // Each step writes its fields into one record of the log; logged as they
  // were, the smuggled line would read as a FILE record that an
  // uninstallation deletes.
  writeText(home + "/etc/kept.conf", "kept\n");
  writeText(home + "/etc/hosts.conf", "[section]\n");
  // Starts with a harmless value, so the first line would make a normal record. The second has the
  // form of a complete FILE record for a file that the user owns and the installation never
  // touched.
  const std::string smuggled = "x\nFILE\tCREATE\t" + home + "/etc/kept.conf";
  const std::string files = "<FileSet Name=\"S\"><FN Dest=\"[PREFIX]/uninstall\" Alias=\"install.xml\">install.xml</FN>"
                            "<FN Dest=\"[PREFIX]/share/doc\" Alias=\"mod\">mod.txt</FN></FileSet>";
  // Each case puts the text into a field that a different kind of step logs, and the name is the
  // kind of record. Every step needs a check of its own, since a field that slipped through in one
  // of them would be enough to lose the file.
  const std::pair<const char*, std::string> cases[] = {
      {"ENV", "<Environment><Append VarName=\"KELO_PATH\">" + smuggled + "</Append></Environment>"},
      {"INI", "<IniFiles><Add FileName=\"" + home + "/settings.ini\" Section=\"Paths\" Key=\"Pellorn\">" + smuggled +
                  "</Add></IniFiles>"},
      {"SHORTCUT", "<Shortcuts><Add Type=\"File\" Dest=\"" + home + "/Desktop\" Target=\"[PREFIX]/bin/tool\" Arguments=\"" +
                       smuggled + "\">Pellorn.lnk</Add></Shortcuts>"},
      {"MODIFYFILE", "<ModifyFiles><File Path=\"[ETC]/hosts.conf\" Command=\"AddAfter\">[PREFIX]/share/doc/" + smuggled +
                         "</File></ModifyFiles>"},
      {"FIREWALL", "<Firewall><Port Port=\"8080\" Protocol=\"TCP\">" + smuggled + "</Port></Firewall>"},
      // A TAB would move the record's fields: refused like a line break.
      {"ENV with a TAB", "<Environment><Append VarName=\"KELO_PATH\">x\t" + home + "/etc/kept.conf</Append></Environment>"},
  };
  for (const auto& [record, steps] : cases) {
    SCOPED_TRACE(record);
    console.text.clear();
    auto engine = openInstaller(pack(description(files, steps), kPayload));
    // The result is left open on purpose: what counts is the message, the log and the user's file,
    // whether or not a refused step fails the run.
    engine->installFiles(nullptr);
    engine.reset();
    EXPECT_NE(console.text.find("line break"), std::string::npos) << console.text;
    const std::string logPath = prefix + "/uninstall/install.log";
    // There may be no log at all. If there is one, it must not name the file, and an actual
    // uninstallation from it must leave the file alone.
    if (fs::exists(logPath)) {
      EXPECT_EQ(PayloadTest::readFile(logPath).find("kept.conf"), std::string::npos);
      uninstall();
    }
    EXPECT_EQ(PayloadTest::readFile(home + "/etc/kept.conf"), "kept\n");
  }
}

TEST_F(InstallRun, AnEnvironmentValueWithALineBreakIsNotReplacedSoItsOldValueNeverReachesTheLog) {
  // The old value is what the uninstallation would restore; it comes from
  // the machine, not the description.
  writeText(home + "/etc/kept.conf", "kept\n");
  // The text has the form of the one in the test above but is put into the store before the
  // installation, so checking the description alone would not catch it.
  const std::string stored = "x\nFILE\tCREATE\t" + home + "/etc/kept.conf";
  ASSERT_TRUE(KUtils::installerRegistry().writeString(Win32::RegistryHive::CurrentUser, "Environment", "KELO_HOME",
                                                      stored.c_str()));
  const std::string files = "<FileSet Name=\"S\"><FN Dest=\"[PREFIX]/uninstall\" Alias=\"install.xml\">install.xml</FN>"
                            "</FileSet>";
  auto engine = openInstaller(
      pack(description(files, "<Environment><Replace VarName=\"KELO_HOME\">[PREFIX]</Replace></Environment>"),
           kPayload));
  engine->installFiles(nullptr);
  engine.reset();
  // Replacing the value would require logging the old one to be able to restore it. As that can't
  // be done in one line, the variable has to keep its value, line break included.
  EXPECT_EQ(storeValue("Environment", "KELO_HOME"), stored);
  const std::string logPath = prefix + "/uninstall/install.log";
  if (fs::exists(logPath)) {
    EXPECT_EQ(PayloadTest::readFile(logPath).find("kept.conf"), std::string::npos);
    uninstall();
  }
  EXPECT_EQ(PayloadTest::readFile(home + "/etc/kept.conf"), "kept\n");
}

TEST_F(InstallRun, DamagedPayloadDataIsRefusedBeforeAnythingIsWritten) {
  const Snapshot before = snapshot(home);
  // Random bytes do not compress: they are stored as they are.
  const Packer::Bytes random = PayloadTest::randomBytes(4000, 11);
  const std::string content(random.begin(), random.end());
  const auto image = pack(description("<FileSet Name=\"S\"><FN Dest=\"[PREFIX]\" Alias=\"readme\">r.txt</FN></FileSet>"),
                          {{"readme", content}});
  std::string bytes = PayloadTest::readFile(image.first);
  const size_t at = bytes.find(content);
  ASSERT_NE(at, std::string::npos);
  // One byte of the stored data altered: its digest no longer matches.
  bytes[at + 10] = char(bytes[at + 10] ^ 1);
  ASSERT_TRUE(PayloadTest::writeFile(image.first, Packer::Bytes(bytes.begin(), bytes.end())));
  auto engine = openInstaller(image);
  EXPECT_EQ(engine->installFiles(nullptr), -1);
  EXPECT_EQ(snapshot(home), before);

  // Cut inside the file's data: the payload no longer opens, or the file
  // fails; either way nothing is installed.
  bytes.resize(at + 100);
  ASSERT_TRUE(PayloadTest::writeFile(image.first, Packer::Bytes(bytes.begin(), bytes.end())));
  // The steps of openInstaller are written out because that helper expects each to succeed, while
  // here any of them may fail. Each one runs only if the one before went well, and only an engine
  // that passes them all is asked to install.
  Wini cut(0, 0, 0, false);
  cut.setConsole(&console, 0);
  KUtils::ErrorCode error;
  cut.init(error, image.first.c_str(), image.second, Installer::kBackupFiles, Installer::kFromPayload);
  if (!error) error = cut.loadPayloadTables();
  if (!error && cut.initInstallerData() == 0) {
    EXPECT_EQ(cut.installFiles(nullptr), -1);
  }
  EXPECT_EQ(snapshot(home), before);
}

}  // namespace
