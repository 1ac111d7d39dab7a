#pragma once
// The dialog flow's manager: walks the install description's dialogs and
// sub-dialogs for whichever front-end runs, skipping those whose conditions
// do not hold, runs their value triggers, starts the operation an operation
// dialog names, performs the special dialogs' steps and answers the actions
// of buttons, UI triggers, cancellation and language switching.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dialog_conditions.h"
#include "kutils/errors/error_code.h"
#include "worker_procedures.h"

class Installer;
class InstallerUI;
class PConsole;
class VariableManager;
struct DialogDescription;
namespace KUtils {
class WinThreadManager;
}

class DialogManager {
 public:
  // Trigger event masks.
  static constexpr int32_t kEnter = 1;
  static constexpr int32_t kValueChanged = 2;
  static constexpr int32_t kLeave = 4;
  static constexpr int32_t kBusyStart = 8;
  static constexpr int32_t kEvalTriggers = 16;
  // Task item states.
  enum TaskState : int32_t { kNotStarted = 0, kCurrent = 1, kDone = 2, kFailed = 3, kInactive = 4 };
  // The operation dialogs' names by operation index.
  static constexpr const char* kOperations[] = {"Uninstall",       "CopyProgress",        "RevertInstallation",
                                                "RevertUninstallation", "InstallationCleanup", "EmbeddedInstall",
                                                "MtllibDownload"};

  DialogManager(Installer* engine, InstallerUI* ui, PConsole* logger);
  // Waits for a worker's step before anything goes.
  ~DialogManager();
  DialogManager(const DialogManager&) = delete;
  DialogManager& operator=(const DialogManager&) = delete;

  // A front-end with an event loop: initAndRun and the installation
  // operations run on a worker thread from now on, and `post` announces
  // their end on the GUI thread, whose handlers call runUI (4312) and
  // onInstallOperationFinished (4316). Without it every step runs on the
  // calling thread.
  void runStepsOnWorkers(CompletionPoster post);
  // Waits until the worker's current step has returned.
  void joinWorker();
  // The worker's end of an operation: its result, before the event.
  void finishOperationOnWorker(int32_t result);

  // Initialisation and start.
  KUtils::ErrorCode initAndRun();
  KUtils::ErrorCode initAndUnpack();
  KUtils::ErrorCode initInstaller();
  KUtils::ErrorCode runUI();

  // Walking.
  int showFirstDialog();
  // 0, or -1 when the current page may not be left.
  int nextDialog(int steps);
  void previousDialog(int steps);
  void shiftDialog(int steps);
  int jumpToDialog(int32_t dialog);
  int setSubdialog(int32_t dialog, int32_t sub);
  bool startInstallOperation(int32_t dialog, int32_t sub, const std::string& name);
  // Runs operation `index` on the calling thread; its code.
  int32_t runInstallOperation(int index);
  void onInstallOperationFinished();
  void setTaskState(int32_t dialog, int32_t sub, int32_t item, int32_t state);
  void refreshTaskStates();

  // Actions.
  void runButtonAction(const char* actions);
  void performUIAction(const char* action);
  int requestCancel();
  void runDefValues(int32_t mask, int32_t dialog, int32_t sub, std::unordered_set<std::string>* changed);
  int evaluateDialogCondition();
  int getResult() const { return m_result; }
  bool changeLanguage(int32_t index);

  // Places the walk on a (sub)dialog without entering it.
  void setCurrent(int32_t dialog, int32_t sub) {
    m_dialog = dialog;
    m_sub = sub;
  }
  bool cancelled() const { return m_cancelled.load() != 0; }
  bool finished() const { return m_finished != 0; }
  int32_t result() const { return m_result; }
  // Whether an installation operation of this walk failed.
  bool operationFailed() const { return m_operationFailed; }
  int32_t currentDialog() const { return m_dialog; }
  int32_t currentSubDialog() const { return m_sub; }
  // The condition object a special step made for a (sub)dialog, or null.
  DlgCondition* conditionObject(int32_t dialog, int32_t sub) const;
  // The state stored for task `item` of `dialog`.
  int32_t taskState(int32_t dialog, int32_t item) const;
  Installer* engine() const { return m_engine; }

 private:
  using Pair = std::pair<int32_t, int32_t>;

  const DialogDescription* describe(int32_t dialog, int32_t sub) const;
  bool hasSubDialogs(int32_t dialog) const;
  int32_t subDialogCount(int32_t dialog) const;
  bool conditionHolds(const std::string& condition) const;
  bool conditionObjectHolds(int32_t dialog, int32_t sub);
  void runTriggers(int32_t mask, int32_t dialog, int32_t sub);
  void leaveCurrent(bool subLevel);
  // Returns what `setDialog` answered.
  int setDialog(int32_t dialog, int32_t sub, const DialogDescription& description);
  bool runSpecialDialog(int32_t dialog, int32_t sub, const DialogDescription& description, int& advance,
                        bool busy);
  void runningAppsStep(int32_t dialog, int32_t sub, const DialogDescription& description, bool busy);
  void externalUninstallStep(int32_t dialog, int32_t sub, const DialogDescription& description, bool busy);
  void setDialogState(const char* value);
  // Folder fields' variables in the normal path form, before files go there.
  void normalizeFolderFields();
  void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // Replaces the procedure of its kind and runs it on the pool; false
  // when no thread could be started.
  template <class Procedure>
  bool startOnWorker(std::unique_ptr<Procedure>& slot, std::unique_ptr<Procedure> procedure);

  Installer* m_engine;
  InstallerUI* m_ui;
  PConsole* m_logger;
  VariableManager* m_variables;
  std::atomic<int32_t> m_cancelled{0};
  int32_t m_result = 0;
  int32_t m_finished = 0;
  bool m_leaveTriggersDone = false;
  bool m_progressCounting = false;
  bool m_operationFailed = false;
  int32_t m_dialog = -1;
  int32_t m_sub = -1;
  std::map<Pair, std::shared_ptr<DlgCondition>> m_conditions;
  std::map<int32_t, std::vector<int32_t>> m_taskStates;
  CompletionPoster m_post;
  // Declared before the procedures: the pool outlives every procedure.
  std::unique_ptr<KUtils::WinThreadManager> m_threads;
  std::unique_ptr<FullInstallerInitializationProcedure> m_initialization;
  std::unique_ptr<InstallationProcedure> m_operation;
};
