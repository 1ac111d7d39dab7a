// The window's message-box role on the program's message box.
#include <QPushButton>

#include <algorithm>

#include "gui/dialogs/message_box.h"
#include "gui/main_window/window_host.h"

namespace {

// Maps the box's result code back to the caller's set: a code that was not among the offered
// buttons comes out as NoButton, so a caller never receives an answer it did not offer.
QMessageBox::StandardButton offered(int code, QMessageBox::StandardButtons buttons) {
  const auto button = static_cast<QMessageBox::StandardButton>(code);
  return buttons.testFlag(button) ? button : QMessageBox::NoButton;
}

}  // namespace

QMessageBox::StandardButton PlainMessageBoxes::show(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                    const QString& text, QMessageBox::StandardButtons buttons) {
  return showLabelled(icon, parent, title, text, buttons, {});
}

QMessageBox::StandardButton PlainMessageBoxes::showLabelled(QMessageBox::Icon icon, QWidget* parent,
                                                            const QString& title, const QString& text,
                                                            QMessageBox::StandardButtons buttons,
                                                            const std::vector<ButtonLabel>& labels) {
  const int type = messageTypeOfIcon(icon);
  TirselMessageBox box(type, title, text, 0, parent);
  // Keeps markup characters such as < in a caller's text literal instead of letting Qt guess that
  // the text is rich.
  box.setTextFormat(Qt::PlainText);
  // The buttons keep the box's order; a labelled one takes its caller's text
  // and style-sheet name.
  for (const TirselMessageBox::ButtonStyle& style : TirselMessageBox::buttonTable()) {
    if (!buttons.testFlag(static_cast<QMessageBox::StandardButton>(style.code))) continue;
    // The first entry for a code wins. An empty list, as show() passes, sends each offered button
    // down the standard branch.
    const auto label = std::find_if(labels.begin(), labels.end(),
                                    [&](const ButtonLabel& entry) { return entry.button == style.code; });
    if (label == labels.end()) {
      box.setStandardButtons(style.code);
      continue;
    }
    auto* button = new QPushButton(label->text);
    button->setObjectName(label->objectName);
    // The custom button carries the same code as the standard one it replaces, so offered()
    // recognises the answer either way.
    box.addCustomButton(button, style.code, style.role);
  }
  box.setDefaultButton(static_cast<QPushButton*>(nullptr));
  return offered(TirselMessageBox::run(box), buttons);
}
