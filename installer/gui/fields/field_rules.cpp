/*
 * Turns field descriptions into pixel geometry, parses attribute texts and shortens texts to a
 * given width, without touching a window. Lengths go through scaleLength, so they share one
 * rounding rule. The shortening functions receive the text measurer as a callback and find their
 * cut by binary search through firstReaching, which relies on a longer candidate never measuring
 * narrower. The functions keep no state between calls.
 */
#include "field_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "install_exchange_info.h"
#include "kutils/files/path_text.h"
#include "text_utils.h"

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
int roundHalfUp(double value) { return static_cast<int>(std::floor(value + 0.5)); }

int scaleLength(double value, double scale) { return roundHalfUp(value * scale); }

// Copies values unscaled; adjustFieldLayout does the scaling later. The reserved slot and the
// check background do not come from the description, and the invalid colours are stored twice, so
// a change to one pair has to be made to both.
FieldLayout fieldLayoutFromDescription(const FieldDescription& d) {
  FieldLayout layout;
  layout[FieldLayout::kX] = d.x;
  layout[FieldLayout::kY] = d.y;
  layout[FieldLayout::kWidth] = d.w;
  layout[FieldLayout::kHeight] = d.h;
  layout[FieldLayout::kReserved] = 0;
  layout[FieldLayout::kFontSize] = d.fontSize;
  layout[FieldLayout::kFontWeight] = d.fontWeight;
  layout[FieldLayout::kHAlign] = d.hAlign;
  layout[FieldLayout::kVAlign] = d.vAlign;
  layout[FieldLayout::kCheckBackground] = kFieldColourUnset;
  layout[FieldLayout::kLabelColour] = d.labelColour;
  layout[FieldLayout::kInputBackground] = d.inputBackground;
  layout[FieldLayout::kInputText] = d.inputText;
  layout[FieldLayout::kButtonBackground] = d.buttonBackground;
  layout[FieldLayout::kButtonText] = d.buttonText;
  layout[FieldLayout::kInvalidBackground] = d.invalidBackground;
  layout[FieldLayout::kInvalidText] = d.invalidText;
  layout[FieldLayout::kInvalidBackgroundCopy] = d.invalidBackground;
  layout[FieldLayout::kInvalidTextCopy] = d.invalidText;
  layout[FieldLayout::kAlignPositionX] = d.alignPositionX;
  return layout;
}

FieldLayout adjustFieldLayout(const FieldLayout& layout, int x, int pageWidth, double scale) {
  FieldLayout adjusted = layout;
  // With page width 600, x 25 and scale 1, a width of 0 or -1 gives 600 - 25 - 16 = 559, and a
  // width of -40 gives 600 - 25 - 40 = 535. The input must be an unadjusted layout, as a second
  // pass would scale positive widths again.
  const int width = layout[FieldLayout::kWidth];
  if (width > 0)
    adjusted[FieldLayout::kWidth] = scaleLength(width, scale);
  else if (width == 0 || width == -1)
    adjusted[FieldLayout::kWidth] = pageWidth - x - scaleLength(16, scale);
  else
    adjusted[FieldLayout::kWidth] = pageWidth - x + scaleLength(width, scale);
  if (layout[FieldLayout::kHeight] > 0) adjusted[FieldLayout::kHeight] = scaleLength(layout[FieldLayout::kHeight], scale);
  // Zero stands for no align position and must stay zero, because the special edit box tests for
  // it.
  if (layout[FieldLayout::kAlignPositionX] != 0)
    adjusted[FieldLayout::kAlignPositionX] = scaleLength(layout[FieldLayout::kAlignPositionX], scale);
  return adjusted;
}

// Works on an unscaled layout. With x 100, scale 1.5 and right alignment on a page 600 wide, x
// becomes 600 - 150 = 450. Zero and negative positions leave the caller's value in place.
void computeFieldPosition(const FieldLayout& layout, int pageWidth, int pageHeight, double scale, int& x, int& y) {
  if (layout[FieldLayout::kX] > 0) {
    const int scaled = scaleLength(layout[FieldLayout::kX], scale);
    x = layout[FieldLayout::kHAlign] == kAlignRight ? pageWidth - scaled : scaled;
  }
  if (layout[FieldLayout::kY] > 0) {
    const int scaled = scaleLength(layout[FieldLayout::kY], scale);
    y = layout[FieldLayout::kVAlign] == kAlignBottom ? pageHeight - scaled : scaled;
  }
}

// Only -1 counts as no position here, so an x of 0 really means the edge, whereas
// computeFieldPosition ignores 0.
int fieldStartX(const FieldDescription& description, int pageWidth, double scale) {
  if (description.x == -1) return scaleLength(25, scale);
  const int scaled = scaleLength(description.x, scale);
  return description.hAlign == kAlignRight ? pageWidth - scaled : scaled;
}

// Without a y of its own the field continues at the running y left by the previous one.
void fieldStartY(const FieldDescription& description, int pageHeight, double scale, int& runningY) {
  if (description.y == -1) return;
  const int scaled = scaleLength(description.y, scale);
  runningY = description.vAlign == kAlignBottom ? pageHeight - scaled : scaled;
}

// A label of 80 by 20 at scale 1 gives a height of max(36, 22) = 36 and a width of 36 + 6 + 80 =
// 122.
Extent specialCheckSize(Extent text, double scale) {
  const int height = std::max(scaleLength(36, scale), text.height + 2);
  return {height + scaleLength(6, scale) + text.width, height};
}

Extent specialOptionSize(Extent text, double scale) {
  // Setting the lowest bit makes an even height odd and leaves an odd one alone: 37 stays 37,
  // while 74 at scale 2 becomes 75.
  const int height = std::max(scaleLength(37, scale), text.height) | 1;
  return {text.width + scaleLength(height + 4, scale), height};
}

int dropdownItemWidth(Extent text, double scale) {
  const int height = std::max(scaleLength(37, scale), text.height);
  return text.width + scaleLength(height + 4, scale);
}

// A null configuration is replaced by a default-constructed one. Directory, edit box and drop-down
// switch to their special class only when their version is exactly 1; a kind not listed gives
// kNone.
FieldClass fieldClassFor(int32_t kind, const UIConfiguration* configuration) {
  const UIConfiguration none;
  const UIConfiguration& c = configuration ? *configuration : none;
  switch (kind) {
    case FieldDescription::kDirectory:
      return c.directoryFieldVersion == 1 ? FieldClass::kSpecialDirectory : FieldClass::kDirectory;
    case FieldDescription::kCheckBox:
      return FieldClass::kCheckBox;
    case FieldDescription::kRadioButtons:
      return FieldClass::kRadioButtons;
    case FieldDescription::kInstallParameter:
      return FieldClass::kInstallParameter;
    case FieldDescription::kEditBox:
      return c.editBoxFieldVersion == 1 ? FieldClass::kSpecialEditBox : FieldClass::kEditBox;
    case FieldDescription::kPassword:
      return FieldClass::kPassword;
    case FieldDescription::kDiskSpace:
      return FieldClass::kDiskSpace;
    case FieldDescription::kTextWithLinks:
      return FieldClass::kTextWithLinks;
    case FieldDescription::kDropdownList:
      return c.dropDownFieldVersion == 1 ? FieldClass::kSpecialDropDown : FieldClass::kDropdownList;
    default:
      return FieldClass::kNone;
  }
}

// The second column is computed as the remainder, so columns and spacing add up to the width
// despite integer division: width 500 and spacing 10 give 195 and 295.
Columns twoColumns(int width, int spacing) {
  const int first = (2 * width) / 5 - spacing / 2;
  return {first, width - spacing - first};
}

// Dropping empty items shifts the ones behind them: "a;;b" has a at index 0 and b at index 1. Code
// that picks an item by number counts in this shortened list.
std::vector<std::string> nonEmptyItems(const std::string& text, char separator) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  for (std::string& item : splitText(text, separator))
    if (!item.empty()) items.push_back(std::move(item));
  return items;
}

std::optional<long> parseStrictDecimal(std::string_view text) {
  // std::from_chars accepts a minus but no plus, so the plus is removed by hand.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both checks are needed: the error covers missing digits and overflow, the end pointer catches
  // trailing text such as "12a".
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "  -7 items" gives -7. A text with no digits after the blanks and sign, or a number too large
// for long, gives no value rather than 0, so callers choose their own default.
std::optional<long> parseLeadingDecimal(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  text.remove_prefix(start);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return negative ? -value : value;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The four-iterator form also compares lengths, so a prefix does not match. The casts are needed
  // because std::tolower is undefined for negative char values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool styleHasItem(const std::string& style, std::string_view item) {
  for (const std::string& entry : nonEmptyItems(style))
    if (equalsIgnoringCase(entry, item)) return true;
  return false;
}

std::string trimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\v\f";
  const size_t first = text.find_first_not_of(kBlanks);
  // A text of blanks alone must leave here, because substr throws when asked to start at npos.
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

namespace {

// The smallest index in [low, high] for which `reaches` holds (it holds for
// every index after one where it holds), or high + 1.
template <typename Reaches>
int firstReaching(int low, int high, Reaches reaches) {
  // This value survives when no index qualifies, which tells the caller that every candidate fits.
  // Each hit is remembered and the search goes on below it, so the smallest one wins.
  int answer = high + 1;
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    if (reaches(middle)) {
      answer = middle;
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return answer;
}

std::string joinComponents(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i) {
    if (i > from) text += KUtils::kPathSeparator;
    text += parts[i];
  }
  return text;
}

std::string cutByCharacters(const std::string& text, int width, const TextWidth& measure) {
  if (text.size() <= 4) return text;
  // Three characters make room for the dots, so no candidate is longer than the text: ten
  // characters allow cuts 1 to 7. If cut 5 is the first too wide, four characters and the dots are
  // returned. At least one character stays, even if that is too wide.
  const int last = static_cast<int>(text.size()) - 3;
  auto candidate = [&](int cut) { return text.substr(0, size_t(cut)) + "..."; };
  // The first cut that no longer fits; the one before it is the longest fit.
  const int tooWide = firstReaching(1, last, [&](int cut) { return measure(candidate(cut)) >= width; });
  return candidate(std::max(1, tooWide - 1));
}

}  // namespace

std::string shortenPathToWidth(const std::string& path, int width, const TextWidth& measure) {
  const std::vector<std::string> parts = splitText(path, KUtils::kPathSeparator);
  const int n = static_cast<int>(parts.size());
  if (n <= 3) return cutByCharacters(path, width, measure);
  const std::string marker = std::string(1, KUtils::kPathSeparator) + "..." + KUtils::kPathSeparator;
  auto around = [&](int head, int tail) {
    // Keeps head and tail from overlapping. With four components and k = 3, the later call
    // around(3, 2) would otherwise repeat the third one.
    tail = std::min(tail, n - head);
    return joinComponents(parts, 0, size_t(head)) + marker + joinComponents(parts, size_t(n - tail), size_t(n));
  };
  // k is the first number of components per side that is too wide. For a/b/c/d/e/f with k = 2,
  // a/b/.../f is tried first, and a/.../f is the fallback. If even one per side is too wide, the
  // path is cut by characters instead.
  const int k = firstReaching(1, n / 2, [&](int k) { return measure(around(k, k)) >= width; });
  if (k == 1) return cutByCharacters(path, width, measure);
  const std::string wider = around(k, k - 1);
  if (measure(wider) < width) return wider;
  return around(k - 1, k - 1);
}

std::string shortenAtWords(const std::string& text, int width, const TextWidth& measure) {
  std::vector<size_t> cuts;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == ' ') cuts.push_back(i);
  // The end of the text counts as a cut too, so the whole text with dots is the longest candidate.
  // "one two three" has cuts at 3, 7 and 13; if the second is too wide, "one..." is returned, and
  // the first cut is used even when it does not fit.
  cuts.push_back(text.size());
  auto candidate = [&](int index) { return text.substr(0, cuts[size_t(index)]) + "..."; };
  const int tooWide =
      firstReaching(0, static_cast<int>(cuts.size()) - 1, [&](int index) { return measure(candidate(index)) >= width; });
  return candidate(std::max(0, tooWide - 1));
}
