#pragma once
// The row pattern of the patterned-tile texture: rows of tiles, each row
// shifted and of its own height, read from a short text or a built-in
// preset.
#include <cstdint>
#include <string_view>
#include <vector>

namespace kldx {

struct TilePattern {
  struct Row {
    float shift = 0;
    // The sum of the row's tile widths.
    float width = 0;
    std::vector<float> tileWidths;
  };

  // Rows separated by "/", fields by ","; a row's fields are its shift, its
  // height and its tile widths. Reading stops at the first row of fewer than
  // three fields. False when no row was read.
  bool parse(std::string_view text);
  // parse, then computeSums.
  bool parseText(std::string_view text);
  void computeSums();
  // One of the ten built-in patterns 0 to 9; any other number leaves the
  // pattern empty.
  void setPreset(int32_t preset);
  void clear();

  float totalHeight = 0;
  std::vector<float> rowHeights;
  std::vector<Row> rows;
};

}  // namespace kldx
