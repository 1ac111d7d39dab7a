// Fuzz target of the colour look-up-table readers. The first byte picks the
// format (its value mod 3: .cube, .3dl, .look) and the colour space (its
// value / 3 mod 3); the rest is the file. Every table loaded is applied to a
// few colours, and the loader's promises are checked: a loaded table holds
// exactly its size's entries, a refused one is reset and says why.
#include <array>
#include <cstdint>
#include <string_view>

#include "kldx/tables/color_lut.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  constexpr kldx::ColorLUT::Format kFormats[3] = {kldx::ColorLUT::Format::Cube, kldx::ColorLUT::Format::ThreeDL,
                                                   kldx::ColorLUT::Format::Look};
  const kldx::ColorLUT::Format format = kFormats[data[0] % 3];
  const int32_t colorSpace = data[0] / 3 % 3;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  kldx::ColorLUT lut;
  if (!lut.loadText(text, format, colorSpace)) {
    check(!lut.error().empty());
    check(lut.size() == 0 && lut.entries().count() == 0);
    return 0;
  }
  const int64_t s = lut.size();
  check(s >= 2 && lut.entries().count() == (lut.is3D() ? s * s * s : s));
  constexpr std::array<kldx::ColorLUT::Vec3, 5> kColours = {{{0, 0, 0}, {1, 1, 1}, {0.5f, 0.25f, 0.75f},
                                                             {-1, 2, 1e30f}, {__builtin_nanf(""), 0.5f, 0.5f}}};
  for (kldx::ColorLUT::Vec3 colour : kColours) lut.apply(colour);
  return 0;
}
