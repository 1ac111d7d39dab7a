/*
 * Builds one shared list on the first call, so the returned reference stays good between calls.
 */
#include "gui/widgets/accent_colors.h"

namespace TirselColors {

const QList<QColor>& accentPalette() {
  static const QList<QColor> palette{QColor(215, 152, 49), QColor(231, 69, 73),  QColor(142, 185, 85),
                                     QColor(227, 187, 76), QColor(104, 148, 46), QColor(243, 113, 43)};
  return palette;
}

}  // namespace TirselColors
