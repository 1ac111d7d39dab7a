#include "generic_ui.h"

#include <string>

int GenericUI::initInputProvider(const char* mode) {
  const std::string name = mode ? mode : "";
  m_provider = makeInputProvider(name);
  const bool answersFile = !name.empty() && name != "uninstall" && name != "autoUninstall" && name != "autoInstall";
  if (answersFile) {
    if (m_provider->init()) return 0;
    // An answers file that cannot be used leaves the questions to the user.
    m_provider = makeInputProvider("");
  }
  return m_provider->init() ? 0 : 1;
}
