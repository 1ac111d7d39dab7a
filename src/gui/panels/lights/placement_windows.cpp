// The placement tools' windows, "Place lights" and "Place decals".
#include <QCheckBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>

#include <array>

#include "gui/main_window/main_window_texts.h"
#include "gui/panels/lights/placement_panels.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/values/spin_box.h"
#include "gui/widgets/windows/tool_dialog.h"

namespace {

// One combo box entry. `text` goes through `windowText` before it is shown, `icon` is a file name
// below `:/res/icons/`, and `data` becomes the item's user data.
struct PlacementItem {
  const char* text;
  const char* icon;
  int data;
};

// Here `data` differs from the position: "Disc (5)" sits at index 4 but carries -7, so a reader of
// the choice has to take the item's data, not its index. The array's size must match the entries
// too, since a larger one would leave trailing items with null text.
constexpr std::array<PlacementItem, 7> kLightTypes{{
    {"Point (1)", "light_point_icon.svg", 3},
    {"Spot (2)", "light_spot_icon.svg", 4},
    {"Directional (3)", "light_directional_icon.svg", 5},
    {"Rectangle (4)", "light_rectangle_icon.svg", 7},
    {"Disc (5)", "light_disc_icon.svg", -7},
    {"Sphere (6)", "light_sphere_icon.svg", 8},
    {"IES (7)", "light_IES_icon.svg", 6},
}};
// In this table and the next one `data` equals the index, so a new entry put in the middle has to
// keep its neighbours' numbers.
constexpr std::array<PlacementItem, 5> kOrientModes{{
    {"Down", "orientation_down_icon.svg", 0},
    {"Up", "orientation_up_icon.svg", 1},
    {"Toward surface", "orientation_towards_surface_icon.svg", 2},
    {"Away from surface", "orientation_away_surface_icon.svg", 3},
    {"Toward reflection", "orientation_towards_reflection_icon.svg", 4},
}};
constexpr std::array<PlacementItem, 2> kDecalModes{{
    {"Surface", "surface_icon.svg", 0},
    {"Screen", "viewport_icon.svg", 1},
}};

// A hidden tool window of `window` holding the group box "toolBox" titled
// `title`; its keys go to `window`.
TirselGroupBoxLayout* placementWindow(QWidget& window, const char* title, QWidget*& panel, QWidget*& box) {
  // The dialog is a child of `window` and everything below hangs from the dialog, so the pointers
  // handed out through `panel` and `box` own nothing.
  auto* dialog = new TirselToolDialog(true, true, &window);
  dialog->installEventFilter(&window);
  auto* frame = new QGridLayout(dialog);
  auto* group = new TirselGroupBox(windowText(title), dialog);
  group->setObjectName(QStringLiteral("toolBox"));
  auto* grid = new TirselGroupBoxLayout(group);
  grid->setHorizontalSpacing(2);
  frame->addWidget(group, 0, 0);
  panel = dialog;
  box = group;
  return grid;
}

// Fills a combo from either kind of table; `N` is deduced from the array. The popup's width is
// fitted after the loop, once the combo holds its entries.
template <std::size_t N>
TirselComboBox* placementCombo(QWidget& parent, const std::array<PlacementItem, N>& items) {
  auto* combo = new TirselComboBox(&parent);
  for (const PlacementItem& item : items)
    combo->addItem(QIcon(QStringLiteral(":/res/icons/") + QString::fromLatin1(item.icon)), windowText(item.text),
                   item.data);
  fitComboBoxPopupWidth(*combo);
  return combo;
}

// The range is set before the value because a spin box clamps to its current range, which starts
// as 0 to 99.99: a start value of 500 set first would become 99.99. `defaultValue` keeps the start
// value for the field.
TirselDoubleSpinBox* placementSpin(QWidget& parent, double minimum, double maximum, double step, double value) {
  auto* spin = new TirselDoubleSpinBox(&parent);
  spin->setRange(minimum, maximum);
  spin->setSingleStep(step);
  spin->setValue(value);
  spin->defaultValue = value;
  return spin;
}

// Turning past either end goes on from the other.
TirselDoubleSpinBox* rotationSpin(QWidget& parent) {
  TirselDoubleSpinBox* spin = placementSpin(parent, -360.0, 360.0, 1.0, 0.0);
  spin->setSuffix(windowText(" \u00b0"));
  // One step up from 360 lands on -360, which is the same angle, so the turn has no jump.
  spin->setWrapping(true);
  return spin;
}

// The check state is set before the box is handed out, so the signal of this first change reaches
// no handler of the caller.
QCheckBox* placementCheck(QWidget& parent, const char* text, const char* toolTip, bool checked) {
  auto* check = new QCheckBox(windowText(text), &parent);
  check->setToolTip(windowText(toolTip));
  check->setChecked(checked);
  return check;
}

// Captions go in column 0 and fields in column 1. The label gets `box` as its parent here, while
// `field` is expected to be a child of it already.
void addLabelledRow(TirselGroupBoxLayout& grid, QWidget& box, int row, const char* label, QWidget* field) {
  grid.addWidget(new QLabel(windowText(label), &box), row, 0);
  grid.addWidget(field, row, 1);
}

// Fields are made first and placed in rows afterwards. `placementWindow` has to come before both,
// as it supplies the box they are children of and the grid they go into.
void buildPlaceLights(QWidget& window, PlaceLightsWidgets& w) {
  QWidget* box = nullptr;
  TirselGroupBoxLayout* grid = placementWindow(window, "Place lights", w.panel, box);
  w.lightType = placementCombo(*box, kLightTypes);
  w.orientMode = placementCombo(*box, kOrientModes);
  w.distance = placementSpin(*box, 1.0, 100000.0, 1.0, 1.0);
  w.rotation = rotationSpin(*box);
  w.snap = placementCheck(*box, "Snap",
                          "Enable distance snap to the last created light. Distance is calculated in the plane where "
                          "the new light is placed.",
                          false);
  w.snapDistance = placementSpin(*box, 0.1, 100000.0, 1.0, 10.0);
  // Hidden to match the unchecked "Snap" box. An explicitly hidden child stays hidden when its
  // window is shown, so the field appears only once something shows it.
  w.snapDistance->hide();
  addLabelledRow(*grid, *box, 0, "Light type", w.lightType);
  addLabelledRow(*grid, *box, 1, "Orient mode", w.orientMode);
  addLabelledRow(*grid, *box, 2, "Distance", w.distance);
  addLabelledRow(*grid, *box, 3, "Rotation", w.rotation);
  // The check box takes the caption's place in column 0, with its distance field beside it.
  grid->addWidget(w.snap, 4, 0);
  grid->addWidget(w.snapDistance, 4, 1);
  // The height comes from the size hint, so this has to follow the last row added; the width is
  // 260 whatever the hint says.
  w.panel->resize(260, w.panel->sizeHint().height());
  w.panel->hide();
}

// Follows the same order as `buildPlaceLights`: window, fields, rows, then size. The two step
// fields hold increments, not the decal's present rotation or size.
void buildPlaceDecals(QWidget& window, PlaceDecalsWidgets& w) {
  QWidget* box = nullptr;
  TirselGroupBoxLayout* grid = placementWindow(window, "Place decals", w.panel, box);
  w.mode = placementCombo(*box, kDecalModes);
  w.rotation = rotationSpin(*box);
  // Unlike `rotation`, this field does not wrap: it stops at 0 and at 90.
  TirselDoubleSpinBox* rotationStep = placementSpin(*box, 0.0, 90.0, 1.0, 0.0);
  rotationStep->setSuffix(windowText(" \u00b0"));
  w.rotationStep = rotationStep;
  // The size step is a whole number: a box below 1 would store 0, and the
  // wheel would then not size the decal at all.
  TirselDoubleSpinBox* sizeStep = placementSpin(*box, 1.0, 1000.0, 1.0, 1.0);
  // With no decimals the field rounds to whole numbers; its limits of 1 and 1000 and its start
  // value of 1 are whole already and stay as they are.
  sizeStep->setDecimals(0);
  w.sizeStep = sizeStep;
  w.snap = placementCheck(*box, "Snap",
                          "Enable distance snap to the last created decal. Distance is calculated in the plane where "
                          "the new decal is placed.",
                          false);
  w.snapDistance = placementSpin(*box, 0.1, 100000.0, 1.0, 10.0);
  w.snapDistance->hide();
  w.includeOnlyTarget = placementCheck(*box, "Include only target",
                                       "Enable automatic include list containing only the object under the mouse.", true);
  w.parentToTarget = placementCheck(*box, "Parent to target", "Enable parenting to the object under the mouse.", true);
  w.autoFitToNewMaterial =
      placementCheck(*box, "Auto fit to new material",
                     "Enable automatic aspect ratio fit when the decal material changes while placing it.", true);
  addLabelledRow(*grid, *box, 0, "Mode", w.mode);
  addLabelledRow(*grid, *box, 1, "Rotation", w.rotation);
  addLabelledRow(*grid, *box, 2, "Rotation step", w.rotationStep);
  addLabelledRow(*grid, *box, 3, "Size step", w.sizeStep);
  grid->addWidget(w.snap, 4, 0);
  grid->addWidget(w.snapDistance, 4, 1);
  // This box and the two below have no field beside them, so each spans both columns.
  grid->addWidget(w.includeOnlyTarget, 5, 0, 1, 2);
  grid->addWidget(w.parentToTarget, 6, 0, 1, 2);
  grid->addWidget(w.autoFitToNewMaterial, 7, 0, 1, 2);
  w.panel->resize(260, w.panel->sizeHint().height());
  w.panel->hide();
}

}  // namespace

// Fills both structs with widgets that `window` owns through their dialogs. Both windows come back
// hidden, and no signal is connected here, so the caller does the connecting and showing.
void buildPlacementPanels(QWidget& window, PlaceLightsWidgets& lights, PlaceDecalsWidgets& decals) {
  buildPlaceLights(window, lights);
  buildPlaceDecals(window, decals);
}
