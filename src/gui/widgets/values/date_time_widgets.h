#pragma once
// Day/month/year and hours/minutes/seconds editors: a field stepped past
// its end carries into the next one, and the whole change is announced once.

#include <QWidget>

#include "gui/widgets/values/spin_box.h"
#include "props/kldx_variant.h"

class TirselDateWidget : public QWidget {
  Q_OBJECT
 public:
  TirselDateWidget();

  TirselIntSpinBox* const daySpin;
  TirselIntSpinBox* const monthSpin;
  TirselIntSpinBox* const yearSpin;

 Q_SIGNALS:
  void dateChanged(kldx::Date newDate);

 private:
  void onMonthChanged();
  // February's length follows the year.
  void applyFebruaryRule();
  // The last day of the month, the day held to it.
  void limitDays(int maximum);
  void announce();

  int updating = 0;
};

class TirselTimeWidget : public QWidget {
  Q_OBJECT
 public:
  TirselTimeWidget();

  TirselIntSpinBox* const hoursSpin;
  TirselIntSpinBox* const minutesSpin;
  TirselIntSpinBox* const secondsSpin;

 Q_SIGNALS:
  void timeChanged(kldx::Time newTime);

 private:
  void announce();

  int updating = 0;
};
