/*
 * Starts the toolkit, connects worker events to the dialog manager and decides the program's exit
 * code. WxGUI::run() stores its callback and the process-wide pointers before wxEntry(), because
 * the application object is created by the toolkit and finds them only that way. OnInit() then
 * runs the callback, and OnRun() runs the event loop until the wizard ends.
 */
#include "installer_app.h"

#include <string>

#include <wx/log.h>
#include <wx/utils.h>

#include "dialog_manager.h"
#include "gui_thread_call.h"
#include "progress_display.h"
#include "text_utils.h"
#include "wx_gui.h"

namespace {

struct RunningWizard {
  WxGUI* gui = nullptr;
  DialogManager* manager = nullptr;
};

RunningWizard& running() {
  static RunningWizard wizard;
  return wizard;
}

}  // namespace

void setRunningWizard(WxGUI* gui, DialogManager* manager) { running() = {gui, manager}; }
WxGUI* runningWizard() { return running().gui; }
DialogManager* runningDialogManager() { return running().manager; }

InstallerApp::~InstallerApp() = default;

bool InstallerApp::OnInit() {
  bindWorkerCompletion(*this);
  WxGUI* gui = runningWizard();
  if (gui != nullptr) gui->toolkitStarted_ = true;
  if (gui == nullptr || gui->runCallback() == nullptr) return false;
  // The callback may already ask questions from a worker: the loop takes
  // them once it runs.
  setGuiLoopRunning(true);
  // The callback reports success with 0. On failure the loop never starts, so the flag is taken
  // back to release any waiting worker with its fallback answer.
  const bool started = gui->runCallback()(gui->runUserData()) == 0;
  if (!started) setGuiLoopRunning(false);
  return started;
}

int InstallerApp::OnRun() {
  const int result = wxApp::OnRun();
  // From here no queued work will be run, so workers still waiting in callOnGuiThread() must be
  // woken.
  setGuiLoopRunning(false);
  return result;
}

namespace {

void onInitialisationDone(wxCommandEvent&) {
  DialogManager* manager = runningDialogManager();
  if (manager == nullptr) return;
  const KUtils::ErrorCode error = manager->runUI();
  if (!error) return;
  // A failed start shows its error and leaves with its code instead of
  // vanishing with success.
  if (WxGUI* gui = runningWizard()) {
    gui->showMessage(error.head()->message, nullptr, 2, 0);
    // An error whose own code is 0 leaves with -1, so that a failed start can't look like success.
    gui->setExitCode(error.getErrorCode(0) != 0 ? error.getErrorCode(0) : -1);
    gui->closeSplashScreen();
  }
}

void onOperationFinished(wxCommandEvent&) {
  if (DialogManager* manager = runningDialogManager()) manager->onInstallOperationFinished();
}

}  // namespace

void bindWorkerCompletion(wxEvtHandler& target) {
  target.Bind(EVT_INSTALLER_WORKER, &onInitialisationDone, kInitialisationDone);
  target.Bind(EVT_INSTALLER_WORKER, &onOperationFinished, kOperationFinished);
}

int WxGUI::run(RunCallback callback, void* userData, DialogManager* manager) {
  wxSetAssertHandler(nullptr);
  wxLog::SetLogLevel(wxLOG_Info);
  // A null callback keeps the one stored earlier, along with its user data.
  if (callback != nullptr) {
    runCallback_ = callback;
    runUserData_ = userData;
  }
  setDialogManager(manager);
  setRunningWizard(this, manager);
  std::string program = getProgramPath() != nullptr ? getProgramPath() : "installer";
  if (program.size() > 519) program.resize(519);
  // argv points into program, which therefore has to live until wxEntry() returns.
  char* argv[] = {program.data(), nullptr};
  int argc = 1;
  wxApp::SetInitializerFunction([]() -> wxAppConsole* { return new InstallerApp; });
  const int result = wxEntry(argc, argv);
  setGuiLoopRunning(false);
  // An exit code set explicitly takes precedence over the toolkit's result.
  return isExitCodeSet() ? exitCode() : result;
}

void InstallerHTMLWindow::OnLinkClicked(const wxHtmlLinkInfo& link) {
  const wxString target = link.GetHref();
  if (target.empty() || target.StartsWith("#")) return;
  const wxString address = wxString::FromUTF8(target.utf8_str());
  // A replacement set by setBrowser() is asked instead of the system's browser; if it answers
  // false, the link is loaded in this window.
  const bool opened = browser_ ? browser_(address) : wxLaunchDefaultBrowser(address);
  if (!opened) wxCustomHtmlWindow::OnLinkClicked(link);
}
