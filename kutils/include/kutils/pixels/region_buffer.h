#pragma once
// The serialised render region (KLRegionData::getBuffer / setFromBuffer), a
// little-endian byte buffer without padding:
//
//   0   magic 0x0F000002
//   4   the writer's name field, 32 bytes, NUL-terminated, rest zero
//   36  x0, y0, x1, y1 (int32 each)
//   52  channel count (int32)
//   56  per channel in channel order: its type code (int32), then, only if
//       the channel has storage, width x height elements in row order
//
// A region reading a buffer paints its channel of alias 134 with the
// writer's name (the name stamp), placed as the channel's callback asks.

#include <cstdint>

#include "kutils/plugin_api/plugin_base.h"

namespace KUtils {

inline constexpr uint32_t kRegionBufferMagic = 0x0F000002;
inline constexpr int32_t kRegionBufferHeaderSize = 56;
// The channel painted with the name of the machine that wrote a buffer.
inline constexpr int32_t kNameStampAlias = 134;

// An extension of a channel callback: where the name stamp goes. 1: right
// aligned; 3: left aligned and wrapped to the region's width; else left
// aligned. Without it the stamp is right aligned.
class NameStampPlacement : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceID = 2010110401;
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  virtual int32_t getPlacementMode() = 0;
};

}  // namespace KUtils
