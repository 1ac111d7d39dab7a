#pragma once
// The program's combo box: the wheel changes it only with Ctrl held, so that
// scrolling a panel past it leaves the value alone; the current text is
// painted right-aligned.

#include <QComboBox>

class TirselComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TirselComboBox(QWidget* parent = nullptr);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// Widens the pop-up to its longest entry, and its scroll bar when it needs
// one; never below 80 pixels.
void fitComboBoxPopupWidth(QComboBox& comboBox);
