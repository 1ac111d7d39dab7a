// Triggers: reading those of DefValues and running a list of them.

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "dialog_manager.h"
#include "installer.h"
#include "text_utils.h"
#include "installer_file_utils.h"
#include "installer_ui.h"
#include "kutils/documents/pxml.h"
#include "kutils/strings/text_helpers.h"
#include "machine/registry_match.h"

namespace {

std::string expand(VariableManager& variables, const std::string& expression, int size) {
  std::string buffer(size_t(size), '\0');
  variables.expandExpression(expression.c_str(), buffer.data(), size, false);
  return std::string(buffer.c_str());
}

}  // namespace

bool Installer::readDefValuesTrigger(const PXML& document, int32_t node, TriggerEntry& entry) {
  static constexpr std::pair<const char*, int32_t> kKinds[] = {
      {"VarChange", TriggerEntry::kVarChange},   {"VarReset", TriggerEntry::kVarReset},
      {"ReadRegistry", TriggerEntry::kReadRegistry}, {"RunActions", TriggerEntry::kRunActions},
      {"DebugExpression", TriggerEntry::kDebugExpression}};
  const char* type = document.getAttribute(node, "Type");
  entry.kind = -1;
  for (const auto& [name, kind] : kKinds)
    if (type == nullptr || strcasecmp(type, name) == 0) {
      entry.kind = kind;
      break;
    }
  if (entry.kind < 0) {
    log("WARNING: Unrecognized trigger type in DefValues: %s", type);
    return false;
  }
  const char* variable = document.getAttribute(node, "Variable");
  const char* value = document.getAttribute(node, "Value");
  const char* text = document.getNode(node).getText();
  bool complete = true;
  switch (entry.kind) {
    case TriggerEntry::kRunActions:
    case TriggerEntry::kDebugExpression: complete = value != nullptr; break;
    case TriggerEntry::kVarReset: complete = variable != nullptr; break;
    case TriggerEntry::kReadRegistry: complete = variable && value && text && *text; break;
    default: complete = variable != nullptr && value != nullptr;
  }
  if (!complete) {
    log("ERROR: Insufficient trigger attributes in DefValues!");
    return false;
  }
  entry.eventMask = TriggerEntry::kAllEvents;
  entry.variable = cutText(variable, TriggerEntry::kMaxVariable);
  entry.value = cutText(value, TriggerEntry::kMaxValue);
  entry.condition = cutText(document.getAttribute(node, "Condition"), TriggerEntry::kMaxCondition);
  entry.data = text ? text : "";
  entry.updateList = 0;
  return true;
}

int32_t Installer::readTrigger(DialogDescription& dialog) {
  struct Token {
    const char* name;
    int32_t bits;
  };
  static constexpr Token kEvaluation[] = {{"Start", 1}, {"Set", 1},     {"Dynamic", 2}, {"End", 4},
                                          {"DlgEval", 8}, {"EvalDlg", 8}, {"Button", 0x10}};
  static constexpr Token kUpdates[] = {{"Controls", 1}, {"Fields", 2}, {"Tasks", 4}, {"Buttons", 8}};
  struct Type {
    const char* name;
    int32_t kind;
    bool needsValue;
  };
  static constexpr Type kTypes[] = {
      {"VarChange", TriggerEntry::kVarChange, true},          {"RunActions", TriggerEntry::kRunActions, true},
      {"VarReset", TriggerEntry::kVarReset, false},           {"VarRecalculation", TriggerEntry::kVarRecalculation, false},
      {"StringReplace", TriggerEntry::kStringReplace, true},  {"FileCheck", TriggerEntry::kFileCheck, true},
      {"UI", TriggerEntry::kUI, true},                        {"FreeMemory", TriggerEntry::kFreeMemory, false},
      {"DebugExpression", TriggerEntry::kDebugExpression, true}, {"ReadRegistry", TriggerEntry::kReadRegistry, true},
      {"DirectoryAccess", TriggerEntry::kDirectoryAccess, false}};
  const char* parent = dialog.name.c_str();
  KUtils::Table<int32_t> children;
  m_description->getChildren(dialog.element, children);
  for (int32_t i = 0; i < children.count(); ++i) {
    const int32_t node = children[i];
    if (strcasecmp(m_description->getNode(node).getName(), "Trigger") != 0) continue;
    TriggerEntry entry;
    entry.eventMask = 0;
    for (const std::string& token : splitText(cutText(m_description->getAttribute(node, "EvaluateOn"), 4096), ';')) {
      if (token.empty()) continue;
      const auto known = std::find_if(std::begin(kEvaluation), std::end(kEvaluation),
                                      [&](const Token& t) { return strcasecmp(t.name, token.c_str()) == 0; });
      if (known == std::end(kEvaluation))
        log("WARNING: Unrecognized trigger evaluation: %s (Parent dlg name: %s)", token.c_str(), parent);
      else
        entry.eventMask |= known->bits;
    }
    const char* typeName = m_description->getAttribute(node, "Type");
    const Type* type = &kTypes[0];
    if (typeName != nullptr) {
      const auto known = std::find_if(std::begin(kTypes), std::end(kTypes),
                                      [&](const Type& t) { return strcasecmp(t.name, typeName) == 0; });
      if (known == std::end(kTypes))
        log("WARNING: Unrecognized trigger type = %s (Parent dlg name: %s)", typeName, parent);
      else
        type = known;
    }
    entry.kind = type->kind;
    const char* value = m_description->getAttribute(node, "Value");
    entry.variable = cutText(m_description->getAttribute(node, "Variable"), TriggerEntry::kMaxVariable);
    entry.value = cutText(value, TriggerEntry::kMaxValue);
    entry.condition = cutText(m_description->getAttribute(node, "Condition"), TriggerEntry::kMaxCondition);
    for (const std::string& token : splitText(cutText(m_description->getAttribute(node, "UpdateList"), 4096), ';'))
      for (const Token& update : kUpdates)
        if (strcasecmp(update.name, token.c_str()) == 0) entry.updateList |= update.bits;
    if (entry.eventMask == 0 || (type->needsValue && value == nullptr)) {
      log("WARNING: Extracted a trigger with no type nor specified value (Parent dlg name: %s)", parent);
      continue;
    }
    const char* text = m_description->getNode(node).getText();
    entry.data = text ? text : "";
    dialog.triggers.push_back(std::move(entry));
  }
  return int32_t(dialog.triggers.size());
}

int32_t Installer::evaluateTriggers(int32_t mask, const std::vector<TriggerEntry>& list, InstallerUI* ui,
                                    std::unordered_set<std::string>* changed) {
  for (const TriggerEntry& trigger : list)
    if ((trigger.eventMask & mask) && conditionHolds(trigger.condition.c_str())) runTrigger(trigger, ui, changed);
  return mask;
}

void Installer::runTrigger(const TriggerEntry& trigger, InstallerUI* ui, std::unordered_set<std::string>* changed) {
  const char* variable = trigger.variable.c_str();
  auto note = [&] {
    if (changed != nullptr) changed->insert(trigger.variable);
  };
  auto reset = [&](int mode) {
    if (m_variables.resetVariable(variable, mode) == 0)
      note();
    else
      log("WARNING: Trying to reset non-existent variable: %s", variable);
  };
  switch (trigger.kind) {
    case TriggerEntry::kVarChange:
      m_variables.setVariable(variable, expand(m_variables, trigger.value, 1560).c_str());
      note();
      break;
    case TriggerEntry::kRunActions:
      runActions(trigger.value.c_str(), ui);
      break;
    case TriggerEntry::kVarReset:
      reset(1);
      break;
    case TriggerEntry::kVarRecalculation: {
      std::vector<VariableEntry> entries;
      m_variables.copyVariables(entries);
      const auto it = std::find_if(entries.begin(), entries.end(), [&](const VariableEntry& e) { return e.name == trigger.variable; });
      m_variables.recalculateVariables(it != entries.end() ? &*it : nullptr);
      break;
    }
    case TriggerEntry::kStringReplace: {
      KUtils::CharString value;
      const int found = m_variables.getVariableString(variable, value);
      if (!VariableManager::isStored(found) || trigger.value.empty()) {
        if (!trigger.value.empty())
          log("WARNING: Unknown or predefined variable used for StringReplace trigger: %s", variable);
        else
          log("ERROR: Empty source string is invalid for StringReplace triggers! (Variable %s)", variable);
        break;
      }
      KUtils::replaceAll(value, trigger.value.c_str(), trigger.data.c_str());
      m_variables.setVariable(variable, value.ptr() ? value.ptr() : "");
      note();
      break;
    }
    case TriggerEntry::kFileCheck: {
      const std::string path = InstallerFileUtils::normalPath(expand(m_variables, trigger.value, 1560).c_str());
      struct stat st {};
      if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
        m_variables.setVariable(variable, path.c_str());
        note();
      } else {
        reset(2);
      }
      break;
    }
    case TriggerEntry::kUI:
      if (ui != nullptr && ui->getDialogManager() != nullptr) ui->getDialogManager()->performUIAction(trigger.value.c_str());
      break;
    case TriggerEntry::kFreeMemory:
      if (m_fileManager) m_fileManager->freeData();
      m_fileSets.clear();
      m_files.clear();
      break;
    case TriggerEntry::kDebugExpression: {
      if (m_console == nullptr) break;
      const std::string expanded = expand(m_variables, trigger.value, 2048);
      if (ui != nullptr) {
        const DialogManager* manager = ui->getDialogManager();
        const int dialog = manager ? manager->currentDialog() : -1;
        const int sub = manager ? manager->currentSubDialog() : -1;
        if (trigger.value.empty())
          log("WARNING: Empty debug trigger in dialog (%d, %d)", dialog, sub);
        else
          log("DEBUG: Dlg (%d, %d) trigger expanded value: %s", dialog, sub, expanded.c_str());
      } else if (trigger.value.empty()) {
        log("WARNING: Empty debug trigger in DefValues");
      } else {
        log("DEBUG: DefValues trigger expanded value: %s", expanded.c_str());
      }
      break;
    }
    case TriggerEntry::kFileSetVariable: {
      KUtils::CharString value;
      KUtils::ErrorCode error;
      if (m_variables.expandToString(trigger.value.c_str(), value, true) <= 0)
        error = KUtils::ErrorCode("Installer::evaluateTriggers", -1, "Could not expand \"%s\" for the variable %s",
                                  trigger.value.c_str(), variable);
      else
        m_diskSpace.onVariableChanged(error, variable, value.ptr() ? value.ptr() : "");
      if (error)
        log("WARNING: %s", error.toString().ptr());
      else
        note();
      break;
    }
    case TriggerEntry::kReadRegistry: {
      if (trigger.data.empty() || trigger.value.empty() || trigger.variable.empty()) {
        log("WARNING: Missing attributes or data for trigger 'ReadRegistry'");
        break;
      }
      KUtils::CharString keyText;
      if (m_variables.expandToString(trigger.data.c_str(), keyText, true) <= 0) {
        log("ERROR: Evaluating registry key path in trigger");
        break;
      }
      const std::string key = keyText.ptr();
      const size_t split = key.find_first_of("/\\");
      const std::string place = split == std::string::npos ? key : key.substr(0, split);
      const std::string path = split == std::string::npos ? std::string() : key.substr(split + 1);
      if (place.empty() || path.empty()) {
        log("ERROR: Failed to get the registry place and path for the key in trigger");
        break;
      }
      std::string output(8192, '\0');
      if (readRegistryValueText(place.c_str(), path.c_str(), trigger.value.c_str(), output.data(), 8192, false) != 0) {
        log("ERROR: Failed to get registry contents of value %s in key: [%s\\%s]", trigger.value.c_str(), place.c_str(),
            path.c_str());
        break;
      }
      m_variables.setVariable(variable, output.c_str());
      note();
      break;
    }
    case TriggerEntry::kDirectoryAccess: {
      if (trigger.data.empty() || trigger.variable.empty()) {
        log("WARNING: 'Variable' attribute and tag data are mandatory for 'DirectoryAccess' triggers");
        break;
      }
      const std::vector<std::string> directories = splitText(trigger.data, '|');
      std::vector<std::string> conditions = trigger.value.empty() ? std::vector<std::string>() : splitText(trigger.value, '|');
      if (!conditions.empty() && conditions.size() != directories.size())
        log("WARNING: Mismatching count of conditions (in the 'Value' attribute) of a 'DirectoryAccess' trigger. "
            "Excess conditions are ignored and missing ones are considered TRUE.");
      conditions.resize(directories.size());
      int result = 1;
      for (size_t i = 0; i < directories.size() && result == 1; ++i) {
        if (!conditionHolds(conditions[i].c_str())) continue;
        const std::string expanded = expand(m_variables, directories[i], 1560);
        if (expanded.empty()) {
          log("WARNING: Directory access trigger expanded a variable to empty path: %s", directories[i].c_str());
          continue;
        }
        const std::string path = InstallerFileUtils::normalPath(expanded.c_str());
        const KUtils::CharString existing = InstallerFileUtils::findExistingParent(path.c_str());
        if (existing.length() == 0) {
          log("WARNING: Non-existent directory resolved to empty parent: %s", path.c_str());
          result = 0;
          break;
        }
        const auto access = InstallerFileUtils::directoryAccessCheck(existing.ptr());
        if (access.hasValue())
          result = result && access.value();
        else
          log("ERROR: Failed checking access of directory \"%s\". (error: %s)", existing.ptr(),
              access.error() ? access.error().toString().ptr() : "<unknown>");
      }
      m_variables.setVariable(variable, result ? "1" : "0");
      note();
      break;
    }
    default:
      log("WARNING: Unrecognized trigger type (%d)", int(trigger.kind));
  }
}
