// Saves the whole screen of the X display that DISPLAY names as an image: the
// window test's view of what the program shows there.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  const QGuiApplication app(argc, argv);
  if (argc != 2) return 2;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 1;
  return screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
