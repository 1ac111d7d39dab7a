#pragma once
// The small toggle that opens a group's advanced settings.

#include <QPushButton>

class TirselAdvSettingButton : public QPushButton {
  Q_OBJECT
 public:
  TirselAdvSettingButton(const QString& settingsName, QWidget* parent);
};
