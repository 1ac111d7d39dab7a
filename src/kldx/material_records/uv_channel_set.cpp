/*
 * Gathers the UV channels that textures read and folds them into state blocks. addChannel and
 * addNamedChannel turn a request into an entry or into the marker for the default channel, and add
 * stores the entry in order of arrival, so an index it returns stays valid until reset. mergeInto
 * then passes the entries through insertSorted, which gives blocks one common order and lets
 * sameChannels compare them position by position.
 */
#include "uv_channel_set.h"

#include <algorithm>
#include <cstdlib>

#include "channel_name_registry.h"

namespace kldx {

void MaterialStateBlock::insertSorted(const UVChannelEntry& entry) {
  UVChannelEntry* const end = channels + channelCount;
  UVChannelEntry* const at = std::find_if(channels, end, [&](const UVChannelEntry& e) { return !e.before(entry); });
  if (at != end && at->sameChannel(entry)) {
    at->first |= entry.first;
    at->second |= entry.second;
    return;
  }
  if (channelCount == kMaxUVChannels) {
    if (at == end) return;
    --channelCount;  // the greatest entry goes
  }
  // Shifts the tail up by one, from the back because source and target overlap. In a full block of
  // eight the count is 7 by now: with the place at index 3, entries 3 to 6 move to 4 to 7 and the
  // old entry 7 is overwritten.
  std::copy_backward(at, channels + channelCount, channels + channelCount + 1);
  *at = entry;
  ++channelCount;
}

void MaterialStateBlock::merge(const MaterialStateBlock& child, bool withMask) {
  flags |= child.flags & InheritedFlags;
  if (withMask) rayMask |= child.rayMask;
  if (child.hasBump) hasBump = 1;
  if (sameChannels(child)) return;
  for (int32_t i = 0; i < child.channelCount; ++i) insertSorted(child.channels[i]);
}

bool MaterialStateBlock::sameAs(const MaterialStateBlock& other) const {
  return flags == other.flags && rayMask == other.rayMask && hasBump == other.hasBump && sameChannels(other);
}

bool MaterialStateBlock::sameChannels(const MaterialStateBlock& other) const {
  return channelCount == other.channelCount &&
         std::equal(channels, channels + channelCount, other.channels,
                    [](const UVChannelEntry& a, const UVChannelEntry& b) {
                      return a.sameChannel(b) && a.second == b.second;
                    });
}

int32_t UVChannelSet::add(const UVChannelEntry& entry) {
  // Widened to 64 bits first, because the magnitude of INT32_MIN does not fit an int32_t. 32767
  // passes; 32768 and -32768 are refused.
  if (std::llabs(int64_t{entry.channel}) >= Range) {
    outOfRange_ = true;
    outOfRangeChannel_ = entry.channel;
    return -1;
  }
  for (int32_t i = 0; i < count_; ++i) {
    if (entries_[i].sameChannel(entry)) {
      entries_[i].first |= entry.first;
      entries_[i].second |= entry.second;
      return i;
    }
  }
  if (count_ == kMaxUVChannels) {
    overflow_ = true;
    return -1;
  }
  entries_[count_] = entry;
  return count_++;
}

int32_t UVChannelSet::addChannel(int32_t channel, int32_t defaultChannel, bool second, bool first) {
  if (channel == -1 || channel == defaultChannel) {
    if (second) marker_ = true;
    return -1;
  }
  return add(UVChannelEntry{0, channel, uint8_t{first}, uint8_t{second}});
}

int32_t UVChannelSet::addNamedChannel(const char* name, bool second) {
  // Without a registry a name counts as not found and falls back to the marker.
  const int32_t number = registry_ ? registry_->getIndex(name) : -1;
  if (number == -1) {
    if (second) marker_ = true;
    return -1;
  }
  return add(UVChannelEntry{1, number, 0, uint8_t{second}});
}

void UVChannelSet::mergeInto(MaterialStateBlock& state) const {
  for (int32_t i = 0; i < count_; ++i) state.insertSorted(entries_[i]);
  if (marker_) state.hasBump = 1;
}

void UVChannelSet::reset() {
  // Saved across the assignment below, which sets it back to null.
  ChannelNameRegistry* const registry = registry_;
  *this = UVChannelSet{};
  registry_ = registry;
}

}  // namespace kldx
