// Run actions of a description: programs with their results and streams,
// documents opened through the desktop, and file operations.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine_test_support.h"
#include "kutils/documents/pxml.h"
#include "system/registry_key.h"
#include "processes/running_apps.h"
#include "scoped_environment.h"
#include "test_paths.h"
#include "wini.h"

namespace fs = std::filesystem;

namespace {

class RunActions : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("XDG_CONFIG_HOME", dir.path().c_str());
    env.set("TMPDIR", dir.path().c_str());
    // A recording stand-in for the desktop's opener, first on PATH.
    const std::string opener = dir.file("xdg-open");
    ASSERT_TRUE(PayloadTest::writeFile(opener, PayloadTest::bytesOf(("#!/bin/sh\necho \"$@\" >> " + dir.file("opened") + "\n").c_str())));
    ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
    env.set("PATH", (dir.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")).c_str());
  }

  // An engine whose description holds `actions` inside <Run>.
  std::unique_ptr<Wini> engineWith(const std::string& actions) {
    auto engine = std::make_unique<Wini>(0, 0, 0, false);
    engine->setConsole(&console, 3);
    const std::string path = work.file("setup.bin");
    const std::string description =
        "<MorvoGroupInstallation><DefValues><Value Name=\"OUT\" DataType=\"value\"></Value>"
        "<Value Name=\"ERR\" DataType=\"value\"></Value><Value Name=\"IN\" DataType=\"value\"></Value>"
        "<Value Name=\"RC\" DataType=\"value\"></Value></DefValues><Run>" +
        actions + "</Run></MorvoGroupInstallation>";
    KUtils::ErrorCode error;
    engine->init(error, path.c_str(), EngineTest::writeInstaller(path, description), 0, Installer::kFromPayload);
    EXPECT_FALSE(error) << error.toString().ptr();
    EXPECT_FALSE(engine->loadPayloadTables());
    EXPECT_EQ(engine->initDefaultValues(), 0);
    return engine;
  }

  std::string variable(Installer& engine, const char* name) {
    KUtils::CharString value;
    engine.getVariableManager()->getVariableString(name, value);
    return value.ptr() ? value.ptr() : "";
  }

  PayloadTest::ScratchDir dir;
  PayloadTest::ScratchDir work;
  ScopedEnvironment env;
  RecordingConsole console;
};

TEST_F(RunActions, ProgramResultsAndOutputGoToVariables) {
  struct Case {
    const char* name;
    std::string action;
    const char* variable;
    std::string expected;
  };
  const std::string child = INSTALLER_TEST_CHILD;
  const Case cases[] = {
      {"exit code", "<RunProgram Wait=\"1\" ResultVariable=\"RC\" Arguments=\"exit 3\" Details=\"AutoQuoteArguments\">" +
                        child + "</RunProgram>",
       "RC", "3"},
      {"captured output, asynchronous turned off",
       "<RunProgram Asynchronous=\"1\" OutputVariable=\"OUT\" Arguments=\"args 'b c'\" "
       "Details=\"AutoQuoteArguments\">" + child + "</RunProgram>",
       "OUT", child + "\nargs\nb c\n"},
      {"arguments verbatim in the command line",
       "<RunProgram Wait=\"1\" OutputVariable=\"OUT\" Arguments=\"args b\">" + child + "</RunProgram>", "OUT",
       child + "\nargs\nb\n"},
      {"standard error to a variable",
       "<RunProgramEx Wait=\"1\"><FileName>" + child + "</FileName><Argument>stderr</Argument><Argument>oops</Argument>"
       "<Pipe Type=\"stderr\" Dest=\"variable\">ERR</Pipe></RunProgramEx>",
       "ERR", "oops\n"},
      {"missing program", "<RunProgram Wait=\"1\" ResultVariable=\"RC\">" + dir.file("none") + "</RunProgram>", "RC",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = engineWith(c.action);
    EXPECT_EQ(engine->runActions("Run", nullptr), 0);
    if (c.expected.empty())
      EXPECT_NE(variable(*engine, c.variable), "0");
    else
      EXPECT_EQ(variable(*engine, c.variable), c.expected) << console.text;
  }
}

TEST_F(RunActions, LargeInputAndOutputDoNotBlockTheRun) {
  auto engine = engineWith(std::string("<RunProgramEx><FileName>") + INSTALLER_TEST_CHILD + "</FileName><Argument>echo</Argument>"
                           "<Pipe Type=\"stdin\" Dest=\"variable\">IN</Pipe><Pipe Type=\"stdout\" "
                           "Dest=\"variable\">OUT</Pipe></RunProgramEx>");
  std::string input;
  for (int i = 0; input.size() < 600000; ++i) input += "line " + std::to_string(i) + "\n";
  engine->getVariableManager()->setVariable("IN", input.c_str());
  EXPECT_EQ(engine->runActions("Run", nullptr), 0);
  EXPECT_EQ(variable(*engine, "OUT"), input);
  EXPECT_NE(console.text.find("implicitly added"), std::string::npos);
}

TEST_F(RunActions, DocumentsAndAddressesOpenThroughTheDesktop) {
  auto engine = engineWith("<OpenURL>https://example.invalid/a/b</OpenURL><OpenDocument>" + dir.file("doc.txt") +
                           "</OpenDocument>");
  EXPECT_EQ(engine->runActions("Run", nullptr), 0);
  EXPECT_EQ(PayloadTest::readFile(dir.file("opened")), "https://example.invalid/a/b\n" + dir.file("doc.txt") + "\n");
}

TEST_F(RunActions, FileOperations) {
  const std::string a = dir.file("a.txt");
  ASSERT_TRUE(PayloadTest::writeFile(a, PayloadTest::bytesOf("alpha")));
  fs::create_directories(dir.file("tree/sub"));
  ASSERT_TRUE(PayloadTest::writeFile(dir.file("tree/sub/f"), PayloadTest::bytesOf("f")));
  auto engine = engineWith("<CopyFile Dest=\"" + dir.file("b.txt") + "\">" + a + "</CopyFile>"
                           "<RenameFile Dest=\"" + dir.file("c.txt") + "\">" + a + "</RenameFile>"
                           "<RemoveFile ResultVariable=\"RC\">" + dir.file("missing") + "</RemoveFile>"
                           "<RemoveDir>" + dir.file("tree") + "</RemoveDir>"
                           "<CreateFile Dest=\"" + dir.path() + "\">data.bin</CreateFile>"
                           "<ChangeOwner ResultVariable=\"OUT\">" + a + "</ChangeOwner>"
                           "<RunProgram Details=\"Lowercase;Uppercase\">X</RunProgram>");
  EXPECT_EQ(engine->runActions("Run", nullptr), 0);
  EXPECT_EQ(PayloadTest::readFile(dir.file("b.txt")), "alpha");
  EXPECT_EQ(PayloadTest::readFile(dir.file("c.txt")), "alpha");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(variable(*engine, "RC"), "0");
  EXPECT_FALSE(fs::exists(dir.file("tree")));
  EXPECT_EQ(PayloadTest::readFile(dir.file("data.bin")), "file data");
  EXPECT_EQ(variable(*engine, "OUT"), "1");
  EXPECT_NE(console.text.find("both Lowercase and Uppercase"), std::string::npos);
  // A payload file that is not there fails the list.
  EXPECT_EQ(engineWith("<CreateFile Dest=\"" + dir.path() + "\">nothing</CreateFile>")->runActions("Run", nullptr), 1);
  EXPECT_EQ(engineWith("")->runActions("Other", nullptr), 0);
  EXPECT_NE(console.text.find("WARNING: No <Other> tag found in installation."), std::string::npos);
}

TEST_F(RunActions, RegistryActionsChangeTheStore) {
  auto engine = engineWith(
      "<Registry><AddValue Place=\"HKEY_CURRENT_USER\" Path=\"Software/Kelo/A\" Value=\"Mask\" "
      "Type=\"REG_DWORD\">ff</AddValue>"
      "<AddValue Place=\"HKEY_CURRENT_USER\" Path=\"Software\\Kelo\\A\" Value=\"Gone\">x</AddValue>"
      "<RemoveValue Place=\"HKEY_CURRENT_USER\" Path=\"Software\\Kelo\\A\" Value=\"Gone\"/>"
      "<AddKey Place=\"HKEY_CURRENT_USER\" Path=\"Software\\Kelo\\B\\C\"/>"
      "<RemoveKey Place=\"HKEY_CURRENT_USER\" Path=\"Software\\Kelo\\B\\C\" KeyCount=\"2\"/>"
      "<AddKey Place=\"HKEY_CURRENT_USER\" Path=\"Software\\Kelo\\A\"/>"
      "<AddValue Place=\"HKEY_CURRENT_CONFIG\" Path=\"X\" Value=\"V\">1</AddValue>"
      "<Rename Place=\"HKEY_CURRENT_USER\" Path=\"X\"/></Registry>");
  EXPECT_EQ(engine->runActions("Run", nullptr), 0);
  Win32::Registry store = KUtils::installerRegistry();
  Win32::RegistryValue value;
  ASSERT_EQ(store.queryValue(Win32::RegistryHive::CurrentUser, "Software\\Kelo\\A", "Mask", value, false), 0);
  EXPECT_EQ(value.type, uint32_t(Win32::kRegDword));
  EXPECT_EQ(value.data, std::string("\xff\0\0\0", 4));
  EXPECT_NE(store.queryValue(Win32::RegistryHive::CurrentUser, "Software\\Kelo\\A", "Gone", value, false), 0);
  EXPECT_NE(store.openKey(Win32::RegistryHive::CurrentUser, "Software\\Kelo\\B", false), 0);
  EXPECT_NE(console.text.find("ERROR: Registry action returned error result: AddKey"), std::string::npos);
  EXPECT_NE(console.text.find("ERROR: Registry action returned error result: AddValue (Place: HKEY_CURRENT_CONFIG"),
            std::string::npos);
  EXPECT_NE(console.text.find("ERROR: Usupported registry action \"Rename\""), std::string::npos);
}

TEST_F(RunActions, ExternalProductsAreUninstalledAndFailuresRemembered) {
  const std::string key = std::string(Wini::kUninstallKey) + "\\";
  Win32::Registry store = KUtils::installerRegistry();
  const std::string child = INSTALLER_TEST_CHILD;
  ASSERT_TRUE(store.writeString(Win32::RegistryHive::CurrentUser, key + "Tool A", "UninstallString", "\"" + child + "\" exit 0"));
  ASSERT_TRUE(store.writeString(Win32::RegistryHive::CurrentUser, key + "Tool B", "UninstallString", "\"" + child + "\" exit 4"));
  for (const char* name : {"Tool A", "Tool B"})
    ASSERT_TRUE(store.writeString(Win32::RegistryHive::CurrentUser, key + name, "Publisher", "Other Maker"));
  auto engine = engineWith(
      "</Run><InstallerControlVariables><UninstallError>UNINSTALL_ERROR</UninstallError></InstallerControlVariables>"
      "<Dialog Name=\"x\"><ExternalLegacyApplication>Tool A</ExternalLegacyApplication>"
      "<ExternalLegacyApplication>Not There</ExternalLegacyApplication>"
      "<ExternalLegacyApplication Details=\"substring\" Publisher=\"Other Maker\">Tool B</ExternalLegacyApplication>"
      "</Dialog><Run>");
  engine->readControlVariableNames();
  std::vector<ExternalApplication> products;
  const int32_t element = engine->description().findNextByName("Dialog", -1);
  engine->uninstallExternalApplications(products, element, nullptr);
  ASSERT_EQ(products.size(), 2u) << console.text;
  EXPECT_EQ(products[0].name, "Tool A");
  EXPECT_FALSE(products[0].failed);
  EXPECT_EQ(products[1].name, "Tool B");
  EXPECT_TRUE(products[1].failed);
  EXPECT_EQ(variable(*engine, "UNINSTALL_ERROR"), "4");
}

TEST_F(RunActions, RunningAppsEntries) {
  auto engine = engineWith(
      "<CopyFile Dest=\"" + dir.file("stopped") + "\">" + dir.file("xdg-open") + "</CopyFile></Run>"
      "<RunningApps><TestApp Directory=\"" + dir.path() + "\">tool</TestApp><TestApp Condition=\"1 == 0\">x</TestApp>"
      "<TerminateSequence ShowDialogCondition=\"1 == 0\">Run</TerminateSequence>"
      "<ExecuteEmbeddedRunningApps>Nobody</ExecuteEmbeddedRunningApps></RunningApps>"
      "<RunningApps><TerminateSequence>Run</TerminateSequence></RunningApps><Run>");
  const int32_t first = engine->description().findNextByName("RunningApps", -1);
  const int32_t second = engine->description().findNextByName("RunningApps", first);
  RunningAppsQuery query;
  engine->processRunningApps(*engine, query, nullptr, first);
  ASSERT_EQ(query.entries.size(), 1u);
  EXPECT_EQ(query.entries[0].program, "tool");
  EXPECT_EQ(query.entries[0].directory, dir.path());
  EXPECT_TRUE(fs::exists(dir.file("stopped")));
  EXPECT_NE(console.text.find("WARNING: Could not find embedded installer with alias \"Nobody\""), std::string::npos);
  // An embedded installation's entries need the dialog; a hidden sequence does not.
  EXPECT_TRUE(engine->runningAppsShowsDialog(first));
  EXPECT_TRUE(engine->runningAppsShowsDialog(second));
  EXPECT_FALSE(engine->runningAppsShowsDialog(engine->description().findNextByName("Run", -1)));
}

}  // namespace
