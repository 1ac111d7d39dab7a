#include "gui/widgets/values/date_time_widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>

#include <array>

namespace {

TirselIntSpinBox* field(int minimum, int maximum, bool wrapping, const QString& toolTip) {
  auto* box = new TirselIntSpinBox;
  box->setRange(minimum, maximum);
  box->setWrapping(wrapping);
  box->setToolTip(toolTip);
  return box;
}

// Carries the step that `source` took past one of its ends into `target`,
// one up or down, while the owner's counter holds back announcements. The
// flags are used up, so that a later typed value carries nothing.
void carry(TirselIntSpinBox& source, TirselIntSpinBox& target, int& updating) {
  const int flags = source.limitFlags;
  source.limitFlags &= ~(kSpinAboveMaximum | kSpinBelowMinimum);
  if ((flags & (kSpinAboveMaximum | kSpinBelowMinimum)) == 0) return;
  const bool down = (flags & kSpinBelowMinimum) != 0;
  int next = target.value() + (down ? -1 : 1);
  if (next < target.minimum()) {
    if (!target.wrapping()) return;
    next = target.maximum();
  } else if (next > target.maximum()) {
    if (!target.wrapping()) return;
    next = target.minimum();
  }
  ++updating;
  // The target carries on in turn when it went past its own end.
  target.updateLimitFlags(down ? -1 : 1);
  target.setValue(next);
  --updating;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Taken whole, so that a day held to the month lands on its last day.
int daysInMonth(int month, int year) {
  static constexpr std::array<int, 12> kMonthLengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(year)) return 29;
  return kMonthLengths[static_cast<size_t>(month - 1)];
}

}  // namespace

TirselDateWidget::TirselDateWidget()
    : daySpin(field(1, 31, true, tr("Day"))),
      monthSpin(field(1, 12, true, tr("Month"))),
      yearSpin(field(1800, 2400, false, tr("Year"))) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(2);
  grid->addWidget(daySpin, 0, 0);
  grid->addWidget(monthSpin, 0, 1);
  grid->addWidget(yearSpin, 0, 2, 1, 2);
  connect(daySpin, &QSpinBox::valueChanged, this, [this] {
    carry(*daySpin, *monthSpin, updating);
    announce();
  });
  connect(monthSpin, &QSpinBox::valueChanged, this, &TirselDateWidget::onMonthChanged);
  connect(yearSpin, &QSpinBox::valueChanged, this, [this] {
    applyFebruaryRule();
    announce();
  });
}

void TirselDateWidget::onMonthChanged() {
  limitDays(daysInMonth(monthSpin->value(), yearSpin->value()));
  carry(*monthSpin, *yearSpin, updating);
  announce();
}

void TirselDateWidget::applyFebruaryRule() {
  if (monthSpin->value() == 2) limitDays(daysInMonth(2, yearSpin->value()));
}

void TirselDateWidget::limitDays(int maximum) {
  ++updating;
  // A wrapping box put past a lowered maximum would wrap to the first day:
  // the day is brought down first.
  if (daySpin->value() > maximum) daySpin->setValue(maximum);
  daySpin->setMaximum(maximum);
  --updating;
}

void TirselDateWidget::announce() {
  if (updating != 0) return;
  Q_EMIT dateChanged(kldx::Date{daySpin->value(), monthSpin->value(), yearSpin->value()});
}

TirselTimeWidget::TirselTimeWidget()
    : hoursSpin(field(0, 23, true, tr("Hours"))),
      minutesSpin(field(0, 59, true, tr("Minutes"))),
      secondsSpin(field(0, 59, true, tr("Seconds"))) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  for (TirselIntSpinBox* box : {hoursSpin, minutesSpin, secondsSpin}) row->addWidget(box);
  connect(secondsSpin, &QSpinBox::valueChanged, this, [this] {
    carry(*secondsSpin, *minutesSpin, updating);
    announce();
  });
  connect(minutesSpin, &QSpinBox::valueChanged, this, [this] {
    carry(*minutesSpin, *hoursSpin, updating);
    announce();
  });
  connect(hoursSpin, &QSpinBox::valueChanged, this, &TirselTimeWidget::announce);
}

void TirselTimeWidget::announce() {
  if (updating != 0) return;
  Q_EMIT timeChanged(kldx::Time{hoursSpin->value(), minutesSpin->value(), secondsSpin->value()});
}
