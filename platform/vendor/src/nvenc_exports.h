#pragma once
// The video encoder module's exports, for the module table.

#include "vendor/nvenc.h"

namespace vendor {

NVENCSTATUS nvencGetMaxSupportedVersion(uint32_t* version);
NVENCSTATUS nvencCreateInstance(NV_ENCODE_API_FUNCTION_LIST* functionList);

}  // namespace vendor
