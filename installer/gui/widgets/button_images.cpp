/*
 * Computes button pictures as plain wxImage pixels, without a device context. The Make functions
 * start from a solid fill and draw over it, so later drawing covers earlier drawing. The image
 * size is used as given; only strokes and borders are multiplied by the scale and rounded to whole
 * pixels. No state is kept between calls, so the same arguments give the same picture.
 * BlendPicture differs in that it changes an image the caller already has.
 */
#include "button_images.h"

#include <algorithm>
#include <cmath>

#include "colours.h"
#include "image_loader.h"

namespace {

// Direction bits of drawPixelRun.
constexpr int kLeft = 1;
constexpr int kRight = 2;
constexpr int kUp = 4;
constexpr int kDown = 8;

// Rounds to the nearest whole pixel, halves upwards: 18 at scale 1.25 is 22.5 and gives 23.
int roundScaled(double v, double scale) { return static_cast<int>(std::floor(v * scale + 0.5)); }

wxImage filled(const wxSize& size, const wxColour& colour) {
  // The false leaves the new pixels uncleared, which works only because the fill below sets every
  // one of them.
  wxImage image(size.x, size.y, false);
  image.SetRGB(wxRect(0, 0, size.x, size.y), colour.Red(), colour.Green(), colour.Blue());
  return image;
}

}  // namespace

wxImage MakeExitBitmap(const wxSize& size, const wxColour& background, const wxColour& glyph, double scale) {
  wxImage image = filled(size, background);
  int length = roundScaled(18, scale);
  // An even length splits into equal halves around the centre: at scale 1.25, 18 becomes 23 and
  // then 24, so half is 12.
  if (length % 2) ++length;
  const int half = length / 2;
  int thickness = roundScaled(3, scale);
  // An odd thickness leaves one middle diagonal with thickness / 2 runs on either side: 3 at scale
  // 1 adds one pair, while 3.75 at scale 1.25 rounds to 4, becomes 5 and adds two.
  if (thickness % 2 == 0) ++thickness;
  const int cx = size.x / 2;
  const int cy = size.y / 2;
  drawPixelRun({cx - half, cy - half}, kRight | kDown, length, glyph, image);
  // With an even length the last column is cx + half - 1, hence the -1. At half = 9 the cross
  // covers columns cx - 9 to cx + 8, 18 in all.
  drawPixelRun({cx - 1 + half, cy - half}, kLeft | kDown, length, glyph, image);
  // Thickens both diagonals with runs shifted i pixels sideways and i pixels down. They are i
  // pixels shorter, so they end at the edge of the cross's square instead of sticking out.
  for (int i = 1; i <= thickness / 2; ++i) {
    const int n = length - i;
    drawPixelRun({cx - half + i, cy - half}, kRight | kDown, n, glyph, image);
    drawPixelRun({cx - half, cy - half + i}, kRight | kDown, n, glyph, image);
    drawPixelRun({cx - 1 + half - i, cy - half}, kLeft | kDown, n, glyph, image);
    drawPixelRun({cx - 1 + half, cy - half + i}, kLeft | kDown, n, glyph, image);
  }
  return image;
}

wxImage MakeIconizeBitmap(const wxSize& size, const wxColour& background, const wxColour& glyph, double scale) {
  wxImage image = filled(size, background);
  int thickness = roundScaled(2, scale);
  // Even, so that the rows lie evenly about size.y / 2: a thickness of 2 fills the rows size.y / 2
  // - 1 and size.y / 2.
  if (thickness % 2) ++thickness;
  const int length = roundScaled(22, scale);
  for (int i = 0; i < thickness; ++i)
    drawPixelRun({size.x / 2 - length / 2, size.y / 2 - thickness / 2 + i}, kRight, length, glyph, image);
  return image;
}

wxImage MakeArrowBitmap(const wxSize& size, const wxColour& background, const wxColour& glyph, double scale,
                        bool forward) {
  wxImage image = filled(size, background);
  // Expresses the button's size in units of 32 scaled pixels, so the arrow grows with the button
  // as well as with the scale. A 48 x 48 button at scale 1.5 gives fx = fy = 1. The scale must be
  // large enough for the divisor not to round to 0.
  const float k = 1.0f / static_cast<float>(roundScaled(32, scale));
  const float fx = static_cast<float>(size.x) * k;
  const float fy = static_cast<float>(size.y) * k;
  // Rounds twice: first the length at scale 1, then the scaled result. For that 48 x 48 button the
  // shaft is 22 * 1.5 = 33.
  const auto lengthOf = [scale](float designed) {
    return static_cast<int>(std::floor(static_cast<double>(std::floor(designed + 0.5f)) * scale + 0.5));
  };
  const int shaft = lengthOf(fx * 22.0f);
  const int head = lengthOf(fy * 10.0f);
  int shaftThickness = lengthOf(fx + fy);
  // The shaft is even to lie evenly about cy; the head is odd so that its tip reaches
  // headThickness / 2 pixels past the shaft's start.
  if (shaftThickness % 2) ++shaftThickness;
  int headThickness = lengthOf((fx + fy) * 1.5f);
  if (headThickness % 2 == 0) ++headThickness;
  const int cx = size.x / 2;
  const int cy = size.y / 2;
  if (forward) {
    for (int i = 0; i < shaftThickness; ++i)
      drawPixelRun({cx + shaft / 2, cy - shaftThickness / 2 + i}, kLeft, shaft, glyph, image);
    // The head's two arms start on the adjacent rows cy - 1 and cy, matching the even shaft. For a
    // 32 x 32 button at scale 1, the shaft starts at x = 27 and the arms at 28, 27 and 26.
    for (int i = 0; i < headThickness; ++i) {
      const int x = headThickness / 2 + shaft / 2 + cx - i;
      drawPixelRun({x, cy - 1}, kLeft | kUp, head, glyph, image);
      drawPixelRun({x, cy}, kLeft | kDown, head, glyph, image);
    }
  } else {
    for (int i = 0; i < shaftThickness; ++i)
      drawPixelRun({cx - shaft / 2, cy - shaftThickness / 2 + i}, kRight, shaft, glyph, image);
    const int x0 = cx - shaft / 2 - headThickness / 2;
    for (int i = 0; i < headThickness; ++i) {
      drawPixelRun({x0 + i, cy - 1}, kRight | kUp, head, glyph, image);
      drawPixelRun({x0 + i, cy}, kRight | kDown, head, glyph, image);
    }
  }
  return image;
}

wxColour TitleBarStateBackground(int state, const wxColour& parentBackground, const wxColour& normalBackground,
                                 const wxColour& activeBackground) {
  // Disabled and normal both take the parent's colour, so the button merges with its surroundings
  // until it is hovered.
  switch (state) {
    case 2: return normalBackground;
    case 3: return activeBackground;
    default: return parentBackground;
  }
}

wxImage MakeSpecialButtonImage(const wxSize& size, int state, const SpecialButtonColours& colours, bool frame,
                               double scale) {
  wxColour fill;
  switch (state) {
    case 3: fill = colours.activeBackground; break;
    case 1:
    case 2: fill = colours.normalBackground; break;
    default:
      // Opaque white means that no disabled colour was set, so real white cannot be chosen as one.
      fill = colours.disabled != wxColour(255, 255, 255, 255)
                 ? colours.disabled
                 : BlendColours(colours.normalBackground, colours.parentBackground, 0.2f);
  }
  wxImage image = filled(size, fill);
  const auto line = [&image](const wxRect& rect, const wxColour& colour) {
    image.SetRGB(rect, colour.Red(), colour.Green(), colour.Blue());
  };
  const int w = size.x;
  const int h = size.y;
  if (state == 2) {
    const int border = roundScaled(5, scale);
    // Draws the border as nested one-pixel rings from the edge inwards. Width and height must be
    // at least `border`, or the last rings would fall outside the image.
    for (int i = 0; i < border; ++i) {
      line({0, i, w, 1}, colours.activeBackground);
      line({0, h - 1 - i, w, 1}, colours.activeBackground);
      line({i, 0, 1, h}, colours.activeBackground);
      line({w - 1 - i, 0, 1, h}, colours.activeBackground);
    }
  }
  // Comes after the hover border, so the frame replaces its outermost ring.
  if (frame) {
    line({0, 0, w, 1}, colours.activeText);
    line({0, h - 1, w, 1}, colours.activeText);
    line({0, 0, 1, h}, colours.activeText);
    line({w - 1, 0, 1, h}, colours.activeText);
  }
  return image;
}

void BlendPicture(wxImage& target, const wxImage& picture, float opacity) {
  // Only the area common to both images is blended; the rest of the target stays as it was.
  const int w = std::min(target.GetWidth(), picture.GetWidth());
  const int h = std::min(target.GetHeight(), picture.GetHeight());
  const bool alpha = picture.HasAlpha();
  // Weights the picture by a and the target by 1 - a: 200 over 100 at 0.5 gives 150. The clamp
  // keeps the value in byte range even if the opacity lies outside 0 to 1.
  const auto mix = [](unsigned char p, unsigned char b, float a) {
    return static_cast<unsigned char>(
        std::clamp(static_cast<float>(p) * a + static_cast<float>(b) * (1.0f - a), 0.0f, 255.0f));
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float a = (alpha ? static_cast<float>(picture.GetAlpha(x, y)) / 255.0f : 1.0f) * opacity;
      target.SetRGB(x, y, mix(picture.GetRed(x, y), target.GetRed(x, y), a),
                    mix(picture.GetGreen(x, y), target.GetGreen(x, y), a),
                    mix(picture.GetBlue(x, y), target.GetBlue(x, y), a));
    }
}
