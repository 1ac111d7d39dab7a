#pragma once
// The rules of the wizard's dialog fields that need no window: the layout
// record read from a field's description and adjusted to the page, aligned
// positions, the size of check-style controls, which class serves a kind,
// column widths, list and number parsing of attribute texts, and the
// shortening of texts to a width.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "description/dialog_description.h"

struct UIConfiguration;

// round(a) of the field rules: floor(a + 0.5).
int roundHalfUp(double value);
// A design length in pixels at `scale`.
int scaleLength(double value, double scale);

// Twenty integers describing a field's geometry, font and colours.
struct FieldLayout {
  enum Index : size_t {
    kX = 0,
    kY,
    kWidth,
    kHeight,
    kReserved,
    kFontSize,
    kFontWeight,
    kHAlign,
    kVAlign,
    kCheckBackground,
    kLabelColour,
    kInputBackground,
    kInputText,
    kButtonBackground,
    kButtonText,
    kInvalidBackground,
    kInvalidText,
    kInvalidBackgroundCopy,
    kInvalidTextCopy,
    kAlignPositionX,
    kCount,
  };
  std::array<int32_t, kCount> values{};

  int32_t operator[](Index index) const { return values[index]; }
  int32_t& operator[](Index index) { return values[index]; }
};

// A colour value that is never applied.
inline constexpr int32_t kFieldColourUnset = 0xFFFFFF;
inline bool fieldColourSet(int32_t colour) { return colour != kFieldColourUnset; }

// The record as the description writes it.
FieldLayout fieldLayoutFromDescription(const FieldDescription& description);

// The factory's copy: a positive width is scaled; 0 or -1 reaches to
// 16 design units from the page's right edge; below -1 to that many units
// from it; a positive height and a set align position are scaled.
FieldLayout adjustFieldLayout(const FieldLayout& layout, int x, int pageWidth, double scale);

// A positive layout x (y) replaces `x` (`y`), counted from the right
// (bottom) edge for that alignment; other values leave them.
void computeFieldPosition(const FieldLayout& layout, int pageWidth, int pageHeight, double scale, int& x, int& y);

// Where the wizard starts a field when it builds a page: x from the
// description (25 units when it has none), and the running y replaced when
// the description gives one.
int fieldStartX(const FieldDescription& description, int pageWidth, double scale);
void fieldStartY(const FieldDescription& description, int pageHeight, double scale, int& runningY);
// The running y of the first field on a page build and on a refresh.
inline constexpr int kPageBuildTop = 65;
inline constexpr int kPageRefreshTop = 60;
// The first window id of a page's fields.
inline constexpr int kFirstFieldWindowId = 200;

// A check-style control of the special style sized for its label measured
// in its font.
struct Extent {
  int width = 0;
  int height = 0;
};
Extent specialCheckSize(Extent text, double scale);
// An option of the special radio buttons or an item of a drop-down sized
// for its text: the height is max(round(37 * scale), text height), made odd.
Extent specialOptionSize(Extent text, double scale);
// Width of a drop-down item measured in the box font.
int dropdownItemWidth(Extent text, double scale);

// The classes that serve the field kinds.
enum class FieldClass {
  kNone,
  kDirectory,
  kSpecialDirectory,
  kCheckBox,
  kRadioButtons,
  kInstallParameter,
  kEditBox,
  kSpecialEditBox,
  kPassword,
  kDiskSpace,
  kTextWithLinks,
  kDropdownList,
  kSpecialDropDown,
};
FieldClass fieldClassFor(int32_t kind, const UIConfiguration* configuration);

// Two-column rows (disk space, install parameter): the first column is
// (2W)/5 - s/2 wide, the second takes the rest after the spacing.
struct Columns {
  int first = 0;
  int second = 0;
};
Columns twoColumns(int width, int spacing);

// The ';' items of a text, empty ones dropped.
std::vector<std::string> nonEmptyItems(const std::string& text, char separator = ';');
// A whole decimal number: optional sign, digits, nothing after them.
std::optional<long> parseStrictDecimal(std::string_view text);
// The decimal number a text begins with (blanks and a sign may lead;
// anything may follow).
std::optional<long> parseLeadingDecimal(std::string_view text);
// Whether a ';' list of `style` holds `item`, without regard to case.
bool styleHasItem(const std::string& style, std::string_view item);
// Surrounding blanks " \t\n\r\v\f" removed.
std::string trimBlanks(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Measures a text in pixels (its width).
using TextWidth = std::function<int(const std::string&)>;

// A folder path fitted to `width`: components from both ends around
// "/...", else characters cut with "..." appended.
std::string shortenPathToWidth(const std::string& path, int width, const TextWidth& measure);
// A text cut at a blank (or its end) with "..." appended: the longest such
// text narrower than `width`.
std::string shortenAtWords(const std::string& text, int width, const TextWidth& measure);
