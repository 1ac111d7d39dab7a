#pragma once
// The UV channels a material's textures use. A GPU material addresses at
// most eight distinct channels: each slot collects its textures' channels in
// a UVChannelSet, which is merged into the slot's state block; composite
// materials merge their children's state blocks upward.
#include <cstdint>

#include "material_records.h"

namespace KUtils {
class KeloPlugin;
}

namespace kldx {

class ChannelNameRegistry;

struct UVChannelEntry {
  uint8_t kind = 0;  // 0 given by number, 1 by name (the registry's number)
  int32_t channel = 0;
  uint8_t first = 0;
  uint8_t second = 0;

  bool sameChannel(const UVChannelEntry& other) const { return kind == other.kind && channel == other.channel; }
  // By kind, then by channel.
  bool before(const UVChannelEntry& other) const {
    return kind != other.kind ? kind < other.kind : channel < other.channel;
  }
};
static_assert(sizeof(UVChannelEntry) == 12);

// What a material needs of the renderer beyond its own record: flag bits,
// ray visibility, UV channels (sorted) and whether it bumps.
struct MaterialStateBlock {
  // Bits of `flags` a parent takes from its children.
  static constexpr uint32_t InheritedFlags = 0xff070000;
  static constexpr int32_t AllRays = 63;

  uint32_t flags = 0;
  int32_t rayMask = AllRays;
  int32_t channelCount = 0;
  UVChannelEntry channels[kMaxUVChannels] = {};
  uint8_t hasBump = 0;

  // Takes a child's inherited flags, bump mark, channels (sorted union, at
  // most eight) and, with `withMask`, its ray visibility.
  void merge(const MaterialStateBlock& child, bool withMask);
  // Inserts an entry at its sorted place, or ORs its flags into the equal
  // one; a full block drops its greatest entry, or the entry itself when it
  // sorts last.
  void insertSorted(const UVChannelEntry& entry);
  // Flags, mask, bump mark and each channel's kind, number and second flag.
  bool sameAs(const MaterialStateBlock& other) const;
  // As many channels, each the same in kind, number and second flag.
  bool sameChannels(const MaterialStateBlock& other) const;
};
// The acceleration structures merge the blocks of all materials of one
// structure into one, which decides what its geometries carry for shaders.
using MaterialRequirementBlock = MaterialStateBlock;

class UVChannelSet {
 public:
  // Channels at or beyond this magnitude are out of range.
  static constexpr int64_t Range = 0x8000;

  void setRegistry(ChannelNameRegistry* registry) { registry_ = registry; }
  ChannelNameRegistry* registry() const { return registry_; }

  // The entry's index (an equal channel takes its flags), or -1 for a
  // channel out of range or a ninth distinct channel.
  int32_t add(const UVChannelEntry& entry);
  // -1 for the default channel (marking it when `second`), else add.
  int32_t addChannel(int32_t channel, int32_t defaultChannel, bool second, bool first);
  int32_t addNamedChannel(const char* name, bool second);
  void mergeInto(MaterialStateBlock& state) const;
  void reset();

  int32_t count() const { return count_; }
  const UVChannelEntry& entry(int32_t i) const { return entries_[i]; }
  bool usesDefaultForSecond() const { return marker_; }
  bool outOfRange() const { return outOfRange_; }
  int32_t outOfRangeChannel() const { return outOfRangeChannel_; }
  bool overflow() const { return overflow_; }

 private:
  ChannelNameRegistry* registry_ = nullptr;
  int32_t count_ = 0;
  UVChannelEntry entries_[kMaxUVChannels] = {};
  bool marker_ = false;
  bool outOfRange_ = false;
  int32_t outOfRangeChannel_ = 0;
  bool overflow_ = false;
};

// The index in `set` of the UV channel a texture or UVW generator plug-in
// reads (numbered, or named through the set's registry); -1 for the
// default channel, an unknown type or a channel the set refused. `mark`
// sets the second flag; `center` reads a tile texture's centre channel,
// `skipParameter` takes its fixed channel without reading.
int32_t resolveUVChannel(UVChannelSet* set, const KUtils::KeloPlugin* plugin, int32_t defaultChannel,
                         bool mark, bool center, bool skipParameter);

}  // namespace kldx
