#include "payload_bytes.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "install_exchange_info.h"

std::vector<uint8_t> payloadBytes(InstallExchangeInfo& installer, const std::string& alias) {
  HeapBlock data;
  if (installer.GetAliasData(alias.c_str(), data) || !data.data || data.size <= 0) return {};
  return std::vector<uint8_t>(data.data.get(), data.data.get() + data.size);
}

std::vector<uint8_t> installedOrPayloadBytes(InstallExchangeInfo& installer, const std::string& alias) {
  if (installer.isUninstallMode()) {
    char path[1560] = {};
    std::error_code error;
    if (installer.getAliasDestination(alias.c_str(), path, int32_t(sizeof path)) == 0 &&
        std::filesystem::is_regular_file(path, error)) {
      std::ifstream file(path, std::ios::binary);
      return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
  }
  return payloadBytes(installer, alias);
}
