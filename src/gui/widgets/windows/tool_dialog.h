#pragma once
// A frameless, non-modal tool window beside the control that opened it. It
// closes when the focus moves outside it (unless it stays open), accepts on
// Enter, and is dragged by its background. Without keep alive a closed one
// deletes itself; with it the owner shows it again.

#include <QDialog>
#include <QPoint>

class TirselToolDialog : public QDialog {
  Q_OBJECT
 public:
  TirselToolDialog(bool keepAlive, bool stayOpen, QWidget* parent);
  ~TirselToolDialog() override;

  bool stayOpen() const { return stayingOpen; }

 Q_SIGNALS:
  void tirselToolDialogHidden();
  void tirselToolDialogLeave();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  virtual void onApplicationFocusChanged(QWidget* old, QWidget* now);

 private:
  bool stayingOpen;
  bool dragging = false;
  QPoint lastDragPosition;
};

// Moves `popup` to the side of `anchor` with more room on the screen: left
// of an anchor on the screen's right half, bottom-aligned to one on its
// lower half, 5 pixels away.
void placePopupBeside(QWidget& popup, const QWidget& anchor);
