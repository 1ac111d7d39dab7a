#pragma once
// The machine-name stamp of render regions: a flat colour derived from a
// name, and the name drawn as a 0/1 mask by a built-in 8 x 7 bitmap font, so
// that a viewer can tell which machine rendered which part of an image.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kutils/colour/color.h"

namespace KUtils {

// A text drawn as cells of 0 or 1, row after row.
struct TextMask {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> cells;

  uint8_t at(int32_t column, int32_t row) const { return cells[static_cast<size_t>(row) * width + column]; }
};

// Draws `text` in lines no wider than `maxLineWidth` (at least 7) columns,
// each line 10 rows below the previous one. Characters without a glyph (the
// space among them) advance 5 columns.
TextMask rasteriseText(const char* text, int32_t maxLineWidth);

// A dark colour (value 0.18) whose hue is a hash of the text.
Color nameColour(const char* text);

}  // namespace KUtils
