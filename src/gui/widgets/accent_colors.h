#pragma once
// The program's six accent colours, which panels and editors mark states
// with.

#include <QColor>
#include <QList>

namespace TirselColors {

const QList<QColor>& accentPalette();

}  // namespace TirselColors
