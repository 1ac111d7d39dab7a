#pragma once
// The render viewport: shows the presented frame and hands its pointer,
// wheel and size to the application; the resolution editor follows its
// size.

#include <QImage>
#include <QWidget>

class QMouseEvent;
class QWheelEvent;
class TirselResolutionWidget;

// What the viewport hands on; the application implements it.
class ViewportEvents {
 public:
  virtual ~ViewportEvents() = default;
  virtual void viewportMouse(const QMouseEvent& event) = 0;
  virtual void viewportWheel(const QWheelEvent& event) = 0;
  // A new size other than 0 x 0.
  virtual void viewportResized(QSize size) = 0;
};

class TirselViewportWidget : public QWidget {
  Q_OBJECT
 public:
  explicit TirselViewportWidget(QWidget* parent = nullptr);

  void setEvents(ViewportEvents* sink) { events = sink; }
  TirselResolutionWidget* resolutionWidget = nullptr;

  // The frame shown, centred at its own size.
  void setFrame(const QImage& image);
  const QImage& frame() const { return shown; }

  QSize sizeHint() const override { return {1280, 720}; }
  QSize minimumSizeHint() const override { return {128, 128}; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  ViewportEvents* events = nullptr;
  QImage shown;
};
