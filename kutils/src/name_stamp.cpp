/*
 * Turns a text into a small mask of 0 and 1 cells with a built-in bitmap font, and into a dark,
 * saturated colour derived from a hash of its bytes. The font is written as character art, packed
 * into bit masks at compile time, and looked up per character in two passes over the text: the
 * first finds the mask size, the second sets the cells. No state is kept between calls.
 */
#include "kutils/name_stamp.h"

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
// The position in this table is the glyph code that glyphOf computes: 0 to 9 digits, 10 to 12 the
// signs + - and the point, 14 to 39 capitals, 40 to 65 small letters, 66 to 94 punctuation.
// Inserting a line shifts the characters after it.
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
  // The leftmost column is the lowest bit: the row "#.##" becomes 1 + 4 + 8 = 13.
  std::array<uint8_t, kGlyphRows> rows{};
  int32_t width = 0;
};

// Being consteval, it runs in the compiler, where reaching a throw is a build error; a malformed
// row in the art therefore cannot get into the program.
consteval std::array<Glyph, kGlyphCount> buildFont() {
  std::array<Glyph, kGlyphCount> font{};
  for (int32_t g = 0; g < kGlyphCount; ++g) {
    for (int32_t r = 0; r < kGlyphRows; ++r) {
      // Rows left out of a glyph's initialiser are null pointers, which a string_view must not be
      // built from.
      const std::string_view row = kFontArt[g][r] ? kFontArt[g][r] : "";
      if (row.size() > kGlyphColumns) throw "glyph row wider than the grid";
      for (int32_t c = 0; c < static_cast<int32_t>(row.size()); ++c) {
        if (row[c] == '#') {
          font[g].rows[r] |= static_cast<uint8_t>(1u << c);
          // The width grows with set cells only; trailing dots do not count. The backquote rows
          // "#." and ".#" give masks 1 and 2 and width 2.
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
// Catches a character added here without its glyph or the other way round; a change of order goes
// unnoticed and would draw the wrong glyphs.
static_assert(kPunctuation.size() == kGlyphCount - 66);

// Gives null for a space, control characters and bytes outside ASCII, which then only advance the
// cursor. The range tests rely on letters and digits being contiguous, as in ASCII.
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

int32_t advanceOf(const Glyph* glyph) { return glyph ? glyph->width : kBlankWidth; }

}  // namespace

// Lays the text out in lines with one empty column between characters. "Hi" with a wide enough
// limit puts H in columns 0 to 4 and i in column 6, so the mask is 7 wide and 8 high. A change to
// the advance or wrap rules affects both passes.
TextMask rasteriseText(const char* text, int32_t maxLineWidth) {
  // Raised to the widest possible glyph, so that each glyph fits on a fresh line.
  maxLineWidth = std::max(maxLineWidth, kGlyphColumns);
  const std::string_view chars = text ? std::string_view(text) : std::string_view();

  // Size: every character, with or without glyph, may start a new line. The
  // cursor starts at -1 so that the first character has no gap before it.
  int32_t cursor = -1;
  int32_t newLines = 0;
  for (const char c : chars) {
    const int32_t width = advanceOf(glyphOf(c));
    int32_t position = cursor + 1;
    // The width is tested before the character is placed, so it moves down whole. With a limit of
    // 7, A leaves the cursor at 5, B would end at 11 and so starts the second line at 0.
    if (position + width > maxLineWidth) {
      position = 0;
      ++newLines;
    }
    cursor = position + width;
  }
  TextMask mask;
  mask.height = kGlyphRows + kLineHeight * newLines;
  // A single line is trimmed to its own width, while wrapped text takes the full limit. Null or
  // empty text leaves the cursor at -1, which the lower bound turns into a mask one column wide
  // with all cells 0.
  mask.width = std::max(newLines == 0 ? cursor : maxLineWidth, 1);
  mask.cells.assign(static_cast<size_t>(mask.width) * mask.height, 0);

  // Drawing: only characters with a glyph start new lines.
  cursor = -1;
  int32_t top = 0;
  for (const char c : chars) {
    const Glyph* glyph = glyphOf(c);
    int32_t position = cursor + 1;
    if (!glyph) {
      // A blank takes up its five columns even past the line limit; the next glyph then fails the
      // width test and wraps.
      cursor = position + kBlankWidth;
      continue;
    }
    if (position + glyph->width > maxLineWidth) {
      position = 0;
      top += kLineHeight;
    }
    cursor = position + glyph->width;
    // Both loops stop at the mask edge, since the two passes place line breaks by different rules.
    for (int32_t r = 0; r < kGlyphRows && top + r < mask.height; ++r) {
      for (int32_t col = 0; col < glyph->width && position + col < mask.width; ++col) {
        if (glyph->rows[r] & (1u << col)) {
          mask.cells[static_cast<size_t>(top + r) * mask.width + position + col] = 1;
        }
      }
    }
  }
  return mask;
}

// Hashes the text to one of 65536 hues at full saturation and fixed brightness; different names
// may share a colour. Null and empty text skip the loop and take the hue of the start value:
// 0xFC17 = 64535 gives v of about 5.908, sector 5 and the colour (0.18, 0, 0.0165).
Color nameColour(const char* text) {
  uint32_t h = 0x71E0FC17u;
  uint32_t a = 0;
  for (const char* p = text; p && *p; ++p) {
    // Going through int8_t fixes the sign whatever char is on the platform. Bytes from 0x80 up are
    // sign-extended and so fill the upper 24 bits of b, and through the OR those of a, with ones.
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
  // The rising and falling edges: in each sector one component stays at kValue, one at 0, and the
  // third moves along an edge, so neighbouring sectors meet in the same colour.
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
