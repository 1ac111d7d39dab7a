/*
 * Answers the tool tip wake-up hint with 400 and leaves other hints to the base style.
 */
#include "gui/widgets/tool_tip_style.h"

int TirselToolTipStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                  QStyleHintReturn* returnData) const {
  if (hint == SH_ToolTip_WakeUpDelay) return 400;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}
