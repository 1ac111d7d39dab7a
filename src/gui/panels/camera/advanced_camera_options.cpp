/*
 * Positions a dialog in global coordinates, beside its button or below other visible dialogs.
 * Sizes are taken from the frame, so window borders count.
 */
#include "gui/panels/camera/advanced_camera_options.h"

#include <QScreen>
#include <QWidget>

namespace {

constexpr int kButtonGap = 5;
constexpr int kStackGap = 6;

}  // namespace

void placeBesideButton(QWidget& dialog, const QWidget& button) {
  const QRect buttonRect(button.mapToGlobal(QPoint(0, 0)), button.size());
  const QScreen* screen = button.screen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
  const QSize size = dialog.frameGeometry().size();
  // With a screen 1920 wide (centre 959), a button 40 wide at x 1800 and a dialog 300 wide, x is
  // 1800 - 5 - 300 = 1495.
  const int x = buttonRect.center().x() > available.center().x() ? buttonRect.left() - kButtonGap - size.width()
                                                                  : buttonRect.left() + buttonRect.width() + kButtonGap;
  const int y = buttonRect.center().y() > available.center().y() ? buttonRect.top() + buttonRect.height() - size.height()
                                                                  : buttonRect.top();
  dialog.move(x, y);
}

void stackBelowOverlaps(QWidget& dialog, const std::vector<QWidget*>& others) {
  // Every move goes down, so the scan ends.
  for (bool moved = true; moved;) {
    moved = false;
    for (const QWidget* other : others) {
      if (other == nullptr || other == &dialog || !other->isVisible()) continue;
      const QRect otherFrame = other->frameGeometry();
      if (!otherFrame.intersects(dialog.frameGeometry())) continue;
      dialog.move(dialog.x(), otherFrame.top() + otherFrame.height() + kStackGap);
      moved = true;
      // The scan restarts, since the new place may overlap a dialog already passed. One at top
      // 100, height 200 moves this one to y 306.
      break;
    }
  }
}
