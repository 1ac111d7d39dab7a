#include "kutils/locale_guard.h"

#include <clocale>
#include <cstring>

namespace kldx {

LocaleGuard::LocaleGuard() {
  // The name setlocale returns is overwritten by the next call: keep a copy.
  if (const char* name = std::setlocale(LC_NUMERIC, nullptr)) m_saved = name;
  if (std::strcmp(std::localeconv()->decimal_point, ".") != 0 && !m_saved.empty()) {
    std::setlocale(LC_NUMERIC, "C");
    m_changed = true;
  }
}

LocaleGuard::~LocaleGuard() {
  if (m_changed) std::setlocale(LC_NUMERIC, m_saved.c_str());
}

}  // namespace kldx
