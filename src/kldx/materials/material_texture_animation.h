#pragma once
// The animation records of a material's texture slots: what an animated
// value recomputes a slot from, which of its fields it writes, and the
// image-sequence bitmaps resolved again per frame.
#include <array>
#include <cstdint>

#include "assets/image_sequence_files.h"
#include "kldx/textures/texture_types.h"
#include "kutils/strings/charstring.h"

namespace kldx {

// What an animated value recomputes texture slot k from: the constants
// and operations the texture walk reduced into it.
struct MaterialTexSlotAnim {
  bool colorAnimated = false;
  bool valueAnimated = false;
  // The colour went through the slot's operations (colour adjustment).
  bool adjusted = false;
  // The adjusted colour blends from the base colour by the amount.
  bool blend = false;
  // The colour is the average of colours A and B.
  bool averaged = false;
  // The slot's amount is kept at 0.
  bool amountZero = false;
  std::array<float, 3> colorA{};
  std::array<float, 3> colorB{};
  std::array<float, 3> baseColor{};
  float amount = 1.0f;
  float resultMultiplier = 1.0f;
  float brightness = 0.0f;
  float contrast = 1.0f;
  std::array<float, 3> valueColor{};
  float valueMultiplier = 1.0f;
  // The 3 x 3 matrix by rows, then the translation.
  std::array<float, 12> uvwTransform{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  float offsetU = 0.0f;
  float offsetV = 0.0f;
  float tilingU = 1.0f;
  float tilingV = 1.0f;
};
// The field of a MaterialTexSlotAnim an animated value writes.
enum class MaterialTexAnimField {
  None,
  ColorA,
  ColorB,
  BaseColor,
  Amount,
  ResultMultiplier,
  Brightness,
  Contrast,
  ValueColor,
  ValueMultiplier,
  UVWTransform,
  OffsetU,
  OffsetV,
  TilingU,
  TilingV
};
// What an animated value feeds.
enum class MaterialAnimBinding { SlotValues = 0, Value = 1, Transform = 2, Sequence = 3 };

// An image-sequence bitmap of a texture slot, resolved again per frame.
struct MaterialSequenceEntry {
  int32_t slot = -1;
  KUtils::CharString pattern;
  TextureColorInfo colorInfo;
  TextureOptions options;
  bool hasOptions = false;
  ImageSequenceParams params;
};

}  // namespace kldx
