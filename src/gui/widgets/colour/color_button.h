#pragma once
// A round colour swatch that shows a render-space colour on screen and
// opens a picker when clicked.

#include <QColor>
#include <QPushButton>

#include <functional>
#include <memory>

#include "gui/widgets/colour/color_manager.h"

class TirselColorButton : public QPushButton {
  Q_OBJECT
 public:
  // Replaces the colour picker: the colour picked for the current one, an
  // invalid colour when the user cancelled.
  using ColorChooser = std::function<QColor(const QColor& current)>;

  // Without a converter the button keeps a default one of its own.
  explicit TirselColorButton(QWidget* parent, const UIColorManager* converter = nullptr);

  QColor color() const { return current; }
  // Nothing for the current colour; otherwise stores, emits and restyles.
  void setColor(const QColor& color);
  // Replaces the picker a click opens.
  void setChooser(ColorChooser chooser) { choose = std::move(chooser); }
  // Shows the colour through `shared` (the loaded scene's primaries) from
  // now on; it outlives the button.
  void useConverter(const UIColorManager& shared);
  // Shows the colour again through the converter, which may have been set
  // up afresh for another scene's primaries; nothing before a colour is set.
  void restyle();

 public Q_SLOTS:
  void onClicked();

 Q_SIGNALS:
  void colorChanged(const QColor& color);

 private:
  QColor current{0, 0, 0, 123};
  bool colourSet = false;
  std::unique_ptr<UIColorManager> ownConverter;
  const UIColorManager* converter;
  ColorChooser choose;
};
