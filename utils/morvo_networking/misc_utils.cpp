#include "morvo_networking/misc_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <kutils/files/path_text.h>

#include "morvo_networking/err.h"
#include "morvo_networking_private/backoff.h"

namespace Morvo::Networking {

namespace {

// Removes every entry under the open directory dirFd; returns how many could
// not be removed.
int eraseUnder(int dirFd) {
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return 1;
  }
  int failures = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ++failures;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || eraseUnder(sub) != 0 || ::unlinkat(::dirfd(dir), name, AT_REMOVEDIR) != 0) ++failures;
    } else if (::unlinkat(::dirfd(dir), name, 0) != 0) {
      ++failures;
    }
  }
  ::closedir(dir);
  return failures;
}

inline void cpuPause() { __builtin_ia32_pause(); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

mgbool MiscUtils::eraseSubdirectoryContents(Err& err, const char* dir) {
  if (err.hasError()) return false;
  if (!dir || !*dir) return MORVO_ERR(err, ErrInvalidArgument, "path cannot be empty");
  const KUtils::CharString native = pathToNativeForm(dir);
  const int fd = ::open(native.ptr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int failures = fd < 0 ? 1 : eraseUnder(fd);
  if (failures) return MORVO_ERR(err, ErrFile, "Could not erase %d items under %s", failures, dir);
  return true;
}

mgbool MiscUtils::pathIsAbsolute(const char* path) {
  if (!path) return false;
  if (path[0] == '/') return true;
  if (std::strncmp(path, "\\\\?\\", 4) == 0) path += 4;
  return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

KUtils::CharString MiscUtils::pathToNativeForm(const char* path) {
  if (!path || !*path) return {};
  return KUtils::CharString(KUtils::toNativePath(path).c_str());
}

mgbool MiscUtils::int64FromString(int64_t& out, const char* text) {
  if (!text || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (*end != '\0') return false;
  out = errno == ERANGE ? INT64_MAX : value;
  return true;
}

mgbool MiscUtils::uint64FromString(uint64_t& out, const char* text) {
  if (!text || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0') return false;
  out = errno == ERANGE ? UINT64_MAX : value;
  return true;
}

KUtils::CharString unescapeString(const char* text) {
  if (!text || !*text) return {};
  std::string out;
  for (const char* p = text; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    const int high = p[1] ? hexValue(p[1]) : -1;
    if (!p[1]) break;                  // a lone "%" at the end
    if (high < 0) {                    // "%" and a non-hex character: keep the character
      out += p[1];
      p += 2;
      continue;
    }
    if (!p[2]) break;                  // "%" and one digit at the end
    const int low = hexValue(p[2]);
    if (low < 0) {                     // "%", a digit and a non-hex character vanish
      p += 3;
      continue;
    }
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0') break;
    out += byte;
    p += 3;
  }
  return KUtils::CharString(out.c_str());
}

void busyWaitInternal(int32_t round, int32_t spinRounds) {
  if (round < spinRounds) {
    cpuPause();
    return;
  }
  const int32_t over = round - spinRounds - 4;
  const int32_t ms = over <= 0 ? 1 : std::min(over, 40);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void BackOff::step() {
  if (m_round == INT32_MAX) {
    cpuPause();
    return;
  }
  busyWaitInternal(++m_round, m_spinRounds);
}

}  // namespace Morvo::Networking
