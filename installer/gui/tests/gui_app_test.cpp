// The application start in processes of their own: the start-up callback
// decides whether a main loop runs, a stored exit code wins, a missing
// display is reported; the installer program falls back to the console
// without a display; links of the HTML panes open in the browser.

#include <signal.h>

#include <wx/html/htmlwin.h>

#include "gui_wizard_fixture.h"
#include "installer_app.h"
#include "test_paths.h"

namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome runWithOutput(const std::string& program, const std::vector<std::string>& args) {
  PayloadTest::ScratchDir dir;
  KUtils::RunParams params;
  params.pipes[1].destination = KUtils::PipeSpec::kFile;
  params.pipes[1].target = dir.file("out");
  params.pipes[2].destination = KUtils::PipeSpec::kFile;
  params.pipes[2].target = dir.file("err");
  KUtils::Process process;
  EXPECT_FALSE(process.create(("\"" + program + "\"").c_str(), false, args, &params, nullptr));
  EXPECT_EQ(process.wait(KUtils::Process::kInfinite), 0);
  int32_t code = -1000;
  EXPECT_FALSE(process.getExitCode(code));
  return {code, PayloadTest::readFile(dir.file("out")), PayloadTest::readFile(dir.file("err"))};
}

TEST(AppStart, StartCallbackDecidesTheLoopAndTheStoredExitCodeWins) {
  const Outcome failed = runWithOutput(GUI_APP_PROBE, {"fail"});
  EXPECT_EQ(failed.code, 7);
  EXPECT_EQ(failed.out, "started\n");
  const Outcome quit = runWithOutput(GUI_APP_PROBE, {"quit"});
  EXPECT_EQ(quit.code, 3);
  EXPECT_EQ(quit.out, "loop\n");
}

TEST(AppStart, WithoutADisplayTheToolkitDoesNotStart) {
  ScopedEnvironment environment;
  environment.set("DISPLAY", nullptr);
  environment.set("WAYLAND_DISPLAY", nullptr);
  const Outcome outcome = runWithOutput(GUI_APP_PROBE, {"status"});
  EXPECT_NE(outcome.out.find("toolkit=0"), std::string::npos) << outcome.out << outcome.err;
}

TEST(AppStart, InstallerWithoutAWorkingDisplaySaysSoAndRunsTheConsole) {
  struct Case {
    const char* display;
    const char* message;
  };
  for (const Case& c : {Case{nullptr, "The installation wizard cannot be shown: there is no display"},
                        Case{":64999", "The installation wizard cannot be shown: the window toolkit could not start"}}) {
    ScopedEnvironment environment;
    environment.set("DISPLAY", c.display);
    environment.set("WAYLAND_DISPLAY", nullptr);
    const Outcome outcome = runWithOutput(INSTALLER_PROGRAM, {"-help"});
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    // The console front-end showed the usage.
    EXPECT_NE((outcome.out + outcome.err).find("-gui"), std::string::npos) << outcome.out;
  }
}

using WizardProgram = WizardTest::Wizard;

// The installer program with its wizard on the test display: the
// initialisation and the copy run on workers, the automatic pages advance
// when their events arrive, and the finished flow ends the program.
TEST_F(WizardProgram, InstallsThroughAutomaticPagesAndEnds) {
  const std::string description = R"(<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Auto</Fullname></ProductDesc></Desc>
  <Installation><Uninstall><InstallLogFile>[PREFIX]/uninstall/install.log</InstallLogFile></Uninstall></Installation>
  <DefValues><Value Name="PREFIX" DataType="value">)" + prefix + R"(</Value></DefValues>
  <FileSet Name="Main"><FN Dest="[PREFIX]/bin" Alias="tool">tool</FN><FN Dest="[PREFIX]/uninstall" Alias="copy">x.txt</FN></FileSet>
  <Dialogs><CopyProgress Special="AutoNext" w="300" h="200"><Progress x="10" y="10" w="200" h="20" Name="Overall"/></CopyProgress>
    <Finish Special="Finish;AutoNext" w="300" h="200"/></Dialogs></MorvoGroupInstallation>)";
  const int64_t offset = pack(description, {{"tool", "tool\n"}, {"copy", "x\n"}});
  ASSERT_GE(offset, 0);
  PayloadTest::ScratchDir out;
  // Fontconfig keeps its cache for the life of the process; a leak checker
  // in the program must not count it, besides what the run already leaves
  // out.
  std::string suppressions = "leak:libfontconfig.so\n";
  std::string options = std::getenv("LSAN_OPTIONS") != nullptr ? std::getenv("LSAN_OPTIONS") : "";
  if (const size_t at = options.find("suppressions="); at != std::string::npos) {
    const size_t end = options.find(':', at);
    std::string file = options.substr(at + 13, end == std::string::npos ? std::string::npos : end - at - 13);
    if (file.size() >= 2 && file.front() == '"') file = file.substr(1, file.size() - 2);
    suppressions += PayloadTest::readFile(file);
    options.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
  }
  WizardTest::writeText(out.file("leaks.supp"), suppressions);
  if (!options.empty() && options.back() != ':') options += ':';
  environment.set("LSAN_OPTIONS", (options + "suppressions=" + out.file("leaks.supp")).c_str());
  KUtils::RunParams params;
  params.pipes[2].destination = KUtils::PipeSpec::kFile;
  params.pipes[2].target = out.file("err");
  KUtils::Process process;
  ASSERT_FALSE(process.create(("\"" + std::string(INSTALLER_PROGRAM) + "\"").c_str(), false,
                              {"-bin=" + work.file("setup"), "-binaryOffset=" + std::to_string(offset)}, &params,
                              nullptr));
  if (process.wait(30000) != 0) {
    kill(pid_t(process.id()), SIGKILL);
    process.wait(KUtils::Process::kInfinite);
    FAIL() << "the wizard did not end: " << PayloadTest::readFile(out.file("err"));
  }
  int32_t code = -1;
  ASSERT_FALSE(process.getExitCode(code));
  EXPECT_EQ(code, 0) << PayloadTest::readFile(out.file("err"));
  EXPECT_EQ(PayloadTest::readFile(prefix + "/bin/tool"), "tool\n");
  EXPECT_EQ(PayloadTest::readFile(out.file("err")).find("cannot be shown"), std::string::npos);
}

TEST(AppStart, HtmlLinksOpenInTheBrowserExceptAnchors) {
  ShownFrame shown;
  auto* window = new InstallerHTMLWindow(shown.panel, wxID_ANY, wxDefaultPosition, wxSize(200, 100),
                                         wxHW_SCROLLBAR_AUTO, "htmlWindow");
  std::vector<std::string> opened;
  window->setBrowser([&](const wxString& address) {
    opened.push_back(address.ToStdString());
    return true;
  });
  for (const char* target : {"", "#section", "https://pellorn.example/docs"})
    window->OnLinkClicked(wxHtmlLinkInfo(target));
  EXPECT_EQ(opened, std::vector<std::string>{"https://pellorn.example/docs"});
}

}  // namespace
