#pragma once
// The front-end interface: the one vocabulary through which the dialog
// manager and the engine drive the console and the wizard, in slot order.
// Every operation has a harmless default, so a front-end overrides only
// what it shows.

#include <cstdint>

#include "kutils/errors/error_code.h"

class DialogManager;

class InstallerUI {
 public:
  using RunCallback = int (*)(void* userData);

  virtual ~InstallerUI() = default;
  virtual int startUI() { return 0; }
  virtual int endUI() { return 0; }
  virtual int buildDialog(int /*dialog*/) { return 0; }
  virtual int buildSubdialog(int /*dialog*/, int /*sub*/) { return 0; }
  virtual void updateNavigation(int /*dialog*/, int /*sub*/) {}
  virtual void refreshDialog(int /*dialog*/, int /*sub*/, int /*flags*/, bool /*force*/) {}
  virtual void loadDialogValues(int /*dialog*/, int /*sub*/) {}
  virtual void updateControlVisibility() {}
  virtual void closeSplashScreen() {}
  virtual KUtils::ErrorCode setExitConfirmationDialog() { return {}; }
  virtual KUtils::ErrorCode returnFromExitConfirmation() { return {}; }
  virtual void enableDialog(int /*dialog*/, int /*sub*/, bool /*show*/) {}
  virtual int prepareDialog(int /*dialog*/) { return 0; }
  virtual int prepareSubdialog(int /*dialog*/, int /*sub*/) { return 0; }
  virtual int storeDialogValues(int /*dialog*/) { return 0; }
  virtual int storeSubdialogValues(int /*dialog*/, int /*sub*/) { return 0; }
  virtual void resetPendingFields() {}
  virtual void destroyDialogFields() {}
  virtual void retainField(const char* /*name*/) {}
  virtual bool showCancelInformation() { return true; }
  virtual void setButtonsEnabled(bool /*enabled*/) {}
  virtual bool usesWorkerThreads() { return false; }
  virtual void setDialogManager(DialogManager* manager) { m_dialogManager = manager; }
  virtual DialogManager* getDialogManager() { return m_dialogManager; }
  virtual int processEvents() { return 0; }
  virtual void setProgress(int /*percent*/) {}
  virtual void setProgressTitle(const char* /*text*/) {}
  virtual int setDestinationText(const char* /*text*/) { return 0; }
  virtual int keepResponsive() { return 0; }
  // One detail line (null: none); `flush` shows the buffered lines.
  virtual int addProgressDetail(const char* /*text*/, bool /*flush*/) { return 0; }
  virtual void clearProgressDetails() {}
  virtual bool askUser(const char* /*text*/, int /*kind*/) { return false; }
  virtual int beginFileInstall() { return 0; }
  virtual int endFileInstall() { return 0; }
  virtual void setProgressSteps(int /*count*/) {}
  virtual void beginProgressStep() {}
  virtual void endProgressStep() {}
  virtual int isGraphical() { return 0; }
  virtual int ignoresErrors() { return 0; }
  virtual void setTaskState(const char* /*task*/, const char* /*text*/, int /*state*/) {}
  virtual void performWindowAction(int /*action*/) {}
  virtual void showLanguageMenu(int /*kind*/, void* /*invoker*/) {}
  virtual void updateLanguageTexts(int /*dialog*/, int /*sub*/) {}
  virtual void showHelp() {}
  virtual const char* className() { return "Unknown"; }
  virtual void setExitCode(int code) {
    m_exitCode = code;
    m_exitCodeSet = true;
  }
  // kind 0 information, 1 warning, 2 error; flag bit 0: no default caption.
  virtual int showMessage(const char* /*text*/, const char* /*caption*/, int /*kind*/, int /*flags*/) { return 0; }
  // The front-end copies what it keeps of the image.
  virtual void showSplashScreen(const void* /*data*/, int64_t /*size*/, int /*width*/, int /*height*/) {}
  virtual KUtils::ErrorCode createExitConfirmationControls() { return {}; }
  // Chooses where console answers come from (see the generic front-end);
  // 0 when the chosen provider could be used.
  virtual int initInputProvider(const char* /*mode*/) { return 0; }
  virtual int run(RunCallback callback, void* userData, DialogManager* manager) {
    setDialogManager(manager);
    return callback != nullptr ? callback(userData) : 0;
  }

  int exitCode() const { return m_exitCode; }
  bool isExitCodeSet() const { return m_exitCodeSet; }

 private:
  int m_exitCode = 0;
  bool m_exitCodeSet = false;
  DialogManager* m_dialogManager = nullptr;
};
