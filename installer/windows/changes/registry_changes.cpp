#include "changes/registry_changes.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "system/registry_key.h"
#include "machine/registry_match.h"
#include "text_utils.h"

namespace {

constexpr size_t kMaxRegistryPath = 510;

// The key path and each of its parents, shortest first.
std::vector<std::string> keyLevels(const std::string& path) {
  std::vector<std::string> levels;
  for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
    if (at > 0) levels.push_back(path.substr(0, at));
  if (!path.empty() && path.back() != '\\') levels.push_back(path);
  return levels;
}

std::optional<std::string> keyPath(const char* path) {
  if (path == nullptr) return std::nullopt;
  std::string key = registryPath(path);
  while (!key.empty() && key.front() == '\\') key.erase(0, 1);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  if (key.empty() || key.size() > kMaxRegistryPath) return std::nullopt;
  return key;
}

}  // namespace

int createRegistryKeyPath(const char* place, const char* path) {
  const std::optional<Win32::RegistryHive> root = registryRootFromName(place);
  const std::optional<std::string> key = keyPath(path);
  if (!root || !key) return 0;
  Win32::Registry store = KUtils::installerRegistry();
  if (store.openKey(*root, *key, false) == Win32::kErrorSuccess) return 0;
  std::vector<std::string> made;
  for (const std::string& level : keyLevels(*key)) {
    if (store.openKey(*root, level, false) == Win32::kErrorSuccess) continue;
    bool created = false;
    if (store.createKey(*root, level, false, &created) != Win32::kErrorSuccess) {
      for (auto k = made.rbegin(); k != made.rend(); ++k) store.deleteKey(*root, *k, false);
      return 0;
    }
    if (created) made.push_back(level);
  }
  return int(made.size());
}

int setRegistryValue(const char* place, const char* path, const char* type, const char* valueName, const char* data,
                     int* keysCreated) {
  if (keysCreated) *keysCreated = 0;
  const std::optional<Win32::RegistryHive> root = registryRootFromName(place);
  const std::optional<std::string> key = keyPath(path);
  if (!root || !key || data == nullptr) return -1;
  Win32::RegistryValue value{Win32::kRegString, data};
  if (type != nullptr && strcasecmp(type, "REG_DWORD") == 0) {
    const char* digits = (data[0] == '0' && (data[1] == 'x' || data[1] == 'X')) ? data + 2 : data;
    const uint32_t number = uint32_t(std::strtoul(digits, nullptr, 16));
    value = {Win32::kRegDword, std::string(reinterpret_cast<const char*>(&number), 4)};
  } else if (type != nullptr && strcasecmp(type, "REG_BINARY") == 0) {
    // Text that does not decode writes nothing, rather than a value of zeros.
    const size_t length = std::strlen(data);
    std::vector<uint8_t> bytes(length / 2);
    if (length % 2 != 0 || hexToBytes(bytes.data(), int(bytes.size()), data) != 0) return -1;
    value = {Win32::kRegBinary, std::string(bytes.begin(), bytes.end())};
  } else if (type != nullptr && strcasecmp(type, "REG_SZ") != 0) {
    value.data.clear();
  }
  Win32::Registry store = KUtils::installerRegistry();
  if (store.openKey(*root, *key, false) != Win32::kErrorSuccess) {
    const int created = createRegistryKeyPath(place, path);
    if (keysCreated) *keysCreated = created;
  }
  return int(store.setValue(*root, *key, valueName ? valueName : "", value, false));
}

int deleteRegistryKeyLevels(const char* place, const char* path, int levels) {
  const std::optional<Win32::RegistryHive> root = registryRootFromName(place);
  const std::optional<std::string> key = keyPath(path);
  if (!root || !key) return -1;
  Win32::Registry store = KUtils::installerRegistry();
  const std::vector<std::string> chain = keyLevels(*key);
  int deleted = 0;
  for (auto level = chain.rbegin(); level != chain.rend() && deleted < levels; ++level) {
    std::vector<std::string> subkeys;
    if (store.enumKeys(*root, *level, subkeys, false) != Win32::kErrorSuccess || !subkeys.empty()) break;
    store.deleteKey(*root, *level, false);
    // A key that only existed through its subkey is gone with it.
    if (store.openKey(*root, *level, false) == Win32::kErrorSuccess) break;
    ++deleted;
  }
  return deleted;
}

long deleteRegistryValue(const char* place, const char* path, const char* valueName) {
  const std::optional<Win32::RegistryHive> root = registryRootFromName(place);
  const std::optional<std::string> key = keyPath(path);
  if (!root || !key || valueName == nullptr) return -1;
  return KUtils::installerRegistry().deleteValue(*root, *key, valueName, false);
}
