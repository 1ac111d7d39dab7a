#pragma once
// Forces the "C" numeric locale while text files are parsed or printed, so
// decimals read and write with a '.' whatever the user's locale.

#include <locale.h>

namespace kldx {

// Switches LC_NUMERIC to "C" for its lifetime when the current decimal point
// is not exactly ".". Only the calling thread's locale changes (uselocale),
// so other threads keep formatting with theirs meanwhile.
class LocaleGuard {
 public:
  LocaleGuard();
  ~LocaleGuard();
  LocaleGuard(const LocaleGuard&) = delete;
  LocaleGuard& operator=(const LocaleGuard&) = delete;

 private:
  locale_t m_previous = nullptr;  // the thread's locale before, when switched
  locale_t m_numericC = nullptr;
};

}  // namespace kldx
