/*
 * Binds the walk fields to the scene in both directions and the overlay controls one way into
 * GridOverlaySettings. Field edits are converted to the scene's units and stored; scene signals
 * write the new value back into the fields. One SceneValueShowing record is shared by these
 * bindings, so that a value being shown from the scene can be told from a user's edit and is not
 * stored again. The controls have to exist before bindNavigationControls is called.
 */
#include "gui/panels/camera/navigation_controls.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <algorithm>
#include <memory>
#include <utility>

#include "gui/main_window/main_window_texts.h"
#include "props/scene_props.h"

namespace {

// Index of "Golden Spiral" in the list filled by buildGridOverlayPanel, counted from 0.
constexpr int kGoldenSpiralGrid = 2;

// `toSetting` is the factor from the field's number to the stored one. For the eye height it is
// 18/17, so 1.7 in the field is stored as 1.8.
void bindUndoableField(SceneProps& scene, const SceneShowing& showing, QDoubleSpinBox* field, const char* key,
                       double toSetting, const ScenePropUndoChange& changeWithUndo) {
  bindUndoableEdit(scene, showing, field, &QDoubleSpinBox::valueChanged, key,
                   [toSetting](double value) { return value * toSetting; }, changeWithUndo);
}

// The reverse of the sum stored by the step field's handler: a ratio of 0.5 with a tolerance of
// 0.1 shows 0.4.
void showStepHeight(const SceneProps& scene, QDoubleSpinBox& stepHeight) {
  stepHeight.setValue(scene.camStepHeightRatio() - scene.camHeightTolerance());
}

void bindGridOverlay(const NavigationWidgets& w, GridOverlaySettings& grid) {
  if (w.gridOverlay != nullptr) {
    // QAction emits `triggered` when the action is activated, not on setChecked(), so checking it
    // from code leaves `grid.enabled` alone. Switching the overlay off also closes its window;
    // switching it on does not open it.
    QObject::connect(w.gridOverlay, &QAction::triggered, w.gridOverlay, [&grid, panel = w.gridPanel](bool checked) {
      grid.enabled = checked;
      if (!checked && panel != nullptr && panel->isVisible()) panel->hide();
    });
  }
  if (w.gridType != nullptr) {
    // The first guide needs no signal: the flips are built disabled and the record's type starts
    // at 0. Leaving the spiral disables the flips but keeps their flags, so they apply again when
    // it is chosen once more.
    QObject::connect(w.gridType, &QComboBox::currentIndexChanged, w.gridType,
                     [&grid, flips = std::array{w.flipHorizontal, w.flipVertical}](int index) {
                       grid.type = index;
                       const bool spiral = index == kGoldenSpiralGrid;
                       const std::array<QString, 2> tips{windowText("Flip overlay grid horizontally"),
                                                         windowText("Flip overlay grid vertically")};
                       for (size_t i = 0; i < flips.size(); ++i) {
                         if (flips[i] == nullptr) continue;
                         flips[i]->setEnabled(spiral);
                         flips[i]->setToolTip(spiral ? tips[i] : windowText("Not applicable to selected overlay grid"));
                       }
                     });
  }
  // The flipped state lives in `grid` alone; each click inverts it, so a second click undoes the
  // first.
  if (w.flipHorizontal != nullptr)
    QObject::connect(w.flipHorizontal, &QAbstractButton::clicked, w.flipHorizontal,
                     [&grid] { grid.flipHorizontal = !grid.flipHorizontal; });
  if (w.flipVertical != nullptr)
    QObject::connect(w.flipVertical, &QAbstractButton::clicked, w.flipVertical,
                     [&grid] { grid.flipVertical = !grid.flipVertical; });
  if (QSpinBox* width = w.gridLineWidth; width != nullptr) {
    // Only odd widths; an even one steps down, and that change stores it.
    QObject::connect(width, &QSpinBox::valueChanged, width, [&grid, width](int value) {
      if (value % 2 == 1)
        grid.lineWidth = value;
      else
        width->setValue(value - 1);
    });
    // Set after connecting, so the change passes through the handler into `grid`. If the field
    // already holds 3 no signal comes, and the record's default of 3 agrees.
    width->setValue(3);
  }
}

}  // namespace

void bindNavigationControls(SceneProps& scene, const NavigationWidgets& w, GridOverlaySettings* grid,
                            ScenePropUndoChange changeWithUndo) {
  // Shared ownership, because the handlers go on using the record after this function has
  // returned.
  const auto showing = std::make_shared<SceneValueShowing>();
  bindUndoableField(scene, showing, w.moveSpeed, "camMoveSpeed", 1.0, changeWithUndo);
  bindUndoableField(scene, showing, w.eyeHeight, "camAvatarHeight", kEyeHeightFromField, changeWithUndo);
  bindUndoableField(scene, showing, w.heightTolerance, "camHeightTolerance", 1.0, changeWithUndo);
  bindUndoableField(scene, showing, w.gravity, "camGravity", 1.0, changeWithUndo);
  const auto setValue = [](QDoubleSpinBox& field, double value) { field.setValue(value); };
  // These fields show the stored number unchanged, so one setter serves them; the eye height needs
  // converting and is followed separately below, where a stored 1.8 shows as 1.7.
  struct NavigationField {
    QDoubleSpinBox* field;
    void (SceneProps::*changed)(double);
    const char* key;
  };
  for (const NavigationField& f :
       {NavigationField{w.moveSpeed, &SceneProps::camMoveSpeedChanged, "camMoveSpeed"},
        NavigationField{w.gravity, &SceneProps::camGravityChanged, "camGravity"},
        NavigationField{w.heightTolerance, &SceneProps::camHeightToleranceChanged, "camHeightTolerance"}})
    followSceneValue(scene, f.changed, f.key, f.field, showing, setValue);
  followSceneValue(scene, &SceneProps::camAvatarHeightChanged, "camAvatarHeight", w.eyeHeight, showing,
                   [](QDoubleSpinBox& eye, double height) { eye.setValue(height * kFieldFromEyeHeight); });

  // The step field shows the step height above the tolerance and caps the
  // tolerance at it.
  if (QDoubleSpinBox* step = w.stepHeightRatio; step != nullptr) {
    // Stores tolerance plus step, at most 0.8: tolerance 0.1 and step 0.3 give 0.4, while step
    // 0.75 would give 0.85 and is stored as 0.8. The tolerance is read before its maximum is
    // moved, since Qt lowers a spin box value that lies above a new maximum.
    QObject::connect(step, &QDoubleSpinBox::valueChanged, step,
                     [&scene, showing, tolerance = w.heightTolerance](double s) {
                       if (!isUserEdit(scene, *showing, "camStepHeightRatio")) return;
                       const double toleranceValue = tolerance != nullptr ? tolerance->value() : scene.camHeightTolerance();
                       scene.setCamStepHeightRatio(std::min(toleranceValue + s, kMaxStepHeightRatio));
                       if (tolerance != nullptr) tolerance->setMaximum(s);
                     });
    // The signal's value is ignored because the field shows a difference of two settings. It is
    // worked out afresh from the scene, and the field follows both signals for that reason.
    const auto showStep = [&scene](QDoubleSpinBox& field, double) { showStepHeight(scene, field); };
    followSceneValue(scene, &SceneProps::camStepHeightRatioChanged, "camStepHeightRatio", step, showing, showStep);
    followSceneValue(scene, &SceneProps::camHeightToleranceChanged, "camHeightTolerance", step, showing, showStep);
  }

  if (QAbstractButton* settings = w.collisionSettings; settings != nullptr) {
    // The group's visibility changes first, as hidden widgets take no room in a layout; only then
    // are the box and after it the panel fitted to their contents.
    QObject::connect(settings, &QAbstractButton::clicked, settings,
                     [group = w.collisionGroup, box = w.navigationGroup, panel = w.navigationPanel](bool checked) {
                       if (group != nullptr) group->setVisible(checked);
                       for (QWidget* resized : {box, panel})
                         if (resized != nullptr) resized->adjustSize();
                     });
  }
  if (grid != nullptr) bindGridOverlay(w, *grid);
}
