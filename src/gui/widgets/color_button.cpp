/*
 * Keeps a render-space colour and paints it converted to the picking space. A click asks `choose`
 * if it is set, which takes and returns render-space colours, or else Qt's dialog, whose colour is
 * converted in both directions. Both answers end in setColor, which emits before it restyles.
 */
#include "gui/widgets/color_button.h"

#include <QColorDialog>

TirselColorButton::TirselColorButton(QWidget* parent, const UIColorManager* converter_)
    : QPushButton(parent),
      ownConverter(converter_ == nullptr ? std::make_unique<UIColorManager>() : nullptr),
      converter(converter_ != nullptr ? converter_ : ownConverter.get()) {
  setFixedSize(20, 20);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QPushButton::clicked, this, &TirselColorButton::onClicked);
}

void TirselColorButton::setColor(const QColor& color) {
  if (color == current) return;
  current = color;
  Q_EMIT colorChanged(color);
  // Half the fixed width of 20 gives a radius of 10, which turns the square into a circle.
  setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border-radius: %2 }  QPushButton:!hover { border: 0; }")
                    .arg(converter->toPickingSpaceClamped(color).name())
                    .arg(width() / 2));
}

void TirselColorButton::onClicked() {
  // The program's own picker is not built yet: Qt's colour dialog picks in
  // the display space.
  if (choose) {
    const QColor chosen = choose(current);
    if (chosen.isValid()) setColor(chosen);
    return;
  }
  const QColor picked = QColorDialog::getColor(converter->toPickingSpaceClamped(current), this);
  if (picked.isValid()) setColor(converter->toRenderSpaceClamped(picked));
}
