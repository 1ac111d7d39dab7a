/*
 * Reports mouse button events as handled, so QSplashScreen's own hiding on a click never runs.
 */
#include "gui/widgets/windows/splash_screen.h"

#include <QEvent>

bool TirselSplashScreen::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      return true;
    default:
      return QSplashScreen::event(event);
  }
}
