#include "generic_ui.h"

#include <string>

int GenericUI::initInputProvider(const char* mode) {
  const std::string name = mode ? mode : "";
  // An answers file that cannot be used fails the choice: a scripted run
  // must not fall back to questions nobody answers.
  m_provider = makeInputProvider(name);
  return m_provider->init() ? 0 : 1;
}
