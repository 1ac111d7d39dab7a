/*
 * Builds the image from which a skinned bar is painted and computes the copies that assemble it.
 * buildProgressSkin makes an image twice the bar's height, the empty bar above the filled one, and
 * progressSkinRects gives the slices of both halves. For a value, progressFilledWidth yields the
 * stretch p and progressBlits lays the slices out around it. Slices and drawn pixels rest on the
 * same radius arithmetic, so they must change together.
 */
#include "progress_skin.h"

#include <algorithm>

#include "colours.h"

wxColour ScaleColour(const wxColour& colour, float factor) {
  const auto channel = [factor](unsigned char c) {
    return static_cast<unsigned char>(std::clamp(static_cast<float>(c) * factor, 0.0f, 255.0f));
  };
  return wxColour(channel(colour.Red()), channel(colour.Green()), channel(colour.Blue()));
}

// Each cell holds its squared distance from the centre minus a * a, so it is negative inside the
// circle. The offsets mirror around the middle: for s = 6 they run -2, -1, 0, 0, -1, -2.
std::vector<float> Disc(int s, float a) {
  const auto offset = [s](int c) {
    const int mirrored = c < s / 2 ? c : s - 1 - c;
    return static_cast<float>(mirrored + 1 - s / 2);
  };
  std::vector<float> grid(static_cast<size_t>(s) * s);
  for (int row = 0; row < s; ++row)
    for (int column = 0; column < s; ++column) {
      const float dx = offset(column);
      const float dy = offset(row);
      grid[static_cast<size_t>(row) * s + column] = dx * dx + dy * dy - a * a;
    }
  return grid;
}

void Blur(std::vector<wxColour>& grid, int width, int height, double factor) {
  // The fallback 0.2 gives the cell and its four neighbours equal weight.
  if (factor < 0.0 || factor > 1.0) factor = 0.2;
  const double side = (1.0 - factor) / 4.0;
  // Reads come from the copy, or cells already blurred would feed into later ones. Clamped indices
  // repeat the edge cells.
  const std::vector<wxColour> copy = grid;
  const auto at = [&](int row, int column) -> const wxColour& {
    row = std::clamp(row, 0, height - 1);
    column = std::clamp(column, 0, width - 1);
    return copy[static_cast<size_t>(row) * width + column];
  };
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      const wxColour& self = at(row, column);
      const wxColour* around[4] = {&at(row, column + 1), &at(row + 1, column), &at(row - 1, column),
                                   &at(row, column - 1)};
      const auto channel = [&](auto get) {
        double sum = 0.0;
        for (const wxColour* c : around) sum += get(*c);
        return static_cast<unsigned char>(factor * get(self) + side * sum);
      };
      grid[static_cast<size_t>(row) * width + column] =
          wxColour(channel([](const wxColour& c) { return c.Red(); }), channel([](const wxColour& c) { return c.Green(); }),
                   channel([](const wxColour& c) { return c.Blue(); }));
    }
}

// For 200 by 20 and r = 5, m is 190; slices 0 to 2 start at x 0, 5 and 195 in the empty half,
// slices 3 to 5 at 4, 8 and 191 in the filled half.
SkinRects progressSkinRects(const wxSize& size, int r) {
  const int w = size.x;
  const int h = size.y;
  const int m = w - 2 * r;
  return {wxRect(0, 0, r, h),         wxRect(r, 0, m, h),
          wxRect(r + m, 0, r, h),     wxRect(r - 1, h, r - 1, h),
          wxRect(2 * r - 2, h, m - 2 * r + 2, h), wxRect(m + 1, h, r - 1, h)};
}

namespace {

bool sameRgb(const wxColour& a, const wxColour& b) {
  return a.Red() == b.Red() && a.Green() == b.Green() && a.Blue() == b.Blue();
}

void setPixel(wxImage& image, int x, int y, const wxColour& colour) {
  if (x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight())
    image.SetRGB(x, y, colour.Red(), colour.Green(), colour.Blue());
}

void drawEmptyBar(wxImage& image, int w, int h, int r, const wxColour& frame, const wxColour& track) {
  image.SetRGB(wxRect(0, 0, w, h), track.Red(), track.Green(), track.Blue());
  const int n = 2 * r + 2;
  const std::vector<float> disc = Disc(n, static_cast<float>(r - 1));
  const wxColour shade = ScaleColour(track, 0.5f);
  const wxColour rim = ScaleColour(frame, 1.25f);
  std::vector<wxColour> grid(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const float d = disc[static_cast<size_t>(i) * n + j];
      wxColour& cell = grid[static_cast<size_t>(i) * n + j];
      cell = track;
      // The ring around the circle is shaded only where row plus column stays within n, which is
      // the upper left part.
      if (d > -r && d < r && i + j < n + 1) {
        cell = shade;
      } else if (i == n - 1) {
        // The row above is already set because rows are filled in order; the lighter rim goes only
        // below cells of the bar itself.
        const wxColour& above = grid[static_cast<size_t>(i - 1) * n + j];
        if (sameRgb(above, track) || sameRgb(above, shade))
          cell = rim;
        else if (d >= r)
          cell = frame;
      } else if (d >= r) {
        cell = frame;
      }
    }
  Blur(grid, n, n, 0.6);
  const auto cellAt = [&](int row, int column) { return grid[static_cast<size_t>(row) * n + column]; };
  const int half = n / 2 - 1;
  // Stretches the middle column and row of the grid along the edges. These strips cross the
  // corners, so the corners have to be written afterwards.
  for (int k = 0; k < n - 1; ++k) {
    const int y = k < half ? k : h - 2 * r - 1 + k;
    for (int x = 0; x < w; ++x) setPixel(image, x, y, cellAt(k + 1, n / 2));
    const int x = k < half ? k : w - 2 * r - 1 + k;
    for (int y2 = 0; y2 <= h - 2; ++y2) setPixel(image, x, y2, cellAt(n / 2, k + 1));
  }
  for (int k = 0; k < n - 1; ++k)
    for (int l = 0; l < n - 1; ++l) {
      const int x = l < half ? l : w - 2 * r - 1 + l;
      const int y = k < half ? k : h - 1 + k - 2 * r;
      setPixel(image, x, y, cellAt(k + 1, l + 1));
    }
}

void drawFilledBar(wxImage& image, int w, int h, int r, const wxColour& track, const wxColour& fill) {
  const int m = w - 2 * r;
  // A quarter of the strongest channel comes off each one: fill (0, 160, 80) gives q = 40 and dark
  // (0, 120, 40).
  const int q = std::max({fill.Red(), fill.Green(), fill.Blue()}) / 4;
  const auto darker = [q](unsigned char c) { return static_cast<unsigned char>(std::max(c - q, 0)); };
  const wxColour dark(darker(fill.Red()), darker(fill.Green()), darker(fill.Blue()));
  const int s = h - 2 * r - 1;
  const float step = s > 0 ? 1.0f / static_cast<float>(s) : 0.0f;
  float f = 1.0f;
  for (int i = 0; i < s; ++i, f -= step)
    for (int x = r; x < r + m; ++x) setPixel(image, x, r + h + i, BlendColours(fill, dark, f));

  const int columns = 2 * r;
  const int rows = h - 2 * r + 1;
  if (columns <= 0 || rows <= 0) return;
  const std::vector<float> disc = Disc(columns, static_cast<float>(r - 2));
  const auto discAt = [&](int row, int column) { return disc[static_cast<size_t>(row) * columns + column]; };
  std::vector<wxColour> grid(static_cast<size_t>(rows) * columns);
  f = 1.0f;
  for (int j = 0; j < rows; ++j) {
    // Grid row j lands on the gradient's row j - 1, so the first step down is at row 2; otherwise
    // the ends would not match the middle.
    if (j >= 2) f -= step;
    const wxColour gradient = BlendColours(fill, dark, f);
    for (int c = 0; c < columns; ++c) {
      wxColour& cell = grid[static_cast<size_t>(j) * columns + c];
      cell = gradient;
      const bool outer = j == 0 || j == rows - 1 || c == 0 || c == columns - 1;
      const bool upperCorner = j < r && discAt(j, c) >= r;
      // Shifts the disc so that its last row falls on the grid's last row.
      const int lowerRow = j - (h - 4 * r + 1);
      const bool lowerCorner = j > h - 3 * r + 1 && lowerRow >= 0 && lowerRow < columns && discAt(lowerRow, c) >= r;
      if (outer || upperCorner || lowerCorner) cell = track;
    }
  }
  Blur(grid, columns, rows, 0.6);
  for (int j = 1; j <= h - 2 * r - 1; ++j)
    for (int c = 0; c < columns; ++c) {
      const int x = c < r ? r - 1 + c : m - r + c;
      setPixel(image, x, h - 1 + r + j, grid[static_cast<size_t>(j) * columns + c]);
    }
}

}  // namespace

wxImage buildProgressSkin(const wxSize& size, int radius, const wxColour& frame, const wxColour& track,
                          const wxColour& fill) {
  const int w = size.x;
  const int h = size.y;
  // The pixels start uninitialised, so both halves must be filled completely; the filled bar is
  // then painted over the lower one.
  wxImage image(w, 2 * h, false);
  drawEmptyBar(image, w, h, radius, frame, track);
  // The lower half starts as a copy of the empty bar.
  image.Paste(image.GetSubImage(wxRect(0, 0, w, h)), 0, h);
  drawFilledBar(image, w, h, radius, track, fill);
  return image;
}

// A full bar yields the whole width of slice 4; with a width of 182 and 50 of 100, p is 91.
int progressFilledWidth(const SkinRects& rects, int value, int range) {
  return range != 0 ? static_cast<int>(static_cast<int64_t>(rects[4].width) * value / range) : 0;
}

// Below 2 the whole empty bar is copied. With width 200, r = 5 and p = 91, slice 4 covers x 8 to
// 99, slice 5 covers 100 to 103 and the empty middle 104 to 194. At the full 182 the empty middle
// has width 0.
std::vector<SkinBlit> progressBlits(const SkinRects& rects, const wxSize& size, int r, int p) {
  const int w = size.x;
  if (p < 2) return {{wxRect(0, 0, w, size.y), {0, 0}}};
  const auto withWidth = [](wxRect rect, int width) {
    rect.width = width;
    return rect;
  };
  return {{rects[0], {0, 0}},
          {withWidth(rects[1], w - 4 * r + 2 - p), {p + 3 * r - 2, 0}},
          {rects[2], {w - r, 0}},
          {rects[3], {r - 1, 0}},
          {withWidth(rects[4], p + 1), {2 * r - 2, 0}},
          {rects[5], {p + 2 * r - 1, 0}}};
}
