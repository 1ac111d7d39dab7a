/*
 * Creates the window without a Qt parent; mainWindow is merely remembered, not its owner.
 */
#include "gui/widgets/home_window.h"

TirselHomeWindow::TirselHomeWindow(QObject* mainWindow, QScreen* screen, TirselApp* app_)
    : QMainWindow(nullptr), owner(mainWindow), startScreen(screen), app(app_) {
  setAcceptDrops(true);
}
