#pragma once
// A check box whose partial state only code sets (values that differ
// between linked objects); clicks go between checked and unchecked.

#include <QCheckBox>

class TirselTristateCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit TirselTristateCheckBox(QWidget* parent = nullptr);

 protected:
  void nextCheckState() override;
};
