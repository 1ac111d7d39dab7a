// Map-channel numbering by an ordered list of channel names.
#include "alembic/channel_name_list.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace KUtils {
namespace {

// Whether `place` goes before `occupant`.
bool goesFirst(const ChannelNameEntry& place, const ChannelNameEntry& occupant) {
  if (place.kind != occupant.kind) return place.kind < occupant.kind;
  if (place.prefixLength > 0) {
    const int32_t common = std::min(place.prefixLength, occupant.prefixLength);
    int32_t difference = 0;
    for (int32_t i = 0; i < common && difference == 0; ++i)
      difference = static_cast<unsigned char>(place.name[i]) - static_cast<unsigned char>(occupant.name[i]);
    const int32_t sum = difference + (place.prefixLength - occupant.prefixLength);
    if (sum != 0) return sum < 0;
  }
  if (place.number != occupant.number) return place.number < occupant.number;
  return std::strcmp(place.name ? place.name : "", occupant.name ? occupant.name : "") != 0;
}

}  // namespace

namespace {

constexpr int64_t kLastPlace = 0xFFFF;

}  // namespace

int32_t ChannelNameList::insert(const char* name, int32_t kind, int32_t mapSelector, int32_t given, bool parse,
                                bool numbersAsGiven) {
  ChannelNameEntry entry{name, 0, kind, given, mapSelector};
  int64_t parsed = -1;
  if (parse && name) {
    const auto length = static_cast<int32_t>(std::strlen(name));
    int32_t start = length;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
    if (start < length) {
      parsed = 0;
      // Numbers past the largest channel number saturate there.
      for (int32_t i = start; i < length; ++i) parsed = std::min<int64_t>(parsed * 10 + (name[i] - '0'), 0x7FFFFFFF);
      entry.prefixLength = start;
    }
  }
  int64_t position;
  if (parsed < 0) {
    if (kind == 0) {
      position = given;
    } else {
      entry.kind = 6;
      position = -1;
    }
  } else {
    if (!numbersAsGiven && parsed > 0) --parsed;
    entry.number = static_cast<int32_t>(parsed);
    position = parsed;
  }
  // Channel ids are 16-bit: a larger number (a name ending in a huge one)
  // takes the last place, so that one name cannot make the list hold
  // billions of empty places.
  position = std::clamp<int64_t>(position, 0, kLastPlace);
  const auto at = static_cast<size_t>(position);
  if (entries_.size() < at + 1) {
    entries_.resize(at + 1);
    entries_[at] = entry;
    return 1;
  }
  if (!entries_[at].name) {
    entries_[at] = entry;
    return 1;
  }
  for (size_t i = at; i < entries_.size(); ++i) {
    if (!entries_[i].name) {
      entries_[i] = entry;
      return 1;
    }
    if (goesFirst(entry, entries_[i])) std::swap(entry, entries_[i]);
  }
  entries_.push_back(entry);
  return 1;
}

}  // namespace KUtils
