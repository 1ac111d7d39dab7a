#include "kutils/strings/locale_guard.h"

#include <clocale>
#include <cstring>

namespace kldx {

LocaleGuard::LocaleGuard() {
  if (std::strcmp(std::localeconv()->decimal_point, ".") == 0) return;
  locale_t base = duplocale(uselocale(nullptr));
  if (!base) return;
  m_numericC = newlocale(LC_NUMERIC_MASK, "C", base);
  if (!m_numericC) {
    freelocale(base);
    return;
  }
  m_previous = uselocale(m_numericC);
}

LocaleGuard::~LocaleGuard() {
  if (!m_numericC) return;
  uselocale(m_previous);
  freelocale(m_numericC);
}

}  // namespace kldx
