#include "generic_ui.h"

#include <string>

#include "command_line.h"

int GenericUI::initInputProvider(const char* mode) {
  const std::string name = mode ? mode : "";
  // An answers file that cannot be used fails the choice: a scripted run
  // must not fall back to questions nobody answers.
  m_provider = makeInputProvider(name);
  return m_provider->init() ? 0 : 1;
}

void GenericUI::printUsage(int level) { showMessage(usageText(level).c_str(), "", 0, 0); }
