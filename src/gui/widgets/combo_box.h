#pragma once
// The program's combo box: the wheel changes it only with Ctrl held, so that
// scrolling a panel past it leaves the value alone.

#include <QComboBox>

class TirselComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;

 protected:
  void wheelEvent(QWheelEvent* event) override;
};
