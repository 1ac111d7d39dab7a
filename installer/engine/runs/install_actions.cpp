// The system steps of an installation that follow its files: environment
// variables, INI keys, shortcuts and firewall exceptions, each change
// recorded in the action log for the uninstallation.

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console_log.h"
#include "changes/firewall.h"
#include "logs/installation_log.h"
#include "installer.h"
#include "installer_file_utils.h"
#include "installer_ui.h"
#include "kutils/files/path_text.h"
#include "kutils/documents/pxml.h"
#include "changes/shortcuts.h"
#include "text_utils.h"
#include "changes/value_changes.h"

namespace {

// Carries out the steps that change the system around the installed files, each from its own
// elements of the description. The step methods share one shape: pass over children whose
// condition fails or that lack a needed attribute, expand the values, refuse those that would
// break a log line, make the change and print its record. For variables, INI keys and shortcuts
// the change call fills in the undo text, so the record has to follow the call. A non-zero result
// tells installFiles that a step failed; changes made before the failure stay in place and stay
// recorded.
constexpr int kValueBuffer = InstallerFileUtils::kPathBufferSize;

// Compares whole tokens of a list separated by semicolons, ignoring case. The length passed is one
// more than that of `token`, so the terminating NUL takes part and ElevateUsers in the list does
// not match ElevateUser. Blanks around a token are not trimmed, and a null list holds nothing.
bool hasToken(const char* list, const char* token) {
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (true) {
    // Without a further semicolon find gives npos, which the minimum turns into the size; that
    // equality marks the last token below.
    const size_t end = std::min(rest.find(';'), rest.size());
    if (strncasecmp(std::string(rest.substr(0, end)).c_str(), token, std::strlen(token) + 1) == 0) return true;
    if (end == rest.size()) return false;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

// A node without text gives an empty string, so callers that have to tell the two apart test
// getText first.
std::string Installer::expandedText(int32_t node) {
  const char* text = m_description->getNode(node).getText();
  if (text == nullptr) return {};
  std::string out(kValueBuffer, '\0');
  m_variables.expandExpression(text, out.data(), kValueBuffer, false);
  // The string was created at full buffer length to be written into. It is cut at the first NUL,
  // or its size would include the padding and anything appended later would land behind it.
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Works like expandedText, for an attribute. A missing attribute gives an empty string, so callers
// that need to know whether it was there ask getAttribute as well, as createShortcuts does for
// IconPath.
std::string Installer::expandedAttribute(int32_t node, const char* name) {
  const char* text = m_description->getAttribute(node, name);
  if (text == nullptr) return {};
  std::string out(kValueBuffer, '\0');
  m_variables.expandExpression(text, out.data(), kValueBuffer, false);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// A missing attribute counts as false, and so does an expression that evaluates to 0 or to a
// negative number.
bool Installer::attributeHolds(int32_t node, const char* name) {
  const char* text = m_description->getAttribute(node, name);
  return text != nullptr && m_variables.evaluateCondition(text) > 0;
}

bool Installer::nodeConditionHolds(int32_t node) { return conditionHolds(m_description->getAttribute(node, "Condition")); }

std::vector<int32_t> Installer::childrenThatHold(int32_t element) {
  std::vector<int32_t> out;
  // An index outside the node table, such as the negative one a search by name ends with, gives an
  // empty list, so the result of a failed search can be passed in directly.
  if (element < 0 || element >= m_description->getNodeCount()) return out;
  KUtils::Table<int32_t> children;
  m_description->getChildren(element, children);
  for (int32_t i = 0; i < children.count(); ++i)
    if (nodeConditionHolds(children[i])) out.push_back(children[i]);
  return out;
}

// Each search starts from the section found last, beginning at -1, until a negative index ends the
// loop. A failed entry makes the result 1 but does not stop the entries after it.
int32_t Installer::updateEnvironmentVariables(PConsole& actionLog, InstallerUI* ui) {
  const PXML& document = *m_description;
  bool failed = false;
  int32_t changed = 0;
  for (int32_t section = document.findNextByName("Environment", -1); section >= 0;
       section = document.findNextByName("Environment", section)) {
    if (!nodeConditionHolds(section)) continue;
    KUtils::Table<int32_t> children;
    document.getChildren(section, children);
    for (int32_t i = 0; i < children.count(); ++i) {
      const int32_t entry = children[i];
      const char* name = document.getAttribute(entry, "VarName");
      if (name == nullptr || document.getNode(entry).getText() == nullptr || !nodeConditionHolds(entry)) continue;
      const char* tag = document.getNode(entry).getName();
      // 0 stands for a tag that is none of the four below; such a child is passed over without an
      // error.
      int32_t mode = 0;
      if (strcasecmp(tag, "Append") == 0) mode = ValueChanges::kAppend;
      if (strcasecmp(tag, "Replace") == 0) mode = ValueChanges::kReplace;
      if (strcasecmp(tag, "Insert") == 0) mode = ValueChanges::kInsert;
      if (strcasecmp(tag, "Remove") == 0) mode = ValueChanges::kRemove;
      if (mode == 0) continue;
      std::string value = expandedText(entry);
      uint32_t flags = 0;
      // IsPath and Expandable are evaluated as conditions, so here their value decides and not
      // their mere presence. The separators are collapsed before the value is checked, changed and
      // logged, so the three steps see the same text.
      if (attributeHolds(entry, "IsPath")) {
        value = collapseSeparators(value);
        flags |= ValueChanges::kPath;
      }
      if (attributeHolds(entry, "Expandable")) flags |= ValueChanges::kExpandable;
      // Every action below writes its fields into one record of the log,
      // which a line break would split into records an uninstallation runs.
      if (InstallationLog::breaksLine({name, value})) {
        log("ERROR: Updating ENV: %s holds a line break or TAB", name);
        failed = true;
        continue;
      }
      std::string undo;
      if (changeEnvVariable(name, value.c_str(), mode, &undo, ui, flags)) {
        // The two bits work independently: kUninstall asks for an ENV record, kCleanup puts the
        // name into m_installsCleanup. A Remove entry gets no ENV record, whatever its Log
        // attribute says.
        const uint8_t logMode = LogMode::parse(document.getAttribute(entry, "Log"));
        if ((logMode & LogMode::kUninstall) && mode != ValueChanges::kRemove) actionLog.print("ENV\t%s", undo.c_str());
        if (logMode & LogMode::kCleanup) m_installsCleanup.addEnv(name);
        ++changed;
      } else {
        log("ERROR: Updating ENV: %s=\"%s\"", name, value.c_str());
        failed = true;
      }
    }
    if (ui) ui->addProgressDetail(nullptr, true);
  }
  // One broadcast after the last section covers the changes together. It is left out when nothing
  // changed or when an entry failed.
  if (!failed && changed > 0) broadcastEnvironmentChange();
  return failed ? 1 : 0;
}

// An entry that fails ends the work on its section, while later sections are still tried;
// IgnoreErrors on the entry lifts this for a failed change, but not for a value that would break
// the log line.
int32_t Installer::updateIniFiles(PConsole& actionLog, InstallerUI* ui) {
  const PXML& document = *m_description;
  bool failed = false;
  for (int32_t section = document.findNextByName("IniFiles", -1); section >= 0;
       section = document.findNextByName("IniFiles", section)) {
    if (!nodeConditionHolds(section)) continue;
    KUtils::Table<int32_t> children;
    document.getChildren(section, children);
    for (int32_t i = 0; i < children.count(); ++i) {
      const int32_t entry = children[i];
      // Asks whether the attribute is there, whatever it says. IsPath and IgnoreErrors therefore
      // count as set by their presence in this method, unlike IsPath of an environment entry,
      // which is evaluated.
      auto present = [&](const char* name) { return document.getAttribute(entry, name) != nullptr; };
      if (!present("FileName") || !present("Section") || !present("Key") ||
          document.getNode(entry).getText() == nullptr || !nodeConditionHolds(entry) ||
          strcasecmp(document.getNode(entry).getName(), "Add") != 0)
        continue;
      const std::string value = collapseSeparators(expandedText(entry));
      const std::string file = correctPath(expandedAttribute(entry, "FileName"));
      // Section, key and BeforeKey are cut to 511 characters here, ahead of the line check and the
      // change, so that both work on the same text.
      const std::string sectionName = expandedAttribute(entry, "Section").substr(0, 511);
      const std::string key = expandedAttribute(entry, "Key").substr(0, 511);
      const std::string beforeKey = expandedAttribute(entry, "BeforeKey").substr(0, 511);
      if (InstallationLog::breaksLine({file, sectionName, key, value, beforeKey})) {
        log("ERROR: Updating INI: \"%s\" holds a line break or TAB", file.c_str());
        failed = true;
        break;
      }
      std::string undo;
      if (!changeIniValue(file.c_str(), sectionName.c_str(), key.c_str(), value.c_str(), ValueChanges::kIniAdd, &undo,
                          ui, present("IsPath"), beforeKey.c_str())) {
        log("ERROR: Updating INI: \"%s\"", file.c_str());
        if (!present("IgnoreErrors")) {
          failed = true;
          break;
        }
      }
      actionLog.print("INI\t%s", undo.c_str());
    }
    if (ui) ui->addProgressDetail(nullptr, true);
  }
  return failed ? 1 : 0;
}

// A refused field or a shortcut that cannot be created is counted as a failure and the loop goes
// on. A folder that cannot be created ends the section.
int32_t Installer::createShortcuts(PConsole& actionLog, InstallerUI* ui) {
  const PXML& document = *m_description;
  bool failed = false;
  for (int32_t section = document.findNextByName("Shortcuts", -1); section >= 0;
       section = document.findNextByName("Shortcuts", section)) {
    if (!nodeConditionHolds(section)) continue;
    KUtils::Table<int32_t> children;
    document.getChildren(section, children);
    for (int32_t i = 0; i < children.count(); ++i) {
      const int32_t entry = children[i];
      const char* type = document.getAttribute(entry, "Type");
      if (type == nullptr || !nodeConditionHolds(entry)) continue;
      // Type is compared with its case, unlike the tag name Add below. 0 stands for an unknown
      // type, and such a child is ignored without an error.
      int32_t kind = 0;
      if (std::strcmp(type, "File") == 0) kind = Shortcuts::kFile;
      if (std::strcmp(type, "URL") == 0) kind = Shortcuts::kUrl;
      if (std::strcmp(type, "Uninstall") == 0) kind = Shortcuts::kUninstall;
      if (std::strcmp(type, "Symlink") == 0) kind = Shortcuts::kSymlink;
      if (kind == 0) continue;
      auto present = [&](const char* name) { return document.getAttribute(entry, name) != nullptr; };
      // An Uninstall shortcut is the one kind that may come without a Target.
      if (!present("Dest") || document.getNode(entry).getText() == nullptr ||
          (!present("Target") && kind != Shortcuts::kUninstall) ||
          strcasecmp(document.getNode(entry).getName(), "Add") != 0)
        continue;
      const uint32_t elevate = hasToken(document.getAttribute(entry, "Details"), "ElevateUser") ? 1 : 0;
      // Menu and desktop folders of the description become the XDG ones
      // before anything is created, so DIR counts what was made there.
      const std::string directory =
          Shortcuts::mapShortcutPath(KUtils::normalizePath(correctPath(expandedAttribute(entry, "Dest")).c_str()).ptr()) +
          "/";
      const std::string startPath = present("StartPath") ? correctPath(expandedAttribute(entry, "StartPath")) : "";
      std::string target = expandedAttribute(entry, "Target");
      // The target of a URL shortcut is an address and not a file path, so the path correction is
      // left out for it.
      if (kind != Shortcuts::kUrl) target = correctPath(target);
      const std::string arguments = expandedAttribute(entry, "Arguments");
      const std::string icon = correctPath(expandedAttribute(entry, "IconPath"));
      // `directory` already ends in a slash, so the node's text becomes the file name: Editor in
      // /home/u/Desktop/ gives /home/u/Desktop/Editor.
      const std::string link = directory + expandedText(entry);
      std::string description = expandedAttribute(entry, "Description");
      if (description.empty()) description = "Morvo Group installer shortcut";
      if (InstallationLog::breaksLine({link, target, arguments, startPath, icon, description})) {
        log("ERROR: Creating shortcut: a field of \"%s\" holds a line break or TAB", directory.c_str());
        failed = true;
        continue;
      }
      int created = 0;
      if (InstallerFileUtils::createDirectories(directory.c_str(), &created) != 0) {
        log("ERROR: Creating shortcut directory: \"%s\"", directory.c_str());
        failed = true;
        break;
      }
      // With `created` at 0 the folder was there before, and no DIR record is written that would
      // claim it for this installation. The record is printed before the shortcut is tried, so new
      // folders are logged even when the shortcut fails.
      if (created > 0) actionLog.print("DIR\t%d\t%s", created, directory.c_str());
      std::string undo;
      // The icon goes in as null when IconPath is absent, which keeps that case apart from an
      // IconPath that expands to nothing.
      if (createShortcut(kind, link.c_str(), target.c_str(), description.c_str(), arguments.c_str(), startPath.c_str(),
                         present("IconPath") ? icon.c_str() : nullptr, &undo, elevate, ui)) {
        actionLog.print("SHORTCUT\t%s", undo.c_str());
      } else {
        log("ERROR: Creating shortcut: \"%s\" to \"%s\" and args\"%s\"", link.c_str(), target.c_str(),
            arguments.c_str());
        failed = true;
      }
    }
    if (ui) ui->addProgressDetail(nullptr, true);
  }
  return failed ? 1 : 0;
}

// Reads the first Firewall section, where the other steps loop over theirs. A failure gives -1
// instead of 1, which makes no difference to installFiles, as it tests for non-zero.
int32_t Installer::updateFirewall(PConsole& actionLog, InstallerUI* ui) {
  const PXML& document = *m_description;
  const int32_t section = document.findNextByName("Firewall", -1);
  if (section < 0) return 0;
  bool failed = false;
  KUtils::Table<int32_t> children;
  document.getChildren(section, children);
  for (int32_t i = 0; i < children.count(); ++i) {
    const int32_t entry = children[i];
    const char* name = document.getNode(entry).getText();
    if (name == nullptr || !nodeConditionHolds(entry)) continue;
    const char* tag = document.getNode(entry).getName();
    const bool isPort = std::strcmp(tag, "Port") == 0;
    if (!isPort && std::strcmp(tag, "Application") != 0) continue;
    // 0 means the exception was added, 1 that the firewall service is switched off, 2 that adding
    // failed. 1 is shown to the user but writes no record and does not fail the step, so a machine
    // without a running firewall can still be installed on.
    int32_t result = 2;
    long port = 0;
    std::string protocols = "TCP;UDP";
    std::string program;
    if (isPort) {
      const char* portText = document.getAttribute(entry, "Port");
      if (portText == nullptr) continue;
      FirewallPortRequest request;
      request.name = std::string(name).substr(0, 511);
      port = std::atol(portText);
      request.port = int32_t(port);
      if (const char* list = document.getAttribute(entry, "Protocol")) {
        // The text is kept as written beside the bits in the request, because the log record
        // repeats the list.
        protocols = list;
        // TCP;UDP takes two rounds: the first `end` is 3 and four characters are removed, then
        // `end` equals the remaining size and the loop stops. Tokens are compared with their case;
        // an unknown one logs a warning and sets no bit.
        std::string_view rest(list);
        while (true) {
          const size_t end = std::min(rest.find(';'), rest.size());
          const std::string_view token = rest.substr(0, end);
          if (token == "TCP") {
            request.protocols |= FirewallPortRequest::kTcp;
          } else if (token == "UDP") {
            request.protocols |= FirewallPortRequest::kUdp;
          } else {
            log("WARNING: (Firewall): Unrecognized token in the Protocol attribute");
          }
          if (end == rest.size()) break;
          rest.remove_prefix(end + 1);
        }
      } else {
        request.protocols = FirewallPortRequest::kTcp | FirewallPortRequest::kUdp;
      }
      // Has to come before the ports are opened: a refusal afterwards would leave an exception
      // that no record mentions.
      if (InstallationLog::breaksLine({name, protocols})) {
        log("ERROR: Adding firewall port: %ld: an entry holds a line break or TAB", port);
        failed = true;
        continue;
      }
      result = addFirewallPorts(request);
    } else {
      if (document.getAttribute(entry, "Target") == nullptr) continue;
      program = correctPath(expandedAttribute(entry, "Target"));
      if (InstallationLog::breaksLine({name, program})) {
        log("ERROR: Adding firewall app: an entry holds a line break or TAB");
        failed = true;
        continue;
      }
      result = addFirewallApplication(program.c_str(), name);
    }
    if (ui) {
      std::string line;
      if (result == 1) {
        line = "Firewall: Service is NOT switched on and no exceptions can be added!";
      } else {
        line = std::string("Firewall: ") + (result == 0 ? "Added" : "FAILED to add") +
               (isPort ? " port " + std::to_string(port) : " exception for application: " + program);
      }
      ui->addProgressDetail(line.c_str(), false);
      if (result != 0) m_errors->add(line.c_str());
    }
    // A record is written for result 0 alone, so the uninstallation is not told to remove an
    // exception that was not added.
    if (result == 0) {
      if (isPort)
        actionLog.print("FIREWALL\tPORT\t%ld\t%s\t%s", port, protocols.c_str(), name);
      else
        actionLog.print("FIREWALL\tAPP\t%s", program.c_str());
    } else if (result == 2) {
      if (isPort)
        log("ERROR: Adding firewall port: %ld (%s)", port, name);
      else
        log("ERROR: Adding firewall app: %s (%s)", program.c_str(), name);
      failed = true;
    }
  }
  if (ui) ui->addProgressDetail(nullptr, true);
  return failed ? -1 : 0;
}
