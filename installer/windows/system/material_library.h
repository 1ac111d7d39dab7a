#pragma once
// The folder of the downloadable material library: $KELO_MTLIB_DOWNLOAD_DIR,
// else the user's registry setting, else "Kelo Material Library" in the
// user's documents.

#include <string>

#include "kutils/errors/error_code.h"

void getPathToMTLLib(KUtils::ErrorCode& error, std::string& path);
// The registry setting only: HKEY_CURRENT_USER\Software\Morvo Group\Kelo
// Material Library, string value "Download Path".
void getMTLLibDir(KUtils::ErrorCode& error, std::string& path);
