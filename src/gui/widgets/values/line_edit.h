#pragma once
// The program's line edit: narrow by default, and a right click puts in a
// preset text (empty by default) as if typed.

#include <QLineEdit>

class TirselLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  TirselLineEdit();

  QSize sizeHint() const override;

  bool clearOnRightClick = true;
  QString rightClickText;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};
