/*
 * Edits a number through text, steps and vertical drags, as one template over QSpinBox and
 * QDoubleSpinBox. Typed text goes through validate, which trims it to a readable number, and
 * fixup, which clamps it; the base interprets it when the edit is committed. Presses and moves
 * feed dragTo, which recomputes the value from where the drag began. Handlers that lead the base
 * to commit text call commitMixedEdit first, as the base would see no change in a minimum typed
 * over the mixed display.
 */
#include "gui/widgets/values/spin_box.h"

#include <QCursor>
#include <QDoubleValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "gui/widgets/values/value_folding.h"

namespace {

// showsMixed recognises the state by this exact text, so code that sets the special value text has
// to spell it the same way.
const QString kMixed = QStringLiteral("<mixed>");

// One validator for every floating-point box, re-ranged on each use.
QDoubleValidator& sharedValidator() {
  static QDoubleValidator validator;
  static const bool inCLocale = (validator.setLocale(QLocale::c()), true);
  Q_UNUSED(inCLocale);
  return validator;
}

// `text` without a trailing `suffix`.
QString withoutSuffix(const QString& text, const QString& suffix) {
  return !suffix.isEmpty() && text.endsWith(suffix) ? text.left(text.size() - suffix.size()) : text;
}

QString leadingMatch(const QString& text, const QRegularExpression& pattern) {
  return pattern.match(text).captured(0);
}

int roundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

template <typename T, typename Base>
TirselSpinBoxT<T, Base>::TirselSpinBoxT(QWidget* parent) : Base(parent) {
  this->setFocusPolicy(Qt::StrongFocus);
  // Right clicks arrive as mouse events instead of opening a menu, and they restore the default.
  this->setContextMenuPolicy(Qt::PreventContextMenu);
  this->setLocale(QLocale::c());
  if constexpr (std::is_same_v<T, double>) {
    this->setDecimals(3);
    sharedValidator();
  }
  this->setAlignment(Qt::AlignRight);
  this->setKeyboardTracking(false);
  // The range's longest text sizes the box; where the room is short (a
  // side bar's panels) it gives way down to a few digits.
  this->setMinimumWidth(kSpinBoxLeastWidth);
  // Right clicks over the text go to the line edit, not to this box, so the filter catches them
  // there.
  this->lineEdit()->installEventFilter(this);
  updateScreenLimits();
}

template <typename T, typename Base>
bool TirselSpinBoxT<T, Base>::showsMixed() const {
  return linkedToProperty && this->specialValueText() == kMixed;
}

template <typename T, typename Base>
void TirselSpinBoxT<T, Base>::commitMixedEdit() {
  if (!showsMixed()) return;
  const QString text = this->lineEdit()->displayText();
  if (text == kMixed) return;
  if (Base::valueFromText(text) != this->minimum()) return;
  // The value already is the minimum (the mixed display): from the maximum
  // the text's interpretation changes it and emits.
  const QSignalBlocker quiet(this);
  this->setValue(this->maximum());
  this->lineEdit()->setText(text);
}

template <typename T, typename Base>
QValidator::State TirselSpinBoxT<T, Base>::validate(QString& input, int& pos) const {
  if (showsMixed() && input == kMixed) return QValidator::Acceptable;
  const QValidator::State standard = Base::validate(input, pos);
  // Only text the base refuses is repaired below, and the repair ends as Acceptable or
  // Intermediate, so the edit goes on.
  if (standard != QValidator::Invalid) return standard;
  const QString suffix = this->suffix();
  input = withoutSuffix(input, suffix);
  QValidator::State state;
  if constexpr (std::is_same_v<T, int>) {
    static const QRegularExpression digits(QStringLiteral("^-?\\d*"));
    input = leadingMatch(input, digits);
    bool ok = false;
    // Read in 64 bits, so a number somewhat beyond int still compares correctly; text without
    // digits counts as 0. With limits 0 and 100, "12a" becomes an acceptable "12", while "250" is
    // Intermediate and left for fixup to clamp to 100.
    const qlonglong number = input.toLongLong(&ok);
    const qlonglong read = ok ? number : 0;
    state = read < this->minimum() || read > this->maximum() ? QValidator::Intermediate : QValidator::Acceptable;
  } else {
    input.replace(QStringLiteral(",."), QStringLiteral("."));
    input.replace(QLatin1Char(','), QLatin1Char('.'));
    // For example, "12.345" without its point is "12345"; putting the point back at index 2 gives
    // the current text, so only "12" stays.
    const QString current = this->text();
    const qsizetype point = current.indexOf(QLatin1Char('.'));
    if (!input.contains(QLatin1Char('.')) && point >= 0 && point <= input.size()) {
      // Only the decimal point deleted: the fractional digits go with it.
      const QString restored = QString(input).insert(point, QLatin1Char('.'));
      if (restored + suffix == current) input.truncate(point);
    }
    QDoubleValidator& validator = sharedValidator();
    // Needed on each call: the validator is shared, and the retry below raises its decimals by
    // one.
    validator.setRange(this->minimum(), this->maximum(), this->decimals());
    int at = pos;
    state = validator.validate(input, at);
    if (state != QValidator::Acceptable) {
      // With three decimals "1.2345" fails, passes with four, and is cut to "1.234".
      validator.setDecimals(this->decimals() + 1);
      if (validator.validate(input, at) == QValidator::Acceptable) {
        input.chop(1);  // one digit too many
        state = QValidator::Acceptable;
      } else {
        static const QRegularExpression number(QStringLiteral("^-?\\d*\\.?\\d*"));
        input = leadingMatch(input, number);
        state = QValidator::Intermediate;
      }
    }
  }
  input += suffix;
  pos = std::min<int>(pos, static_cast<int>(input.size()));
  return state;
}

// Text that cannot be read counts as 0 before the clamp, so in a range of 5 to 20 it becomes 5.
template <typename T, typename Base>
void TirselSpinBoxT<T, Base>::fixup(QString& input) const {
  const QString suffix = this->suffix();
  const QString number = withoutSuffix(input, suffix);
  if constexpr (std::is_same_v<T, int>) {
    const qlonglong read = number.toLongLong(nullptr, 10);
    input = QString::number(std::clamp<qlonglong>(read, this->minimum(), this->maximum())) + suffix;
  } else {
    const double read = number.toDouble();
    input = QString::number(std::clamp(read, this->minimum(), this->maximum()), 'g', 6) + suffix;
  }
}

template <typename T, typename Base>
void TirselSpinBoxT<T, Base>::stepBy(int steps) {
  typedCommit = false;
  // Has to run before the base steps, since the flags are worked out from the old value.
  updateLimitFlags(steps);
  Base::stepBy(steps);
}

template <typename T, typename Base>
T TirselSpinBoxT<T, Base>::valueFromText(const QString& text) const {
  if (showsMixed() && text == kMixed) return this->value();
  return Base::valueFromText(text);
}

template <typename T, typename Base>
bool TirselSpinBoxT<T, Base>::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this->lineEdit() && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
    this->setValue(defaultValue);
    return true;
  }
  return Base::eventFilter(watched, event);
}

template <typename T, typename Base>
void TirselSpinBoxT<T, Base>::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    leftPressed = true;
    // The signal goes out before the flag changes, here and on release: a directly connected slot
    // still finds `spinning` false at the start and true at the stop.
    Q_EMIT emitter.startSpinning();
    emitter.spinning = true;
  } else if (event->button() == Qt::RightButton) {
    this->setValue(defaultValue);
  }
  Base::mousePressEvent(event);
}

template <typename T, typename Base>
void TirselSpinBoxT<T, Base>::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    leftPressed = false;
    if (dragging) {
      this->setCursor(Qt::ArrowCursor);
      dragging = false;
    }
    Q_EMIT emitter.stopSpinning();
    emitter.spinning = false;
  }
  Base::mouseReleaseEvent(event);
}

template <typename T, typename Base>
void TirselSpinBoxT<T, Base>::mouseMoveEvent(QMouseEvent* event) {
  const QPointF global = event->globalPosition();
  const QPoint rounded(roundHalfAway(global.x()), roundHalfAway(global.y()));
  // Leaving the box with the left button held starts the drag. This move only records the
  // baseline; later ones change the value. The limits are read again because the box may be on
  // another screen by now.
  if (leftPressed && !dragging && !this->rect().contains(event->position().toPoint())) {
    dragging = true;
    dragStartValue = this->value();
    dragDistance = 0;
    lastGlobalPos = rounded;
    this->setCursor(Qt::SizeVerCursor);
    updateScreenLimits();
  } else if (dragging) {
    dragTo(rounded);
  }
  Base::mouseMoveEvent(event);
}

// Upward movement counts as positive. The distance adds up from the start of the drag and is not
// cut at the limits: without wrapping, from 90 with step 1 and maximum 100, 30 pixels up hold the
// value at 100, and it falls only after more than 20 pixels back down.
template <typename T, typename Base>
void TirselSpinBoxT<T, Base>::dragTo(QPoint p) {
  const int d = lastGlobalPos.y() - p.y();
  if (std::abs(d) >= maxJump) return;  // a warp by someone else
  QPoint position = p;
  if (d < 0 && p.y() >= screenBottomLimit) {
    position = QPoint(p.x(), screenTopLimit);
    QCursor::setPos(position);
  } else if (d > 0 && p.y() <= screenTopLimit) {
    position = QPoint(p.x(), screenBottomLimit);
    QCursor::setPos(position);
  }
  if (d == 0) {
    lastGlobalPos = p;
    return;
  }
  dragDistance += d;
  // Wide enough that an endless drag cannot overflow.
  const double wanted = double(dragStartValue) + double(this->singleStep()) * double(dragDistance);
  double next = this->wrapping() ? foldIntoRange(wanted, this->minimum(), this->maximum())
                                 : std::clamp<double>(wanted, this->minimum(), this->maximum());
  if constexpr (std::is_same_v<T, int>) next = std::round(next);
  updateLimitFlags(d);
  this->setValue(static_cast<T>(next));
  // After a cursor move this is the new place, so the next event measures from there and the jump
  // adds no distance.
  lastGlobalPos = position;
}

template <typename T, typename Base>
void TirselSpinBoxT<T, Base>::wheelEvent(QWheelEvent* event) {
  // The parent (a scroll area) scrolls instead.
  event->ignore();
}

template <typename T, typename Base>
void TirselSpinBoxT<T, Base>::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // Losing the focus can commit half-typed text, so the value is read first and put back
    // afterwards.
    case Qt::Key_Escape: {
      const T kept = this->value();
      this->clearFocus();
      this->setValue(kept);
      break;
    }
    case Qt::Key_Space:
    case Qt::Key_Tab:
      typedCommit = true;
      commitMixedEdit();
      this->clearFocus();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      typedCommit = true;
      commitMixedEdit();
      break;
    default:
      break;
  }
  Base::keyPressEvent(event);
}

// The base commits pending text on focus loss, close, hide and deactivation, so this handler and
// the next three prepare a mixed edit first.
template <typename T, typename Base>
void TirselSpinBoxT<T, Base>::focusOutEvent(QFocusEvent* event) {
  commitMixedEdit();
  Base::focusOutEvent(event);
}

template <typename T, typename Base>
void TirselSpinBoxT<T, Base>::closeEvent(QCloseEvent* event) {
  commitMixedEdit();
  Base::closeEvent(event);
}

template <typename T, typename Base>
void TirselSpinBoxT<T, Base>::hideEvent(QHideEvent* event) {
  commitMixedEdit();
  Base::hideEvent(event);
}

template <typename T, typename Base>
void TirselSpinBoxT<T, Base>::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) commitMixedEdit();
  Base::changeEvent(event);
}

// A screen area from 0 to 1079 gives limits 8 and 1071 and a `maxJump` of 850. The margin lets the
// wrap happen before the cursor stops at the edge. Without a screen the former values stay.
template <typename T, typename Base>
void TirselSpinBoxT<T, Base>::updateScreenLimits() {
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  screenTopLimit = area.top() + 8;
  screenBottomLimit = area.bottom() - 8;
  maxJump = static_cast<int>(0.8f * static_cast<float>(screenBottomLimit - screenTopLimit));
}

// Computed in double, so a large step cannot overflow int. Value 9, step size 1 and two steps ask
// for 11, which with a maximum of 10 sets kSpinAboveMaximum.
template <typename T, typename Base>
void TirselSpinBoxT<T, Base>::updateLimitFlags(int steps) {
  limitFlags &= ~(kSpinAboveMaximum | kSpinBelowMinimum);
  const double wanted = double(this->value()) + double(steps) * double(this->singleStep());
  if (wanted < this->minimum())
    limitFlags |= kSpinBelowMinimum;
  else if (wanted > this->maximum())
    limitFlags |= kSpinAboveMaximum;
}

// The header declares both instances extern, so their members are generated here.
template class TirselSpinBoxT<int, QSpinBox>;
template class TirselSpinBoxT<double, QDoubleSpinBox>;
