/*
 * Composes splash frames on demand and ties the splash's end to another widget's first appearance.
 * The movies are never started: each call of `next` moves both on by one frame, so the caller's
 * calls set the pace.
 */
#include "gui/startup/splash_pictures.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QSplashScreen>
#include <QWidget>

#include "gui/gui_resources.h"

namespace {

constexpr int kSplashWidth = 1280, kSplashHeight = 720, kBlankTopHeight = 596;

// Past the last frame the jump fails and the movie goes back to frame 0, which makes it loop. An
// invalid movie is left alone.
void advanceSplashMovie(QMovie& movie) {
  if (movie.isValid() && !movie.jumpToNextFrame()) movie.jumpToFrame(0);
}

// Closes the splash when the watched widget is shown.
class SplashCloser final : public QObject {
 public:
  // Being a child of the watched widget, the filter goes with it if that is never shown. The
  // QPointer turns null if the splash is destroyed first.
  SplashCloser(QSplashScreen& splash, QWidget& first) : QObject(&first), splash(&splash) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (splash) splash->close();
      // Works once only; deletion is deferred because the object is still running its own event
      // filter.
      deleteLater();
    }
    return false;
  }

 private:
  QPointer<QSplashScreen> splash;
};

}  // namespace

SplashPictures::SplashPictures(const QString& animationPath, QString version_, QObject* parent)
    : QObject(parent), version(std::move(version_)) {
  initGuiResources();
  animation.setFileName(animationPath);
  animation.setFormat("gif");
  progress.setFileName(QStringLiteral(":/res/splash_progress.gif"));
  logo.load(QStringLiteral(":/res/splash_logo.png"));
  font = QFont(QStringLiteral("Verdana"), 18, QFont::Bold);
}

QPixmap SplashPictures::next(qreal ratio) {
  advanceSplashMovie(animation);
  advanceSplashMovie(progress);
  QImage top = animation.isValid() ? animation.currentImage() : QImage();
  // A transparent image of the usual height keeps the logo and the progress bar in place when
  // there is no animation.
  if (top.isNull()) {
    top = QImage(kSplashWidth, kBlankTopHeight, QImage::Format_ARGB32_Premultiplied);
    top.fill(Qt::transparent);
  }
  const QImage bottom = progress.currentImage();

  QPixmap picture(kSplashWidth, kSplashHeight);
  picture.fill(Qt::transparent);
  {
    QPainter painter(&picture);
    painter.drawImage(0, 0, top);
    painter.drawPixmap(0, top.height(), logo);
    painter.drawImage(0, top.height() + logo.height(), bottom);
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(QRect(0, top.height(), kSplashWidth - 18, logo.height() - 12), Qt::AlignRight | Qt::AlignBottom,
                     version);
  }
  // Set only after painting, so that the coordinates above are plain pixels of the 1280×720
  // picture. A ratio of 1.5 gives 960×540 pixels, shown as 640×360.
  picture.setDevicePixelRatio(ratio);
  return picture.scaled(static_cast<int>(640 * ratio), static_cast<int>(360 * ratio), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

void closeSplashWhenShown(QSplashScreen& splash, QWidget& first) {
  // A widget already visible would send no Show event for the filter to catch.
  if (first.isVisible()) {
    splash.close();
    return;
  }
  first.installEventFilter(new SplashCloser(splash, first));
}
