/*
 * Turns the action's trigger into a two-step confirmation: the first one sets a pending state and
 * starts a timer, and a second one before it runs out emits deleteTriggered. The state lives in a
 * dynamic property, where style rules can read it.
 */
#include "gui/widgets/buttons/delete_tool_button.h"

#include <QAction>
#include <QIcon>
#include <QTimer>

namespace {

constexpr int kConfirmMs = 2000;

}  // namespace

TirselDeleteToolButton::TirselDeleteToolButton(QWidget* parent)
    : QToolButton(parent),
      deleteAction(new QAction(QIcon(QStringLiteral(":/res/icons/trash_icon.svg")), tr("Delete (double click)"), this)),
      confirmTimer(new QTimer(this)) {
  setDefaultAction(deleteAction);
  confirmTimer->setSingleShot(true);
  setPending(false);
  connect(deleteAction, &QAction::triggered, this, &TirselDeleteToolButton::onTriggered);
  connect(confirmTimer, &QTimer::timeout, this, [this] { setPending(false); });
}

void TirselDeleteToolButton::onTriggered() {
  if (confirmationPending()) {
    // Cleared before the signal, so receivers find the button idle and its timer stopped.
    setPending(false);
    Q_EMIT deleteTriggered();
  } else {
    setPending(true);
    confirmTimer->start(kConfirmMs);
  }
}

void TirselDeleteToolButton::setPending(bool pending) {
  if (!pending) confirmTimer->stop();
  setProperty("confirmationPending", pending);
  // Style rules that test the property take effect only when the sheet is
  // set again.
  setStyleSheet(styleSheet());
}
