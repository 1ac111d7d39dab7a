/*
 * Sets up a small checkable icon button whose tooltip names the settings it belongs to.
 */
#include "gui/widgets/buttons/adv_setting_button.h"

#include <QCoreApplication>
#include <QIcon>

TirselAdvSettingButton::TirselAdvSettingButton(const QString& settingsName, QWidget* parent) : QPushButton(parent) {
  setFixedSize(24, 24);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setIcon(QIcon(QStringLiteral(":/res/icons/post_processing_settings.svg")));
  setCheckable(true);
  // The name goes between two translated halves, and the pre style keeps the tooltip from
  // wrapping.
  setToolTip(QCoreApplication::translate("TirselAdvSettingButton", "<p style='white-space:pre'>Open advanced <b>") +
             settingsName + QCoreApplication::translate("TirselAdvSettingButton", "</b> Settings</p>"));
}
