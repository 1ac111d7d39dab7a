#pragma once
// What the front-ends ask of the install engine: the description's texts,
// dialogs, controls, fields, tasks and colours, in slot order.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "description/colour_theme.h"
#include "payload/decompress_manager.h"
#include "description/dialog_description.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"

class DiskSpaceEvaluator;
class VariableManager;

// The UI configuration of the description (all members 0 until read).
struct UIConfiguration {
  int32_t frameless = 0;
  int32_t dialogButtonsVersion = 0;
  int32_t linkButtonsVersion = 0;
  int32_t checkBoxVersion = 0;
  int32_t progressBarVersion = 0;
  int32_t radioButtonVersion = 0;
  int32_t directoryFieldVersion = 0;
  int32_t editBoxFieldVersion = 0;
  int32_t dropDownFieldVersion = 0;
};

// The front-ends' view of the engine, in slot order. Every operation has a
// harmless answer for an engine that knows nothing; text getters take
// (buffer, size). A negative `sub` names the dialog itself.
class InstallExchangeInfo {
 public:
  virtual ~InstallExchangeInfo() = default;
  virtual int32_t getFullName(char*, int32_t) { return -1; }
  virtual int32_t getTitle(char*, int32_t) { return -1; }
  virtual int32_t getMajorVersion(char*, int32_t) { return -1; }
  virtual int32_t getFullVersion(char*, int32_t) { return -1; }
  virtual int32_t getWebsite(char*, int32_t) { return -1; }
  virtual int32_t getSupportEmail(char*, int32_t) { return -1; }
  virtual int32_t getInstallLogFile(char*, int32_t) { return -1; }
  virtual int32_t getInstallBackupFile(char*, int32_t) { return -1; }
  virtual int32_t getUninstallCommand(char*, int32_t) { return -1; }
  virtual int32_t getUninstallXmlFile(char*, int32_t) { return -1; }
  virtual int32_t getTempFileName(char*, int32_t) { return -1; }
  virtual int32_t getHelpUrl(char*, int32_t) { return -1; }
  virtual int32_t getPreviousInstallationState() { return 0; }
  virtual bool isUninstallMode() { return false; }
  // kind 1: AbortInstall, 5: AbortBusy, others: Cancel. `skip` 1, 0 or -1.
  virtual void getAbortMessage(KUtils::CharString& text, int32_t, int32_t& skip) {
    text = KUtils::CharString();
    skip = 0;
  }
  // Extracts the payload file of `alias` into `data`.
  virtual KUtils::ErrorCode GetAliasData(const char*, HeapBlock& data) {
    data.reset();
    return KUtils::ErrorCode("InstallExchangeInfo::GetAliasData", -1, "Not implemented");
  }
  // The installed path of the file given `alias` in the description; 0 or -1.
  virtual int32_t getAliasDestination(const char*, char*, int32_t) { return -1; }
  virtual const DialogDescription* getExitConfirmationDialog() { return nullptr; }
  // The languages offered, only when there are several.
  virtual void getLanguageNames(std::vector<std::string>&) {}
  virtual int32_t getLanguageId() { return -1; }
  virtual bool setLanguageId(int32_t) { return false; }
  virtual const DialogDescription* getDialog(int32_t /*dialog*/, int32_t /*sub*/) { return nullptr; }
  virtual int32_t getDialogCount() { return 0; }
  virtual int32_t getDialogWidth(int32_t) { return 0; }
  virtual int32_t getDialogHeight(int32_t) { return 0; }
  virtual int32_t getSubDialogCount(int32_t) { return 0; }
  // Which parts of a dialog refer to `variable`: 1 controls, 2 fields,
  // 4 tasks, 8 buttons.
  virtual int32_t dialogUsesVariable(const char* /*variable*/, int32_t /*dialog*/, int32_t /*sub*/) { return 0; }
  virtual std::shared_ptr<const ControlDescription> getDialogControl(int32_t /*dialog*/, int32_t /*control*/,
                                                                     int32_t /*sub*/) {
    return nullptr;
  }
  virtual int32_t getDialogControlCount(int32_t /*dialog*/, int32_t /*sub*/) { return 0; }
  virtual std::shared_ptr<const ButtonDescription> getDialogButton(int32_t /*dialog*/, int32_t /*button*/,
                                                                   int32_t /*sub*/) {
    return nullptr;
  }
  virtual int32_t getDialogButtonCount(int32_t /*dialog*/, int32_t /*sub*/) { return 0; }
  virtual std::shared_ptr<const FieldDescription> getDialogField(int32_t /*dialog*/, int32_t /*field*/,
                                                                 int32_t /*sub*/) {
    return nullptr;
  }
  virtual int32_t getDialogTaskCount(int32_t /*dialog*/) { return 0; }
  virtual const TaskDescription* getDialogTask(int32_t /*dialog*/, int32_t /*task*/) { return nullptr; }
  virtual int32_t getDialogFieldCount(int32_t /*dialog*/, int32_t /*sub*/) { return 0; }
  virtual int32_t setInstallerDirectory(const char*) { return 1; }
  virtual int32_t getInstallerDirectory(char*, int32_t) { return 1; }
  virtual DiskSpaceEvaluator* getDiskSpaceTracker() { return nullptr; }
  virtual int32_t setInstallerState(int32_t) { return -1; }
  virtual int32_t getInstallerState() { return -1; }
  virtual bool hasCustomColours() { return false; }
  virtual int32_t getThemeColour(int32_t) { return ColourTheme::kUnset; }
  // (background, foreground).
  virtual std::pair<int32_t, int32_t> getDialogColours(int32_t /*dialog*/, int32_t /*sub*/) {
    return {ColourTheme::kUnset, ColourTheme::kUnset};
  }
  virtual const UIConfiguration* getUIConfiguration() { return nullptr; }
  virtual VariableManager* getVariableManager() { return nullptr; }
};
