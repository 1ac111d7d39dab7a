/*
 * Configures a wide, flat, checkable tool button whose checked state picks the arrow.
 */
#include "gui/widgets/buttons/rollout_button.h"

#include <QIcon>

TirselRolloutButton::TirselRolloutButton(const QIcon& icon) {
  setCheckable(true);
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setObjectName(QStringLiteral("rolloutButton"));
  // A given icon is used as it is, without a separate picture for the checked state.
  if (!icon.isNull()) {
    setIcon(icon);
    return;
  }
  QIcon arrows(QStringLiteral(":/res/icons/right_arrow_blue.svg"));
  arrows.addFile(QStringLiteral(":/res/icons/down_arrow_blue.svg"), QSize(), QIcon::Normal, QIcon::On);
  setIcon(arrows);
}
