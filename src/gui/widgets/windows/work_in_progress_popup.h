#pragma once
// A window-modal note with the wait cursor around a long operation; made on
// the stack, its end restores the cursor it set.

#include <QDialog>

class QLabel;

class WorkInProgressPopup : public QDialog {
  Q_OBJECT
 public:
  WorkInProgressPopup(const QString& text, QWidget* parent);
  ~WorkInProgressPopup() override;
  // Opens `popup` centred on its parent and paints it before the operation
  // that follows; nothing when it is already open.
  static void popup(WorkInProgressPopup* popup);

 private:
  QLabel* label = nullptr;
  bool cursorPushed = false;
};
