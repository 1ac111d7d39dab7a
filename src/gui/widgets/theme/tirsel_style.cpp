/*
 * Answers one style hint and two standard icons itself and passes other requests to the base style
 * through QProxyStyle.
 */
#include "gui/widgets/theme/tirsel_style.h"

#include <QIcon>

int TirselStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
  if (hint == SH_ToolTip_WakeUpDelay) return 400;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QIcon TirselStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
  // The icons are loaded from the program's resources; a path missing there gives an icon that
  // paints nothing, without an error.
  if (icon == SP_ToolBarHorizontalExtensionButton) return QIcon(QStringLiteral(":/res/icons/tool_bar_more.svg"));
  if (icon == SP_ToolBarVerticalExtensionButton) return QIcon(QStringLiteral(":/res/icons/tool_bar_more_down.svg"));
  return QProxyStyle::standardIcon(icon, option, widget);
}
