#include "gui/widgets/values/map_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickWidget>
#include <QQuickWindow>

#include "gui/widgets/theme/dark_title_bar.h"
#include "gui/widgets/values/geo_location_widget.h"

namespace {

// The dialog's own reads and writes of the editor go through single
// precision, as the location property holds them.
double single(double degrees) { return static_cast<double>(static_cast<float>(degrees)); }

}  // namespace

// The scene's resources live in the widget library, which a static link
// would otherwise leave out.
static void initMapResources() { Q_INIT_RESOURCE(map); }

TirselMapDialog::TirselMapDialog(TirselGeoLocationWidget* geoWidget_) : TirselDarkDialog(geoWidget_), geoWidget(geoWidget_) {
  initMapResources();
  // The map is a flat drawing: the software renderer draws it on any
  // display, with or without a GPU driver.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  enableDarkTitleBar(*this);
  setWindowTitle(tr("Select location"));
  auto* grid = new QGridLayout(this);
  mapView = new QQuickWidget(this);
  // The scene binds to the dialog when it loads.
  mapView->rootContext()->setContextProperty(QStringLiteral("backend"), this);
  mapView->setResizeMode(QQuickWidget::SizeRootObjectToView);
  mapView->setSource(QUrl(QStringLiteral("qrc:/res/qml/open-street-map.qml")));
  coordinatesLabel = new QLabel(this);
  selectButton = new QPushButton(tr("Select location"), this);
  selectButton->setObjectName(QStringLiteral("primaryButton"));
  cancelButton = new QPushButton(tr("Cancel"), this);
  cancelButton->setObjectName(QStringLiteral("secondaryButton"));
  current = editorCoordinates();
  connect(this, &TirselMapDialog::coordinatesChanged, this, &TirselMapDialog::updateLabel);
  connect(selectButton, &QPushButton::clicked, this, &TirselMapDialog::select);
  connect(cancelButton, &QPushButton::clicked, this, &TirselMapDialog::cancel);
  connect(this, &QDialog::rejected, this, &TirselMapDialog::cancel);
  mapView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  for (QWidget* widget : std::initializer_list<QWidget*>{coordinatesLabel, selectButton, cancelButton})
    widget->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
  grid->addWidget(mapView, 0, 0, 1, -1);
  grid->addWidget(coordinatesLabel, 1, 0);
  grid->addWidget(selectButton, 2, 0);
  grid->addWidget(cancelButton, 2, 1);
  resize(400, 400);
  Q_EMIT centerMap(current);
  updateLabel();
}

void TirselMapDialog::setCoordinates(QPointF value) {
  current = value;
  Q_EMIT coordinatesChanged();
}

QPointF TirselMapDialog::editorCoordinates() const {
  return {single(geoWidget->latitudeBox->value()), single(geoWidget->longitudeBox->value())};
}

void TirselMapDialog::updateLabel() {
  coordinatesLabel->setText(QString::number(current.x(), 'g', 5) + QStringLiteral(" / ") +
                            QString::number(current.y(), 'g', 5));
}

void TirselMapDialog::select() {
  geoWidget->latitudeBox->setValue(single(current.x()));
  geoWidget->longitudeBox->setValue(single(current.y()));
  hide();
}

void TirselMapDialog::cancel() {
  Q_EMIT centerMap(editorCoordinates());
  hide();
}
