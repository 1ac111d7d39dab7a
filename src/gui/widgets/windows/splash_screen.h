#pragma once
// The start-up splash screen; clicks do not close it.

#include <QSplashScreen>

class TirselSplashScreen : public QSplashScreen {
  Q_OBJECT
 public:
  using QSplashScreen::QSplashScreen;

 protected:
  bool event(QEvent* event) override;
};
