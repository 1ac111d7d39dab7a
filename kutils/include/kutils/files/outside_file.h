#pragma once
// Whole files named from outside the program: by a user, a scene, a
// configuration or a live-link peer. Such a name may point at a device that
// never ends (/dev/zero), a pipe that never answers or a file too large to
// hold; the reader takes only a regular file (a link counts when it leads to
// one) of at most a cap, and reports every failure as text instead of
// blocking or throwing.

#include <cstdint>
#include <string>

namespace KUtils {

// The caps of each kind of file.
inline constexpr uint64_t kMaxSceneFileBytes = uint64_t{16} << 30;   // scene files and archives
inline constexpr uint64_t kMaxProfileFileBytes = uint64_t{64} << 20;  // IES profiles, colour LUTs
inline constexpr uint64_t kMaxConfigFileBytes = uint64_t{64} << 20;   // configurations and other JSON files

// Fills `contents` with the whole file at `path` (a UTF-8 path). Returns an
// empty text on success, else why the file was not read ("not a regular
// file", "larger than 67108864 bytes", "out of memory", the system's text
// for a failed open or read); `contents` is then empty.
std::string readOutsideFile(const char* path, uint64_t maxBytes, std::string& contents);

}  // namespace KUtils
