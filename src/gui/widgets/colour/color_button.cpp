/*
 * Holds a render-space colour and paints it through the converter, its own or a shared one. A
 * click runs the chooser if one is set, or else opens a picker whose render-space signal feeds
 * setColor directly, so no conversion is needed on the way back. Listeners of colorChanged run
 * before the new style is applied.
 */
#include "gui/widgets/colour/color_button.h"

#include "gui/widgets/colour/color_picker.h"
#include "gui/widgets/windows/tool_dialog.h"

TirselColorButton::TirselColorButton(QWidget* parent, const UIColorManager* converter_)
    : QPushButton(parent),
      ownConverter(converter_ == nullptr ? std::make_unique<UIColorManager>() : nullptr),
      converter(converter_ != nullptr ? converter_ : ownConverter.get()) {
  setFixedSize(20, 20);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QPushButton::clicked, this, &TirselColorButton::onClicked);
}

void TirselColorButton::setColor(const QColor& color) {
  // The initial colour has alpha 123, so a first opaque black still differs from it and gets
  // stored and shown.
  if (color == current) return;
  current = color;
  colourSet = true;
  Q_EMIT colorChanged(color);
  restyle();
}

void TirselColorButton::useConverter(const UIColorManager& shared) {
  // The pointer moves to `shared` before the own converter is freed, so it does not dangle.
  converter = &shared;
  ownConverter.reset();
  restyle();
}

void TirselColorButton::restyle() {
  // Until a colour is set the button keeps its plain look.
  if (!colourSet) return;
  setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border-radius: %2 }  QPushButton:!hover { border: 0; }")
                    .arg(converter->toPickingSpaceClamped(current).name())
                    .arg(width() / 2));
}

void TirselColorButton::onClicked() {
  if (choose) {
    const QColor chosen = choose(current);
    if (chosen.isValid()) setColor(chosen);
    return;
  }
  // One picker per click; it follows the colour live and deletes itself
  // when it closes.
  auto* picker = new TirselColorPicker(current, *converter, this);
  connect(picker, &TirselColorPicker::colorChangedRenderSpace, this, &TirselColorButton::setColor);
  picker->show();
  picker->activateWindow();
  placePopupBeside(*picker, *this);
}
