#pragma once
// The CUDA driver module's exports beyond device enumeration.
#include <map>
#include <string>

#include "vendor/module.h"

namespace vendor {

void addCudaInteropExports(std::map<std::string, FARPROC>& exports);

}  // namespace vendor
