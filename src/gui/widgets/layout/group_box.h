#pragma once
// The program's group box, whose title can be put away and back, and the
// grid that leaves room for the title.

#include <QGridLayout>
#include <QGroupBox>

class TirselGroupBoxLayout : public QGridLayout {
  Q_OBJECT
 public:
  explicit TirselGroupBoxLayout(QWidget* parent);
};

class TirselGroupBox : public QGroupBox {
  Q_OBJECT
 public:
  explicit TirselGroupBox(const QString& title, QWidget* parent = nullptr);

  // Hidden, the title's room goes to a small left indent.
  void setTitleVisible(bool visible);

  QString savedTitle;

 protected:
  // Releases go on to the parent.
  void mouseReleaseEvent(QMouseEvent* event) override;
};
