/*
 * Runs a frameless dialog that ends itself through accept(), either from the application's focus
 * changes or from Enter. Mouse handlers move the window by the pointer's global movement while the
 * left button is held. Leaving and hiding are passed on as signals, and a free function places a
 * popup next to its anchor.
 */
#include "gui/widgets/windows/tool_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace {

QPoint roundedGlobal(const QMouseEvent& event) {
  const QPointF p = event.globalPosition();
  return {static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y()))};
}

}  // namespace

TirselToolDialog::TirselToolDialog(bool keepAlive, bool stayOpen, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint), stayingOpen(stayOpen) {
  setModal(false);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_TranslucentBackground);
  winId();
  connect(qApp, &QApplication::focusChanged, this, &TirselToolDialog::onApplicationFocusChanged);
  // Deletion waits for the event loop, so the accept() that emitted `finished` can still return
  // into a living object.
  if (!keepAlive) connect(this, &QDialog::finished, this, &QObject::deleteLater);
}

// The base's destructor hides the window, which moves the focus: by then
// this part of the object is gone and must hear no more of it.
TirselToolDialog::~TirselToolDialog() { disconnect(qApp, &QApplication::focusChanged, this, nullptr); }

// Climbing the parent chain counts child widgets and child windows as inside. A null `now`, as
// when the application loses the focus, matches nothing and closes the dialog too.
void TirselToolDialog::onApplicationFocusChanged(QWidget* /*old*/, QWidget* now) {
  if (stayingOpen) return;
  for (const QWidget* w = now; w != nullptr; w = w->parentWidget())
    if (w == this) return;
  accept();
}

void TirselToolDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (isVisible() && !stayingOpen) {
      accept();
      event->accept();
    }
    // Enter stops here even when the window stays open, so the base never handles it.
    return;
  }
  // Not QDialog's: Escape does not reject a tool window.
  QWidget::keyPressEvent(event);
}

void TirselToolDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging = true;
    lastDragPosition = roundedGlobal(*event);
  }
  QDialog::mousePressEvent(event);
}

void TirselToolDialog::mouseMoveEvent(QMouseEvent* event) {
  if (dragging) {
    const QPoint now = roundedGlobal(*event);
    move(pos() + now - lastDragPosition);
    lastDragPosition = now;
  }
  QDialog::mouseMoveEvent(event);
}

void TirselToolDialog::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging = false;
  QDialog::mouseReleaseEvent(event);
}

void TirselToolDialog::focusOutEvent(QFocusEvent* event) {
  // The release may go elsewhere once the focus is lost; without this a later move could still
  // drag the window.
  dragging = false;
  QDialog::focusOutEvent(event);
}

void TirselToolDialog::leaveEvent(QEvent* /*event*/) { Q_EMIT tirselToolDialogLeave(); }

void TirselToolDialog::hideEvent(QHideEvent* /*event*/) { Q_EMIT tirselToolDialogHidden(); }

// Uses the popup's present size, so it has to be laid out first. On a 1920 by 1080 area, an anchor
// 20 high at (1500, 800) puts a 200 by 300 popup at x = 1500 - 200 - 5 = 1295 and y = 800 + 20 -
// 300 = 520.
void placePopupBeside(QWidget& popup, const QWidget& anchor) {
  const QScreen* screen = popup.screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QPoint corner = anchor.mapToGlobal(QPoint(0, 0));
  const QSize size = popup.size();
  const int centreX = area.left() + (area.right() - area.left() + 1) / 2;
  const int centreY = area.top() + (area.bottom() - area.top() + 1) / 2;
  const int x = corner.x() > centreX ? corner.x() - size.width() - 5 : corner.x() + anchor.width() + 5;
  const int y = corner.y() > centreY ? corner.y() + anchor.height() - size.height() : corner.y();
  popup.move(x, y);
}
