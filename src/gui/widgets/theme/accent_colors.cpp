/*
 * Builds the accent table once, on the first call, and hands out a reference to it; the lookup
 * works on whichever table it is given.
 */
#include "gui/widgets/theme/accent_colors.h"

namespace TirselColors {

const QMap<int, QColor>& accentPalette() {
  static const QMap<int, QColor> palette{{0, QColor(215, 152, 49)}, {1, QColor(231, 69, 73)},
                                         {2, QColor(142, 185, 85)}, {3, QColor(227, 187, 76)},
                                         {4, QColor(104, 148, 46)}, {5, QColor(243, 113, 43)}};
  return palette;
}

// value() does not insert a missing key, so the table stays unchanged: key 6 of the accent palette
// gives magenta.
QColor accentColor(const QMap<int, QColor>& table, int key) { return table.value(key, QColor(Qt::magenta)); }

}  // namespace TirselColors
