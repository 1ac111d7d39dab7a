#include "dialog_manager.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "console_fields.h"
#include "console_log.h"
#include "installer.h"
#include "installer_ui.h"
#include "kutils/strings/charstring.h"
#include "kutils/threads/thread_manager.h"
#include "processes/program_runs.h"
#include "text_utils.h"

using KUtils::ErrorCode;

namespace {

// Task texts reach the front-end cut to 511 characters.
std::string taskText(const std::string& text) { return text.substr(0, 511); }

bool startsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

}  // namespace

DialogManager::DialogManager(Installer* engine, InstallerUI* ui, PConsole* logger)
    : m_engine(engine), m_ui(ui), m_logger(logger), m_variables(engine ? engine->getVariableManager() : nullptr) {}

DialogManager::~DialogManager() {
  joinWorker();
  if (m_threads) m_threads->terminateThreads(false);
}

void DialogManager::runStepsOnWorkers(CompletionPoster post) { m_post = std::move(post); }

void DialogManager::joinWorker() {
  if (m_initialization) m_initialization->waitUntilDone();
  if (m_operation) m_operation->waitUntilDone();
}

void DialogManager::finishOperationOnWorker(int32_t result) {
  m_result = result;
  if (result != 0) m_operationFailed = true;
}

template <class Procedure>
bool DialogManager::startOnWorker(std::unique_ptr<Procedure>& slot, std::unique_ptr<Procedure> procedure) {
  if (!m_threads) m_threads = std::make_unique<KUtils::WinThreadManager>(nullptr);
  // The previous procedure of the kind must have left its run.
  slot.reset();
  slot = std::move(procedure);
  slot->markStarted();
  if (m_threads->startThread(slot.get(), nullptr) == 0) return true;
  slot->markNotStarted();
  log("ERROR: Could not start the worker thread \"%s\"", slot->getName());
  return false;
}

void DialogManager::log(const char* format, ...) const {
  if (m_logger == nullptr) return;
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_logger->print("%s", text);
}

const DialogDescription* DialogManager::describe(int32_t dialog, int32_t sub) const {
  return m_engine != nullptr ? m_engine->getDialog(dialog, sub) : nullptr;
}

bool DialogManager::hasSubDialogs(int32_t dialog) const {
  const DialogDescription* record = describe(dialog, -1);
  return record != nullptr && (record->special & DialogDescription::kHasSubDialogs);
}

int32_t DialogManager::subDialogCount(int32_t dialog) const {
  const DialogDescription* record = describe(dialog, -1);
  return record != nullptr ? int32_t(record->subDialogs.size()) : 0;
}

bool DialogManager::conditionHolds(const std::string& condition) const {
  return m_variables == nullptr || m_variables->evaluateCondition(condition.c_str()) != 0;
}

DlgCondition* DialogManager::conditionObject(int32_t dialog, int32_t sub) const {
  const auto it = m_conditions.find({dialog, sub});
  return it != m_conditions.end() ? it->second.get() : nullptr;
}

bool DialogManager::conditionObjectHolds(int32_t dialog, int32_t sub) {
  DlgCondition* condition = conditionObject(dialog, sub);
  return condition == nullptr || condition->evaluate(m_engine, m_ui) != 0;
}

void DialogManager::setDialogState(const char* value) {
  if (m_engine == nullptr || m_variables == nullptr) return;
  const char* name = m_engine->getControlVariableName(Installer::kDlgCondition);
  if (name != nullptr && *name != '\0') m_variables->setVariable(name, value);
}

void DialogManager::runTriggers(int32_t mask, int32_t dialog, int32_t sub) { runDefValues(mask, dialog, sub, nullptr); }

void DialogManager::runDefValues(int32_t mask, int32_t dialog, int32_t sub, std::unordered_set<std::string>* changed) {
  const DialogDescription* record = describe(dialog, sub);
  if (record != nullptr) m_engine->evaluateTriggers(mask, record->triggers, m_ui, changed);
}

// Initialisation and start.

ErrorCode DialogManager::initInstaller() {
  if (!m_engine->isDescriptionParsed()) {
    ErrorCode error;
    m_engine->unpackAndParseXML(error);
    if (error) return error;
  }
  // A payload's file section and installations table are read before the
  // description's information; an uninstallation works from its log.
  if (m_engine->initializationType() == Installer::kFromPayload && !m_engine->isUninstallMode()) {
    if (ErrorCode error = m_engine->loadPayloadTables()) return error;
    if (ErrorCode error = m_engine->initEmbeddedInstallations()) return error;
  }
  const int32_t result = m_engine->initInstallerData();
  if (result != 0)
    return ErrorCode("DialogManager::initInstaller", result, "Exctacting information for installation failed.");
  return {};
}

ErrorCode DialogManager::initAndRun() {
  // With an event loop the initialisation runs on a worker and runUI follows
  // on the GUI thread when it is done; the console runs both here.
  if (m_post) {
    if (startOnWorker(m_initialization, std::make_unique<FullInstallerInitializationProcedure>(*this, m_post)))
      return {};
    m_initialization.reset();
    return ErrorCode("DialogManager::initAndRun", -1, "Could not start the initialization thread");
  }
  ErrorCode error = initInstaller();
  if (error) return error;
  return runUI();
}

ErrorCode DialogManager::initAndUnpack() {
  ErrorCode error = initInstaller();
  if (error) return error;
  const int32_t result = runInstallOperation(1);
  if (result == 0) return {};
  // The first refusal says why (a destination outside the unpack folder,
  // a folder that could not be made).
  const ErrorsSummary* errors = m_engine->getErrorsSummary();
  if (errors != nullptr && errors->count() > 0)
    return ErrorCode("DialogManager::initAndUnpack", result, "Failed to unpack the installation: %s", errors->line(0));
  return ErrorCode("DialogManager::initAndUnpack", result, "Failed to unpack the installation");
  return {};
}

ErrorCode DialogManager::runUI() {
  if (m_initialization && m_initialization->errors()) {
    const ErrorCode& errors = m_initialization->errors();
    log("Failed to initialize the installer: %s", errors.head()->message);
    m_ui->closeSplashScreen();
    return ErrorCode("DialogManager::runUI", errors.getErrorCode(0) != 0 ? errors.getErrorCode(0) : -1,
                     "Failed to initialize the installer");
  }
  m_engine->applyLanguage(m_ui);
  log("Starting installation UI");
  const int answer = m_ui->startUI();
  m_ui->endUI();
  if (answer != 0) {
    log("ERROR: There were errors during the installation UI startup %d", answer);
    return ErrorCode("DialogManager::runUI", -1, "installation UI startup failed");
  }
  return {};
}

// Walking.

int DialogManager::showFirstDialog() {
  m_dialog = 0;
  m_sub = -1;
  // Nothing is shown yet: the first dialog's leave triggers must not run
  // before it was entered.
  m_leaveTriggersDone = true;
  const int answer = jumpToDialog(0);
  // Sub-dialog 0 is entered from the dialog, as a later dialog's first
  // sub-dialog is: it was not shown, so its fields are not stored and its
  // leave triggers do not run.
  return hasSubDialogs(0) ? setSubdialog(0, 0) : answer;
}

void DialogManager::leaveCurrent(bool subLevel) {
  if (const DialogDescription* current = describe(m_dialog, m_sub)) {
    for (const std::string& name : current->retained) m_ui->retainField(name.c_str());
  }
  if (subLevel) {
    m_ui->storeSubdialogValues(m_dialog, m_sub);
  } else {
    m_ui->storeDialogValues(m_dialog);
    m_ui->resetPendingFields();
  }
  m_ui->destroyDialogFields();
  if (!m_leaveTriggersDone) runTriggers(kLeave, m_dialog, m_sub);
  m_leaveTriggersDone = false;
}

int DialogManager::jumpToDialog(int32_t dialog) {
  const DialogDescription* record = describe(dialog, -1);
  if (record == nullptr) return -1;
  leaveCurrent(false);
  m_dialog = dialog;
  m_sub = -1;
  runTriggers(kEnter, dialog, -1);
  m_ui->prepareDialog(dialog);
  m_ui->buildDialog(dialog);
  return setDialog(dialog, -1, *record);
}

int DialogManager::setSubdialog(int32_t dialog, int32_t sub) {
  if (describe(dialog, -1) == nullptr || sub < 0) return -1;
  const DialogDescription* record = describe(dialog, sub);
  if (record == nullptr) return -1;
  leaveCurrent(true);
  m_dialog = dialog;
  m_sub = sub;
  runTriggers(kEnter, dialog, sub);
  const DialogDescription* parent = describe(dialog, -1);
  if (size_t(sub) < parent->tasks.size()) {
    m_taskStates[dialog].resize(parent->tasks.size(), kNotStarted);
    m_taskStates[dialog][size_t(sub)] = kCurrent;
    m_ui->setTaskState(parent->tasks[size_t(sub)].name.c_str(), taskText(parent->tasks[size_t(sub)].currentLabel).c_str(),
                       kCurrent);
  }
  m_ui->prepareSubdialog(dialog, sub);
  m_ui->buildSubdialog(dialog, sub);
  return setDialog(dialog, sub, *record);
}

int DialogManager::setDialog(int32_t dialog, int32_t sub, const DialogDescription& description) {
  log("Setting dialog \"%s\" (%d, %d)", description.name.c_str(), dialog, sub);
  setDialogState("0");
  const bool busy = (description.special & DialogDescription::kBusy) != 0;
  if (busy) {
    m_engine->setInstallerState(5);
    m_ui->updateNavigation(dialog, sub);
    m_ui->enableDialog(dialog, sub, true);
    runTriggers(kBusyStart, dialog, sub);
  }
  if (description.useMainProgress) {
    if (!m_progressCounting) {
      m_progressCounting = true;
      int count = 1;
      for (int32_t later = sub + 1;; ++later) {
        const DialogDescription* next = sub >= 0 ? describe(dialog, later) : nullptr;
        if (next == nullptr) break;
        if (next->useMainProgress && conditionHolds(next->condition)) ++count;
      }
      m_ui->setProgressSteps(count);
    }
    m_ui->beginProgressStep();
  }
  int advance = 0;
  const bool operation = startInstallOperation(dialog, sub, description.name);
  if (operation) {
    if (busy && (description.special & DialogDescription::kAutoNext) && m_ui->isGraphical())
      log("WARNING: The dialog \"%s\" has 'Busy' and 'AutoNext' flag and is an installation dialog - this may lead "
          "to UI problems.",
          description.name.c_str());
  } else {
    runSpecialDialog(dialog, sub, description, advance, busy);
  }
  if ((m_ui->usesWorkerThreads() && operation) || !(description.special & DialogDescription::kAutoNext)) return advance;
  return description.autoCondition.empty() || conditionHolds(description.autoCondition) ? 1 : 0;
}

int DialogManager::nextDialog(int steps) {
  auto isFinish = [&](int32_t d, int32_t s) {
    const DialogDescription* record = describe(d, -1);
    if (record == nullptr) return false;
    if (record->special & DialogDescription::kFinish) return true;
    const DialogDescription* subRecord = (record->special & DialogDescription::kHasSubDialogs) ? describe(d, s) : nullptr;
    return subRecord != nullptr && (subRecord->special & DialogDescription::kFinish);
  };
  if (isFinish(m_dialog, m_sub)) {
    m_finished = 1;
    return 0;
  }
  // A page whose condition object does not hold is shown again (its step
  // runs again) and stays unless it is weak.
  if (const DialogDescription* record = describe(m_dialog, -1);
      record != nullptr && conditionObject(m_dialog, -1) != nullptr && !conditionObjectHolds(m_dialog, -1) &&
      !(record->special & DialogDescription::kWeakCondition)) {
    jumpToDialog(m_dialog);
    if (!conditionObjectHolds(m_dialog, -1)) return -1;
  }
  if (hasSubDialogs(m_dialog) && m_sub >= 0) {
    const DialogDescription* subRecord = describe(m_dialog, m_sub);
    if (subRecord != nullptr && conditionObject(m_dialog, m_sub) != nullptr && !conditionObjectHolds(m_dialog, m_sub) &&
        !(subRecord->special & DialogDescription::kWeakCondition)) {
      setSubdialog(m_dialog, m_sub);
      if (!conditionObjectHolds(m_dialog, m_sub)) return -1;
    }
  }
  int32_t cursorDialog = m_dialog;
  int32_t cursorSub = m_sub;
  const int32_t count = m_engine->getDialogCount();
  for (;;) {
    if (steps < 1 || m_finished) return 0;
    if (cursorDialog >= count || (hasSubDialogs(cursorDialog) && cursorSub >= subDialogCount(cursorDialog))) break;
    if (isFinish(m_dialog, m_sub)) {
      m_finished = 1;
      return 0;
    }
    if (!m_leaveTriggersDone) {
      runTriggers(kLeave, m_dialog, m_sub);
      m_leaveTriggersDone = true;
    }
    if (hasSubDialogs(cursorDialog) && cursorSub + 1 < subDialogCount(cursorDialog)) {
      ++cursorSub;
      if (!conditionHolds(describe(cursorDialog, cursorSub)->condition)) continue;
      setTaskState(m_dialog, m_sub, m_sub, m_result != 0 ? kFailed : kDone);
      steps += setSubdialog(cursorDialog, cursorSub);
    } else {
      ++cursorDialog;
      cursorSub = 0;
      const DialogDescription* next = describe(cursorDialog, -1);
      if (next == nullptr || !conditionHolds(next->condition)) continue;
      steps += jumpToDialog(cursorDialog);
      if (next->special & DialogDescription::kHasSubDialogs) steps += setSubdialog(cursorDialog, cursorSub);
    }
    if (conditionObject(cursorDialog, -1) != nullptr) {
      if (!conditionObjectHolds(cursorDialog, -1)) return 0;
      ++steps;
    }
    if (hasSubDialogs(cursorDialog) && conditionObject(cursorDialog, cursorSub) != nullptr) {
      if (!conditionObjectHolds(cursorDialog, cursorSub)) return 0;
      ++steps;
    }
    --steps;
  }
  log("ERROR: Bad dialog next shifting. Current dialogs: (%d, %d) - Next dialogs: (%d, %d)", m_dialog, m_sub,
      cursorDialog, cursorSub);
  m_result = 1;
  m_finished = 1;
  return 0;
}

void DialogManager::previousDialog(int steps) {
  if (steps <= 0) return;
  int32_t cursorDialog = m_dialog;
  int32_t cursorSub = m_sub;
  while (cursorDialog >= 0) {
    const bool sub = hasSubDialogs(cursorDialog);
    if (sub && cursorSub < 0) break;
    if (sub && cursorSub > 0) {
      setTaskState(cursorDialog, cursorSub, cursorSub, kNotStarted);
      --cursorSub;
      if (conditionHolds(describe(cursorDialog, cursorSub)->condition)) {
        if (steps == 1) {
          setSubdialog(cursorDialog, cursorSub);
          return;
        }
        --steps;
      }
      continue;
    }
    --cursorDialog;
    if (cursorDialog < 0) break;
    cursorSub = subDialogCount(cursorDialog) - 1;
    if (!hasSubDialogs(cursorDialog)) cursorSub = -1;
    const DialogDescription* record = describe(cursorDialog, -1);
    const DialogDescription* last = cursorSub >= 0 ? describe(cursorDialog, cursorSub) : nullptr;
    if (conditionHolds(record->condition) && (!hasSubDialogs(cursorDialog) || (last && conditionHolds(last->condition)))) {
      if (steps == 1) {
        jumpToDialog(cursorDialog);
        if (hasSubDialogs(cursorDialog)) setSubdialog(cursorDialog, cursorSub);
        return;
      }
      --steps;
    }
  }
  log("ERROR: Bad dialog back shifting. Current dialog: %d, current subdialog: %d", m_dialog, m_sub);
  m_result = 1;
  m_finished = 1;
}

void DialogManager::shiftDialog(int steps) {
  if (steps > 0)
    nextDialog(steps);
  else if (steps < 0)
    previousDialog(-steps);
}

bool DialogManager::startInstallOperation(int32_t dialog, int32_t sub, const std::string& name) {
  const auto found = std::find_if(std::begin(kOperations), std::end(kOperations), [&](const char* op) { return name == op; });
  if (name.empty() || found == std::end(kOperations)) return false;
  m_ui->enableDialog(dialog, sub, true);
  m_engine->setInstallerState(1);
  m_ui->updateNavigation(dialog, sub);
  const int index = int(found - std::begin(kOperations));
  // The wizard hands the operation to a worker; the GUI thread finishes it
  // through onInstallOperationFinished when the worker's event arrives.
  if (m_post && startOnWorker(m_operation, std::make_unique<InstallationProcedure>(*this, m_post, index)))
    return true;
  m_result = runInstallOperation(index);
  if (m_result != 0) m_operationFailed = true;
  onInstallOperationFinished();
  return true;
}

void DialogManager::normalizeFolderFields() {
  if (m_variables == nullptr) return;
  auto normalize = [&](const DialogDescription& dialog) {
    for (const std::shared_ptr<FieldDescription>& field : dialog.fields) {
      if (field->type != FieldDescription::kDirectory || field->variable.empty()) continue;
      KUtils::CharString value;
      if (!VariableManager::isStored(m_variables->getVariableString(field->variable.c_str(), value))) continue;
      std::string path = value.ptr() ? value.ptr() : "";
      ConsoleInterface::cleanPath(path);
      m_variables->setVariable(field->variable.c_str(), path.c_str());
    }
  };
  for (int32_t d = 0; d < m_engine->getDialogCount(); ++d) {
    const DialogDescription* dialog = describe(d, -1);
    normalize(*dialog);
    for (const DialogDescription& sub : dialog->subDialogs) normalize(sub);
  }
}

int32_t DialogManager::runInstallOperation(int index) {
  switch (index) {
    case 0:
      return m_engine->uninstallFromLog(m_ui, false);
    case 1:
      normalizeFolderFields();
      return m_engine->isUninstallMode() ? m_engine->uninstallFromLog(m_ui, false) : m_engine->installFiles(m_ui);
    case 2:
      return m_engine->revertInstallation(m_ui);
    case 3:
      return m_engine->revertUninstallation(m_ui);
    case 4:
      return m_engine->runInstallationCleanup(m_ui);
    case 5: {
      const DialogDescription* current = describe(m_dialog, m_sub);
      if (current == nullptr || current->installerAlias.empty()) {
        log("A \"EmbeddedInstall\" dialog without specified \"InstallerAlias\" attribute");
        return -1;
      }
      const ErrorCode error = m_engine->installEmbedded(current->installerAlias.c_str(), m_ui);
      if (!error) return 0;
      log("ERROR: %s", error.head()->message);
      return error.getErrorCode(0);
    }
    case 6:
      log("WARNING: Mtllib downloading is deprecated. Please do not use it.");
      return 0;
    default:
      return 0;
  }
}

void DialogManager::onInstallOperationFinished() {
  m_engine->setInstallerState(0);
  if (m_progressCounting) m_ui->endProgressStep();
  m_ui->updateNavigation(-1, -1);
  const DialogDescription* current = describe(m_dialog, m_sub);
  if (current != nullptr && (current->special & DialogDescription::kAutoNext) && m_ui->isGraphical()) nextDialog(1);
}

void DialogManager::setTaskState(int32_t dialog, int32_t, int32_t item, int32_t state) {
  const DialogDescription* record = describe(dialog, -1);
  if (record == nullptr || item < 0 || size_t(item) >= record->tasks.size()) return;
  const TaskDescription& task = record->tasks[size_t(item)];
  std::vector<int32_t>& states = m_taskStates[dialog];
  states.resize(record->tasks.size(), kNotStarted);
  if (state != kInactive) states[size_t(item)] = state;
  int32_t shown = state;
  if (state == kNotStarted && !conditionHolds(task.enableCondition)) shown = kInactive;
  const std::string* text = &task.currentLabel;
  if ((shown == kNotStarted || shown == kInactive) && !task.unreachedLabel.empty()) text = &task.unreachedLabel;
  if ((shown == kDone || shown == kFailed) && !task.finishLabel.empty()) text = &task.finishLabel;
  m_ui->setTaskState(task.name.c_str(), taskText(*text).c_str(), shown);
}

void DialogManager::refreshTaskStates() {
  const DialogDescription* record = describe(m_dialog, -1);
  if (record == nullptr) return;
  for (size_t item = size_t(std::max(m_sub + 1, 0)); item < record->tasks.size(); ++item) {
    const TaskDescription& task = record->tasks[item];
    if (task.enableCondition.empty()) continue;
    setTaskState(m_dialog, m_sub, int32_t(item),
                 conditionHolds(task.enableCondition) ? taskState(m_dialog, int32_t(item)) : int32_t(kInactive));
  }
}

int32_t DialogManager::taskState(int32_t dialog, int32_t item) const {
  const auto it = m_taskStates.find(dialog);
  if (it == m_taskStates.end() || item < 0 || size_t(item) >= it->second.size()) return kNotStarted;
  return it->second[size_t(item)];
}

// Special dialogs.

bool DialogManager::runSpecialDialog(int32_t dialog, int32_t sub, const DialogDescription& description, int& advance,
                                     bool busy) {
  const std::string& name = description.name;
  auto show = [&] {
    if (!busy) m_ui->enableDialog(dialog, sub, true);
  };
  bool special = true;
  if (name == "RegisterApplication") {
    if (m_engine->isUninstallMode()) {
      log("WARNING: Tried to register application during uninstallation");
      m_result = 1;
    } else {
      const ErrorCode error = m_engine->registerApplication();
      if (error) log("ERROR: RegisterApplication failed: %s", *error.head()->message ? error.head()->message : "<Unknown>");
      m_result = error ? 1 : 0;
    }
  } else if (name == "UnregisterApplication") {
    m_result = 0;
    if (m_engine->isUninstallMode()) {
      char product[1024] = "";
      if (m_engine->getFullName(product, sizeof product) != 0)
        m_result = 1;
      else
        m_result = m_engine->deleteUninstallEntry(product) ? 0 : 1;
    }
  } else if (name == "CleanupDetails") {
    m_engine->showCleanupDetails(m_ui);
    show();
    m_result = 0;
  } else if (name == "PreUninstall") {
    show();
    m_result = m_engine->runPreUninstall(m_ui);
  } else if (name == "PostInstall") {
    m_result = m_engine->postInstall(m_ui);
    if (m_result == 0) advance = 1;
    show();
  } else if (name == "RunningApps") {
    runningAppsStep(dialog, sub, description, busy);
  } else if (name == "ExternalUninstall") {
    externalUninstallStep(dialog, sub, description, busy);
  } else if (name == "Finish" || name == "BadFinish") {
    show();
    if (ErrorsSummary* summary = m_engine->getErrorsSummary(); summary != nullptr && summary->count() > 0) {
      char title[64];
      std::snprintf(title, sizeof title, "%s errors summary:", m_engine->isUninstallMode() ? "Uninstallation" : "Installation");
      summary->show(m_ui, title);
    }
    m_result = 0;
  } else {
    m_result = 0;
    show();
    special = false;
  }
  if (busy && m_engine->getInstallerState() == 5) {
    m_engine->setInstallerState(0);
    m_ui->updateNavigation(dialog, sub);
  }
  return special;
}

void DialogManager::runningAppsStep(int32_t dialog, int32_t sub, const DialogDescription& description, bool) {
  setDialogState("2");
  m_engine->setInstallerState(5);
  const bool enabled = m_engine->runningAppsShowsDialog(description.element);
  if (enabled) m_ui->enableDialog(dialog, sub, true);
  m_ui->updateNavigation(dialog, sub);
  auto condition = std::make_shared<RunningAppsCondition>();
  m_engine->processRunningApps(*m_engine, condition->query(), m_ui, description.element);
  setDialogState("0");
  if (condition->evaluate(m_engine, m_ui) != 0) {
    m_engine->setInstallerState(0);
  } else {
    if (!m_ui->isGraphical())
      DlgCondition::report(m_ui, "The installation can not continue, because the processes listed above are running.");
    log("Running applications found");
    if (!enabled) m_ui->enableDialog(dialog, sub, true);
    m_engine->setInstallerState(3);
    m_ui->updateNavigation(dialog, sub);
  }
  m_conditions[{dialog, sub}] = std::move(condition);
  m_result = 0;
}

void DialogManager::externalUninstallStep(int32_t dialog, int32_t sub, const DialogDescription& description, bool busy) {
  if (conditionObject(dialog, sub) == nullptr) {
    auto condition = std::make_shared<ExternalInstallationCondition>();
    m_engine->uninstallExternalApplications(condition->applications(), description.element, m_ui);
    m_conditions[{dialog, sub}] = std::move(condition);
  }
  if (!conditionObjectHolds(dialog, sub) && !busy) {
    m_ui->enableDialog(dialog, sub, true);
    m_engine->setInstallerState(3);
    m_ui->updateNavigation(dialog, sub);
  }
  m_result = 0;
}

// Actions.

void DialogManager::runButtonAction(const char* actions) {
  if (actions == nullptr || *actions == '\0') return;
  for (const std::string& item : splitText(actions, ';')) {
    if (item.empty()) continue;
    if (strcasecmp(item.c_str(), "Cancel") == 0) {
      if (m_ui->showCancelInformation()) m_cancelled = 1;
      return;
    }
    if (strcasecmp(item.c_str(), "Help") == 0) {
      m_engine->openHelpUrl();
    } else if (startsWithNoCase(item, "Run:")) {
      const std::string group = item.substr(4);
      if (group.empty()) {
        log("WARNING: Empty action tag in a button!");
      } else if (const int32_t code = m_engine->runActions(group.c_str(), m_ui); code != 0) {
        log("ERROR: Failed performing RunFiles(..) for %s (error: %d)", group.c_str(), code);
      }
    } else if (startsWithNoCase(item, "URL:")) {
      const std::string address = item.substr(4);
      if (address.empty()) {
        log("WARNING: Empty URL in a button");
      } else if (const ErrorCode error = openWithDesktop(address)) {
        log("ERROR: Failed opening URL: %s (error: %s)", address.c_str(),
            *error.head()->message ? error.head()->message : "<unknown>");
      }
    } else if (strcasecmp(item.c_str(), "EvalTriggers") == 0) {
      runTriggers(kEvalTriggers, m_dialog, m_sub);
    } else if (strcasecmp(item.c_str(), "Iconize") == 0) {
      m_ui->performWindowAction(3);
    } else if (strcasecmp(item.c_str(), "ConfirmExit") == 0) {
      if (const ErrorCode error = m_ui->setExitConfirmationDialog())
        log("ERROR: Failed opening exit confirmation dialog: %s",
            *error.head()->message ? error.head()->message : "<unknown>");
    } else if (strcasecmp(item.c_str(), "ReturnFromExit") == 0) {
      if (const ErrorCode error = m_ui->returnFromExitConfirmation())
        log("ERROR: Failed to return from exit confirmation dialog: %s",
            *error.head()->message ? error.head()->message : "<unknown>");
    } else if (strcasecmp(item.c_str(), "ExitConfirmed") == 0) {
      // Leaving while an operation or a busy step runs would pull the engine
      // from under it: the request waits for the step to end.
      const int32_t state = m_engine->getInstallerState();
      if (state != 1 && state != 5) m_cancelled = 1;
    } else if (strcasecmp(item.c_str(), "SelectLanguage") == 0) {
      m_ui->showLanguageMenu(1, this);
    } else if (strcasecmp(item.c_str(), "AbortMtlDownload") == 0) {
      // Downloads of the material library no longer exist: nothing runs.
    } else if (m_variables != nullptr) {
      m_variables->setFromAssignment(item.c_str());
    }
  }
}

void DialogManager::performUIAction(const char* action) {
  if (action == nullptr || *action == '\0') {
    log("WARNING: Attempting UI Action with no action specified");
    return;
  }
  static constexpr const char* kWindowActions[] = {"show", "hide", "iconize", "maximize"};
  for (size_t i = 0; i < std::size(kWindowActions); ++i) {
    if (strcasecmp(action, kWindowActions[i]) == 0) {
      m_ui->performWindowAction(int(i) + 1);
      return;
    }
  }
  if (strcasecmp(action, "update") == 0) {
    m_ui->refreshDialog(m_dialog, m_sub, 31, true);
    return;
  }
  log("WARNING: Unrecognized UI Action: %s", action);
}

int DialogManager::requestCancel() {
  const int answer = m_ui->showCancelInformation() ? 1 : 0;
  if (answer != 0) m_cancelled = 1;
  return answer;
}

int DialogManager::evaluateDialogCondition() {
  if (describe(m_dialog, m_sub) == nullptr) return 0;
  DlgCondition* condition = conditionObject(m_dialog, m_sub);
  if (condition == nullptr) return 2;
  const bool holds = condition->evaluate(m_engine, m_ui) != 0;
  setDialogState(holds ? "1" : "0");
  return holds ? 1 : 0;
}

bool DialogManager::changeLanguage(int32_t index) {
  if (!m_engine->setLanguageId(index) || !m_engine->applyLanguage(m_ui)) return false;
  m_ui->updateLanguageTexts(m_dialog, m_sub);
  return true;
}
