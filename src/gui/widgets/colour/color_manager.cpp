/*
 * Converts colours in two steps: a 3x3 matrix between the primaries, applied to linear values, and
 * the sRGB curve. Going to the picking space the matrix comes first and the curve second; coming
 * back the order is reversed. init() must run again when the render primaries change, as it sets
 * the mode and both matrices together.
 */
#include "gui/widgets/colour/color_manager.h"

#include <algorithm>
#include <cmath>

#include "kutils/colour/colour_space.h"

namespace {

// The picking space: linear sRGB, Rec.709 primaries.
constexpr int kPickingPrimaries = 1;

std::array<float, 9> columns(const KUtils::Matrix& m) {
  return {m.c0.x, m.c0.y, m.c0.z, m.c1.x, m.c1.y, m.c1.z, m.c2.x, m.c2.y, m.c2.z};
}

PickingColor multiply(const std::array<float, 9>& m, PickingColor c) {
  return {m[0] * c.r + m[3] * c.g + m[6] * c.b, m[1] * c.r + m[4] * c.g + m[7] * c.b,
          m[2] * c.r + m[5] * c.g + m[8] * c.b};
}

QColor clamped(PickingColor c) {
  const auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return QColor::fromRgbF(unit(c.r), unit(c.g), unit(c.b), 1.0f);
}

PickingColor channels(const QColor& colour) {
  const QColor rgb = colour.toExtendedRgb();  // keeps channels outside [0, 1]
  return {rgb.redF(), rgb.greenF(), rgb.blueF()};
}

}  // namespace

float UIColorManager::encodeSrgb(float c) {
  // Negative input takes the linear branch, so pow() gets no negative base. Example: 0.5 gives
  // 1.055 * 0.749 - 0.055, about 0.735.
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

float UIColorManager::decodeSrgb(float c) {
  return c < 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

UIColorManager::UIColorManager() : UIColorManager(kPickingPrimaries) {}

UIColorManager::UIColorManager(int renderPrimaries) { init(renderPrimaries); }

void UIColorManager::init(int renderPrimaries) {
  // Raw (0) is treated like the picking primaries: the matrices are still filled but skipped,
  // while the sRGB curve applies in both modes.
  mode = renderPrimaries == kPickingPrimaries || renderPrimaries == 0 ? 1 : 0;
  primaries = renderPrimaries;
  toPickingMatrix = columns(KUtils::colorSpaceConversionMatrix(renderPrimaries, kPickingPrimaries));
  toRenderMatrix = columns(KUtils::colorSpaceConversionMatrix(kPickingPrimaries, renderPrimaries));
}

PickingColor UIColorManager::toPickingSpace(PickingColor render) const {
  const PickingColor linear = mode != 1 ? multiply(toPickingMatrix, render) : render;
  return {encodeSrgb(linear.r), encodeSrgb(linear.g), encodeSrgb(linear.b)};
}

QColor UIColorManager::toPickingSpaceClamped(const QColor& render) const {
  const PickingColor c = channels(render);
  const auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return clamped(toPickingSpace({unit(c.r), unit(c.g), unit(c.b)}));
}

QColor UIColorManager::toPickingSpaceScaled(const QColor& render, float scale) const {
  PickingColor c = toPickingSpace(channels(render));
  const float low = std::min({c.r, c.g, c.b}), high = std::max({c.r, c.g, c.b});
  // The 0.001 margin keeps rounding errors from triggering the scale. With a scale of 0.5 a
  // channel of 1.2 becomes 0.6, and the other two are halved with it.
  if (low < -0.001f || high > 1.001f) c = {c.r * scale, c.g * scale, c.b * scale};
  return clamped(c);
}

QColor UIColorManager::toRenderSpaceClamped(const QColor& picked) const {
  const PickingColor c = channels(picked);
  PickingColor linear{decodeSrgb(c.r), decodeSrgb(c.g), decodeSrgb(c.b)};
  if (mode != 1) linear = multiply(toRenderMatrix, linear);
  return clamped(linear);
}
