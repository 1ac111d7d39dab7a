#include "kutils/processes/process.h"

#include <limits.h>
#include <unistd.h>

#include <string>

#include "kutils/strings/cstring.h"
#include "kutils/files/path_text.h"

namespace KUtils {

uint64_t getPhysicalMemoryMB() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  const uint64_t megabytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) >> 20;
  return (megabytes + 15) / 16 * 16;
}

bool getModuleFileName(char* buffer, int size, int processId) {
  if (buffer == nullptr || size <= 0) return false;
  buffer[0] = '\0';
  const std::string link = processId == 0 ? "/proc/self/exe" : "/proc/" + std::to_string(processId) + "/exe";
  char path[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
  if (length < 0) return false;
  path[length] = '\0';
  strCopy(buffer, path, size);
  return true;
}

bool getModuleFolder(char* buffer, int size) {
  if (!getModuleFileName(buffer, size, 0)) return false;
  // Cut after the last separator, which stays.
  char* end = buffer;
  for (char* p = buffer; *p != '\0'; ++p) {
    if (isPathSeparator(*p)) end = p + 1;
  }
  *end = '\0';
  return true;
}

}  // namespace KUtils
