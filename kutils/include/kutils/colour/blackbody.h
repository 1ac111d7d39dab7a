#pragma once
// Black-body colours of lights and the colour picker, and the estimation of
// a colour temperature from a colour.

#include <memory>

#include "kutils/colour/color.h"

namespace KUtils {

// The colour of a black body at `kelvin` in the colour space of `primaries`
// (see colour_space.h), scaled so that its average is 1; 6500 K gives equal
// components in spaces 1 and 2.
Color blackbodyColor(float kelvin, int primaries);

// Finds the temperature whose black-body colour is nearest to a colour, by
// a search over a table of every whole temperature from 1000 K to 14999 K.
class ColorTemperature {
 public:
  static constexpr int kFirstKelvin = 1000;
  static constexpr int kTableSize = 14000;

  ColorTemperature();
  ~ColorTemperature();
  ColorTemperature(const ColorTemperature&) = delete;
  ColorTemperature& operator=(const ColorTemperature&) = delete;

  // Builds the table for `primaries` unless it is already built for it.
  void setColorSpace(int primaries);

  // Sets `kelvin` to the whole temperature whose black-body colour is
  // nearest to `colour` (compared after dividing by the average) and returns
  // that black-body colour. Builds the table first if none was built yet.
  Color estimate(const Color& colour, float& kelvin);

 private:
  struct Table;

  int m_primaries = 1;  // the space the table was built for
  std::unique_ptr<Table> m_table;
};

}  // namespace KUtils
