// Registration for uninstall and the detection of earlier installations,
// against a scratch registry store.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine_test_support.h"
#include "kutils/documents/pxml.h"
#include "system/registry_key.h"
#include "scoped_environment.h"
#include "system/system_dirs.h"
#include "wini.h"

namespace {

using Win32::RegistryHive;

const std::string kUninstall = Wini::kUninstallKey;

// Keeps the registry store, data and temporary files inside the scratch directory, so products
// registered in one test are not seen in the next. Engines from open() write to one shared
// console, whose lines therefore add up over a test.
class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("XDG_CONFIG_HOME", dir.path().c_str());
    env.set("XDG_DATA_HOME", (dir.path() + "/data").c_str());
    env.set("TMPDIR", (dir.path() + "/tmp").c_str());
    std::filesystem::create_directories(dir.path() + "/tmp");
    setInstallPrefix("");
  }
  // The prefix is set by a free function and so outlives an engine. Left at /opt/morvo, it would
  // show up as an extra argument in the uninstall command of a later registration.
  void TearDown() override { setInstallPrefix(""); }

  // A Wini opened on `description`.
  std::unique_ptr<Wini> open(const std::string& description, bool elevated = false) {
    auto engine = std::make_unique<Wini>(0, 0, 0, elevated);
    engine->setConsole(&console, 0);
    // The path is the same for each call, so opening a second engine writes over the file of the
    // first.
    const std::string path = dir.file("setup.bin");
    const int64_t offset = EngineTest::writeInstaller(path, description);
    KUtils::ErrorCode error;
    engine->init(error, path.c_str(), offset, 0, Installer::kFromPayload);
    // ASSERT would not compile here: it returns without a value, and this function has to return
    // the engine.
    EXPECT_FALSE(error) << error.toString().ptr();
    return engine;
  }
  std::string read(RegistryHive hive, const std::string& key, const char* name) {
    return KUtils::installerRegistry().readString(hive, key, name).value_or("<none>");
  }
  // Writes a per-user entry. The publisher decides which listings see it, and an empty uninstall
  // text leaves UninstallString out. An ASSERT that fails here ends the helper, not the calling
  // test.
  void registerProduct(const std::string& name, const std::string& publisher, const std::string& uninstall) {
    Win32::Registry store = KUtils::installerRegistry();
    const std::string key = kUninstall + "\\" + name;
    ASSERT_EQ(store.setValue(RegistryHive::CurrentUser, key, "Publisher", {Win32::kRegString, publisher}, false), 0);
    if (!uninstall.empty()) {
      ASSERT_EQ(store.setValue(RegistryHive::CurrentUser, key, "UninstallString", {Win32::kRegString, uninstall}, false), 0);
    }
  }
  // Tells a variable that was never stored from one stored with an empty text, for which the text
  // pointer may be null.
  std::string variable(Installer& engine, const char* name) {
    KUtils::CharString text;
    if (!VariableManager::isStored(engine.getVariableManager()->getVariableString(name, text))) return "<unset>";
    return text.ptr() ? text.ptr() : "";
  }

  PayloadTest::ScratchDir dir;
  ScopedEnvironment env;
  RecordingConsole console;
};

// Left open after Installation: the caller adds further elements and the closing root tag.
// [LOG_DIR] is replaced by the variable of that name, and the version becomes 6.2 from its two
// parts.
const std::string kProduct =
    "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Pellorn 6</Fullname><Website>https://example.org</Website>"
    "</ProductDesc></Desc><ProductDesc><MajorVersion>6</MajorVersion><MinorVersion>2</MinorVersion></ProductDesc>"
    "<Installation><Uninstall><UninstallCmd>/opt/pellorn/uninstall</UninstallCmd>"
    "<InstallLogFile>[LOG_DIR]/install.log</InstallLogFile></Uninstall></Installation>";

// The entry goes to the current user's hive for a plain engine and to the machine hive for an
// elevated one. getInstallLogPath() takes the path out of the -uninstall= argument of the stored
// UninstallString, so the format of that command matters to both sides.
TEST_F(Registration, PerUserEntryAndItsLogPathReadBack) {
  setInstallPrefix("/opt/morvo");
  auto engine = open(kProduct + "<Dialogs/></MorvoGroupInstallation>");
  // Must be set before registering, since the log path is expanded at that time:
  // [LOG_DIR]/install.log becomes /opt/pellorn/install.log inside the stored command.
  engine->getVariableManager()->setVariable("LOG_DIR", "/opt/pellorn");
  ASSERT_FALSE(engine->registerApplication());
  const std::string key = kUninstall + "\\Pellorn 6";
  const std::string uninstall =
      "\"/opt/pellorn/uninstall\" -uninstall=\"/opt/pellorn/install.log\" -uninstallApp=\"Pellorn 6\" -prefix=\"/opt/morvo\"";
  EXPECT_EQ(read(RegistryHive::CurrentUser, key, "DisplayIcon"), "\"/opt/pellorn/uninstall\"");
  EXPECT_EQ(read(RegistryHive::CurrentUser, key, "DisplayName"), "Pellorn 6");
  EXPECT_EQ(read(RegistryHive::CurrentUser, key, "DisplayVersion"), "6.2");
  EXPECT_EQ(read(RegistryHive::CurrentUser, key, "HelpLink"), "https://example.org");
  EXPECT_EQ(read(RegistryHive::CurrentUser, key, "Publisher"), "Morvo Group");
  EXPECT_EQ(read(RegistryHive::CurrentUser, key, "UninstallString"), uninstall);
  EXPECT_EQ(read(RegistryHive::LocalMachine, key, "DisplayName"), "<none>");

  KUtils::CharString logPath;
  ASSERT_FALSE(engine->getInstallLogPath("Pellorn 6", logPath));
  EXPECT_STREQ(logPath.ptr(), "/opt/pellorn/install.log");
  EXPECT_TRUE(engine->isApplicationInstalled("Pellorn 6", 0));
  EXPECT_FALSE(engine->isApplicationInstalled("Pellorn 5", 0));
  EXPECT_EQ(engine->countProductInstallations(), 1);
  EXPECT_EQ(engine->getInstallLogPath("Pellorn 5", logPath).getErrorCode(0), 2);

  // An elevated engine registers for all users, and still finds per-user entries.
  auto elevated = open(kProduct + "<Dialogs/></MorvoGroupInstallation>", true);
  // A different folder tells the two entries apart: once the machine entry is deleted, the path
  // found is the one under /opt/pellorn and not /srv.
  elevated->getVariableManager()->setVariable("LOG_DIR", "/srv");
  ASSERT_FALSE(elevated->registerApplication());
  EXPECT_EQ(read(RegistryHive::LocalMachine, key, "DisplayName"), "Pellorn 6");
  EXPECT_TRUE(elevated->deleteUninstallEntry("Pellorn 6"));
  EXPECT_EQ(read(RegistryHive::LocalMachine, key, "DisplayName"), "<none>");
  ASSERT_FALSE(elevated->getInstallLogPath("Pellorn 6", logPath));
  EXPECT_STREQ(logPath.ptr(), "/opt/pellorn/install.log");
  EXPECT_FALSE(elevated->deleteUninstallEntry(nullptr));
}

// Registration fails at the first missing text and names it in the error. The first description
// lacks both the command and the version, and the command is reported; with that present, the
// missing version stops it.
TEST_F(Registration, MissingTextsAreReported) {
  auto engine = open(
      "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Pellorn 6</Fullname></ProductDesc></Desc>"
      "<Installation><Uninstall><InstallLogFile>/x.log</InstallLogFile></Uninstall></Installation>"
      "<Dialogs/></MorvoGroupInstallation>");
  EXPECT_STREQ(engine->registerApplication().toString().ptr(),
               "[Wini::registerApplication] -1: Could not obtain uninstall command line");
  EXPECT_EQ(console.lines().back(), "ERROR: Could not obtain uninstall cmd! (check <UninstallCmd> tag)");
  auto noVersion = open(
      "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Pellorn 6</Fullname></ProductDesc></Desc>"
      "<Installation><Uninstall><UninstallCmd>/u</UninstallCmd><InstallLogFile>/x.log</InstallLogFile></Uninstall>"
      "</Installation><Dialogs/></MorvoGroupInstallation>");
  EXPECT_STREQ(noVersion->registerApplication().toString().ptr(),
               "[Wini::registerApplication] -1: Could not obtain full application version (missing information?)");
}

TEST_F(Registration, ListingByPublisherAndName) {
  registerProduct("Pellorn 6", "Morvo Group", "u");
  registerProduct("Pellorn 7", "Morvo Group", "u");
  registerProduct("Tool", "Morvo Group", "u");
  registerProduct("{01234567-89AB-CDEF-0123-456789ABCDEF}", "Other Co", "msiexec.exe /x {01234567-89AB-CDEF-0123-456789ABCDEF}");
  Wini engine(0, 0, 0, false);
  std::vector<std::string> names;
  // A plain pattern matches part of a name, so Pellorn finds both versions and not Tool.
  EXPECT_EQ(engine.findInstalledApplications(&names, "Pellorn", "Morvo Group", 0), 2);
  EXPECT_EQ(names, (std::vector<std::string>{"Pellorn 6", "Pellorn 7"}));
  // A regular expression must cover the whole name: Pellorn alone gives 0, while the pattern with
  // a blank and a digit gives 2. An invalid pattern such as a lone bracket finds nothing and
  // throws nothing.
  EXPECT_EQ(engine.findInstalledApplications(nullptr, "Pellorn", "Morvo Group", Wini::kRegexName), 0);
  EXPECT_EQ(engine.findInstalledApplications(nullptr, "Pellorn \\d", "Morvo Group", Wini::kRegexName), 2);
  EXPECT_EQ(engine.findInstalledApplications(nullptr, "(", "Morvo Group", Wini::kRegexName), 0);
  // An empty pattern accepts every name of the publisher, 3 here. Without a publisher nothing is
  // listed.
  EXPECT_EQ(engine.findInstalledApplications(nullptr, "", "Morvo Group", 0), 3);
  EXPECT_EQ(engine.findInstalledApplications(nullptr, "", nullptr, 0), 0);
  EXPECT_EQ(engine.countProductInstallations(), 3);
  std::string text;
  // The stored command is rebuilt with /qn, which makes msiexec run without a user interface, and
  // the blank after /x is gone.
  ASSERT_TRUE(readUninstallString(false, "{01234567-89AB-CDEF-0123-456789ABCDEF}", text, 4096, Wini::kMsiUninstall));
  EXPECT_EQ(text, "msiexec.exe /qn /x{01234567-89AB-CDEF-0123-456789ABCDEF}");
}

// Runs the whole detection in one initialization. Pellorn 6 is the product itself and gives state
// 1; of the legacy names, Pellorn 5 is registered and Pellorn 4 is not, so the legacy count is 1.
// PREV, LEGACY, SHOULD, COUNT and EXTERNAL are the variables the description names to receive the
// results.
TEST_F(Registration, DetectionCountersAndControlVariables) {
  // The earlier variable values come from the log named in this command, not from the
  // InstallLogFile of the description, which does not exist in this test.
  registerProduct("Pellorn 6", "Morvo Group", "\"/u\" -uninstall=\"" + dir.file("previous.log") + "\"");
  registerProduct("Pellorn 5", "Morvo Group", "u");
  registerProduct("{01234567-89AB-CDEF-0123-456789ABCDEF}", "Other Co", "u");
  registerProduct("Other Tool", "Other Co", "u");
  ASSERT_TRUE(PayloadTest::writeFile(dir.file("previous.log"),
                                     PayloadTest::bytesOf("u\r\nb\r\nNUMVARS\t1\r\nVAR\tTARGET\t/opt/old\r\nFILE\tCREATE\t/x\r\n")));
  ASSERT_TRUE(PayloadTest::writeFile(dir.file("legacy1.log"), PayloadTest::bytesOf("x")));
  ASSERT_TRUE(PayloadTest::writeFile(dir.file("legacy2.log"), PayloadTest::bytesOf("x")));
  auto engine = open(
      "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Pellorn 6</Fullname></ProductDesc></Desc>"
      "<ProductDesc><LegacyApplication>Pellorn 5</LegacyApplication><LegacyApplication>Pellorn 4</LegacyApplication>"
      "<ExternalLegacyApplication Details=\"regex_match\" Publisher=\"Other Co\">{GUID}</ExternalLegacyApplication>"
      "<ExternalLegacyApplication Details=\"x86;substring\" Publisher=\"Other Co\">Tool</ExternalLegacyApplication>"
      "<ExternalLegacyApplication Details=\"odd\" Publisher=\"Other Co\">Missing</ExternalLegacyApplication>"
      "</ProductDesc><Installation><Uninstall><InstallLogFile>" + dir.file("install.log") + "</InstallLogFile>"
      "<LegacyInstallLogFile AppName=\"Pellorn 5\">" + dir.file("legacy1.log") + "</LegacyInstallLogFile>"
      "<LegacyInstallLogFile AppName=\"Pellorn 4\">" + dir.file("legacy2.log") + "</LegacyInstallLogFile>"
      "<LegacyInstallLogFile AppName=\"Pellorn 3\">" + dir.file("missing.log") + "</LegacyInstallLogFile>"
      "<LegacyInstallLogFile>" + dir.file("legacy1.log") + "</LegacyInstallLogFile>"
      "<ManualUninstall AppName=\"Pellorn 2\" Condition=\"1 == 1\">RemovePellorn2</ManualUninstall>"
      "<ManualUninstall AppName=\"Pellorn 1\" Condition=\"1 == 2\">RemovePellorn1</ManualUninstall>"
      "</Uninstall></Installation>"
      "<InstallerControlVariables><PreviousInstallation>PREV</PreviousInstallation><LegacyInstallation>LEGACY"
      "</LegacyInstallation><ShouldUninstall>SHOULD</ShouldUninstall><InstallationsCount>COUNT</InstallationsCount>"
      "<ExternalLegacyInstallation>EXTERNAL</ExternalLegacyInstallation></InstallerControlVariables>"
      "<DefValues><Value Name=\"TARGET\" DataType=\"value\" UseOld=\"1\">/opt/new</Value></DefValues>"
      "<Dialogs/></MorvoGroupInstallation>");
  ASSERT_EQ(engine->initInstallerData(), 0);
  EXPECT_EQ(engine->getPreviousInstallationState(), 1);
  EXPECT_EQ(engine->legacyCount(), 1);
  EXPECT_EQ(engine->legacyLogCount(), 3);
  // The GUID pattern finds the key named by a GUID, and Tool finds Other Tool, both of publisher
  // Other Co. The unknown flag odd causes a warning, and Missing matches nothing.
  EXPECT_EQ(engine->externalLegacyCount(), 2);
  // Six elements describe earlier installations, yet three entries result: missing.log does not
  // exist, one element has no AppName, and the condition 1 == 2 is false.
  ASSERT_EQ(engine->previousInstallations().size(), 3u);
  EXPECT_EQ(engine->previousInstallations()[0].name, "Pellorn 5");
  // For a manual uninstall the logPath field holds the element's text instead of a log file, and
  // the manual flag tells the two uses apart.
  EXPECT_EQ(engine->previousInstallations()[2].logPath, "RemovePellorn2");
  EXPECT_EQ(engine->previousInstallations()[2].manual, 1);
  EXPECT_EQ(variable(*engine, "PREV"), "1");
  EXPECT_EQ(variable(*engine, "LEGACY"), "1");
  EXPECT_EQ(variable(*engine, "SHOULD"), "1");
  // COUNT is a number, the two Morvo Group entries, whereas EXTERNAL is 1 although two external
  // installations were found.
  EXPECT_EQ(variable(*engine, "COUNT"), "2");
  EXPECT_EQ(variable(*engine, "EXTERNAL"), "1");
  // The previous installation's value survives where the description says so.
  EXPECT_EQ(variable(*engine, "TARGET"), "/opt/old");
  const auto lines = console.lines();
  // Presence is checked, not order. More logs than registered legacy products, 3 against 1, is
  // reported as a warning and does not fail initialization.
  for (const char* line : {"MorvoGroup installations found: 2", "Found installed legacy app: \"Pellorn 5\"",
                           "Initializing previous install's variable values from log",
                           "WARNING: No Application name specified to a legacy application!",
                           "WARNING: Count of legacy installation log files is more than detected from registry (3 > 1)",
                           "WARNING: Unknown details flag in installation detection: odd",
                           "Found 2 external legacy installations."})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

// Nothing is registered, but the log named by the description exists, which gives state 2 instead
// of 1 and still sets the uninstall variable. An empty PreviousInstallationCheck does not switch
// detection off.
TEST_F(Registration, OnlyTheLogOfAnEarlierInstallation) {
  ASSERT_TRUE(PayloadTest::writeFile(dir.file("install.log"), PayloadTest::bytesOf("x")));
  auto engine = open(
      "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Pellorn 6</Fullname></ProductDesc></Desc>"
      "<Installation><Uninstall><InstallLogFile>" + dir.path() + "//install.log</InstallLogFile></Uninstall>"
      "<GlobalSettings><PreviousInstallationCheck></PreviousInstallationCheck></GlobalSettings></Installation>"
      "<InstallerControlVariables><PreviousInstallation>PREV</PreviousInstallation><ShouldUninstall>SHOULD"
      "</ShouldUninstall></InstallerControlVariables><DefValues/><Dialogs/></MorvoGroupInstallation>");
  ASSERT_EQ(engine->initInstallerData(), 0);
  EXPECT_EQ(engine->getPreviousInstallationState(), 2);
  EXPECT_EQ(variable(*engine, "PREV"), "2");
  EXPECT_EQ(variable(*engine, "SHOULD"), "1");
  ASSERT_EQ(engine->previousInstallations().size(), 1u);
  // The doubled slash in the description has been reduced to one.
  EXPECT_EQ(engine->previousInstallations()[0].logPath, dir.file("install.log"));
}

// Pellorn 6 is registered, so state 0 comes from the condition 1 == 2 alone. The variables stay
// unset instead of becoming 0, which anything reading COUNT has to allow for.
TEST_F(Registration, AFalseCheckSettingSkipsTheDetection) {
  registerProduct("Pellorn 6", "Morvo Group", "u");
  auto engine = open(
      "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Pellorn 6</Fullname></ProductDesc></Desc>"
      "<Installation><GlobalSettings><PreviousInstallationCheck>1 == 2</PreviousInstallationCheck></GlobalSettings>"
      "</Installation><InstallerControlVariables><InstallationsCount>COUNT</InstallationsCount><ShouldUninstall>"
      "SHOULD</ShouldUninstall></InstallerControlVariables><DefValues/><Dialogs/></MorvoGroupInstallation>");
  ASSERT_EQ(engine->initInstallerData(), 0);
  EXPECT_EQ(engine->getPreviousInstallationState(), 0);
  EXPECT_EQ(variable(*engine, "COUNT"), "<unset>");
  EXPECT_EQ(variable(*engine, "SHOULD"), "<unset>");
}

// getTempFileName() creates the file as it picks the name: kli1 is free, but kli2 exists and must
// keep its content, so the second call moves on to kli3.
TEST_F(Registration, TemporaryNamesAreCreatedExclusively) {
  Wini engine(0, 0, 0, false);
  ASSERT_TRUE(PayloadTest::writeFile(dir.file("tmp/kli2.TMP"), PayloadTest::bytesOf("taken")));
  char first[600], second[600];
  ASSERT_EQ(engine.getTempFileName(first, sizeof first), 0);
  ASSERT_EQ(engine.getTempFileName(second, sizeof second), 0);
  EXPECT_EQ(std::string(first), dir.file("tmp/kli1.TMP"));
  EXPECT_EQ(std::string(second), dir.file("tmp/kli3.TMP"));
  EXPECT_EQ(PayloadTest::readFile(dir.file("tmp/kli2.TMP")), "taken");
  struct stat st {};
  ASSERT_EQ(stat(first, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  char small[4];
  // A null buffer and one too short for the path are both answered with -1.
  EXPECT_EQ(engine.getTempFileName(nullptr, 10), -1);
  EXPECT_EQ(engine.getTempFileName(small, sizeof small), -1);
}

// The exclusions mirror those of the log: CONFIG_ONLY is left out and LOG_ONLY is written. A
// secret variable is left out of both.
TEST_F(Registration, DefaultValuesFileLeavesConfigurationExclusionsAndSecretsOut) {
  auto engine = open(
      "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>P</Fullname></ProductDesc></Desc>"
      "<InstallerExcludeVariables><V ExcludeFrom=\"log\">LOG_ONLY</V><V ExcludeFrom=\"config\">CONFIG_ONLY</V>"
      "</InstallerExcludeVariables><DefValues/><Dialogs/></MorvoGroupInstallation>");
  ASSERT_EQ(engine->initInstallerData(), 0);
  VariableManager& variables = *engine->getVariableManager();
  variables.setVariable("LOG_ONLY", "a");
  variables.setVariable("CONFIG_ONLY", "b");
  variables.defineVariable("PASSWORD", "hunter2", nullptr, VariableManager::kSecret, nullptr);
  engine->setConfigFile(dir.file("config.xml").c_str());
  ASSERT_EQ(engine->writeDefaultValuesFile(dir.file("config.xml").c_str()), 0);
  EXPECT_EQ(engine->writeDefaultValuesFile(nullptr), -1);
  const std::string written = PayloadTest::readFile(dir.file("config.xml"));
  EXPECT_NE(written.find("LOG_ONLY"), std::string::npos);
  EXPECT_EQ(written.find("CONFIG_ONLY"), std::string::npos);
  EXPECT_EQ(written.find("hunter2"), std::string::npos);
  // The file reads back as the default values of a later run.
  Wini later(0, 0, 0, false);
  PXML document;
  // Strict parsing shows that the output is well-formed XML, and readDefaultValues() then works on
  // an engine that has not been initialized.
  ASSERT_FALSE(document.ParseFileStrict(dir.file("config.xml").c_str(), PXML::FlagsStrict));
  ASSERT_EQ(later.readDefaultValues(document), 0);
  KUtils::CharString value;
  later.getVariableManager()->getVariableString("LOG_ONLY", value);
  EXPECT_STREQ(value.ptr(), "a");
}

}  // namespace
