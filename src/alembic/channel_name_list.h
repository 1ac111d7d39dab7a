#pragma once
// The ordered list from which map-channel numbers are assigned: a name's
// position in the list is its map channel number.
#include <cstdint>
#include <vector>

namespace KUtils {

struct ChannelNameEntry {
  const char* name = nullptr;  // not owned; null marks a free position
  int32_t prefixLength = 0;    // before the trailing digits; 0 when none were parsed
  // 0 numbered by the channel-numbering hook, 1 "uv", 2 "Max Map Channel…", 3 "uv…",
  // 4 other UV map name, 5 other colour map name, 6 a face-set channel or
  // a name without a number whose kind was not 0.
  int32_t kind = 0;
  int32_t number = -1;
  int32_t mapSelector = 0;  // 0 the UV channel map, 1 the colour channel map
};

class ChannelNameList {
 public:
  // Places `name`: at the number its trailing digits give (taken as
  // 1-based unless `numbersAsGiven`), at `given` for kind 0, else from the
  // start; an occupied place goes to the entry that sorts first (kind,
  // name prefix, number), the other moving on. Always 1.
  int32_t insert(const char* name, int32_t kind, int32_t mapSelector, int32_t given, bool parse, bool numbersAsGiven);
  // Puts the exact name "uv" first, every entry moving one place on.
  void insertFront(const char* name, int32_t mapSelector) {
    entries_.insert(entries_.begin(), ChannelNameEntry{name, 0, 1, 0, mapSelector});
  }
  const std::vector<ChannelNameEntry>& entries() const { return entries_; }

 private:
  std::vector<ChannelNameEntry> entries_;
};

}  // namespace KUtils
