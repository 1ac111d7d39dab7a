#pragma once
// The render resolution presets in groups, each item carrying its size as
// a QSize; separators are items too.

#include "gui/widgets/values/combo_box.h"

class TirselResolutionComboBox : public TirselComboBox {
  Q_OBJECT
 public:
  explicit TirselResolutionComboBox(QWidget* parent = nullptr);
};
