#pragma once
// The base of the program's dialogs: a dialog with a dark title bar.

#include <QDialog>

class TirselDarkDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TirselDarkDialog(QWidget* parent);
  void open() override;
};
