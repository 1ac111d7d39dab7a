/*
 * Keeps a latitude box, a longitude box and a map dialog in step. The boxes hold the location: a
 * click on the button copies it into the dialog, and the dialog writes a chosen place back into
 * them, which runs announce like any other change.
 */
#include "gui/widgets/values/geo_location_widget.h"

#include <QHBoxLayout>

#include "gui/widgets/buttons/kit_buttons.h"
#include "gui/widgets/values/map_dialog.h"

TirselGeoLocationWidget::TirselGeoLocationWidget()
    : latitudeBox(new TirselDoubleSpinBox), longitudeBox(new TirselDoubleSpinBox), mapButton(new TirselMapButton) {
  latitudeBox->setRange(-90, 90);
  latitudeBox->setToolTip(tr("Latitude"));
  longitudeBox->setRange(-180, 180);
  longitudeBox->setToolTip(tr("Longitude"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  row->addWidget(latitudeBox);
  row->addWidget(longitudeBox);
  row->addWidget(mapButton);
  // The map is made on the first click and kept; each click shows it at
  // the boxes' place.
  connect(mapButton, &QPushButton::clicked, this, [this] {
    if (!mapDialog) mapDialog = new TirselMapDialog(this);
    mapDialog->setCoordinates(QPointF(latitudeBox->value(), longitudeBox->value()));
    mapDialog->show();
  });
  for (TirselDoubleSpinBox* box : {latitudeBox, longitudeBox})
    connect(box, &QDoubleSpinBox::valueChanged, this, &TirselGeoLocationWidget::announce);
}

// Sends both coordinates whichever box changed, so a map choice that alters both can announce
// twice, first with the old longitude.
void TirselGeoLocationWidget::announce() {
  Q_EMIT geoCoordinatesChanged(
      kldx::GeoCoords{static_cast<float>(latitudeBox->value()), static_cast<float>(longitudeBox->value())});
}
