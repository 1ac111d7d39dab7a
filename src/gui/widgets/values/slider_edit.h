#pragma once
// Sliders that show their value: one in a tool tip while dragged or
// hovered, one in a line edit beside it that can also be typed into.

#include <QWidget>

#include "gui/widgets/values/slider.h"

class TirselLineEdit;

class TirselTooltipSlider : public TirselDoubleSlider {
  Q_OBJECT
 public:
  using TirselDoubleSlider::TirselDoubleSlider;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
};

class TirselSliderEdit : public QWidget {
  Q_OBJECT
 public:
  explicit TirselSliderEdit(QWidget* parent = nullptr);

  TirselDoubleSlider* const slider;
  TirselLineEdit* const lineEdit;

 public Q_SLOTS:
  void onSliderChange(double value);
  void onEditChange(const QString& text);

 private:
  bool updatingFromEdit = false;
};
