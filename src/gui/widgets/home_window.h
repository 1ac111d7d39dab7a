#pragma once
// The home screen's window: a top-level window that takes drops. The home
// screen's set-up fills it; the window keeps who made it, the screen it is
// centred on (null: the primary screen) and the application.

#include <QMainWindow>

class QScreen;
class TirselApp;

class TirselHomeWindow final : public QMainWindow {
  Q_OBJECT

 public:
  TirselHomeWindow(QObject* mainWindow, QScreen* screen, TirselApp* app);

  QObject* mainWindow() const { return owner; }
  QScreen* centringScreen() const { return startScreen; }
  TirselApp* application() const { return app; }

 private:
  QObject* owner;
  QScreen* startScreen;
  TirselApp* app;
};
