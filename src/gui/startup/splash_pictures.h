#pragma once
// The start-up splash: an optional animation from "splash.dat" above the
// logo and a progress animation, with the program's version in the corner;
// and its end once the first window is shown.

#include <QFont>
#include <QMovie>
#include <QObject>
#include <QPixmap>
#include <QString>

class QSplashScreen;
class QWidget;

class SplashPictures : public QObject {
  Q_OBJECT

 public:
  // `animationPath` may name no file: the top stays blank.
  SplashPictures(const QString& animationPath, QString version, QObject* parent = nullptr);

  // Both animations one frame on, composed at 1280×720 and scaled to
  // 640×360 logical pixels at `ratio`.
  QPixmap next(qreal ratio);
  bool hasAnimation() const { return animation.isValid(); }

 private:
  QMovie animation;
  QMovie progress;
  QPixmap logo;
  QFont font;
  QString version;
};

// Closes `splash` once `first` is shown (at once when it is visible).
void closeSplashWhenShown(QSplashScreen& splash, QWidget& first);
