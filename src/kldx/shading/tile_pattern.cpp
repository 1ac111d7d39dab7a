/*
 * Turns a pattern text into rows of tile widths with a shift and a height per row, splitting it
 * first at slashes and then at commas. Built-in presets are texts in the same notation and take
 * the same path. parse leaves the widths and total height at zero; computeSums has to follow, as
 * it does in parseText and setPreset.
 */
#include "kldx/shading/tile_pattern.h"

#include <array>
#include <charconv>
#include <numeric>

namespace kldx {

namespace {

constexpr std::array<std::string_view, 10> kTilePresets = {
    "0, 1, 1",
    "0, 1, 1 / 0.5, 1, 1",
    ".25, 1, 1, .5 / -.5, 1, 1 / -.5, 1, 1 / -.5, 1, 1 / -.5, 1, 1",
    ".25, 1, .5 / -.5, 1, 1 / -.5, 1, 1 / -.5, 1, 1 / -.5, 1, 1",
    "0, 1, 1, .5 / .75, 1, 1, .5",
    "0, 1, 1, 1, .5 / 1.25, 1, 1, 1, .5",
    "0, 1, 1, 1, 1, .5 / 1.75, 1, 1, 1, 1, .5",
    ".25, 1, .5 / 0, 1, 1",
    "0,1,1 / -.25,1,.5 / -.25,1,1 / -.25,1,.5",
    "0,1,.5 / -.25,1,.5 / -.25,1,1 / -.25,1,1",
};

// The non-empty pieces of `text` between separators.
std::vector<std::string_view> tilePieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    // Without a further separator find returns npos, which min turns into the text's end; start
    // then passes the end and the loop stops.
    const size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// A decimal number after leading blanks; 0 when there is none.
float tileField(std::string_view field) {
  const size_t first = field.find_first_not_of(" \t");
  if (first == std::string_view::npos) return 0.0f;
  float value = 0.0f;
  const char* begin = field.data() + first;
  // Stops at the first character that is not part of the number, so "1 " reads as 1 and "-.5" as
  // -0.5.
  const std::from_chars_result result = std::from_chars(begin, field.data() + field.size(), value);
  return result.ec == std::errc{} ? value : 0.0f;
}

}  // namespace

bool TilePattern::parse(std::string_view text) {
  clear();
  for (const std::string_view rowText : tilePieces(text, '/')) {
    const std::vector<std::string_view> fields = tilePieces(rowText, ',');
    // Checked before anything is stored, so rows and rowHeights stay equally long.
    if (fields.size() < 3) break;
    Row row;
    row.shift = tileField(fields[0]);
    rowHeights.push_back(tileField(fields[1]));
    for (size_t f = 2; f < fields.size(); ++f) row.tileWidths.push_back(tileField(fields[f]));
    rows.push_back(std::move(row));
  }
  return !rows.empty();
}

bool TilePattern::parseText(std::string_view text) {
  const bool parsed = parse(text);
  computeSums();
  return parsed;
}

void TilePattern::computeSums() {
  // The 0.0f start keeps the sum in float; an int 0 would truncate at each step.
  for (Row& row : rows) row.width = std::accumulate(row.tileWidths.begin(), row.tileWidths.end(), 0.0f);
  totalHeight = std::accumulate(rowHeights.begin(), rowHeights.end(), 0.0f);
}

void TilePattern::setPreset(int32_t preset) {
  if (preset < 0 || preset >= static_cast<int32_t>(kTilePresets.size())) {
    clear();
    return;
  }
  parseText(kTilePresets[static_cast<size_t>(preset)]);
}

void TilePattern::clear() {
  totalHeight = 0;
  rowHeights.clear();
  rows.clear();
}

}  // namespace kldx
