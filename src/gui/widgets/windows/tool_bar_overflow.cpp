/*
 * Finds the bar's overflow button and corrects its hover state after its menu hides.
 */
#include "gui/widgets/windows/tool_bar_overflow.h"

#include <QCursor>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

void settleOverflowButtonAfterItsMenu(QToolBar& bar) {
  for (QToolButton* button : bar.findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
    // The extension button's class is private to Qt, hence the test by name. A button without a
    // menu at this time is skipped, so the menu has to exist before the call.
    if (!button->inherits("QToolBarExtension") || button->menu() == nullptr) continue;
    QObject::connect(button->menu(), &QMenu::aboutToHide, button, [button] {
      // Looked at once the menu is gone and the pointer's crossing is done.
      QTimer::singleShot(0, button, [button] {
        if (button->rect().contains(button->mapFromGlobal(QCursor::pos()))) return;
        button->setAttribute(Qt::WA_UnderMouse, false);
        button->update();
      });
    });
  }
}
