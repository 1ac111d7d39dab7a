#pragma once
// Reads of a self-evaluating node's cached inputs at a shading point: an
// input without a source reads as the fallback the node gives it.

#include <kelo/shading.h>

#include <string>

namespace mtlx_private {

inline float readFloat(KUtils::TextureFloatInterface* input, const KUtils::ShadeContext& context, float fallback) {
  return input ? input->getTexFloat(context) : fallback;
}

inline KUtils::AColor readColor(KUtils::TextureInterface* input, const KUtils::ShadeContext& context,
                                const KUtils::AColor& fallback) {
  return input ? input->getTexColor(context) : fallback;
}

inline int readInt(KUtils::TextureIntInterface* input, const KUtils::ShadeContext& context, int fallback) {
  return input ? input->getTexInt(context) : fallback;
}

// Channel n of a colour: 0 red, 1 green, 2 blue, 3 alpha.
inline float channelOf(const KUtils::AColor& c, int n) {
  switch (n) {
    case 0:
      return c.color.r;
    case 1:
      return c.color.g;
    case 2:
      return c.color.b;
    default:
      return c.alpha;
  }
}

// The part of a type name after `prefix` ("ND_noise2d_" of
// "ND_noise2d_color3FA" is "color3FA").
inline std::string typeSuffix(const char* typeName, const char* prefix) {
  const std::string name = typeName ? typeName : "";
  const std::string head = prefix;
  return name.starts_with(head) ? name.substr(head.size()) : std::string{};
}

}  // namespace mtlx_private
