#include "kutils/pixels/name_stamp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

namespace KUtils {
namespace {

constexpr int32_t kGlyphRows = 8;
constexpr int32_t kGlyphColumns = 7;
constexpr int32_t kLineHeight = 10;  // 8 glyph rows and 2 empty rows
constexpr int32_t kBlankWidth = 5;   // advance of a character without glyph
constexpr int32_t kGlyphCount = 95;

// The font, one glyph per line, rows from the top; '#' marks a set cell, rows
// may stop before column 7 and missing rows are empty. Code 13 is a box that
// no character selects.
using GlyphArt = std::array<const char*, kGlyphRows>;
constexpr std::array<GlyphArt, kGlyphCount> kFontArt = {{
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},  // 0
    {".#.", "##.", ".#.", ".#.", ".#.", ".#.", "###"},  // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},  // 2
    {"####.", "....#", "....#", ".###.", "....#", "....#", "####."},  // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},  // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},  // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},  // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},  // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},  // 8
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},  // 9
    {"", "..#..", "..#..", "#####", "..#..", "..#.."},  // +
    {"", "", "", "###"},  // -
    {"", "", "", "", "", "##", "##"},  // .
    {"", "", "###", "#.#", "###"},  // (no character)
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // B
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // C
    {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."},  // D
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // F
    {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"},  // G
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // H
    {"#", "#", "#", "#", "#", "#", "#"},  // I
    {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."},  // J
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},  // K
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // L
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // M
    {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"},  // N
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
    {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},  // P
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},  // Q
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."},  // S
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // U
    {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
    {"#.....#", "#.....#", "#.....#", "#..#..#", "#..#..#", "#.#.#.#", ".#...#."},  // W
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"},  // X
    {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."},  // Y
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},  // Z
    {"", "", ".###.", "....#", ".####", "#...#", ".####"},  // a
    {"#....", "#....", "####.", "#...#", "#...#", "#...#", "####."},  // b
    {"", "", ".###", "#...", "#...", "#...", ".###"},  // c
    {"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"},  // d
    {"", "", ".###.", "#...#", "#####", "#....", ".###."},  // e
    {"..##", ".#..", "###.", ".#..", ".#..", ".#..", ".#.."},  // f
    {"", "", ".####", "#...#", "#...#", ".####", "....#", ".###."},  // g
    {"#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#"},  // h
    {"#", "", "#", "#", "#", "#", "#"},  // i
    {"..#", "", "..#", "..#", "..#", "..#", "#.#", ".#."},  // j
    {"#...", "#...", "#..#", "#.#.", "##..", "#.#.", "#..#"},  // k
    {"##.", ".#.", ".#.", ".#.", ".#.", ".#.", "###"},  // l
    {"", "", "###.##.", "#..#..#", "#..#..#", "#..#..#", "#..#..#"},  // m
    {"", "", "####.", "#...#", "#...#", "#...#", "#...#"},  // n
    {"", "", ".###.", "#...#", "#...#", "#...#", ".###."},  // o
    {"", "", "####.", "#...#", "#...#", "####.", "#....", "#...."},  // p
    {"", "", ".####", "#...#", "#...#", ".####", "....#", "....#"},  // q
    {"", "", "#.##", "##..", "#...", "#...", "#..."},  // r
    {"", "", ".####", "#....", ".###.", "....#", "####."},  // s
    {".#..", ".#..", "###.", ".#..", ".#..", ".#..", "..##"},  // t
    {"", "", "#...#", "#...#", "#...#", "#...#", ".####"},  // u
    {"", "", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // v
    {"", "", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."},  // w
    {"", "", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"},  // x
    {"", "", "#...#", "#...#", "#...#", ".####", "....#", ".###."},  // y
    {"", "", "#####", "...#.", "..#..", ".#...", "#####"},  // z
    {"#.", ".#"},  // `
    {"", "", "", ".##....", "#..#..#", "....##."},  // ~
    {"#", "#", "#", "#", "#", "", "#"},  // !
    {".###.", "#...#", "#.###", "#.#.#", "#.###", "#....", ".###."},  // @
    {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."},  // #
    {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."},  // $
    {".#....#", "#.#..#.", ".#..#..", "...#...", "..#..#.", ".#..#.#", "#....#."},  // %
    {"..#..", ".#.#.", "#...#"},  // ^
    {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"},  // &
    {"", "#.#.#", ".###.", "#####", ".###.", "#.#.#"},  // *
    {"..#", ".#.", "#..", "#..", "#..", ".#.", "..#"},  // (
    {"#..", ".#.", "..#", "..#", "..#", ".#.", "#.."},  // )
    {"", "", "", "", "", "", "", "#####"},  // _
    {"", "", "#####", "", "#####"},  // =
    {"###", "#..", "#..", "#..", "#..", "#..", "###"},  // [
    {"..##", ".#..", ".#..", "#...", ".#..", ".#..", "..##"},  // {
    {"###", "..#", "..#", "..#", "..#", "..#", "###"},  // ]
    {"##..", "..#.", "..#.", "...#", "..#.", "..#.", "##.."},  // }
    {"", "", "##", "", "", "##", ".#", "#."},  // ;
    {"", "", "##", "", "", "##"},  // :
    {"#", "#"},  // '
    {"#.#", "#.#"},  // "
    {"", "", "", "", "", ".#", ".#", "#."},  // ,
    {"...#", "..#.", ".#..", "#...", ".#..", "..#.", "...#"},  // <
    {"#...", ".#..", "..#.", "...#", "..#.", ".#..", "#..."},  // >
    {"....#", "...#.", "...#.", "..#..", ".#...", ".#...", "#...."},  // /
    {".###.", "#...#", "....#", "...#.", "..#..", "", "..#.."},  // ?
    {"#....", ".#...", ".#...", "..#..", "...#.", "...#.", "....#"},  // backslash
    {"#", "#", "#", "#", "#", "#", "#", "#"},  // |
}};

// Each glyph as one bit mask per row (bit c = column c) and its width: one
// more than the rightmost set column, 0 when empty.
struct Glyph {
  std::array<uint8_t, kGlyphRows> rows{};
  int32_t width = 0;
};

consteval std::array<Glyph, kGlyphCount> buildFont() {
  std::array<Glyph, kGlyphCount> font{};
  for (int32_t g = 0; g < kGlyphCount; ++g) {
    for (int32_t r = 0; r < kGlyphRows; ++r) {
      const std::string_view row = kFontArt[g][r] ? kFontArt[g][r] : "";
      if (row.size() > kGlyphColumns) throw "glyph row wider than the grid";
      for (int32_t c = 0; c < static_cast<int32_t>(row.size()); ++c) {
        if (row[c] == '#') {
          font[g].rows[r] |= static_cast<uint8_t>(1u << c);
          font[g].width = std::max(font[g].width, c + 1);
        } else if (row[c] != '.') {
          throw "glyph rows hold only '#' and '.'";
        }
      }
    }
  }
  return font;
}

constexpr std::array<Glyph, kGlyphCount> kFont = buildFont();

// The 29 punctuation characters with glyphs 66 to 94, in glyph order.
constexpr std::string_view kPunctuation = "`~!@#$%^&*()_=[{]};:'\",<>/?\\|";
static_assert(kPunctuation.size() == kGlyphCount - 66);

const Glyph* glyphOf(char c) {
  if (c >= '0' && c <= '9') return &kFont[c - '0'];
  if (c == '+') return &kFont[10];
  if (c == '-') return &kFont[11];
  if (c == '.') return &kFont[12];
  if (c >= 'A' && c <= 'Z') return &kFont[14 + (c - 'A')];
  if (c >= 'a' && c <= 'z') return &kFont[40 + (c - 'a')];
  const size_t i = kPunctuation.find(c);
  return c != '\0' && i != std::string_view::npos ? &kFont[66 + i] : nullptr;
}

struct LineEnd {
  int32_t newLines;
  int32_t cursor;  // the column after the last character
};

// Places the characters one after the other, one column apart (none before
// the first: the cursor starts at -1), calling place(glyph or null,
// column, top row) for each. A character that does not fit starts a new line
// 10 rows down; characters without glyph, 5 columns wide, may do so only
// when `blanksWrap` is set.
template <class F>
LineEnd layOut(std::string_view chars, int32_t maxLineWidth, bool blanksWrap, F&& place) {
  LineEnd end{0, -1};
  for (const char c : chars) {
    const Glyph* glyph = glyphOf(c);
    const int32_t width = glyph ? glyph->width : kBlankWidth;
    int32_t position = end.cursor + 1;
    if ((glyph || blanksWrap) && position + width > maxLineWidth) {
      position = 0;
      ++end.newLines;
    }
    end.cursor = position + width;
    place(glyph, position, end.newLines * kLineHeight);
  }
  return end;
}

}  // namespace

TextMask rasteriseText(const char* text, int32_t maxLineWidth) {
  maxLineWidth = std::max(maxLineWidth, kGlyphColumns);
  const std::string_view chars = text ? std::string_view(text) : std::string_view();

  // The size counts every character as able to start a line; drawing lets
  // only glyphs do so, which never needs more room.
  const LineEnd size = layOut(chars, maxLineWidth, true, [](const Glyph*, int32_t, int32_t) {});
  TextMask mask;
  mask.height = kGlyphRows + kLineHeight * size.newLines;
  mask.width = std::max(size.newLines == 0 ? size.cursor : maxLineWidth, 1);
  mask.cells.assign(static_cast<size_t>(mask.width) * mask.height, 0);

  layOut(chars, maxLineWidth, false, [&](const Glyph* glyph, int32_t left, int32_t top) {
    if (!glyph) return;
    for (int32_t r = 0; r < kGlyphRows && top + r < mask.height; ++r) {
      for (int32_t col = 0; col < glyph->width && left + col < mask.width; ++col) {
        if (glyph->rows[r] & (1u << col)) mask.cells[static_cast<size_t>(top + r) * mask.width + left + col] = 1;
      }
    }
  });
  return mask;
}

Color nameColour(const char* text) {
  uint32_t h = 0x71E0FC17u;
  uint32_t a = 0;
  for (const char* p = text; p && *p; ++p) {
    const auto b = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
    a = (a << 8) | b;
    h = (h ^ ((a >> 7) | (a << 3))) * (a + 0x2370CEFCu) + 0x7761001Fu;
  }
  // Just above 6 / 65536, so that v stays below 6.
  const float scale = std::bit_cast<float>(0x38C00001u);
  const float v = static_cast<float>(h % 65536u) * scale;
  const float s = std::floor(v);
  const float f = v - s;
  constexpr float kValue = 0.18f;
  const float up = kValue * f;
  const float down = kValue - kValue * f;
  switch (static_cast<int>(s)) {
    case 0: return {kValue, up, 0.0f};
    case 1: return {down, kValue, 0.0f};
    case 2: return {0.0f, kValue, up};
    case 3: return {0.0f, down, kValue};
    case 4: return {up, 0.0f, kValue};
    default: return {kValue, 0.0f, down};
  }
}

}  // namespace KUtils
