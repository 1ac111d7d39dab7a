#pragma once
// Conversion of colours between the render colour space and the sRGB space
// the user picks and sees colours in.

#include <QColor>

#include <array>

struct PickingColor {
  float r = 0, g = 0, b = 0;
};

struct UIColorManager {
  // The identity pair: the render space uses the picking space's primaries.
  UIColorManager();
  // Render space to picking space for `renderPrimaries` (a colour-space
  // primaries index).
  explicit UIColorManager(int renderPrimaries);
  // Starts over for a render space of `renderPrimaries`: the program does
  // so with the scene's primaries after each load.
  void init(int renderPrimaries);

  // The render colour as a display colour, sRGB encoded, unclamped.
  PickingColor toPickingSpace(PickingColor render) const;
  QColor toPickingSpaceClamped(const QColor& render) const;
  // Out-of-range results are multiplied by `scale` before clamping.
  QColor toPickingSpaceScaled(const QColor& render, float scale) const;
  QColor toRenderSpaceClamped(const QColor& picked) const;

  // The sRGB transfer curve, linear to encoded and back.
  static float encodeSrgb(float linear);
  static float decodeSrgb(float encoded);

  // 1: no matrix applies.
  int mode = 1;
  // The render space's primaries index (0 raw, 1 Linear-sRGB, 2 ACEScg).
  int primaries = 1;
  // Column-major: the first three hold the weights of the input red.
  std::array<float, 9> toPickingMatrix{};
  std::array<float, 9> toRenderMatrix{};
};
