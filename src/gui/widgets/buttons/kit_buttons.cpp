/*
 * Gives two small push buttons their fixed sizes and icons.
 */
#include "gui/widgets/buttons/kit_buttons.h"

#include <QIcon>
#include <QPixmap>

TirselCloseButton::TirselCloseButton() {
  setIcon(QIcon(QStringLiteral(":/res/icons/close.svg")));
  setIconSize(QSize(12, 12));
  setText(tr(""));
  setFixedSize(21, 21);
  setObjectName(QStringLiteral("closeButton"));
  setDefault(false);
  // A push button in a dialog is auto-default unless told otherwise, so clearing the default alone
  // is not enough.
  setAutoDefault(false);
}

TirselMapButton::TirselMapButton() : iconPath(QStringLiteral(":/res/icons/map_icon.svg")) {
  setIcon(QIcon(QPixmap(iconPath)));
  setFixedSize(20, 20);
}
