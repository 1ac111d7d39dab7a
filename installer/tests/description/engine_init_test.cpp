/*
 * Feeds small XML descriptions to the installer engine and compares return values, variable
 * contents and console lines with exact expectations. Most cases build an Engine, whose
 * constructor already tries to parse the description and keeps the outcome in error;
 * initInstallerData then runs the logged sequence, and the getters read what the parse or the
 * sequence left behind. Cases about sources, the splash screen and the installer folder use a bare
 * Installer and make the calls themselves. The console collects text across calls, so a case that
 * wants only later lines clears it first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine_test_support.h"
#include "kutils/documents/pxml.h"
#include "scoped_environment.h"

using EngineTest::Engine;

namespace {

// The expectations below repeat the edge cases of this text literally: 2x and - where integers
// belong, an InstallerLanguage element without text, and ExcludeFrom values with a list, a capital
// letter, unknown words or no attribute at all. Changing one of them also changes the expected log
// lines or the exclusion table.
constexpr const char* kInitDescription = R"(<MorvoGroupInstallation>
  <Desc><ProductDesc><Fullname>Pellorn 6</Fullname><Website>https://example.org</Website></ProductDesc></Desc>
  <ProductDesc><MajorVersion>6</MajorVersion><MinorVersion>2</MinorVersion><NightlyBuildVersion>1</NightlyBuildVersion></ProductDesc>
  <InstallerControlVariables><PreviousInstallation>PREV</PreviousInstallation><InstallError>ERR</InstallError>
    <ProgressDetails>DETAILS</ProgressDetails><InstallerLanguage></InstallerLanguage></InstallerControlVariables>
  <InstallerExcludeVariables><V>NO_ATTRIBUTE</V><V ExcludeFrom="log;all">LOG_ALL</V><V ExcludeFrom="config">CONFIG</V>
    <V ExcludeFrom="Log">LOG</V><V ExcludeFrom="nothing;known">UNKNOWN</V></InstallerExcludeVariables>
  <UIConfiguration><DialogsStyle>Frameless</DialogsStyle><CheckBoxVersion>1</CheckBoxVersion>
    <DialogButtonsVersion>2x</DialogButtonsVersion><RadioButtonVersion>-</RadioButtonVersion></UIConfiguration>
  <Installation><Uninstall><InstallLogFile>/nowhere/pellorn.log</InstallLogFile></Uninstall></Installation>
  <DefValues><Value Name="TARGET" DataType="value">/opt/pellorn</Value></DefValues>
  <Dialogs/>
</MorvoGroupInstallation>)";

TEST(EngineInit, PayloadDescriptionRunsTheSequenceWithItsLogLines) {
  Engine engine(kInitDescription);
  ASSERT_FALSE(engine.error) << engine.error.toString().ptr();
  ASSERT_TRUE(engine.installer->isDescriptionParsed());
  EXPECT_NE(engine.installer->fileManager(), nullptr);
  EXPECT_EQ(engine.installer->initInstallerData(), 0);
  // The whole list is compared, so a missing, extra or reordered line fails. The two integer
  // warnings stand after the file sets step and before the dialogs; CheckBoxVersion holds a proper
  // 1 and adds no line.
  const std::vector<std::string> expected = {
      "Decompressing installation file",
      "Parsing installation file",
      "Getting product description",
      "Getting information about the disk space evaluation",
      "Getting file sets",
      "WARNING: Failed parsing value of DialogButtonsVersion (integer expected, got: 2x)",
      "WARNING: Failed parsing value of RadioButtonVersion (integer expected, got: -)",
      "Getting UI dialogs",
      "Getting control variables names",
      "WARNING: Missing tag data for variable specifier in the installation template. (tag InstallerLanguage)",
      "MorvoGroup installations found: 0",
      "Checking for previous and legacy installations for this product",
      "Initializing default values",
  };
  EXPECT_EQ(engine.console.lines(), expected);
  const UIConfiguration* ui = engine.installer->getUIConfiguration();
  EXPECT_EQ(ui->frameless, 1);
  EXPECT_EQ(ui->checkBoxVersion, 1);
  // A number has to be readable as a whole: 2x ends as 0, not as its leading digit 2, and the
  // sequence goes on after the warning.
  EXPECT_EQ(ui->dialogButtonsVersion, 0);
  EXPECT_EQ(ui->radioButtonVersion, 0);
  EXPECT_STREQ(engine.installer->getControlVariableName(Installer::kPreviousInstallation), "PREV");
  EXPECT_STREQ(engine.installer->getControlVariableName(Installer::kInstallError), "ERR");
  // An element without text and the number 15 both give an empty string; a null pointer would fail
  // EXPECT_STREQ.
  EXPECT_STREQ(engine.installer->getControlVariableName(Installer::kInstallerLanguage), "");
  EXPECT_STREQ(engine.installer->getControlVariableName(15), "");
}

// The parse accepts a description without ProductDesc; the gap shows only when the sequence
// reaches that step. The step is announced before it fails, which is why its line is the last one
// although the result is -1.
TEST(EngineInit, DescriptionWithoutProductDescStopsAfterAskingForIt) {
  Engine engine("<MorvoGroupInstallation><Installation/></MorvoGroupInstallation>");
  ASSERT_FALSE(engine.error) << engine.error.toString().ptr();
  EXPECT_EQ(engine.installer->initInstallerData(), -1);
  // back() on an empty vector is undefined behaviour, so this is an ASSERT, which leaves the test
  // at once.
  ASSERT_FALSE(engine.console.lines().empty());
  EXPECT_EQ(engine.console.lines().back(), "Getting product description");
}

TEST(EngineInit, AMalformedDescriptionFailsAndNeverCountsAsParsed) {
  // ProductDesc is still open when the root element is closed, so the text is not well-formed XML.
  Engine engine("<MorvoGroupInstallation><ProductDesc><Dialogs/></MorvoGroupInstallation>");
  ASSERT_TRUE(engine.error);
  // strstr accepts the entry anywhere in the error text, so further entries around it do not
  // matter.
  EXPECT_NE(std::strstr(engine.error.toString().ptr(), "[Installer::unpackAndParseXML] -1: Failed parsing the installation file!"),
            nullptr);
  EXPECT_FALSE(engine.installer->isDescriptionParsed());
  // The sequence tries again and reports the parse failure with its code.
  EXPECT_EQ(engine.installer->initInstallerData(), -1);
  // rfind with position 0 can match only at the very start, which makes this a prefix check and
  // leaves the reason after the colon open.
  EXPECT_EQ(engine.console.lines().back().rfind("ERROR: Failed parsing the XML installation file: ", 0), 0u);
}

// One engine and one error object go through four init calls, and their order matters: the second
// call leaves the path /nowhere/other and the offset 9 that the uninstall call must not replace.
// The exact comparison after the second call also shows that init drops the message of the call
// before.
TEST(EngineInit, UnsupportedSourcesAndUninstallModeKeepTheirPlace) {
  PayloadTest::ScratchDir dir;
  Installer engine(false);
  KUtils::ErrorCode error;
  engine.init(error, "/nowhere/tree", 5, Installer::kBackupFiles, Installer::kFromFileTree);
  EXPECT_STREQ(error.toString().ptr(), "[Installer::init] -1: The file tree manager is supported only on MacOS");
  EXPECT_EQ(engine.fileManager(), nullptr);
  // The path is stored even though init failed and no file manager exists.
  EXPECT_EQ(engine.installerPath(), "/nowhere/tree");

  // 7 is no supported source type, and the message quotes it. The path and the offset 9 are taken
  // over despite the failure.
  engine.init(error, "/nowhere/other", 9, 0, 7);
  EXPECT_STREQ(error.toString().ptr(),
               "[Installer::init] -1: Failed to initialize the file manager, \"7\" initialization type is not supported");

  // An uninstall keeps the installer path and offset, and reads the log.
  engine.init(error, dir.file("missing.log").c_str(), 0, Installer::kUninstallMode, Installer::kFromLog);
  EXPECT_EQ(error.getErrorCode(0), -1);
  EXPECT_EQ(engine.installerPath(), "/nowhere/other");
  EXPECT_EQ(engine.payloadOffset(), 9);
  // The mode is switched on although reading the missing log failed.
  EXPECT_TRUE(engine.isUninstallMode());

  engine.init(error, dir.file("missing.bin").c_str(), 0, 0, Installer::kFromPayload);
  EXPECT_NE(std::strstr(error.toString().ptr(), "[Installer::init] -1: Failed to initialize decompression."), nullptr);
}

// The words in ExcludeFrom are split at semicolons and compared without regard to case: Log
// removes LOG from the log but leaves it in the configuration, and log;all removes LOG_ALL from
// both. Without the attribute a variable is left out of both, while nothing;known matches no word
// and excludes nothing. Control variables need no entry of their own: PREV and ERR stay in the log
// only, DETAILS in neither.
TEST(EngineInit, ExclusionListFromControlVariablesAndDescription) {
  Engine engine(kInitDescription);
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  // The flags say whether the variable is kept, the reverse of what the kExcludeFrom names
  // suggest. OTHER appears nowhere in the description and so shows the default, which is to keep
  // it.
  struct Case {
    const char* name;
    bool inLog;
    bool inConfig;
  } cases[] = {
      {"PREV", true, false},         {"ERR", true, false},       {"DETAILS", false, false},
      {"NO_ATTRIBUTE", false, false}, {"LOG_ALL", false, false},  {"CONFIG", true, false},
      {"LOG", false, true},          {"UNKNOWN", true, true},    {"OTHER", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine.installer->isVariableIncluded(c.name, Installer::kExcludeFromLog), c.inLog) << c.name;
    EXPECT_EQ(engine.installer->isVariableIncluded(c.name, Installer::kExcludeFromConfig), c.inConfig) << c.name;
  }
  EXPECT_FALSE(engine.installer->isVariableIncluded(nullptr, 3));
}

// Neither name occurs in the description, so the kind given to defineVariable decides alone. Both
// variables exist before initInstallerData runs, and the expectation is stated for that order.
TEST(EngineInit, TemporaryAndSecretVariablesAreExcludedEverywhere) {
  Engine engine(kInitDescription);
  VariableManager& variables = *engine.installer->getVariableManager();
  variables.defineVariable("SCRATCH", "1", nullptr, VariableManager::kTemporary, nullptr);
  variables.defineVariable("PASSWORD", "hunter2", nullptr, VariableManager::kSecret, nullptr);
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  for (const char* name : {"SCRATCH", "PASSWORD"}) {
    EXPECT_FALSE(engine.installer->isVariableIncluded(name, Installer::kExcludeFromLog)) << name;
    EXPECT_FALSE(engine.installer->isVariableIncluded(name, Installer::kExcludeFromConfig)) << name;
  }
}

// The dialogs are offered the material library's download folder when the
// description declares an ordinary variable for it.
TEST(EngineInit, DeclaredMaterialLibraryVariableGetsTheDownloadFolder) {
  PayloadTest::ScratchDir scratch;
  // This folder is not created here; the expected result is built from its name.
  const std::string home = scratch.path() + "/home";
  struct Case {
    const char* controlVariables;  // children of InstallerControlVariables
    const char* defValues;         // children of DefValues
    const char* environmentFolder; // KELO_MTLIB_DOWNLOAD_DIR, or null
    const char* homeFolder;        // HOME
    std::string folder;            // MTLLIB_DOWNLOAD_DIR afterwards, empty: unset
    // True if the console must hold the line about the library path that could not be obtained.
    bool errorLine;
  } cases[] = {
      {"<MtllibDldDir>MTL_DIR</MtllibDldDir>", R"(<Value Name="MTL_DIR" DataType="value">x</Value>)", "/srv/mtl",
       home.c_str(), "/srv/mtl", false},
      {"<MtllibDldDir>MTL_DIR</MtllibDldDir>", R"(<Value Name="MTL_DIR" DataType="value">x</Value>)", nullptr,
       home.c_str(), home + "/Documents/Kelo Material Library", false},
      // No documents folder that does not depend on the working folder.
      {"<MtllibDldDir>MTL_DIR</MtllibDldDir>", R"(<Value Name="MTL_DIR" DataType="value">x</Value>)", nullptr,
       "relative/home", "", true},
      // Declared but never defined, or not declared at all: nothing asked.
      {"<MtllibDldDir>MTL_DIR</MtllibDldDir>", "", "/srv/mtl", home.c_str(), "", false},
      {"<InstallError>ERR</InstallError>", R"(<Value Name="MTL_DIR" DataType="value">x</Value>)", "/srv/mtl",
       home.c_str(), "", false},
  };
  for (const Case& c : cases) {
    // Declared inside the loop and ahead of the engine, so each case has its own settings and they
    // are destroyed only after the engine that reads them.
    ScopedEnvironment env;
    env.set("HOME", c.homeFolder);
    // A documents folder configured for the user running the test could otherwise replace the
    // expected Documents folder below HOME.
    env.set("XDG_CONFIG_HOME", (scratch.path() + "/config").c_str());
    env.set("XDG_DOCUMENTS_DIR", nullptr);
    // When given, this folder wins over the one derived from HOME: the first case has both and
    // expects /srv/mtl. The last two cases set it as well and still expect nothing, because
    // MTL_DIR is not both declared as a control variable and defined with a value.
    env.set("KELO_MTLIB_DOWNLOAD_DIR", c.environmentFolder);
    // The first piece has to be a std::string, since two character pointers cannot be joined with
    // +.
    Engine engine(std::string("<MorvoGroupInstallation><ProductDesc><MajorVersion>6</MajorVersion></ProductDesc>"
                              "<InstallerControlVariables>") +
                  c.controlVariables + "</InstallerControlVariables><DefValues>" + c.defValues +
                  "</DefValues><Dialogs/></MorvoGroupInstallation>");
    // Failing to find a library folder is not fatal: the sequence returns 0 for the relative HOME
    // too and only logs the error.
    ASSERT_EQ(engine.installer->initInstallerData(), 0) << c.controlVariables;
    KUtils::CharString folder;
    const int found = engine.installer->getVariableManager()->getVariableString("MTLLIB_DOWNLOAD_DIR", folder);
    // A variable that was not found is turned into an empty string, so one comparison serves the
    // set and the unset cases.
    EXPECT_EQ(found == VariableManager::kNotFound ? std::string() : std::string(folder.ptr()), c.folder)
        << c.controlVariables << " " << c.homeFolder;
    const std::vector<std::string>& lines = engine.console.lines();
    // The full line is searched for among all lines, because the cases differ in what else they
    // log.
    const bool errorLine =
        std::find(lines.begin(), lines.end(),
                  "ERROR: failed to obtain default material library path: [getPathToMTLLib] -1: "
                  "SHGetSpecialFolderPathW() failed") != lines.end();
    EXPECT_EQ(errorLine, c.errorLine) << c.homeFolder;
  }
}

// The first two members go into the XML of a case, the others are what the getters must answer.
struct VersionCase {
  const char* productDesc;  // children of MorvoGroupInstallation/ProductDesc
  const char* title;        // Title element, or null
  int32_t versionResult;
  // Compared only if versionResult is 0; with -1 the buffer content is left open.
  const char* version;
  const char* expectedTitle;
};

// The parts are joined with dots and an absent one is skipped: 6, 2 and nightly 1 give 6.2.1, and
// a MinestVersion of 3 goes in front of the nightly 9 to give 6.2.3.9. A major number alone is not
// enough and yields -1. A title made from the full name gets the version appended, whereas a
// non-empty Title element is used as it is, with [WHO] expanded and no version added.
TEST(DescriptionAccess, VersionAndTitleTable) {
  const VersionCase cases[] = {
      {"<MajorVersion>6</MajorVersion><MinorVersion>2</MinorVersion><NightlyBuildVersion>1</NightlyBuildVersion>",
       nullptr, 0, "6.2.1", "Pellorn - ver. 6.2.1"},
      {"<MajorVersion>6</MajorVersion><MinorVersion>2</MinorVersion><MinestVersion>3</MinestVersion>"
       "<NightlyBuildVersion>9</NightlyBuildVersion>",
       nullptr, 0, "6.2.3.9", "Pellorn - ver. 6.2.3.9"},
      {"<MajorVersion>6</MajorVersion>", nullptr, -1, "", "Pellorn"},
      {"<MajorVersion>6</MajorVersion><MinorVersion>0</MinorVersion>", "<Title></Title>", 0, "6.0",
       "Pellorn - ver. 6.0"},
      {"<MajorVersion>6</MajorVersion><MinorVersion>0</MinorVersion>", "<Title>Setup of [WHO]</Title>", 0, "6.0",
       "Setup of me"},
  };
  for (const VersionCase& c : cases) {
    const std::string xml = std::string("<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Pellorn</Fullname>") +
                            (c.title ? c.title : "") + "</ProductDesc></Desc><ProductDesc>" + c.productDesc +
                            "</ProductDesc><Dialogs/></MorvoGroupInstallation>";
    Engine engine(xml);
    ASSERT_FALSE(engine.error) << engine.error.toString().ptr();
    engine.installer->getVariableManager()->setVariable("WHO", "me");
    // Both getters write into this buffer; the filler matches no expected text, so a getter that
    // wrote nothing would be noticed.
    char buffer[64] = "junk";
    EXPECT_EQ(engine.installer->getFullVersion(buffer, sizeof buffer), c.versionResult) << c.productDesc;
    if (c.versionResult == 0) {
      EXPECT_STREQ(buffer, c.version);
    }
    // The title does not depend on a usable version: with a major number alone it still returns 0
    // and is just Pellorn.
    EXPECT_EQ(engine.installer->getTitle(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, c.expectedTitle) << c.productDesc;
  }
}

TEST(DescriptionAccess, TextGettersCutAndReportAbsence) {
  Engine engine(kInitDescription);
  // Pellorn 6 has nine characters and only seven fit beside the terminator, so the text is cut to
  // Pellorn. Cutting is no failure, the result stays 0.
  char small[8];
  EXPECT_EQ(engine.installer->getFullName(small, sizeof small), 0);
  EXPECT_STREQ(small, "Pellorn");
  char buffer[64];
  EXPECT_EQ(engine.installer->getWebsite(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "https://example.org");
  EXPECT_EQ(engine.installer->getSupportEmail(buffer, sizeof buffer), -1);
  EXPECT_EQ(engine.installer->getInstallLogFile(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "/nowhere/pellorn.log");
  EXPECT_EQ(engine.installer->getUninstallCommand(buffer, sizeof buffer), -1);
  EXPECT_EQ(engine.installer->getFullName(nullptr, 10), -1);
  // Without init there is no description, and the getters report -1 just as they do for an absent
  // element.
  Installer empty(false);
  EXPECT_EQ(empty.getFullName(buffer, sizeof buffer), -1);
  EXPECT_EQ(empty.getTitle(buffer, sizeof buffer), -1);
  // The title getter fills in a fallback text even when it returns -1, so a caller can show the
  // buffer in either case.
  EXPECT_STREQ(buffer, "Unknown title");
}

// Kinds 5, 1 and 0 select AbortBusy, AbortInstall and Cancel; kind 3 has no element in this
// description and falls back to the Cancel text. Skip is a condition: [BUSY] == 1 is true once
// BUSY is set to 1, while an empty or absent attribute gives 0.
TEST(DescriptionAccess, AbortMessagesAndGlobalSettings) {
  Engine engine(R"(<MorvoGroupInstallation><Desc><ProductDesc><AbortMessages>
    <AbortBusy Skip="[BUSY] == 1">Busy [WHO]</AbortBusy><AbortInstall>Stop</AbortInstall><Cancel skip="">Cancel?</Cancel>
    </AbortMessages></ProductDesc></Desc>
    <Installation><GlobalSettings><PreviousInstallationCheck>[X]=1</PreviousInstallationCheck><Empty/></GlobalSettings></Installation>
    <Dialogs/></MorvoGroupInstallation>)");
  ASSERT_FALSE(engine.error) << engine.error.toString().ptr();
  VariableManager& variables = *engine.installer->getVariableManager();
  variables.setVariable("WHO", "me");
  variables.setVariable("BUSY", "1");
  struct Case {
    int32_t kind;
    const char* text;
    int32_t skip;
  } cases[] = {{5, "Busy me", 1}, {1, "Stop", 0}, {0, "Cancel?", 0}, {3, "Cancel?", 0}};
  for (const Case& c : cases) {
    KUtils::CharString text;
    // -7 is not an expected result, so it shows whether getAbortMessage wrote to the reference at
    // all.
    int32_t skip = -7;
    engine.installer->getAbortMessage(text, c.kind, skip);
    EXPECT_STREQ(text.ptr(), c.text) << c.kind;
    EXPECT_EQ(skip, c.skip) << c.kind;
  }
  // The setting comes back as raw text, with [X] not expanded. An element without text gives an
  // empty string, which callers can tell from nullopt for an element that is absent or asked for
  // with an empty name.
  EXPECT_EQ(engine.installer->getGlobalSetting("PreviousInstallationCheck"), "[X]=1");
  EXPECT_EQ(engine.installer->getGlobalSetting("Empty"), "");
  EXPECT_EQ(engine.installer->getGlobalSetting("CreateConfigFile"), std::nullopt);
  EXPECT_EQ(engine.installer->getGlobalSetting(""), std::nullopt);
}

TEST(DescriptionAccess, InstallerStateChangeIsLoggedOnce) {
  Engine engine(kInitDescription);
  engine.installer->setConsole(&engine.console, 2);
  // Building the engine already wrote lines; they are dropped so that only the state changes are
  // compared. The second call with 4 changes nothing and must add no line.
  engine.console.text.clear();
  engine.installer->setInstallerState(4);
  engine.installer->setInstallerState(4);
  engine.installer->setInstallerState(5);
  const std::vector<std::string> expected = {"\"INSTALLER_STATE\" changed to 4.", "\"INSTALLER_STATE\" changed to 5."};
  EXPECT_EQ(engine.console.lines(), expected);
  EXPECT_EQ(engine.installer->getInstallerState(), 5);
}

}  // namespace

#include "recording_ui.h"

namespace {

TEST(DescriptionAccess, SplashScreenOnlyForAGraphicalFrontEnd) {
  PayloadTest::ScratchDir dir;
  const std::string path = dir.file("setup.bin");
  const std::string xml =
      "<MorvoGroupInstallation><Installation><SplashScreen width=\"4\" height=\"2\">splash.png</SplashScreen>"
      "</Installation></MorvoGroupInstallation>";
  // The returned offset tells init where to find the payload in the written file, so it has to be
  // passed on unchanged.
  const int64_t offset = EngineTest::writeInstaller(path, xml, {{"splash.png", PayloadTest::bytesOf("PNGDATA"), ""}});
  Installer engine(false);
  RecordingConsole console;
  engine.setConsole(&console, 0);
  KUtils::ErrorCode error;
  engine.init(error, path.c_str(), offset, 0, Installer::kFromPayload);
  ASSERT_FALSE(error) << error.toString().ptr();
  RecordingUI console_ui;
  // Cleared after init, so that output of the refused splash screen would be the only text.
  console.text.clear();
  engine.showSplashScreen(&console_ui);
  EXPECT_TRUE(console_ui.splash.empty());
  EXPECT_TRUE(console.text.empty());
  RecordingUI wizard;
  // This flag is the one thing set differently from the first front end. The text of the
  // SplashScreen element is the alias of the payload entry, whose bytes reach the front end
  // together with the width and height attributes.
  wizard.graphical = 1;
  engine.showSplashScreen(&wizard);
  EXPECT_EQ(wizard.splash, "PNGDATA");
  EXPECT_EQ(wizard.splashWidth, 4);
  EXPECT_EQ(wizard.splashHeight, 2);
}

TEST(DescriptionAccess, InstallerDirectory) {
  Installer engine(false);
  char buffer[1024];
  // A null argument gives 1 here, not the -1 of the text getters.
  EXPECT_EQ(engine.getInstallerDirectory(nullptr, 10), 1);
  ASSERT_EQ(engine.getInstallerDirectory(buffer, sizeof buffer), 0);
  // The folder ends with a slash, so a file name can be appended directly.
  EXPECT_EQ(buffer[std::strlen(buffer) - 1], '/');
  EXPECT_EQ(engine.setInstallerDirectory(nullptr), 1);
  EXPECT_EQ(engine.setInstallerDirectory("/opt/setup/"), 0);
  ASSERT_EQ(engine.getInstallerDirectory(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "/opt/setup/");
}

}  // namespace
