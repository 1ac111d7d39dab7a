#pragma once
// Undo of values that only a widget holds (no property behind it): each
// change is applied at once and, when the value really changed, recorded
// as an undo step; quick changes of one widget merge into one step, so a
// spin-box drag undoes in one go.

#include <QByteArray>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QObject>
#include <QPointer>
#include <QSignalBlocker>
#include <QString>

#include <functional>
#include <memory>

#include "undo/action.h"
#include "undo/undo_clock.h"

// How the value of each kind of wrapped widget is read, written and heard.
template <class W>
struct WidgetValueTraits;

template <>
struct WidgetValueTraits<QCheckBox> {
  using Value = bool;
  static Value read(const QCheckBox& box) { return box.isChecked(); }
  static void write(QCheckBox& box, Value value) { box.setChecked(value); }
  static constexpr auto changed = &QCheckBox::toggled;
};

template <>
struct WidgetValueTraits<QDoubleSpinBox> {
  using Value = double;
  static Value read(const QDoubleSpinBox& box) { return box.value(); }
  static void write(QDoubleSpinBox& box, Value value) { box.setValue(value); }
  static constexpr auto changed = &QDoubleSpinBox::valueChanged;
};

template <class W>
class ChangeValueUIDrivenAction final : public Action {
 public:
  using Value = typename WidgetValueTraits<W>::Value;
  using Apply = std::function<void(Value)>;

  ChangeValueUIDrivenAction(W& widget, Apply apply, QByteArray name, Value oldValue, Value newValue, int64_t timeMs)
      : widget(&widget),
        apply(std::move(apply)),
        text(std::move(name)),
        oldValue(oldValue),
        newValue(newValue),
        timeMs(timeMs) {}

  int32_t redo() override {
    set(newValue);
    return 0;
  }
  int32_t undo() override {
    set(oldValue);
    return 0;
  }
  // Takes a change of the same widget made within the merge window of this
  // step's first change, unless it would end where this step began.
  int32_t merge(const Action& following) override {
    const auto* newer = dynamic_cast<const ChangeValueUIDrivenAction*>(&following);
    if (newer == nullptr || !withinMergeWindow(timeMs, newer->timeMs) || newer->widget != widget ||
        newer->newValue == oldValue)
      return kNotMerged;
    newValue = newer->newValue;
    return kMerged;
  }
  const char* name() const override { return text.constData(); }

 private:
  // The widget shows the value without reporting it as a new change. A
  // widget that is gone takes nothing.
  void set(Value value) {
    if (!widget) return;
    const QSignalBlocker blocked(widget.data());
    WidgetValueTraits<W>::write(*widget, value);
    apply(value);
  }

  QPointer<W> widget;
  Apply apply;
  QByteArray text;
  Value oldValue;
  Value newValue;
  int64_t timeMs;
};

template <class W>
class QWidgetAutoActionCreator {
 public:
  using Value = typename WidgetValueTraits<W>::Value;
  using Apply = std::function<void(Value)>;
  // Hands an applied step to the scene history, which merges it into its
  // top step or pushes it.
  using Recorder = std::function<void(std::unique_ptr<Action>)>;

  QWidgetAutoActionCreator(Recorder record, W& widget, const QString& name, Apply apply,
                           const UndoClock& clock = UndoClock::monotonic())
      : record(std::move(record)),
        widget(widget),
        apply(std::move(apply)),
        lastValue(WidgetValueTraits<W>::read(widget)),
        text(name.toUtf8()),
        clock(clock) {
    // Direct, so the change is recorded inside the widget's own signal.
    connection = QObject::connect(&widget, WidgetValueTraits<W>::changed, &widget,
                                  [this](Value value) { onChange(value); }, Qt::DirectConnection);
  }
  ~QWidgetAutoActionCreator() { QObject::disconnect(connection); }
  QWidgetAutoActionCreator(const QWidgetAutoActionCreator&) = delete;
  QWidgetAutoActionCreator& operator=(const QWidgetAutoActionCreator&) = delete;

  // Applies every change; records one that differs from the value last
  // seen (a NaN always differs). Undo and redo leave the value last seen
  // alone, so the next change compares with the value before the undo.
  void onChange(Value value) {
    apply(value);
    if (!(value == lastValue)) {
      record(std::make_unique<ChangeValueUIDrivenAction<W>>(
          widget, apply, text, lastValue, value, clock.milliseconds()));
    }
    lastValue = value;
  }
  // The widget was set to `value` without a step (its signals blocked):
  // the next change compares with it.
  void seen(Value value) { lastValue = value; }

 private:
  Recorder record;
  W& widget;
  Apply apply;
  Value lastValue;
  QByteArray text;
  const UndoClock& clock;
  QMetaObject::Connection connection;
};
