#pragma once
// Latitude and longitude boxes side by side, with the map button that
// picks a place on a map.

#include <QWidget>

#include "gui/widgets/spin_box.h"

class TirselMapButton;

namespace kldx {

struct GeoCoordinates {
  float latitude = 0;
  float longitude = 0;
};

}  // namespace kldx

class TirselGeoLocationWidget : public QWidget {
  Q_OBJECT
 public:
  TirselGeoLocationWidget();

  // The owner's link reads and sets the boxes.
  TirselDoubleSpinBox* const latitudeBox;
  TirselDoubleSpinBox* const longitudeBox;
  // Hidden: the map it would open is not part of the program yet.
  TirselMapButton* const mapButton;

 Q_SIGNALS:
  void geoCoordinatesChanged(kldx::GeoCoordinates newGeoCoordinates);

 private:
  void announce();
};
