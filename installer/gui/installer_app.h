#pragma once
// The toolkit's application object of the wizard, the HTML window whose
// links open in the system's browser, and the process-wide pointers through
// which the application reaches the running front-end and dialog manager.

#include <functional>

#include <wx/app.h>

#include "html_window.h"

class DialogManager;
class WxGUI;

// Binds, on `target`, the workers' completion events to the running dialog
// manager: 4312 runs the user interface, 4316 finishes an operation.
void bindWorkerCompletion(wxEvtHandler& target);

class InstallerApp : public wxApp {
 public:
  ~InstallerApp() override;
  // Binds the workers' completion events, then hands control to the
  // front-end's start-up callback; false (no main loop) when there is no
  // front-end or callback, or the callback fails.
  bool OnInit() override;
  int OnRun() override;

};

// Set by WxGUI::run before the toolkit starts.
void setRunningWizard(WxGUI* gui, DialogManager* manager);
WxGUI* runningWizard();
DialogManager* runningDialogManager();

class InstallerHTMLWindow : public wxCustomHtmlWindow {
 public:
  using wxCustomHtmlWindow::wxCustomHtmlWindow;
  // Opens the target in the system's browser (nothing for an empty target
  // or one beginning with '#'); the window loads it itself when no browser
  // could be started.
  void OnLinkClicked(const wxHtmlLinkInfo& link) override;

  // How addresses are opened (the system's browser unless replaced).
  using Browser = std::function<bool(const wxString& address)>;
  void setBrowser(Browser browser) { browser_ = std::move(browser); }

 private:
  Browser browser_;
};
