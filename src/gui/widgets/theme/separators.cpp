/*
 * Draws each separator as a one-pixel style sheet border on a single edge, the top for the
 * horizontal one and the left for the vertical one.
 */
#include "gui/widgets/theme/separators.h"

#include "gui/widgets/theme/dark_palette.h"

namespace {

// For "top" this gives "border-top: 1px solid #525252", since the palette's bright text is 82, 82,
// 82. The colour is read once, at construction.
QString lineStyle(const char* edge) {
  return QStringLiteral("QWidget { border-radius: 0; border-%1: 1px solid %2; }")
      .arg(QLatin1String(edge), makeDarkPalette().color(QPalette::BrightText).name());
}

}  // namespace

TirselHSeparator::TirselHSeparator() {
  setMinimumSize(0, 1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setFrameShape(QFrame::HLine);
  setFrameStyle(QFrame::NoFrame | QFrame::Sunken);
  setStyleSheet(lineStyle("top"));
}

TirselVSeparator::TirselVSeparator() {
  setMinimumSize(1, 0);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setFrameShape(QFrame::VLine);
  setStyleSheet(lineStyle("left"));
}
