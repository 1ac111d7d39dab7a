#include "machine/registry_match.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "system/registry_key.h"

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

std::string registryPath(const char* path) {
  std::string out;
  for (const char* p = path; *p != '\0'; ++p) {
    const char c = *p == '/' ? '\\' : *p;
    if (c == '\\' && !out.empty() && out.back() == '\\') continue;
    out += c;
  }
  return out;
}

namespace {

int valueText(const KUtils::RegistryValue& value, char* output, int size) {
  output[0] = '\0';
  std::string text;
  switch (value.type) {
    case Win32::kRegString:
    case Win32::kRegExpandString: {
      KUtils::CharString converted;
      if (value.toString(converted) != 0) return -1;
      text = converted.ptr();
      break;
    }
    case Win32::kRegBinary: {
      if (size_t(size) < value.data.size() * 2 + 1) return -1;
      static constexpr char kDigits[] = "0123456789abcdef";
      for (unsigned char byte : value.data) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
      }
      break;
    }
    case Win32::kRegDword: {
      char number[16];
      std::snprintf(number, sizeof number, "%x", unsigned(uint32_t(value.number)));
      text = number;
      break;
    }
    default:
      return -1;
  }
  std::snprintf(output, size_t(size), "%s", text.c_str());
  return 0;
}

// Opens `path` under the root and reads the value's text.
int readKeyValue(Win32::RegistryHive root, const std::string& path, const char* valueName, char* output, int size,
                 bool view32) {
  const uint32_t flags = KUtils::RegistryKey::kRead | (view32 ? KUtils::RegistryKey::kView32 : 0);
  KUtils::ErrorCode error;
  KUtils::RegistryKey key;
  key.open(error, KUtils::RegistryKey(root), path.c_str(), flags);
  if (error) return error.getErrorCode(0);
  KUtils::RegistryValue value;
  KUtils::readRegistryValue(error, key, valueName, value);
  if (error) return error.getErrorCode(0);
  return valueText(value, output, size);
}

}  // namespace

int readRegistryValueText(const char* place, const char* keyPath, const char* valueName, char* output, int size,
                          bool view32) {
  if (output == nullptr || size < 1 || keyPath == nullptr) return -1;
  output[0] = '\0';
  const std::optional<Win32::RegistryHive> root = registryRootFromName(place);
  if (!root) return -1;
  return readKeyValue(*root, registryPath(keyPath), valueName, output, size, view32);
}

int readRegistryValueWildcard(const char* place, const char* keyPattern, const char* valueName, char* output, int size,
                              const char* preferredKey, char wildcard, bool view32) {
  if (place == nullptr || keyPattern == nullptr || valueName == nullptr || output == nullptr || size < 1) return -1;
  output[0] = '\0';
  if (preferredKey != nullptr && *preferredKey != '\0' &&
      readRegistryValueText(place, preferredKey, valueName, output, size, false) == 0)
    return 0;
  const std::optional<Win32::RegistryHive> root = registryRootFromName(place);
  if (!root) return -1;
  struct Candidate {
    std::string path;
    size_t resume;
    int pass;
  };
  static constexpr size_t kMaxKeyPath = 511;
  std::vector<Candidate> candidates = {{registryPath(keyPattern), 0, 0}};
  auto open = [&](const Candidate& c) { return c.path.find(wildcard, c.resume) != std::string::npos; };
  const Win32::Registry store = KUtils::installerRegistry();
  for (int pass = 1; std::any_of(candidates.begin(), candidates.end(), open); ++pass) {
    // Each candidate from before this pass is expanded once, in list order,
    // and its place taken by the list's last candidate.
    for (auto it = candidates.begin(); (it = std::find_if(candidates.begin(), candidates.end(),
                                                          [&](const Candidate& c) { return c.pass < pass; })) !=
                                       candidates.end();) {
      const Candidate current = *it;
      const size_t index = size_t(it - candidates.begin());
      const size_t star = current.path.find(wildcard, current.resume);
      if (star == std::string::npos) {
        candidates.push_back({current.path, current.path.size(), pass});
      } else {
        const size_t slash = current.path.rfind('\\', star);
        const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        const std::string parent = current.path.substr(0, nameStart == 0 ? 0 : slash);
        const std::string prefix = current.path.substr(nameStart, star - nameStart);
        const std::string rest = current.path.substr(star + 1);
        std::vector<std::string> names;
        if (store.enumKeys(*root, parent, names, view32) == Win32::kErrorSuccess) {
          for (const std::string& name : names) {
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string path = (parent.empty() ? "" : parent + "\\") + name;
            if (path.size() + rest.size() <= kMaxKeyPath) candidates.push_back({path + rest, path.size(), pass});
          }
        }
      }
      candidates[index] = candidates.back();
      candidates.pop_back();
    }
  }
  for (const Candidate& c : candidates)
    if (readKeyValue(*root, c.path, valueName, output, size, view32) == 0) return 0;
  output[0] = '\0';
  return 1;
}

struct FullMatcher::Expression {
  std::regex regex;
};

FullMatcher::FullMatcher() = default;
FullMatcher::~FullMatcher() = default;

bool FullMatcher::compile(const char* pattern, std::string& error) {
  try {
    auto expression = std::make_unique<Expression>();
    expression->regex.assign(pattern ? pattern : "", std::regex::ECMAScript);
    m_expression = std::move(expression);
    return true;
  } catch (const std::regex_error& e) {
    error = e.what();
    m_expression.reset();
    return false;
  }
}

bool FullMatcher::matches(const std::string& text) const {
  if (!m_expression || text.size() > WinRegistryOperations::kMaxMatchedText) return false;
  try {
    return std::regex_match(text, m_expression->regex);
  } catch (const std::regex_error&) {
    return false;
  }
}

namespace WinRegistryOperations {

namespace {

constexpr const char* kWhere = "WinRegistryOperations::getWinRegStrMatch";
constexpr size_t kMaxSubkeyName = 511;

bool empty(const char* text) { return text == nullptr || *text == '\0'; }

ErrorCode compile(const char* pattern, FullMatcher& matcher) {
  std::string reason;
  if (matcher.compile(pattern, reason)) return {};
  return ErrorCode(kWhere, -1, "Invalid regular expression (%s): %s", pattern, reason.c_str());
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
  FullMatcher keyExpression;
  if ((error = compile(matchKey, keyExpression))) return error;
  std::vector<std::string> candidates;
  for (const std::string& name : subkeys) {
    if (name.size() > kMaxSubkeyName || !keyExpression.matches(name)) continue;
    candidates.push_back(name);
    if (firstMatch) break;
  }
  if (candidates.empty()) return ErrorCode(kWhere, 2, "Matching key does not exist");
  const std::string* selected = firstMatch ? &candidates.front() : nullptr;
  if (!firstMatch) {
    FullMatcher valueExpression;
    if ((error = compile(matchValue, valueExpression))) return error;
    for (const std::string& candidate : candidates) {
      KUtils::RegistryKey sub;
      sub.open(error, key, candidate.c_str(), KUtils::RegistryKey::kRead);
      if (error) continue;
      KUtils::RegistryValue value;
      KUtils::readRegistryValue(error, sub, matchValueName, value);
      KUtils::CharString text;
      if (error || value.toString(text) != 0 || text.length() == 0) continue;
      if (valueExpression.matches(text.ptr())) {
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
