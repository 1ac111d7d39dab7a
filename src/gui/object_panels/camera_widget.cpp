/*
 * Builds the camera's property tabs and keeps width, height, aspect ratio and preset in step with
 * each other. Edits come in from the preset list and the ratio box, which write the resolution
 * properties inside an undo bracket, or from the properties themselves through onPropertyChanged.
 * Each of these paths blocks the panel's own signals while it writes, and onPropertyChanged
 * returns at once when they are blocked, so one change does not set off another round. The camera
 * type and lens mode only decide which row groups are visible.
 */
#include "gui/object_panels/camera_widget.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "gui/property_links/property_edit_bracket.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/property_links/ui_data.h"
#include "gui/widgets/render/resolution_combo_box.h"
#include "kldx/objects/cameras/camera.h"

namespace {

constexpr int kPerspective = 0;
constexpr int kOrthographic = 5;
constexpr int kFieldOfViewMode = 1;

// Rounds before clamping, so the result is a whole number of pixels within kMinSide and kMaxSide:
// 1620.4 gives 1620, and 100 gives 128.
int clampedSide(double value) {
  return std::clamp(static_cast<int>(std::lround(value)), TirselPropertyCameraWidget::kMinSide,
                    TirselPropertyCameraWidget::kMaxSide);
}

// A container of rows placed across the page's two columns.
QWidget* rowGroup(QGridLayout* into, int row, int column, PanelPage& rows) {
  // Rows linked into `rows` land in this widget's own grid, so hiding the returned widget hides
  // them all together.
  auto* group = new QWidget;
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(4);
  rows = PanelPage(grid);
  into->addWidget(group, row, column, 1, 2);
  return group;
}

void addTab(QTabWidget* tabs, const QString& title, const PanelPage& page) {
  addPanelPageTab(tabs, QIcon(QStringLiteral(":/res/icons/basic_settings_icon.svg")), QString(), title, page);
}

}  // namespace

TirselPropertyCameraWidget::TirselPropertyCameraWidget(QWidget* parent, const ObjectPanelServices& services_,
                                                       kldx::PropertyOwner& owner_,
                                                       const kldx::CameraProperties& props_)
    : QWidget(parent), services(services_), owner(owner_), props(props_) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  tabs = new QTabWidget;
  column->addWidget(tabs);
  buildResolutionTab();
  buildTypeAndLensTab();
  buildTiltAndShiftTab();
  PanelPage basic = newTitledPanelPage(tr("Basic settings"));
  services.links->linkUI(basic, props.f_number);
  services.links->linkUI(basic, props.shutterSpeed);
  addTab(tabs, tr("Basic settings"), basic);
  // Attached last, when the widgets that onPropertyChanged uses have all been made.
  entry.attach(&owner, this);
}

TirselPropertyCameraWidget::~TirselPropertyCameraWidget() = default;

int TirselPropertyCameraWidget::width() const { return props.baseResolutionWidth->value().asInt(); }
int TirselPropertyCameraWidget::height() const { return props.baseResolutionHeight->value().asInt(); }

void TirselPropertyCameraWidget::buildResolutionTab() {
  const QString title = tr("Resolution settings");
  PanelPage page = newTitledPanelPage(title);
  presetCombo = new TirselResolutionComboBox;
  // "Custom" carries an empty size, which onPresetChosen takes as a sign to leave the resolution
  // alone.
  presetCombo->insertItem(0, tr("Custom", "resolution"), QSize(0, 0));
  presetCombo->insertSeparator(1);
  presetCombo->setToolTip(tr("Resolution preset"));
  fitComboBoxPopupWidth(*presetCombo);
  const int found = presetCombo->findData(QSize(width(), height()));
  // findData gives -1 for a size that is not a preset, and the list then shows "Custom" at index
  // 0.
  presetCombo->setCurrentIndex(found > 0 ? found : 0);
  page.layout->addWidget(new QLabel(tr("Resolution preset")), static_cast<int>(page.row), 0, Qt::AlignLeft);
  page.layout->addWidget(presetCombo, static_cast<int>(page.row++), 1, Qt::AlignRight);
  services.links->linkUI(page, props.baseResolutionWidth);
  services.links->linkUI(page, props.baseResolutionHeight);

  lockAction = new QAction(QIcon(QStringLiteral(":/res/icons/lock.svg")), tr("Lock aspect"), this);
  lockAction->setCheckable(true);
  lockAction->setChecked(true);
  auto* lockButton = new QToolButton;
  lockButton->setDefaultAction(lockAction);
  lockButton->setAutoRaise(true);
  lockButton->setMinimumSize(24, 24);
  lockButton->setMaximumSize(24, 24);
  aspectSpin = new TirselDoubleSpinBox;
  // Matches the lock, which starts checked; its toggled signal is connected only further down and
  // has not reached the box yet.
  aspectSpin->setDisabled(true);
  aspectSpin->setSuffix(QStringLiteral(":1"));
  aspectSpin->setSingleStep(0.001);
  aspectSpin->setMinimum(1.0 / 128.0);
  aspectSpin->setMaximum(128.0);
  // The cast avoids integer division, which would turn 1920 by 1080 into 1. The height must not be
  // zero.
  aspectSpin->setValue(static_cast<double>(width()) / height());
  auto* ratioRow = new QHBoxLayout;
  ratioRow->addWidget(new QLabel(tr("Aspect ratio")));
  ratioRow->addWidget(aspectSpin);
  ratioRow->addWidget(lockButton);
  page.layout->addLayout(ratioRow, static_cast<int>(page.row++), 0, 1, 2);
  addTab(tabs, title, page);

  // Connected after the starting values are set, so that filling in the widgets does not write to
  // the camera.
  connect(presetCombo, &QComboBox::currentIndexChanged, this, &TirselPropertyCameraWidget::onPresetChosen);
  connect(lockAction, &QAction::toggled, aspectSpin, &QWidget::setDisabled);
  connect(aspectSpin, &QDoubleSpinBox::textChanged, this, &TirselPropertyCameraWidget::onAspectEdited);
}

void TirselPropertyCameraWidget::buildTypeAndLensTab() {
  const QString title = tr("Type and lens settings");
  PanelPage page = newTitledPanelPage(title);
  PropertyUILinksManager& links = *services.links;
  if (UIData* type = links.linkUI(page, props.cameraType); type != nullptr) {
    if (auto* combo = qobject_cast<QComboBox*>(type->widget)) {
      // Items are found by their data rather than their position, and a type the list lacks simply
      // gets no icon.
      if (const int item = combo->findData(kPerspective); item >= 0)
        combo->setItemIcon(item, QIcon(QStringLiteral(":/res/icons/camera_perspective_icon.svg")));
      if (const int item = combo->findData(kOrthographic); item >= 0)
        combo->setItemIcon(item, QIcon(QStringLiteral(":/res/icons/objects.svg")));
    }
  }
  PanelPage perspective;
  perspectiveRows = rowGroup(page.layout, static_cast<int>(page.row++), 0, perspective);
  links.linkUI(perspective, props.lensMode);
  PanelPage fieldOfView;
  // The field-of-view and focal rows sit inside the perspective group, so hiding that group hides
  // both, whatever the lens mode says.
  fieldOfViewRows = rowGroup(perspective.layout, static_cast<int>(perspective.row++), 0, fieldOfView);
  links.linkUI(fieldOfView, props.fov);
  PanelPage focal;
  focalRows = rowGroup(perspective.layout, static_cast<int>(perspective.row++), 0, focal);
  for (kldx::Property* property : {props.focal_length, props.film_width, props.zoom_factor})
    links.linkUI(focal, property);
  PanelPage ortho;
  orthoRows = rowGroup(page.layout, static_cast<int>(page.row++), 0, ortho);
  links.linkUI(ortho, props.orthoWidth);
  addTab(tabs, title, page);
  updateLensVisibility();
}

void TirselPropertyCameraWidget::buildTiltAndShiftTab() {
  const QString title = tr("Tilt and shift settings");
  PanelPage page = newTitledPanelPage(title);
  for (kldx::Property* property : {props.verticalTiltCorrection, props.lens_shift, props.horizontal_shift,
                                   props.vertical_offset, props.horizontal_offset})
    services.links->linkUI(page, property);
  addTab(tabs, title, page);
}

// A type other than perspective or orthographic leaves the groups as they were. In perspective,
// any lens mode but field of view shows the focal rows.
void TirselPropertyCameraWidget::updateLensVisibility() {
  const int type = props.cameraType->value().asInt();
  if (type == kPerspective) {
    perspectiveRows->show();
    orthoRows->hide();
    const bool fieldOfView = props.lensMode->value().asInt() == kFieldOfViewMode;
    fieldOfViewRows->setVisible(fieldOfView);
    focalRows->setVisible(!fieldOfView);
  } else if (type == kOrthographic) {
    perspectiveRows->hide();
    orthoRows->show();
  }
}

void TirselPropertyCameraWidget::onPresetChosen() {
  const QSize size = presetCombo->currentData().toSize();
  // Stops for "Custom" and for an item without a size, and also when the panel is no longer
  // registered with the owner of the properties.
  if (size.width() <= 0 || size.height() <= 0 || !entry.isRegistered()) return;
  // Without this a locked ratio would bend the preset: going from 1920 by 1080 to 1024 by 1024,
  // the new width would set the height to 576, and the height of 1024 would then set the width to
  // 1820.
  const QSignalBlocker blockPanel(this);
  {
    const PropertyUndoAndStatesRAII bracket(services.links->recording(), &owner);
    props.baseResolutionWidth->setValue(kldx::Variant(static_cast<int32_t>(size.width())));
    props.baseResolutionHeight->setValue(kldx::Variant(static_cast<int32_t>(size.height())));
  }
  // The ratio follows the preset even when locked; a signal from the box would run onAspectEdited
  // and write the width again.
  const QSignalBlocker blockSpin(aspectSpin);
  aspectSpin->setValue(static_cast<double>(size.width()) / size.height());
}

void TirselPropertyCameraWidget::onAspectEdited() {
  if (!entry.isRegistered()) return;
  // The height stays and the width follows: a height of 1080 with a ratio of 1.5 gives 1620.
  const int newWidth = clampedSide(height() * aspectSpin->value());
  const QSignalBlocker blockPanel(this);
  const PropertyUndoAndStatesRAII bracket(services.links->recording(), &owner);
  props.baseResolutionWidth->setValue(kldx::Variant(static_cast<int32_t>(newWidth)));
}

// Unlocked, the ratio follows the two sides. Locked, the side that did not change follows the
// ratio: at 1.5 a width of 1200 sets the height to 800, and a height of 900 sets the width to
// 1350.
void TirselPropertyCameraWidget::onResolutionPropertyChanged(bool widthChanged) {
  const QSignalBlocker blockPanel(this);
  int w = width();
  int h = height();
  if (!lockAction->isChecked()) {
    const QSignalBlocker blockSpin(aspectSpin);
    aspectSpin->setValue(static_cast<double>(w) / h);
  } else if (widthChanged) {
    h = clampedSide(w / aspectSpin->value());
    props.baseResolutionHeight->setValue(kldx::Variant(static_cast<int32_t>(h)));
  } else {
    w = clampedSide(aspectSpin->value() * h);
    props.baseResolutionWidth->setValue(kldx::Variant(static_cast<int32_t>(w)));
  }
  // Looks up the adjusted pair, not the one that came in. The list is blocked below so that
  // selecting the entry does not count as choosing a preset.
  const int found = presetCombo->findData(QSize(w, h));
  const QSignalBlocker blockCombo(presetCombo);
  presetCombo->setCurrentIndex(found > 0 ? found : 0);
}

// The properties go with their owner, so the edit handlers check the registration before they
// write.
void TirselPropertyCameraWidget::onPropertyOwnerDestroyed(kldx::PropertyList& /*list*/) { entry.ownerDestroyed(); }

void TirselPropertyCameraWidget::onPropertyChanged(kldx::Property& property) {
  if (signalsBlocked()) return;
  if (&property == props.baseResolutionWidth || &property == props.baseResolutionHeight)
    onResolutionPropertyChanged(&property == props.baseResolutionWidth);
  else if (&property == props.cameraType || &property == props.lensMode)
    updateLensVisibility();
}
