#pragma once
// Whole files named from outside the program: by a user, a scene, a
// configuration or a live-link peer. Such a name may point at a device that
// never ends (/dev/zero), a pipe that never answers or a file too large to
// hold; the reader takes only a regular file (a link counts when it leads to
// one) of at most a cap, and reports every failure as text instead of
// blocking or throwing. A file is read whole only when it fits in a quarter
// of the memory the machine (or the process's memory group) has left, and
// a reader that knows what the file must start with checks its first bytes
// before it reads the rest: a large sparse file named as a scene costs a
// few KiB, not its size.

#include <cstdint>
#include <string>
#include <string_view>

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

// As above, with the file's first bytes (up to kFirstBytes, fewer when the
// file is shorter) given to `starts` before the rest is read; when it
// refuses them the failure is "does not start as <what>".
inline constexpr size_t kFirstBytes = 4096;
using FirstBytesCheck = bool (*)(std::string_view first);
std::string readOutsideFile(const char* path, uint64_t maxBytes, std::string& contents, FirstBytesCheck starts,
                            const char* what);

// Whether the bytes start a JSON object (white space and a UTF-8 byte-order
// mark may come first).
bool startsAsJsonObject(std::string_view first);

// The bytes of memory the machine has left for this process: what the
// system counts as available, or less when the process's memory group
// leaves less; 0 when neither can be read.
uint64_t memoryLeftBytes();

}  // namespace KUtils
