#pragma once
// Small static utilities of the library: directory clean-up, path tests,
// strict number parsing, percent-decoding and the back-off step of every
// spin-wait.

#include <cstdint>

#include <kutils/strings/charstring.h>

#include "morvo_networking/export.h"

namespace Morvo {
class Err;
}

namespace Morvo::Networking {

class MORVO_API MiscUtils {
 public:
  // Deletes everything under the directory, keeping the directory itself.
  // Symbolic links are removed, never followed.
  static mgbool eraseSubdirectoryContents(Err& err, const char* dir);
  static mgbool pathIsAbsolute(const char* path);
  // The path with the platform's separator.
  static KUtils::CharString pathToNativeForm(const char* path);
  // Decimal text without sign or blanks, consumed whole; values beyond the
  // type's range give its largest value.
  static mgbool int64FromString(int64_t& out, const char* text);
  static mgbool uint64FromString(uint64_t& out, const char* text);
};

MORVO_API KUtils::CharString unescapeString(const char* text);

// One step of a back-off wait: a processor pause below spinRounds, then
// sleeps of 1 ms and growing up to 40 ms.
MORVO_API void busyWaitInternal(int32_t round, int32_t spinRounds);

}  // namespace Morvo::Networking
