/*
 * Ties the navigation panel's widgets to the scene's camera settings in both directions, and the
 * overlay-grid widgets to a settings struct in one direction. Field edits reach the scene through
 * the undoable binding, and the scene's change signals write the value back into the fields. The
 * lambdas keep references to the scene and the grid, so both must outlive the widgets. The
 * connections depend on their order where the step height and the height tolerance affect each
 * other.
 */
#include "gui/navigation_controls.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

#include "gui/main_window_texts.h"
#include "props/scene_props.h"

namespace {

constexpr int kGoldenSpiralGrid = 2;

// `toSetting` converts the field's unit to the setting's before the edit is stored; 1.0 stores the
// number as shown. The way back needs its own connection with the inverse factor.
void bindUndoableField(SceneProps& scene, QDoubleSpinBox* field, const char* key, double toSetting,
                       const ScenePropUndoChange& changeWithUndo) {
  bindUndoableEdit(scene, field, &QDoubleSpinBox::valueChanged, key,
                   [toSetting](double value) { return value * toSetting; }, changeWithUndo);
}

// The scene stores the step height with the tolerance included, so a ratio of 0.5 with a tolerance
// of 0.1 shows as 0.4.
void showStepHeight(SceneProps& scene, QDoubleSpinBox* stepHeight) {
  if (stepHeight != nullptr) stepHeight->setValue(scene.camStepHeightRatio() - scene.camHeightTolerance());
}

void bindGridOverlay(const NavigationWidgets& w, GridOverlaySettings& grid) {
  if (w.gridOverlay != nullptr) {
    QObject::connect(w.gridOverlay, &QAction::triggered, w.gridOverlay, [&grid, panel = w.gridPanel](bool checked) {
      grid.enabled = checked;
      // Switching the grid off also closes its open panel; switching it on does not open the
      // panel.
      if (!checked && panel != nullptr && panel->isVisible()) panel->hide();
    });
  }
  if (w.gridType != nullptr) {
    QObject::connect(w.gridType, &QComboBox::currentIndexChanged, w.gridType,
                     [&grid, flips = std::array{w.flipHorizontal, w.flipVertical}](int index) {
                       grid.type = index;
                       const bool spiral = index == kGoldenSpiralGrid;
                       const std::array<QString, 2> tips{windowText("Flip overlay grid horizontally"),
                                                         windowText("Flip overlay grid vertically")};
                       // The flip buttons work for the golden spiral only; for other grids they
                       // are disabled and their tool tip says so.
                       for (size_t i = 0; i < flips.size(); ++i) {
                         if (flips[i] == nullptr) continue;
                         flips[i]->setEnabled(spiral);
                         flips[i]->setToolTip(spiral ? tips[i] : windowText("Not applicable to selected overlay grid"));
                       }
                     });
  }
  if (w.flipHorizontal != nullptr)
    QObject::connect(w.flipHorizontal, &QAbstractButton::clicked, w.flipHorizontal,
                     [&grid] { grid.flipHorizontal = !grid.flipHorizontal; });
  if (w.flipVertical != nullptr)
    QObject::connect(w.flipVertical, &QAbstractButton::clicked, w.flipVertical,
                     [&grid] { grid.flipVertical = !grid.flipVertical; });
  if (QSpinBox* width = w.gridLineWidth; width != nullptr) {
    // Only odd widths; an even one steps down, and that change stores it.
    QObject::connect(width, &QSpinBox::valueChanged, width, [&grid, width](int value) {
      // An even value such as 4 calls setValue(3), which enters this handler again and stores 3,
      // so `grid.lineWidth` never receives an even number from here.
      if (value % 2 == 1)
        grid.lineWidth = value;
      else
        width->setValue(value - 1);
    });
    // Set after connecting, so that the change to 3 also reaches the grid settings.
    width->setValue(3);
  }
}

}  // namespace

void bindNavigationControls(SceneProps& scene, const NavigationWidgets& w, GridOverlaySettings* grid,
                            ScenePropUndoChange changeWithUndo) {
  bindUndoableField(scene, w.moveSpeed, "camMoveSpeed", 1.0, changeWithUndo);
  bindUndoableField(scene, w.eyeHeight, "camAvatarHeight", kEyeHeightFromField, changeWithUndo);
  bindUndoableField(scene, w.heightTolerance, "camHeightTolerance", 1.0, changeWithUndo);
  bindUndoableField(scene, w.gravity, "camGravity", 1.0, changeWithUndo);
  // Writing back does not loop, since a spin box signals only when its value really changes. The
  // tolerance field must be connected before the step field below, which reads it.
  for (const auto& [field, changed] :
       {std::pair{w.moveSpeed, &SceneProps::camMoveSpeedChanged}, std::pair{w.gravity, &SceneProps::camGravityChanged},
        std::pair{w.heightTolerance, &SceneProps::camHeightToleranceChanged}})
    if (field != nullptr) QObject::connect(&scene, changed, field, &QDoubleSpinBox::setValue);
  if (QDoubleSpinBox* eye = w.eyeHeight; eye != nullptr)
    QObject::connect(&scene, &SceneProps::camAvatarHeightChanged, eye,
                     [eye](double height) { eye->setValue(height * kFieldFromEyeHeight); });

  // The step field shows the step height above the tolerance and caps the
  // tolerance at it.
  if (QDoubleSpinBox* step = w.stepHeightRatio; step != nullptr) {
    // With a tolerance of 0.1, typing 0.3 asks for a ratio of 0.4, capped at the maximum ratio.
    // Without a tolerance field the scene's own value is used.
    QObject::connect(step, &QDoubleSpinBox::valueChanged, step, [&scene, tolerance = w.heightTolerance](double s) {
      const double toleranceValue = tolerance != nullptr ? tolerance->value() : scene.camHeightTolerance();
      scene.setCamStepHeightRatio(std::min(toleranceValue + s, kMaxStepHeightRatio));
      if (tolerance != nullptr) tolerance->setMaximum(s);
    });
    QObject::connect(&scene, &SceneProps::camStepHeightRatioChanged, step, [&scene, step] { showStepHeight(scene, step); });
    // A new tolerance keeps the ratio: at 0.5, going from 0.1 to 0.2 turns the step into 0.3, and
    // the handler above adds up to 0.5 again. With the old tolerance still in its field, the sum
    // would be 0.4.
    QObject::connect(&scene, &SceneProps::camHeightToleranceChanged, step, [&scene, step] { showStepHeight(scene, step); });
  }

  if (QAbstractButton* settings = w.collisionSettings; settings != nullptr) {
    QObject::connect(settings, &QAbstractButton::clicked, settings,
                     [group = w.collisionGroup, box = w.navigationGroup, panel = w.navigationPanel](bool checked) {
                       if (group != nullptr) group->setVisible(checked);
                       // The inner box is resized before the panel around it, so the panel can fit
                       // the new size.
                       for (QWidget* resized : {box, panel})
                         if (resized != nullptr) resized->adjustSize();
                     });
  }
  if (grid != nullptr) bindGridOverlay(w, *grid);
}
