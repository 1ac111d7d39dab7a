/*
 * Builds the palette once, on the first call, and shares it by reference from then on. The three
 * colour groups are filled first and the roles common to them afterwards; that order matters,
 * because filling a group also sets the bright text, which a later line replaces.
 */
#include "gui/widgets/theme/dark_palette.h"

namespace {

// The nine roles Qt's colour-group setter takes, for one colour group.
struct GroupColours {
  // The lists below fill these by position and all are of one type, so a swapped pair would still
  // compile.
  QColor windowText, button, light, dark, mid, text, base, window;
};

void fillGroup(QPalette& palette, QPalette::ColorGroup group, const GroupColours& c) {
  const QBrush white(Qt::white);
  palette.setColorGroup(group, c.windowText, c.button, c.light, c.dark, c.mid, c.text, white, c.base, c.window);
}

QPalette buildDarkPalette() {
  const QColor white(255, 255, 255), grey(130, 130, 130), button(59, 59, 59), light(71, 71, 71), base(39, 39, 39);
  QPalette palette;
  fillGroup(palette, QPalette::Active, {white, button, light, QColor(28, 28, 28), button, white, base, base});
  fillGroup(palette, QPalette::Inactive, {white, button, light, grey, button, white, base, base});
  fillGroup(palette, QPalette::Disabled, {grey, grey, light, grey, button, grey, base, base});
  const QColor highlight(122, 183, 210), alternate(83, 164, 198);
  // Without a group argument setColor() writes the role to the active, inactive and disabled
  // groups alike.
  palette.setColor(QPalette::Highlight, highlight);
  palette.setColor(QPalette::HighlightedText, Qt::black);
  palette.setColor(QPalette::AlternateBase, alternate);
  palette.setColor(QPalette::ToolTipBase, highlight);
  palette.setColor(QPalette::ToolTipText, Qt::black);
  palette.setColor(QPalette::PlaceholderText, grey);
  palette.setColor(QPalette::Link, highlight);
  palette.setColor(QPalette::LinkVisited, alternate);
  palette.setColor(QPalette::BrightText, QColor(82, 82, 82));
  return palette;
}

}  // namespace

const QPalette& makeDarkPalette() {
  static const QPalette palette = buildDarkPalette();
  return palette;
}
