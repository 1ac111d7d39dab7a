// The engine object's machine operations reach the components with the
// engine's store, elevation, errors summary and log.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>

#include "engine_test_support.h"
#include "logs/errors_summary.h"
#include "changes/firewall.h"
#include "recording_ui.h"
#include "system/registry_key.h"
#include "scoped_environment.h"
#include "changes/shortcuts.h"
#include "test_paths.h"
#include "text_file_support.h"
#include "changes/value_changes.h"
#include "wini.h"

using namespace std::chrono_literals;

namespace {

const std::string kProduct =
    "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Pellorn 6</Fullname></ProductDesc></Desc>"
    "<Installation><Uninstall><UninstallCmd>/opt/my pellorn/uninstall</UninstallCmd>"
    "<InstallLogFile>/opt/my pellorn/install.log</InstallLogFile></Uninstall></Installation>"
    "</MorvoGroupInstallation>";

class WiniOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("XDG_CONFIG_HOME", dir.path().c_str());
    env.set("XDG_DATA_HOME", dir.file("data").c_str());
    env.set("XDG_DESKTOP_DIR", dir.file("desk").c_str());
  }
  std::unique_ptr<Wini> open(bool elevated, const std::string& description = kProduct) {
    auto engine = std::make_unique<Wini>(0, 0, 0, elevated);
    engine->setConsole(&console, 0);
    const std::string path = dir.file("setup.bin");
    KUtils::ErrorCode error;
    engine->init(error, path.c_str(), EngineTest::writeInstaller(path, description), 0, Installer::kFromPayload);
    EXPECT_FALSE(error) << error.toString().ptr();
    return engine;
  }
  PayloadTest::ScratchDir dir;
  ScopedEnvironment env;
  RecordingConsole console;
  RecordingUI ui;
};

TEST_F(WiniOperations, EnvironmentOfTheEngineAndItsErrors) {
  auto elevated = open(true);
  std::string entry;
  ASSERT_TRUE(elevated->changeEnvVariable("KELO_X", "1", ValueChanges::kReplace, &entry, &ui, 0));
  EXPECT_EQ(KUtils::installerRegistry().readString(
                Win32::RegistryHive::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                "KELO_X"),
            "1");
  auto user = open(false);
  const size_t before = console.lines().size();
  ASSERT_TRUE(user->undoEnvVariableChange("ADD\tKELO_Y\tz", &ui) == false);
  ASSERT_EQ(user->getErrorsSummary()->count(), 1);
  EXPECT_STREQ(user->getErrorsSummary()->line(0), "FAILED to erase from KELO_Y");
  EXPECT_TRUE(user->broadcastEnvironmentChange());
  EXPECT_EQ(user->removeFirewallPort("80\tTCP\tweb"), 0);
  EXPECT_EQ(user->addFirewallPorts({80, "web", FirewallPortRequest::kTcp}), 0);
  EXPECT_EQ(console.lines().size(), before + 3);
}

TEST_F(WiniOperations, UninstallShortcutRunsTheUninstallCommand) {
  std::filesystem::create_directories(dir.file("data/applications"));
  auto engine = open(true);
  const size_t before = console.lines().size();
  std::string undo;
  ASSERT_TRUE(engine->createShortcut(Shortcuts::kUninstall, "/x/Start Menu/Programs/Uninstall.lnk", nullptr,
                                     "Remove Pellorn", nullptr, nullptr, nullptr, &undo, 0, &ui));
  const std::string file = dir.file("data/applications/Uninstall.desktop");
  EXPECT_EQ(undo, "CREATE\t" + file);
  EXPECT_NE(readAll(file).find("Exec=\"/opt/my pellorn/uninstall\" \"-uninstall=/opt/my pellorn/install.log\" "
                               "\"-uninstallApp=Pellorn 6\"\n"),
            std::string::npos)
      << readAll(file);
  // The elevated engine asks for administrator rights; that is noted only.
  ASSERT_EQ(console.lines().size(), before + 1);
  EXPECT_NE(console.lines().back().find("run as administrator is ignored"), std::string::npos);
  EXPECT_TRUE(engine->removeShortcut(undo.c_str(), &ui));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(WiniOperations, RunningProgramThroughTheEngine) {
  const std::string folder = dir.file("bin");
  std::filesystem::create_directory(folder);
  const std::string exe = folder + "/child.exe";
  std::filesystem::copy_file(INSTALLER_TEST_CHILD, exe);
  const char* argv[] = {exe.c_str(), "sleep", "20000", nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
  auto engine = open(false);
  Installer& base = *engine;
  EXPECT_TRUE(base.isAppRunning("child.exe", folder.c_str()));
  EXPECT_FALSE(base.isAppRunning("child.exe", dir.file("other").c_str()));
  EXPECT_TRUE(engine->terminateApp("child.exe", false, folder.c_str()));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  std::string output;
  EXPECT_FALSE(engine->runProgram(exe.c_str(), {"args"}, 64, nullptr, nullptr, 0, &output, nullptr));
  EXPECT_EQ(output, exe + "\nargs\n");
}

}  // namespace

namespace {

class WiniUninstall : public WiniOperations {
 protected:
  void registerProduct(const std::string& name, const std::string& uninstall) {
    ASSERT_EQ(KUtils::installerRegistry().setValue(Win32::RegistryHive::CurrentUser,
                                                   std::string(Wini::kUninstallKey) + "\\" + name, "UninstallString",
                                                   {Win32::kRegString, uninstall}, false),
              0);
  }
  std::string child() const { return "\"" + std::string(INSTALLER_TEST_CHILD) + "\""; }
};

TEST_F(WiniUninstall, OwnProductWaitsForTheHandshake) {
  auto engine = open(false);
  // Time-outs that must not be waited out are long, so that a loaded machine
  // stays far below them.
  engine->setHandshakeTimeouts({20s, 20s});
  registerProduct("Pellorn 6", child() + " event KeloUninstallerStart event KeloUninstallerEnd");
  registerProduct("Silent", child() + " exit 0");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(engine->unInstallApplication(nullptr, 0, nullptr, nullptr));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  engine->setHandshakeTimeouts({400ms, 20s});
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(engine->unInstallApplication("Silent", 0, nullptr, nullptr));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
}

TEST_F(WiniUninstall, ExternalProductsAndFailures) {
  auto engine = open(false);
  registerProduct("Other", child() + " args exit 3");
  KUtils::ErrorCode error = engine->unInstallApplication("Other", Wini::kExternal, nullptr, "\"more words\" x");
  EXPECT_EQ(error.getErrorCode(0), 3);
  const std::string last = console.lines().back();
  EXPECT_EQ(last.rfind("ERROR: Failed running external uninstallation: ", 0), 0u) << last;

  error = engine->unInstallApplication("Other", Wini::kExternal, nullptr, "\"unbalanced");
  ASSERT_TRUE(error);
  EXPECT_EQ(console.lines().back().rfind("ERROR: Could not parse additional argument string for uninstalling "
                                         "application: \"Other\"",
                                         0),
            0u);
  error = engine->unInstallApplication("Missing", Wini::kExternal, nullptr, nullptr);
  EXPECT_STREQ(error.head()->message, "Failed getting the uninstall string for uninstallation of application");
  EXPECT_EQ(console.lines().back(), "ERROR: Could not obtain uninstall string for uninstalling application: \"Missing\"");
}

}  // namespace

namespace {

TEST_F(WiniOperations, HelpAddressOpensWithTheDesktop) {
  const std::string bin = dir.file("bin");
  std::filesystem::create_directory(bin);
  writeAll(bin + "/xdg-open", "#!/bin/sh\necho \"$@\" >> \"" + dir.file("opened") + "\"\n");
  chmod((bin + "/xdg-open").c_str(), 0755);
  env.set("PATH", bin.c_str());
  auto engine = open(false, "<MorvoGroupInstallation><Desc><ProductDesc><InstallHelpURL>https://example.org/help"
                            "</InstallHelpURL></ProductDesc></Desc></MorvoGroupInstallation>");
  EXPECT_TRUE(engine->openHelpUrl());
  EXPECT_EQ(readAll(dir.file("opened")), "https://example.org/help\n");
  auto without = open(false);
  EXPECT_FALSE(without->openHelpUrl());
  EXPECT_EQ(console.lines().back(), "WARNING: No help url is specified in the installation!");
}

}  // namespace
