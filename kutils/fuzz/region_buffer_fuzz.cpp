// Fuzz target of the serialised render region. The input is read into a
// region with a fixed channel list (one channel of every type, the name
// stamp channel, a channel without storage) that already holds a small
// rectangle. Whatever the region holds afterwards is written out again and
// read into a second region without a name stamp channel, which must then
// serialise to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kutils/pixels/region_buffer.h"
#include "kutils/pixels/region_data.h"

namespace {

void describe(KUtils::KLRegionData& region, int32_t stampAlias) {
  namespace Type = KUtils::ChannelType;
  const int32_t types[] = {Type::Float, Type::Color, Type::Vector2, Type::Int, Type::Vector, Type::AColor, Type::Float};
  region.setChannelCount(7);
  for (int32_t i = 0; i < 7; ++i) region.setChannel(i, types[i], 1000 + i, "fuzz", 0);
  region.setChannel(1, Type::Color, stampAlias, "stamp", 0);
  region.setChannel(6, Type::Float, 1006, "nostorage", KUtils::ChannelFlag::NoStorage);
  region.setRect(0, 0, 3, 2);
  region.allocateStorage();
}

std::vector<uint8_t> serialise(KUtils::KLRegionData& region) {
  const int32_t size = region.getBuffer(nullptr, 0);
  if (size <= 0) std::abort();
  std::vector<uint8_t> out(static_cast<size_t>(size));
  if (region.getBuffer(out.data(), size) != 1) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KUtils::KLRegionData region;
  describe(region, KUtils::kNameStampAlias);
  region.setFromBuffer(data, size);

  const std::vector<uint8_t> first = serialise(region);
  KUtils::KLRegionData copy;
  describe(copy, 1001);
  copy.setFromBuffer(first.data(), first.size());
  // Both name fields hold this machine's name.
  const std::vector<uint8_t> second = serialise(copy);
  if (first != second) std::abort();
  return 0;
}
