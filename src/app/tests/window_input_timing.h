#pragma once
// Times how long the window takes to answer input while it renders: input
// arrives on another thread, as the window system's does, at a moment the
// GUI thread does not choose, and the time runs until the widget that
// answers it paints.

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

class InputTiming : public QObject {
 public:
  using Clock = std::chrono::steady_clock;
  // Whether a paint of `widget` shows the answer to the input.
  using Answered = std::function<bool(QWidget& widget)>;

  // The milliseconds from the input, posted `delayMs` after the call to
  // `window`, to the first paint that `answered` accepts; none when no such
  // paint came within `limitMs`. `pump` runs the program meanwhile.
  std::optional<double> measure(QWindow& window, std::vector<QEvent*> input, int delayMs, Answered answered,
                                const std::function<void(int ms)>& pump, int limitMs = 20000) {
    answered_ = std::move(answered);
    paintedAt_.reset();
    std::optional<Clock::time_point> postedAt;
    qApp->installEventFilter(this);
    {
      // The events go one after the other, 20 ms apart, as a press and its
      // release do; the time counts from the first.
      QPointer<QWindow> target(&window);
      std::jthread sender([&, target] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        for (size_t i = 0; i < input.size(); ++i) {
          if (i == 0) postedAt = Clock::now();
          if (target) QCoreApplication::postEvent(target.data(), input[i]);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
      const Clock::time_point end = Clock::now() + std::chrono::milliseconds(delayMs + limitMs);
      while (!paintedAt_ && Clock::now() < end) pump(5);
    }
    qApp->removeEventFilter(this);
    if (!paintedAt_ || !postedAt) return std::nullopt;
    return std::chrono::duration<double, std::milli>(*paintedAt_ - *postedAt).count();
  }

  static QMouseEvent* mouse(QEvent::Type type, QWidget& widget, QPoint at) {
    const QPointF inWindow = widget.mapTo(widget.window(), QPointF(at));
    const QPointF global = widget.mapToGlobal(QPointF(at));
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    return new QMouseEvent(type, inWindow, global, Qt::LeftButton, held, Qt::NoModifier);
  }
  static std::vector<QEvent*> click(QWidget& widget, QPoint at) {
    return {mouse(QEvent::MouseButtonPress, widget, at), mouse(QEvent::MouseButtonRelease, widget, at)};
  }
  static std::vector<QEvent*> key(Qt::Key key, const QString& text) {
    return {new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text),
            new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text)};
  }

  static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !paintedAt_ && watched->isWidgetType() &&
        answered_(*static_cast<QWidget*>(watched)))
      paintedAt_ = Clock::now();
    return false;
  }

 private:
  Answered answered_;
  std::optional<Clock::time_point> paintedAt_;
};
