#include "registry_match.h"

#include <strings.h>

#include <regex>
#include <string>
#include <vector>

#include "registry_key.h"

using KUtils::ErrorCode;

std::optional<Win32::RegistryHive> registryRootFromName(const char* name) {
  static constexpr std::pair<const char*, Win32::RegistryHive> kRoots[] = {
      {"HKEY_CLASSES_ROOT", Win32::RegistryHive::ClassesRoot},
      {"HKEY_CURRENT_USER", Win32::RegistryHive::CurrentUser},
      {"HKEY_LOCAL_MACHINE", Win32::RegistryHive::LocalMachine},
      {"HKEY_USERS", Win32::RegistryHive::Users}};
  if (name == nullptr) return std::nullopt;
  for (const auto& [rootName, hive] : kRoots)
    if (strcasecmp(name, rootName) == 0) return hive;
  return std::nullopt;
}

namespace WinRegistryOperations {

namespace {

constexpr const char* kWhere = "WinRegistryOperations::getWinRegStrMatch";
constexpr size_t kMaxSubkeyName = 511;

bool empty(const char* text) { return text == nullptr || *text == '\0'; }

// Registry paths use '\': '/' becomes '\' and runs collapse to one.
std::string registryPath(const char* path) {
  std::string out;
  for (const char* p = path; *p != '\0'; ++p) {
    const char c = *p == '/' ? '\\' : *p;
    if (c == '\\' && !out.empty() && out.back() == '\\') continue;
    out += c;
  }
  return out;
}

// A full match; a text beyond the bound or beyond the matcher's limits
// does not match.
bool fullMatch(const std::regex& expression, const std::string& text) {
  if (text.size() > kMaxMatchedText) return false;
  try {
    return std::regex_match(text, expression);
  } catch (const std::regex_error&) {
    return false;
  }
}

ErrorCode compile(const char* pattern, std::regex& expression) {
  try {
    expression.assign(pattern, std::regex::ECMAScript);
    return {};
  } catch (const std::regex_error& e) {
    return ErrorCode(kWhere, -1, "Invalid regular expression (%s): %s", pattern, e.what());
  }
}

}  // namespace

ErrorCode getWinRegStrMatch(KUtils::CharString& result, const char* place, const char* keyPath, const char* matchKey,
                            const char* valueName, const char* matchValueName, const char* matchValue) {
  result = KUtils::CharString();
  if (empty(place) || empty(keyPath) || empty(matchKey))
    return ErrorCode(kWhere, -1, "Registry place and key name are requried");
  const std::optional<Win32::RegistryHive> root = registryRootFromName(place);
  if (!root) return ErrorCode(kWhere, -2, "Invalid registry place specified (%s)", place);
  ErrorCode error;
  KUtils::RegistryKey key;
  key.open(error, KUtils::RegistryKey(*root), registryPath(keyPath).c_str(), KUtils::RegistryKey::kRead);
  if (error) return error;
  std::vector<std::string> subkeys;
  const long enumerated = KUtils::installerRegistry().enumKeys(key.hive(), key.path(), subkeys, false);
  if (enumerated != Win32::kErrorSuccess)
    return ErrorCode(kWhere, int32_t(enumerated), "Could not query number of subkeys: %s",
                     KUtils::windowsErrorText(enumerated));
  const bool firstMatch = empty(matchValueName) || empty(matchValue);
  std::regex keyExpression;
  if ((error = compile(matchKey, keyExpression))) return error;
  std::vector<std::string> candidates;
  for (const std::string& name : subkeys) {
    if (name.size() > kMaxSubkeyName || !fullMatch(keyExpression, name)) continue;
    candidates.push_back(name);
    if (firstMatch) break;
  }
  if (candidates.empty()) return ErrorCode(kWhere, 2, "Matching key does not exist");
  const std::string* selected = firstMatch ? &candidates.front() : nullptr;
  if (!firstMatch) {
    std::regex valueExpression;
    if ((error = compile(matchValue, valueExpression))) return error;
    for (const std::string& candidate : candidates) {
      KUtils::RegistryKey sub;
      sub.open(error, key, candidate.c_str(), KUtils::RegistryKey::kRead);
      if (error) continue;
      KUtils::RegistryValue value;
      KUtils::readRegistryValue(error, sub, matchValueName, value);
      KUtils::CharString text;
      if (error || value.toString(text) != 0 || text.length() == 0) continue;
      if (fullMatch(valueExpression, text.ptr())) {
        selected = &candidate;
        break;
      }
    }
    error = ErrorCode();
    if (selected == nullptr) return ErrorCode(kWhere, 2, "Matching key does not exist");
  }
  KUtils::RegistryKey sub;
  sub.open(error, key, selected->c_str(), KUtils::RegistryKey::kRead);
  if (error) return error;
  KUtils::RegistryValue value;
  KUtils::readRegistryValue(error, sub, valueName, value);
  if (error) return error;
  if (const int code = value.toString(result); code != 0)
    return ErrorCode(kWhere, code, "Could not read string from value: %s", valueName ? valueName : "");
  return {};
}

}  // namespace WinRegistryOperations
