#pragma once
// The bytes of a file the install description names by alias: from the
// payload, or during an uninstallation from the installed file when it is
// there.

#include <cstdint>
#include <string>
#include <vector>

class InstallExchangeInfo;

// Empty when the payload has no data for the alias.
std::vector<uint8_t> payloadBytes(InstallExchangeInfo& installer, const std::string& alias);
// The installed file during an uninstallation, else (or when it is
// missing) the payload's data.
std::vector<uint8_t> installedOrPayloadBytes(InstallExchangeInfo& installer, const std::string& alias);
