#pragma once
// Temporary folders, temporary directories, uniquely named files and the
// networking library's work directory.

#include <cstdint>

#include "kutils/strings/charstring.h"

namespace KUtils {

// The user's temporary folder ($TMPDIR, else "/tmp/"), ending in a separator.
// Determined on the first call and then returned from a process-wide buffer.
const char* getTempFolder();
// The same into `buffer` of `size` bytes, without trailing separators and
// without caching.
void getTempFolder(char* buffer, int size);

// Creates a new directory, readable by its owner only, named `prefix` (or the
// temporary folder followed by "morvo_tmp_") followed by the time and a random
// number. The directory is always new: an existing one is never taken over.
// Returns 0 with its path in `result`, or -1 with `result` empty after 10
// failed attempts.
int createTempDirectory(CharString& result, const char* prefix);

// Creates a new empty file named `prefix`, seven random characters of
// a-z0-9 and `suffix`, readable by its owner only. Returns true with the name
// in `result`; false with `result` empty when no new file could be made.
bool createUniqueFile(CharString& result, const char* prefix, const char* suffix);

// The generator of temporary names, seeded from the time in seconds.
class TempNameGenerator {
 public:
  static constexpr uint64_t kSeedConstant = 0x9E3779B97F4A7C15ull;
  static constexpr uint64_t kMultiplier = 0x2545F4914F6CDD1Dull;  // odd

  explicit TempNameGenerator(int64_t seconds);
  // Advances the state and returns it.
  uint64_t next();

 private:
  uint64_t state_;
};

// The networking library's work directory: $MORVO_GROUP_WORK_DIR when set
// and not empty (read once per process); otherwise "MorvoGroup" in the
// user's data folder ($XDG_DATA_HOME, else ~/.local/share), or failing that in
// the system's data folder (the first of $XDG_DATA_DIRS, else
// /usr/local/share); the data folder is created when missing. Empty when no
// data folder can be determined.
CharString getWorkDirectory();

}  // namespace KUtils
