#pragma once
// Picks a geographic location on a map rather than typing it: a right
// click on the map shows the point's coordinates, "Select location" writes
// them into the latitude and longitude editor that owns the dialog.

#include <QPointF>

#include "gui/widgets/windows/dark_dialog.h"

class QLabel;
class QPushButton;
class QQuickWidget;
class TirselGeoLocationWidget;

class TirselMapDialog : public TirselDarkDialog {
  Q_OBJECT
  // Latitude in x, longitude in y, in degrees.
  Q_PROPERTY(QPointF coordinates READ coordinates WRITE setCoordinates NOTIFY coordinatesChanged)

 public:
  explicit TirselMapDialog(TirselGeoLocationWidget* geoWidget);

  QPointF coordinates() const { return current; }
  void setCoordinates(QPointF value);

  QQuickWidget* mapView = nullptr;
  QLabel* coordinatesLabel = nullptr;
  QPushButton *selectButton = nullptr, *cancelButton = nullptr;

 Q_SIGNALS:
  void coordinatesChanged();
  // The map centres there and marks it.
  void centerMap(QPointF coordinates);

 private:
  void select();
  void cancel();
  void updateLabel();
  QPointF editorCoordinates() const;

  TirselGeoLocationWidget* const geoWidget;
  QPointF current;
};
