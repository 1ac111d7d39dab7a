#pragma once
// A delete button that asks for a second click within two seconds.

#include <QToolButton>

class QTimer;

class TirselDeleteToolButton : public QToolButton {
  Q_OBJECT
 public:
  explicit TirselDeleteToolButton(QWidget* parent = nullptr);

  bool confirmationPending() const { return property("confirmationPending").toBool(); }

  QAction* const deleteAction;

 Q_SIGNALS:
  void deleteTriggered();

 private:
  void onTriggered();
  void setPending(bool pending);

  QTimer* const confirmTimer;
};
