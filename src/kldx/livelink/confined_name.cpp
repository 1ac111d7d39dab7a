/*
 * Judges a name purely by its text, comparing each part between separators with "..".
 */
#include "kldx/livelink/confined_name.h"

namespace kldx {

bool isConfinedName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = name.find_first_of("/\\", start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? name.npos : end - start);
    // Only a whole part counts: "a..b" passes, "a/../b" does not.
    if (part == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace kldx
