/*
 * Reduces raw settings values to a few known forms, in functions that share no state and answer
 * input they do not recognise with a fallback value, not an error.
 */
#include "kldx/convert/scene_settings.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kldx/convert/axis_conversion.h"

namespace kldx {

int32_t classifyHostKind(const char* host) {
  struct Host {
    const char* name;
    int32_t kind;
  };
  static constexpr Host kHosts[] = {{"3ds Max", 1},   {"Maya", 2},    {"Modo", 3},       {"Sketchup Pro", 4},
                                    {"Sketchup", 4},  {"Rhinoceros", 5}, {"Revit", 6}, {"Cinema 4D", 7},
                                    {"Houdini", 8},   {"Blender", 9}, {"Unreal", 10}};
  if (!host) return 0;
  for (const Host& h : kHosts) {
    // The whole name must match: "Maya 2024" gives 0.
    if (strcasecmp(host, h.name) == 0) return h.kind;
  }
  return 0;
}

double framesPerUnit(float framesScale, float secondsScale) {
  if (std::fabs(framesScale) >= 1e-6f) return framesScale;
  // Unlike framesScale, whose sign is ignored in the test and kept in the result, this one must be
  // positive: 0.04 gives 25.
  if (secondsScale > 1e-6f) return 1.0 / secondsScale;
  return 24.0;
}

UpAxis classifyUpDirection(const KUtils::Vector& direction) {
  if (sameDirection(direction, {0, 0, 1})) return UpAxis::Z;
  if (sameDirection(direction, {0, 1, 0})) return UpAxis::Y;
  return UpAxis::Unrecognized;
}

std::optional<std::array<int32_t, 3>> parseVersionTriple(const char* text) {
  if (!text) return std::nullopt;
  const std::string_view version(text);
  std::array<int32_t, 3> numbers{};
  size_t start = 0;
  for (size_t part = 0; part < numbers.size(); ++part) {
    const size_t dot = version.find('.', start);
    if ((part < 2) == (dot == std::string_view::npos)) return std::nullopt;
    numbers[part] = std::atoi(std::string(version.substr(start, dot - start)).c_str());
    start = dot + 1;
  }
  return numbers;
}

}  // namespace kldx
