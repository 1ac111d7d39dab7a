// Registry actions of the description's action groups: values and keys
// added or removed, the additions logged for the uninstallation.

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console_log.h"
#include "installer.h"
#include "installer_file_utils.h"
#include "installer_ui.h"
#include "kutils/documents/pxml.h"
#include "changes/registry_changes.h"

void Installer::runRegistryActions(InstallerUI* ui, int32_t element) {
  const PXML& document = *m_description;
  if (element < 0 || element >= document.getNodeCount() || strcasecmp(document.getNode(element).getName(), "Registry") != 0) return;
  // Outside an installation run the records go to the end of the
  // installation log, opened for this call.
  PFileConsole ownLog;
  PConsole* actionLog = m_actionLog;
  if (actionLog == nullptr) {
    char path[InstallerFileUtils::kPathBufferSize] = {};
    if (getInstallLogFile(path, sizeof path) == 0 && *path != '\0' && !ownLog.open(path, PFileStream::ModeAppend)) {
      ownLog.flags = 0;
      actionLog = &ownLog;
    }
  }
  KUtils::Table<int32_t> children;
  document.getChildren(element, children);
  for (int32_t i = 0; i < children.count(); ++i) {
    const int32_t node = children[i];
    const char* place = document.getAttribute(node, "Place");
    if (place == nullptr || document.getAttribute(node, "Path") == nullptr || !nodeConditionHolds(node)) continue;
    const bool expand = attributeHolds(node, "Expand");
    auto text = [&](const char* attribute) -> std::string {
      const char* raw = document.getAttribute(node, attribute);
      if (raw == nullptr) return {};
      return expand ? expandedAttribute(node, attribute) : std::string(raw);
    };
    const std::string path = text("Path");
    const std::string value = text("Value");
    const char* actionLogCondition = document.getAttribute(node, "ActionLog");
    const bool logIt = actionLog != nullptr && (actionLogCondition == nullptr || attributeHolds(node, "ActionLog"));
    const char* tag = document.getNode(node).getName();
    bool errorResult = false;
    if (strcasecmp(tag, "AddValue") == 0) {
      const char* content = document.getNode(node).getText();
      if (content == nullptr) {
        log("ERROR: No registry value supplied!");
      } else {
        const std::string data = expand ? expandedText(node) : std::string(content);
        if (!(expand && data.empty())) {
          int created = 0;
          const int result =
              setRegistryValue(place, path.c_str(), document.getAttribute(node, "Type"), value.c_str(), data.c_str(), &created);
          errorResult = result != 0;
          if (!errorResult && logIt) {
            if (created > 0) actionLog->print("REGKEY\t%d\t%s\t%s", created, place, path.c_str());
            if (value.empty())
              actionLog->print("REGVAL\t%s\t%s", place, path.c_str());
            else
              actionLog->print("REGVAL\t%s\t%s\t%s", place, path.c_str(), value.c_str());
          }
        }
      }
    } else if (strcasecmp(tag, "AddKey") == 0) {
      const int created = createRegistryKeyPath(place, path.c_str());
      if (created > 0 && logIt) actionLog->print("REGKEY\t%d\t%s\t%s", created, place, path.c_str());
      errorResult = created < 1;
    } else if (strcasecmp(tag, "RemoveValue") == 0) {
      errorResult = deleteRegistryValue(place, path.c_str(), value.c_str()) != 0;
    } else if (strcasecmp(tag, "RemoveKey") == 0) {
      const char* count = document.getAttribute(node, "KeyCount");
      errorResult = deleteRegistryKeyLevels(place, path.c_str(), count ? std::atoi(count) : 1) < 1;
    } else {
      log("ERROR: Usupported registry action \"%s\"", tag);
    }
    if (ui && document.getAttribute(node, "Log") != nullptr) ui->addProgressDetail(text("Log").c_str(), false);
    if (errorResult && m_verbosity > 1) {
      const char* rawValue = document.getAttribute(node, "Value");
      log("ERROR: Registry action returned error result: %s (Place: %s|Path: %s|Value: %s)", tag, place, path.c_str(),
          rawValue ? value.c_str() : "(null)");
    }
  }
  if (ui) ui->addProgressDetail(nullptr, true);
}
