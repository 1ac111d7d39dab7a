/*
 * Looks up a translated length suffix by comparing the scale with a fixed table.
 */
#include "gui/unit_suffix.h"

#include <QCoreApplication>

#include <array>
#include <cmath>
#include <utility>

QString unitSuffixForMetersScale(double metresPerUnit) {
  // The texts are translated on the first call and then kept, so the translator must be installed
  // before it.
  static const std::array<std::pair<double, QString>, 8> units{{
      {0.001, QCoreApplication::translate("Units", " mm")},
      {0.01, QCoreApplication::translate("Units", " cm")},
      {0.0254, QCoreApplication::translate("Units", " \"")},
      {0.1, QCoreApplication::translate("Units", " dm")},
      {0.3048, QCoreApplication::translate("Units", " '")},
      {1.0, QCoreApplication::translate("Units", " m")},
      {1000.0, QCoreApplication::translate("Units", " km")},
      {1609.344, QCoreApplication::translate("Units", " mi")},
  }};
  // The tolerance absorbs rounding: 0.3048 stored as a float still finds its entry, while 0.5
  // matches none.
  for (const auto& [scale, suffix] : units)
    if (std::fabs(scale - metresPerUnit) < 1e-6) return suffix;
  return {};
}
