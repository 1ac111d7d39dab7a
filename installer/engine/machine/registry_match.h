#pragma once
// Registry roots by name, and the search for a subkey whose name (and
// optionally one of whose string values) matches a regular expression.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "win32/registry.h"

// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE" and
// "HKEY_USERS" without regard to case; none for anything else.
std::optional<Win32::RegistryHive> registryRootFromName(const char* name);

// A registry key path with '\\' separators: '/' becomes '\\' and runs collapse.
std::string registryPath(const char* path);

// The text of a value: REG_SZ as it is, REG_EXPAND_SZ with environment
// references expanded, REG_BINARY as two lowercase hexadecimal digits per
// byte, REG_DWORD as a lowercase hexadecimal number; cut to `size` - 1
// bytes. 0, the system error of the open or query, or -1 (unknown place,
// empty value, other type, no room for the binary text).
int readRegistryValueText(const char* place, const char* keyPath, const char* valueName, char* output, int size,
                          bool view32);
// The same for a key path whose segments may hold `wildcard`, after trying
// `preferredKey` when given. Every matching key is tried; the first value
// read wins.
int readRegistryValueWildcard(const char* place, const char* keyPattern, const char* valueName, char* output, int size,
                              const char* preferredKey, char wildcard, bool view32);

// An ECMAScript expression that must match a whole text. Texts longer than
// the bound, and matches beyond the matcher's limits, do not match.
class FullMatcher {
 public:
  FullMatcher();
  ~FullMatcher();
  FullMatcher(const FullMatcher&) = delete;
  FullMatcher& operator=(const FullMatcher&) = delete;
  // False, with the reason in `error`, when the pattern is no valid expression.
  bool compile(const char* pattern, std::string& error);
  bool matches(const std::string& text) const;

 private:
  struct Expression;
  std::unique_ptr<Expression> m_expression;
};

namespace WinRegistryOperations {

// Texts longer than this are never handed to the expression matcher.
constexpr size_t kMaxMatchedText = 4096;

// The text of `valueName` in the first subkey of `place`\`keyPath` whose
// name fully matches the ECMAScript expression `matchKey` and, when both
// `matchValueName` and `matchValue` are given, whose value of that name
// fully matches `matchValue`. Code 2: nothing matched.
KUtils::ErrorCode getWinRegStrMatch(KUtils::CharString& result, const char* place, const char* keyPath,
                                    const char* matchKey, const char* valueName, const char* matchValueName,
                                    const char* matchValue);

}  // namespace WinRegistryOperations
