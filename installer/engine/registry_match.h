#pragma once
// Registry roots by name, and the search for a subkey whose name (and
// optionally one of whose string values) matches a regular expression.

#include <optional>
#include <string_view>

#include "kutils/charstring.h"
#include "kutils/error_code.h"
#include "win32/registry.h"

// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE" and
// "HKEY_USERS" without regard to case; none for anything else.
std::optional<Win32::RegistryHive> registryRootFromName(const char* name);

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
