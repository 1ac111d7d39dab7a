#pragma once
// Latitude and longitude boxes side by side, with the map button that
// picks a place on a map.

#include <QWidget>

#include "gui/widgets/values/spin_box.h"
#include "props/kldx_variant.h"

class TirselMapButton;
class TirselMapDialog;

class TirselGeoLocationWidget : public QWidget {
  Q_OBJECT
 public:
  TirselGeoLocationWidget();

  // The owner's link reads and sets the boxes.
  TirselDoubleSpinBox* const latitudeBox;
  TirselDoubleSpinBox* const longitudeBox;
  // Opens the map dialog.
  TirselMapButton* const mapButton;
  // Made on the first click of the map button.
  TirselMapDialog* mapDialog = nullptr;

 Q_SIGNALS:
  // Latitude first, longitude second.
  void geoCoordinatesChanged(kldx::GeoCoords newGeoCoordinates);

 private:
  void announce();
};
