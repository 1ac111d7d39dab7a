#include "dialog_manager.h"

#include <strings.h>

#include <iterator>

#include "console_log.h"
#include "installer_ui.h"

void DialogManager::log(const char* format, const char* text) const {
  if (m_logger != nullptr) m_logger->print(format, text);
}

void DialogManager::performUIAction(const char* action) {
  if (action == nullptr || *action == '\0') {
    log("%s", "WARNING: Attempting UI Action with no action specified");
    return;
  }
  static constexpr const char* kWindowActions[] = {"show", "hide", "iconize", "maximize"};
  for (size_t i = 0; i < std::size(kWindowActions); ++i) {
    if (strcasecmp(action, kWindowActions[i]) == 0) {
      if (m_ui != nullptr) m_ui->performWindowAction(int(i) + 1);
      return;
    }
  }
  if (strcasecmp(action, "update") == 0) {
    if (m_ui != nullptr) m_ui->refreshDialog(m_dialog, m_sub, 31, true);
    return;
  }
  log("WARNING: Unrecognized UI Action: %s", action);
}
