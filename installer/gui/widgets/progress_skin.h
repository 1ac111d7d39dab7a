#pragma once
// The shaded look of the custom progress bar, computed once per size and
// colour set into a skin image (upper half the empty bar, lower half the
// filled bar), and the six slices a paint copies out of it.

#include <array>
#include <vector>

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

// Source rectangles into the skin, in the order: empty left cap, empty
// middle, empty right cap, filled left cap, filled middle, filled right cap.
using SkinRects = std::array<wxRect, 6>;

SkinRects progressSkinRects(const wxSize& size, int radius);

// A W x 2H image: the empty bar in `track` with rounded, shaded ends over
// `frame`, and the filled bar with a vertical gradient from `fill` down to
// a darker shade.
wxImage buildProgressSkin(const wxSize& size, int radius, const wxColour& frame, const wxColour& track,
                          const wxColour& fill);

// One copy from the skin into the bar.
struct SkinBlit {
  wxRect source;  // the width is the one copied
  wxPoint target;
};

// Filled width of the bar: (filled-middle width x value) / range.
int progressFilledWidth(const SkinRects& rects, int value, int range);
// The copies that paint the bar at the filled width `p`, in order.
std::vector<SkinBlit> progressBlits(const SkinRects& rects, const wxSize& size, int radius, int p);

// Channel-wise helpers of the skin, exposed for their own tests.
wxColour ScaleColour(const wxColour& colour, float factor);
// s x s values dx^2 + dy^2 - a^2, mirrored around the centre between the
// two middle cells; row-major.
std::vector<float> Disc(int s, float a);
// Every cell becomes factor x itself + (1 - factor) / 4 x each of its four
// neighbours (indices clamped; read from a copy); channels truncated.
void Blur(std::vector<wxColour>& grid, int width, int height, double factor);
