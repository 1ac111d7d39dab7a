// The install description's rules for the installer's own command line:
// which arguments it accepts, which print a message and stop, which must
// carry one of a set of values and which are required.

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "installer.h"
#include "installer_ui.h"
#include "kutils/documents/pxml.h"
#include "parameters.h"

using KUtils::ErrorCode;

namespace {

constexpr uint32_t kUntitled = 1;
constexpr uint32_t kRequired = 2;

// The ';'-separated words of `text` that equal one of `words` (letter case
// ignored), as bits by the words' positions.
uint32_t matchTokens(const std::string& text, std::initializer_list<const char*> words) {
  uint32_t bits = 0;
  for (const std::string& token : splitText(text, ';')) {
    uint32_t bit = 1;
    for (const char* word : words) {
      if (strcasecmp(token.c_str(), word) == 0) bits |= bit;
      bit <<= 1;
    }
  }
  return bits;
}

// Leading white space, a sign and digits to the end; anything else is 0.
int32_t parseOverrideDecimal(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  const char* digits = text + ((*text == '-' || *text == '+') ? 1 : 0);
  if (*digits == '\0' || !std::all_of(digits, digits + std::strlen(digits), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return int32_t(std::strtol(text, nullptr, 10));
}

const char* textOf(const PXML& document, int32_t node) {
  const char* text = node >= 0 ? document.getNode(node).getText() : nullptr;
  return text != nullptr ? text : "";
}

}  // namespace

bool Installer::conditionAttributeHolds(int32_t node, const char* name) {
  const char* condition = m_description->getAttribute(node, name);
  return condition == nullptr || *condition == '\0' || m_variables.evaluateCondition(condition) != 0;
}

void Installer::showOverrideMessage(ErrorCode& error, InstallerUI* ui, const char* body, const char* title,
                                    const char* exitCode, uint32_t details, int32_t kind) {
  error = ErrorCode();
  KUtils::CharString text;
  KUtils::CharString caption;
  m_variables.expandToString(body ? body : "", text, false);
  m_variables.expandToString(title ? title : "", caption, false);
  if (ui != nullptr)
    ui->showMessage(text.ptr() ? text.ptr() : "", caption.ptr() ? caption.ptr() : "", kind, (details & kUntitled) ? 1 : 0);
  if (exitCode != nullptr && *exitCode != '\0') {
    if (ui != nullptr) ui->setExitCode(parseOverrideDecimal(exitCode));
    error = ErrorCode("Installer::showOverrideMessage", 1, "%s", "");
  }
}

void Installer::runCommandLineOverride(ErrorCode& error, InstallerUI* ui, int32_t element,
                                       std::unordered_set<std::string>* accepted) {
  error = ErrorCode();
  const PXML& document = *m_description;
  if (!conditionAttributeHolds(element, "Condition")) return;
  const char* name = document.getAttribute(element, "Name");
  const char* action = document.getAttribute(element, "Action");
  if (name == nullptr || *name == '\0' || action == nullptr || *action == '\0') return;
  const char* shortName = document.getAttribute(element, "ShortName");
  const bool hasShortName = shortName != nullptr && *shortName != '\0';
  if (accepted != nullptr) {
    accepted->insert(name);
    if (hasShortName) accepted->insert(shortName);
  }
  const char* detailsText = document.getAttribute(element, "Details");
  const uint32_t details = matchTokens(detailsText ? detailsText : "", {"untitled", "required"});
  int found = m_commandLine->findNoCase(name, -1);
  if (found < 0 && hasShortName) found = m_commandLine->findNoCase(shortName, -1);
  if (found < 0 && !(details & kRequired)) return;
  const int32_t bodyNode = document.findNext(element, "Body", -1);
  const char* body = bodyNode >= 0 ? textOf(document, bodyNode) : textOf(document, element);
  const char* title = bodyNode >= 0 ? textOf(document, document.findNext(element, "Title", -1)) : "";
  const char* exitCode = document.getAttribute(element, "ExitCode");
  if (found < 0) {
    showOverrideMessage(error, ui, body, title, exitCode, details, 2);
    return;
  }
  if (strcasecmp(action, "print") == 0) {
    if (*body == '\0') {
      log("WARNING: Empty message for command line override with name: %s", name);
      return;
    }
    showOverrideMessage(error, ui, body, title, exitCode, details, 0);
    return;
  }
  if (strcasecmp(action, "verify") == 0) {
    const char* values = document.getAttribute(element, "Values");
    if (values == nullptr || *values == '\0') {
      log("WARNING: Argument verification is missing Values attribute!");
      return;
    }
    const std::string& value = m_commandLine->at(found).value();
    const std::vector<std::string> allowed = splitText(values, ';');
    const bool passes = !value.empty() && std::ranges::any_of(splitText(value, ';'), [&](const std::string& part) {
      return std::ranges::any_of(allowed, [&](const std::string& word) {
        return !word.empty() && strcasecmp(part.c_str(), word.c_str()) == 0;
      });
    });
    if (!passes) showOverrideMessage(error, ui, body, title, exitCode, details, 2);
    return;
  }
  log("WARNING: Unknown action was passed to a command line override: %s (arg: %s)", action, name);
}

void Installer::executeCommandLineOverrides(ErrorCode& error, InstallerUI* ui) {
  error = ErrorCode();
  if (!isDescriptionParsed() || m_commandLine == nullptr) {
    error = ErrorCode("Installer::executeCommandLineOverrides", -1, "Incomplete initialization for command line overrides.");
    return;
  }
  const PXML& document = *m_description;
  const int32_t overrides = document.findPath("MorvoGroupInstallation/CommandLineOverrides", -1, nullptr);
  if (overrides < 0) return;
  std::optional<std::unordered_set<std::string>> accepted;
  std::string title;
  std::string body = "Unrecognized command line arguments: ";
  bool list = true;
  KUtils::Table<int32_t> children;
  document.getChildren(overrides, children);
  for (int32_t i = 0; i < children.count(); ++i) {
    const int32_t filter = children[i];
    if (std::strcmp(document.getNode(filter).getName(), "Filter") != 0) continue;
    if (!conditionAttributeHolds(filter, "Condition")) continue;
    if (!accepted) accepted.emplace();
    KUtils::Table<int32_t> parts;
    document.getChildren(filter, parts);
    for (int32_t j = 0; j < parts.count(); ++j) {
      const char* tag = document.getNode(parts[j]).getName();
      const char* text = textOf(document, parts[j]);
      if (std::strcmp(tag, "Arg") == 0) {
        if (*text == '\0')
          log("WARNING: Empty argument filter passed.");
        else
          accepted->insert(text);
      } else if (std::strcmp(tag, "Title") == 0 && *text != '\0') {
        title = text;
      } else if (std::strcmp(tag, "Body") == 0 && *text != '\0') {
        body = text;
      }
    }
    const char* listCondition = document.getAttribute(filter, "List");
    list = listCondition == nullptr || m_variables.evaluateCondition(listCondition) != 0;
  }
  for (int32_t i = 0; i < children.count(); ++i) {
    const char* tag = document.getNode(children[i]).getName();
    if (std::strcmp(tag, "Argument") == 0) {
      runCommandLineOverride(error, ui, children[i], accepted ? &*accepted : nullptr);
      if (error) return;
    } else if (std::strcmp(tag, "Static") != 0 && std::strcmp(tag, "Filter") != 0) {
      log("WARNING: Unrecognized tag in <CommandLineOverrides>: %s", tag);
    }
  }
  if (!accepted) return;
  std::vector<std::string> unknown;
  for (int i = 0; i < m_commandLine->count(); ++i) {
    const std::string& name = m_commandLine->at(i).name();
    // "bin" names the payload and "prefix" the install prefix: the program's
    // own options, never the description's to refuse.
    if (!name.empty() && name != "bin" && name != "prefix" && !accepted->contains(name)) unknown.push_back(name);
  }
  if (unknown.empty()) return;
  KUtils::CharString caption;
  KUtils::CharString text;
  m_variables.expandToString(title.c_str(), caption, false);
  m_variables.expandToString(body.c_str(), text, false);
  std::string message = text.ptr() ? text.ptr() : "";
  if (list) {
    message += "\n  ";
    for (size_t i = 0; i < unknown.size(); ++i) message += (i ? ", " : "") + unknown[i];
  }
  if (ui != nullptr) {
    ui->showMessage(message.c_str(), caption.ptr() ? caption.ptr() : "", 2, 0);
    ui->setExitCode(-2);
  }
  error = ErrorCode("Installer::executeCommandLineOverrides", 1, "%s", "");
}
