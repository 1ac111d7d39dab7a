// Fuzz target of the IES profile reader. The input is the file's bytes. A
// profile that reads is checked for a table of exactly its angle counts and
// evaluated in the three modes over fixed directions, which must give
// finite, non-negative intensities, and baked into small textures.
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "kldx/lights/ies/ies_profile.h"
#include "kldx/lights/ies/ies_profile_bake.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  KUtils::IESProfile profile;
  if (KUtils::readIESProfileBytes(profile, bytes, "fuzz.ies")) {
    check(profile.candela().empty() && profile.verticalAngles().empty() && profile.horizontalAngles().empty());
    return 0;
  }
  check(!profile.verticalAngles().empty() && !profile.horizontalAngles().empty());
  check(profile.candela().size() == profile.verticalAngles().size() * profile.horizontalAngles().size());
  check(std::isfinite(profile.maxCandela()) && profile.maxCandela() >= 0);
  check(profile.shapeCode() <= 16);

  constexpr std::array<KUtils::Vector, 9> kDirections = {{{0, 0, -1},
                                                          {0, 0, 1},
                                                          {1, 0, 0},
                                                          {0, -1, 0},
                                                          {-0.6f, 0.8f, 0},
                                                          {0.48f, -0.6f, -0.64f},
                                                          {-0.36f, -0.48f, 0.8f},
                                                          {2, 0, -2},
                                                          {0, 0, 0}}};
  for (const int mode : {KUtils::IESProfile::kNearest, KUtils::IESProfile::kBilinear, KUtils::IESProfile::kSmooth}) {
    for (const KUtils::Vector& d : kDirections) {
      const float v = profile.evaluate(d, mode);
      check(std::isfinite(v) && v >= 0);
    }
  }
  for (const float v : kldx::bakeIESProfile(profile, 8, 1, nullptr)) check(std::isfinite(v) && v >= 0);
  for (const float v : kldx::bakeIESProfile(profile, 4, 4, nullptr)) check(std::isfinite(v) && v >= 0);
  return 0;
}
