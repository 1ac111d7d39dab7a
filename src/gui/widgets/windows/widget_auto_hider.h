#pragma once
// Hides a floating panel again once the pointer has left it for a moment,
// or at once when the keyboard focus moves outside it; does nothing while
// the panel is pinned.

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

class TirselWidgetAutoHider : public QObject {
  Q_OBJECT

 public:
  TirselWidgetAutoHider(QWidget& watched, QObject* parent);
  ~TirselWidgetAutoHider() override = default;

  // While set the hider leaves the panel alone.
  bool pinned = false;
  // The pointer is inside the panel.
  bool hovered = false;
  // Hides the panel when it runs out; the side bar stops it and sets its
  // delay.
  QTimer timer;

 public Q_SLOTS:
  void onAppFocusChanged(QWidget* old, QWidget* now);

 Q_SIGNALS:
  // The panel was hidden by the timer.
  void timedOut();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // True when `candidate` is the panel or lies inside it.
  bool holds(const QWidget* candidate) const;

  // Not owned; it may go before the hider when both belong to one window.
  QPointer<QWidget> widget;
};
