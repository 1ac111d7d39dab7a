#include "kelo/module_path.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace KUtils {

std::string moduleFilePath(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  return ::realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string();
}

std::string moduleDirectory(const void* address) {
  const std::string path = moduleFilePath(address);
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace KUtils
