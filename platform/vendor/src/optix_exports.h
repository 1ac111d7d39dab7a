#pragma once
// The OptiX module's exports: the entry symbol that fills the function table.
#include <map>
#include <string>

#include "vendor/module.h"

namespace vendor {

void addOptixExports(std::map<std::string, FARPROC>& exports);

}  // namespace vendor
