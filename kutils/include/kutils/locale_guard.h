#pragma once
// Forces the "C" numeric locale while text files are parsed or printed, so
// decimals read and write with a '.' whatever the user's locale.

#include <string>

namespace kldx {

// Switches LC_NUMERIC to "C" for its lifetime when the current decimal point
// is not exactly ".". The locale is process-wide: other numeric formatting
// that depends on it must not run concurrently.
class LocaleGuard {
 public:
  LocaleGuard();
  ~LocaleGuard();
  LocaleGuard(const LocaleGuard&) = delete;
  LocaleGuard& operator=(const LocaleGuard&) = delete;

 private:
  std::string m_saved;  // the LC_NUMERIC name found at construction
  bool m_changed = false;
};

}  // namespace kldx
