#pragma once
// The program's six accent colours, which panels and editors mark states
// with, and the lookup of a colour table by key.

#include <QColor>
#include <QMap>

namespace TirselColors {

// Keys 0 to 5.
const QMap<int, QColor>& accentPalette();
// The colour under exactly `key`; magenta, which no panel draws with, for
// a key the table lacks, so a missing entry shows rather than passes.
QColor accentColor(const QMap<int, QColor>& table, int key);

}  // namespace TirselColors
