#pragma once
// The wizard front-end: the graphical implementation of the installer's
// front-end interface. The dialog manager drives it; it builds each page on
// the main frame from the install description, keeps the installer state in
// step with the page's validity and carries progress, texts and log lines
// from the worker threads to the window on the GUI thread.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "generic_ui.h"
#include "page_items.h"
#include "progress_display.h"

class InstallExchangeInfo;
class MainFrame;
class SplashScreen;

class WxGUI : public GenericUI {
 public:
  // Refresh flags.
  static constexpr int kRefreshControls = 1;
  static constexpr int kRefreshFields = 2;
  static constexpr int kRefreshTasks = 4;
  static constexpr int kRefreshButtons = 8;
  static constexpr int kRefreshAll = 31;
  // Installer states.
  static constexpr int kStateIdle = 0;
  static constexpr int kStateInstalling = 1;
  static constexpr int kStateCheckFailed = 3;
  static constexpr int kStateInvalidInput = 4;
  static constexpr int kStateBusy = 5;

  // `uninstalling`: the run removes an application.
  explicit WxGUI(bool uninstalling);
  ~WxGUI() override;
  WxGUI(const WxGUI&) = delete;
  WxGUI& operator=(const WxGUI&) = delete;

  int startUI() override;
  int endUI() override { return 0; }
  int buildDialog(int dialog) override;
  int buildSubdialog(int dialog, int sub) override;
  void updateNavigation(int dialog, int sub) override;
  void refreshDialog(int dialog, int sub, int flags, bool force) override;
  void loadDialogValues(int dialog, int sub) override;
  void updateControlVisibility() override;
  void closeSplashScreen() override;
  KUtils::ErrorCode setExitConfirmationDialog() override;
  KUtils::ErrorCode returnFromExitConfirmation() override;
  KUtils::ErrorCode createExitConfirmationControls() override;
  void enableDialog(int dialog, int sub, bool show) override;
  int prepareDialog(int dialog) override;
  int prepareSubdialog(int dialog, int sub) override;
  int storeDialogValues(int dialog) override;
  int storeSubdialogValues(int dialog, int sub) override;
  void resetPendingFields() override;
  void destroyDialogFields() override;
  void retainField(const char* name) override;
  bool showCancelInformation() override;
  void setButtonsEnabled(bool enabled) override;
  bool usesWorkerThreads() override { return true; }
  int processEvents() override;
  void setProgress(int percent) override;
  void setProgressTitle(const char* text) override;
  int setDestinationText(const char* text) override;
  int keepResponsive() override;
  int addProgressDetail(const char* text, bool flush) override;
  void clearProgressDetails() override;
  bool askUser(const char* text, int kind) override;
  int beginFileInstall() override { return 0; }
  int endFileInstall() override { return 0; }
  void setProgressSteps(int count) override;
  void beginProgressStep() override;
  void endProgressStep() override;
  int isGraphical() override { return 1; }
  int ignoresErrors() override { return 0; }
  void setTaskState(const char* task, const char* text, int state) override;
  void performWindowAction(int action) override;
  void showLanguageMenu(int kind, void* invoker) override;
  void updateLanguageTexts(int dialog, int sub) override;
  void showHelp() override;
  const char* className() override { return "WxGUI"; }
  int showMessage(const char* text, const char* caption, int kind, int flags) override;
  void showSplashScreen(const void* data, int64_t size, int width, int height) override;
  int run(RunCallback callback, void* userData, DialogManager* manager) override;

  // The main frame; null before startUI and after it destroyed itself.
  MainFrame* frame() const { return frame_; }
  // The engine's exchange interface; null without an engine.
  InstallExchangeInfo* exchange() const;
  // Serves the pages from `exchange` instead of the engine's own.
  void setExchange(InstallExchangeInfo* exchange) { exchange_ = exchange; }
  // Refreshes the dialog and sub-dialog the dialog manager shows.
  void refreshCurrent(int flags, bool force = false);
  ProgressDisplay& progressDisplay() { return progress_; }
  RunCallback runCallback() const { return runCallback_; }
  // Whether the last run got the toolkit up (it fails without a display).
  bool toolkitStarted() const { return toolkitStarted_; }
  void* runUserData() const { return runUserData_; }

  // The message box seam: every box of the wizard goes through it, so that
  // tests answer it. Answers the toolkit's wxOK, wxCANCEL, wxYES or wxNO.
  using MessageBoxFunction = std::function<int(const wxString& text, const wxString& title, long style)>;
  void setMessageBox(MessageBoxFunction box) { messageBox_ = std::move(box); }
  // Opens an address in the system's browser; true when it could.
  using BrowserFunction = std::function<bool(const wxString& address)>;
  void setBrowser(BrowserFunction browser) { browser_ = std::move(browser); }

 private:
  friend class MainFrame;
  friend class InstallerApp;

  int createMainFrame(int* advance);
  void buildButtons(int dialog, int sub, std::vector<PageButton>& table);
  void buildControls(int dialog, int sub, std::vector<PageControl>& table);
  void buildFields(int dialog, int sub, std::vector<DialogField*>& table);
  void findProgressControlsOfPage();
  void recheckMainProgress();
  // The field steps of a refresh (store, layout, load) with the variables
  // the value triggers changed.
  void refreshFields(int dialog, int sub, const std::unordered_set<std::string>& changed);
  void updateFieldTexts();
  // The engine gives a language's texts in new descriptions: the page's
  // buttons and controls take those of their elements.
  void renewDescriptions();
  // Stores the dialog's or the sub-dialog's fields and clears the page's
  // per-page state before a new page.
  enum PageFields { kDialogFields, kSubDialogFields };
  int preparePage(PageFields which);
  // Every field of the table gets destroyControls and is deleted.
  void deleteFields(std::vector<DialogField*>& fields);
  int messageBox(const wxString& text, const wxString& title, long style);
  void frameDestroyed() { frame_ = nullptr; }

  std::chrono::steady_clock::time_point yieldWatch_ = std::chrono::steady_clock::now();
  bool yielding_ = false;
  bool toolkitStarted_ = false;
  MainFrame* frame_ = nullptr;
  RunCallback runCallback_ = nullptr;
  void* runUserData_ = nullptr;
  SplashScreen* splash_ = nullptr;
  InstallExchangeInfo* exchange_ = nullptr;
  // The progress value, the log buffer under its lock, and the page's
  // progress controls.
  ProgressDisplay progress_;
  MessageBoxFunction messageBox_;
  BrowserFunction browser_;
};
