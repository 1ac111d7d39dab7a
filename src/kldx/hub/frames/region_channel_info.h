#pragma once
// The description of one channel of a region, without pixels: what the
// image writers read from the channel list of a saved frame.
#include <cstdint>

#include "kutils/strings/charstring.h"
#include "kutils/pixels/region_data.h"

namespace KUtils {

// Describes one channel of a region without holding pixels; the image
// writers read the channel list through it.
class RegionChannelInfoContainer final : public RegionChannelCallback {
 public:
  RegionChannelInfoContainer() = default;
  // `name` may be null: the channel has none.
  RegionChannelInfoContainer(int32_t type, int32_t alias, const char* name, uint32_t flags)
      : type_(type), alias_(alias), name_(name ? CharString(name) : CharString()), flags_(flags) {}
  RegionChannelInfoContainer(const RegionChannelInfoContainer& other) : RegionChannelCallback() { *this = other; }
  RegionChannelInfoContainer& operator=(const RegionChannelInfoContainer& other) {
    type_ = other.type_;
    alias_ = other.alias_;
    name_ = other.name_;
    flags_ = other.flags_;
    return *this;
  }

  void initValues(void*, int32_t) override {}
  void writeDefault(void*, int32_t) override {}
  void storePixel(int32_t, int32_t, void*, Fragment*, Fragment*, float, int32_t) override {}
  int32_t getType() override { return type_; }
  int32_t getAlias() override { return alias_; }
  const char* getName() override { return name_.ptr() ? name_.ptr() : ""; }
  // The caller's flags with bit 14 always set.
  uint32_t getFlags() override { return flags_ | 0x4000; }

 private:
  int32_t type_ = 0;
  int32_t alias_ = 0;
  CharString name_;
  uint32_t flags_ = 0;
};

}  // namespace KUtils
