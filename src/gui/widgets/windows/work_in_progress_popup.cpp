/*
 * Shows a label in a window-modal dialog and pairs one override cursor with the dialog's lifetime.
 */
#include "gui/widgets/windows/work_in_progress_popup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>

#include "gui/widgets/theme/dark_palette.h"

WorkInProgressPopup::WorkInProgressPopup(const QString& text, QWidget* parent)
    : QDialog(parent), label(new QLabel(text)) {
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(label, 0, Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: %1").arg(makeDarkPalette().color(QPalette::Highlight).name()));
  setMinimumSize(240, 80);
}

WorkInProgressPopup::~WorkInProgressPopup() {
  // Only the cursor this popup set goes: another one's stays.
  if (cursorPushed) QGuiApplication::restoreOverrideCursor();
}

void WorkInProgressPopup::popup(WorkInProgressPopup* popup) {
  if (popup->isVisible()) return;
  popup->open();
  if (const QWidget* parent = popup->parentWidget()) {
    // The frame's size is dependable only once the window is shown, so centring follows open().
    QRect frame = popup->frameGeometry();
    frame.moveCenter(parent->mapToGlobal(parent->rect().center()));
    popup->move(frame.topLeft());
  }
  // Override cursors form a stack; the flag keeps a popup shown again to one push, matching the
  // single restore in the destructor.
  if (!popup->cursorPushed) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    popup->cursorPushed = true;
  }
  // Lets the popup paint, while user input stays queued and cannot start anything in the meantime.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
