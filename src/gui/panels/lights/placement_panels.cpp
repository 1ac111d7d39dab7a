/*
 * Ties each placement control to its setting in AppProps with a pair of connections, made by one
 * helper per kind of control. The user's change calls the setter, and the setting's change signal
 * updates the control with its signals blocked, which stops the two from calling each other in a
 * loop. Binding copies no starting value either way. The connections keep a reference to props, so
 * it must outlive the controls.
 */
#include "gui/panels/lights/placement_panels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalBlocker>

#include <cstdlib>
#include <type_traits>

#include "props/app_props.h"

namespace {

// Covers setters that take their value by copy. bindPlacementSpin deduces T from the setter and
// the signal together, so a float setter paired with an int signal does not compile.
template <class T>
using PlacementSetter = void (AppProps::*)(T);

// A "Snap" box also shows its distance field while ticked.
void bindPlacementCheck(AppProps& props, QCheckBox* box, PlacementSetter<bool> set, void (AppProps::*changed)(bool),
                        QWidget* shownWhileChecked = nullptr) {
  if (box == nullptr) return;
  // Unlike toggled, clicked comes only from the user and not from setChecked, so moving the box
  // from code writes nothing.
  QObject::connect(box, &QCheckBox::clicked, box, [&props, set, shownWhileChecked](bool checked) {
    if (shownWhileChecked != nullptr) shownWhileChecked->setVisible(checked);
    (props.*set)(checked);
  });
  QObject::connect(&props, changed, box, [box](bool value) {
    if (box->isChecked() == value) return;
    const QSignalBlocker blocked(box);
    box->setChecked(value);
  });
}

// Float keys take the value in single precision; int keys take it
// truncated toward zero after that.
template <class T>
void bindPlacementSpin(AppProps& props, QDoubleSpinBox* spin, PlacementSetter<T> set, void (AppProps::*changed)(T)) {
  if (spin == nullptr) return;
  // valueChanged also fires when code sets the value, so the blocker in the other direction is
  // what prevents a write back.
  QObject::connect(spin, &QDoubleSpinBox::valueChanged, spin, [&props, set](double value) {
    const auto single = static_cast<float>(value);
    if constexpr (std::is_same_v<T, float>)
      (props.*set)(single);
    else
      (props.*set)(static_cast<int>(single));
  });
  QObject::connect(&props, changed, spin, [spin](T value) {
    // A float setting seldom equals the box's double: 0.1 comes back as about 0.1000000015 and
    // fails this test. setValue then rounds it to the box's decimals, with signals blocked, so
    // nothing is written again.
    if (spin->value() == static_cast<double>(value)) return;
    const QSignalBlocker blocked(spin);
    spin->setValue(static_cast<double>(value));
  });
}

void bindPlacementCombo(AppProps& props, QComboBox* combo, PlacementSetter<int> set, void (AppProps::*changed)(int)) {
  if (combo == nullptr) return;
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
                   [&props, set, combo](int index) { (props.*set)(combo->itemData(index).toInt()); });
  QObject::connect(&props, changed, combo, [combo](int value) {
    const QVariant current = combo->currentData();
    // Without the validity test an empty selection would read as 0 and pass for a match when the
    // setting is 0.
    if (current.isValid() && current.toInt() == value) return;
    const QSignalBlocker blocked(combo);
    // If no item carries the value, findData gives -1 and the combo box shows no selection; the
    // setting itself stays as it is.
    combo->setCurrentIndex(combo->findData(value, Qt::UserRole, Qt::MatchExactly));
  });
}

}  // namespace

void bindPlacementPanels(AppProps& props, const PlaceLightsWidgets& lights, const PlaceDecalsWidgets& decals,
                         std::function<void(const NewLightRequest&)> newLight) {
  if (QComboBox* type = lights.lightType; type != nullptr) {
    // The callback is copied into the connection, so it may be called long after this function
    // returns. Choosing the item that is already current emits nothing and so asks for no second
    // light.
    QObject::connect(type, &QComboBox::currentIndexChanged, type, [type, newLight](int index) {
      const int data = type->itemData(index).toInt();
      // An item with -7 asks for type 7 as a disc, and one with 7 for the plain rectangle.
      newLight({std::abs(data), data < 0});
    });
  }
  bindPlacementCombo(props, lights.orientMode, &AppProps::setPlaceLightsOrientMode,
                     &AppProps::placeLightsOrientModeChanged);
  bindPlacementSpin(props, lights.distance, &AppProps::setPlaceLightsDistance, &AppProps::placeLightsDistanceChanged);
  bindPlacementSpin(props, lights.rotation, &AppProps::setPlaceLightsRotation, &AppProps::placeLightsRotationChanged);
  // The distance field is passed along so that a click on the box shows or hides it.
  bindPlacementCheck(props, lights.snap, &AppProps::setPlaceLightsSnapOn, &AppProps::placeLightsSnapOnChanged,
                     lights.snapDistance);
  bindPlacementSpin(props, lights.snapDistance, &AppProps::setPlaceLightsSnapDistance,
                    &AppProps::placeLightsSnapDistanceChanged);

  // A missing control needs no test here, as each helper returns before connecting when it gets
  // null.
  bindPlacementCombo(props, decals.mode, &AppProps::setPlaceDecalsMode, &AppProps::placeDecalsModeChanged);
  bindPlacementSpin(props, decals.rotation, &AppProps::setPlaceDecalsRotation, &AppProps::placeDecalsRotationChanged);
  bindPlacementSpin(props, decals.rotationStep, &AppProps::setPlaceDecalsRotationStep,
                    &AppProps::placeDecalsRotationStepChanged);
  bindPlacementSpin(props, decals.sizeStep, &AppProps::setPlaceDecalsSizeStep, &AppProps::placeDecalsSizeStepChanged);
  bindPlacementCheck(props, decals.snap, &AppProps::setPlaceDecalsSnapOn, &AppProps::placeDecalsSnapOnChanged,
                     decals.snapDistance);
  bindPlacementSpin(props, decals.snapDistance, &AppProps::setPlaceDecalsSnapDistance,
                    &AppProps::placeDecalsSnapDistanceChanged);
  bindPlacementCheck(props, decals.includeOnlyTarget, &AppProps::setPlaceDecalsIncludeOnlyTarget,
                     &AppProps::placeDecalsIncludeOnlyTargetChanged);
  bindPlacementCheck(props, decals.parentToTarget, &AppProps::setPlaceDecalsParentToTarget,
                     &AppProps::placeDecalsParentToTargetChanged);
  bindPlacementCheck(props, decals.autoFitToNewMaterial, &AppProps::setPlaceDecalsAutoFitToNewMaterial,
                     &AppProps::placeDecalsAutoFitToNewMaterialChanged);
}
