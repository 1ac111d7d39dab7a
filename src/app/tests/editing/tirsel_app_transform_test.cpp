// The transform panel over the program's own renderer and the bundled
// sample: a selected object's placement fills the panel, a typed value
// moves it as one undo step that undo takes back, panel included, and a
// finished drag shows where the object went; the core's manipulator
// readout follows the panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QStackedWidget>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "app/editing/object_states.h"
#include "app/editing/placement/pivot_placement.h"
#include "app_fixture.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/core_editing.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/scene_editing.h"
#include "test_paths.h"

namespace {

class SampleTransformPanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    renderer = dynamic_cast<CoreViewportRendering*>(makeAppOnSystemRenderer());
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(app->loadScene(SAMPLE_SCENE));
    session = app->editing();
    ASSERT_NE(session, nullptr);
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<TirselMainWindow*>(widget)) window = found;
    ASSERT_NE(window, nullptr);
    sphere = sphereObject();
    ASSERT_GE(sphere, 0);
  }

  int32_t sphereObject() {
    for (int32_t id : everyObject(session->objects())) {
      const KUtils::CharString name = session->objects().objectName(id);
      if (name.ptr() && std::string(name.ptr()) == "sphere") return id;
    }
    return -1;
  }
  KUtils::Vector placeOf(int32_t id) { return session->core().scene().transformTree().getTransform(id).offset; }
  const TransformPanelWidgets& panel() const { return window->panelWidgets().transformPanel; }
  QDoubleSpinBox& translateField(size_t axis) const { return *panel().groups[0].values[axis]; }
  int sceneSteps() { return app->undoHistory().stack(false).count(); }
  const TransformToolDialogWidgets& dialogs() const { return window->panelWidgets().toolDialogs; }
  // Where the object's pivot lies in the world.
  KUtils::Vector worldPivotOf(int32_t id) {
    const kldx::TransformTreeAccess& tree = session->core().scene().transformTree();
    const KUtils::Transform placement = tree.getTransform(id);
    return placement.m * tree.getPivot(id) + placement.offset;
  }
  static void expectNear(const KUtils::Vector& actual, const KUtils::Vector& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-3f) << what;
  }

  CoreViewportRendering* renderer = nullptr;
  AppEditingSession* session = nullptr;
  TirselMainWindow* window = nullptr;
  int32_t sphere = -1;
};

TEST_F(SampleTransformPanelTest, SelectingTheSphereShowsItsPlaceOnTheObjectsPage) {
  EXPECT_TRUE(panel().groups[0].values[0]->isHidden());
  session->selectExactly({sphere});
  // The panel shows the pivot's place in the world.
  const kldx::TransformTreeAccess& tree = session->core().scene().transformTree();
  const KUtils::Transform placement = tree.getTransform(sphere);
  const KUtils::Vector place = placement.m * tree.getPivot(sphere) + placement.offset;
  EXPECT_FALSE(translateField(0).isHidden());
  EXPECT_TRUE(panel().emptySelection->isHidden());
  EXPECT_NEAR(translateField(0).value(), place.x, 1e-3);
  EXPECT_NEAR(translateField(1).value(), place.y, 1e-3);
  EXPECT_NEAR(translateField(2).value(), place.z, 1e-3);
  EXPECT_NEAR(panel().groups[2].values[0]->value(), 1.0, 1e-3);
  auto* rightPages = qobject_cast<QStackedWidget*>(window->panelWidgets().rightSideBar);
  ASSERT_NE(rightPages, nullptr);
  EXPECT_TRUE(rightPages->widget(2)->isAncestorOf(&translateField(0)));

  // The core's manipulator readout shows the same place.
  const kldx::GizmoReadoutValues& readout = renderer->core().gizmoReadout;
  EXPECT_NEAR(readout.values[0].x, place.x, 1e-3f);
  EXPECT_NEAR(readout.values[3].y, place.y, 1e-3f);
  EXPECT_NEAR(readout.values[2].x, 1.0f, 1e-3f);

  // Nothing selected empties the panel and the core's readout again.
  app->deselectAllWithUndo();
  EXPECT_TRUE(translateField(0).isHidden());
  EXPECT_FALSE(panel().emptySelection->isHidden());
  EXPECT_EQ(readout.values[0], (KUtils::Vector{0, 0, 0}));
  EXPECT_EQ(readout.values[2], (KUtils::Vector{0, 0, 0}));
}

TEST_F(SampleTransformPanelTest, DeletingTheSelectedSphereEmptiesThePanel) {
  session->selectExactly({sphere});
  ASSERT_FALSE(translateField(0).isHidden());
  app->onObjectsDelete(sphere, false, true);
  EXPECT_TRUE(translateField(0).isHidden());
  EXPECT_FALSE(panel().emptySelection->isHidden());
  EXPECT_EQ(renderer->core().gizmoReadout.values[0], (KUtils::Vector{0, 0, 0}));
}

TEST_F(SampleTransformPanelTest, ATypedXMovesTheSphereAsOneStepAndUndoPutsThePanelBack) {
  session->selectExactly({sphere});
  const KUtils::Vector start = placeOf(sphere);
  const int steps = sceneSteps();
  translateField(0).setValue(static_cast<double>(start.x) + 2.0);
  EXPECT_NEAR(placeOf(sphere).x, start.x + 2.0f, 1e-3f);
  EXPECT_NEAR(placeOf(sphere).y, start.y, 1e-3f);
  EXPECT_EQ(sceneSteps(), steps + 1);
  EXPECT_STREQ(app->undoHistory().stack(false).top()->name(), "Objects manipulation");
  EXPECT_NEAR(translateField(0).value(), start.x + 2.0, 1e-3);

  app->onEditUndo(false);
  EXPECT_NEAR(placeOf(sphere).x, start.x, 1e-3f);
  EXPECT_NEAR(translateField(0).value(), start.x, 1e-3);
  app->onEditRedo(false);
  EXPECT_NEAR(placeOf(sphere).x, start.x + 2.0f, 1e-3f);
  EXPECT_NEAR(translateField(0).value(), start.x + 2.0, 1e-3);
}

TEST_F(SampleTransformPanelTest, ATypedPivotIsAPivotChangeUnderAnyTool) {
  session->selectExactly({sphere});
  const kldx::TransformTreeAccess& tree = session->core().scene().transformTree();
  const KUtils::Vector pivot = tree.getPivot(sphere);
  QDoubleSpinBox& pivotX = *panel().pivotValues[0];
  pivotX.setValue(pivotX.value() + 0.5);
  EXPECT_GT(std::fabs(tree.getPivot(sphere).x - pivot.x), 1e-3f);
  const ObjectStateEntry* entry = app->objectStates().find(sphere);
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->flags & object_state::kPivotChanged, 0U);
  app->onEditUndo(false);
  EXPECT_NEAR(tree.getPivot(sphere).x, pivot.x, 1e-4f);
}

TEST_F(SampleTransformPanelTest, ATypedScaleOfZeroIsStoredAsAThousandth) {
  session->selectExactly({sphere});
  QDoubleSpinBox& scaleY = *panel().groups[2].values[1];
  scaleY.setValue(0.0);
  const KUtils::Matrix matrix = session->core().scene().transformTree().getTransform(sphere).m;
  // The sample's sphere is not turned: its Y axis is its second column.
  const KUtils::Vector yAxis = matrix * KUtils::Vector{0, 1, 0};
  EXPECT_NEAR(std::sqrt(yAxis.x * yAxis.x + yAxis.y * yAxis.y + yAxis.z * yAxis.z), 0.001f, 1e-5f);
  EXPECT_NEAR(scaleY.value(), 0.001, 1e-6);
}

TEST_F(SampleTransformPanelTest, AFinishedDragShowsWhereTheSphereWent) {
  session->selectExactly({sphere});
  const KUtils::Vector start = placeOf(sphere);
  session->storeSelectionSnapshot();
  session->pivots().applyTransformation({KUtils::Matrix::identity(), {0, 0, 1.5f}}, false);
  EXPECT_NEAR(translateField(2).value(), start.z, 1e-3);
  session->recordManipulation();
  EXPECT_NEAR(translateField(2).value(), start.z + 1.5, 1e-3);
}

// The move dialog shows the readout as the panel does; a value typed in it
// moves the sphere as one step that undo takes back, dialog included.
TEST_F(SampleTransformPanelTest, TheMoveDialogsTypedValueIsOneStepThatUndoTakesBack) {
  session->selectExactly({sphere});
  QDoubleSpinBox& x = *dialogs().fields.groups[0].values[0];
  const double shown = x.value();
  EXPECT_NEAR(shown, translateField(0).value(), 1e-3);
  const KUtils::Vector start = placeOf(sphere);
  const int steps = sceneSteps();
  x.setValue(shown - 1.5);
  EXPECT_NEAR(placeOf(sphere).x, start.x - 1.5f, 1e-3f);
  EXPECT_NEAR(placeOf(sphere).z, start.z, 1e-3f);
  EXPECT_EQ(sceneSteps(), steps + 1);
  EXPECT_NEAR(translateField(0).value(), shown - 1.5, 1e-3);

  app->onEditUndo(false);
  EXPECT_NEAR(placeOf(sphere).x, start.x, 1e-3f);
  EXPECT_NEAR(x.value(), shown, 1e-3);
  EXPECT_EQ(sceneSteps(), steps + 1);  // the step stays to be redone
}

// With the pivot moved off the sphere's centre, a quarter turn typed in the
// rotate dialog turns the sphere about that pivot: the pivot stays, the
// centre goes round it.
TEST_F(SampleTransformPanelTest, TheRotateDialogTurnsTheSphereAboutItsPivot) {
  session->selectExactly({sphere});
  QDoubleSpinBox& pivotX = *dialogs().fields.pivotValues[0];
  pivotX.setValue(pivotX.value() + 1.0);
  const KUtils::Vector pivot = worldPivotOf(sphere);
  // From the pivot to the sphere's origin, across the turn's plane.
  const KUtils::Vector before = placeOf(sphere) - pivot;
  ASSERT_GT(std::hypot(before.x, before.y), 0.5f);

  const int steps = sceneSteps();
  QDoubleSpinBox& turn = *dialogs().fields.groups[1].values[2];
  turn.setValue(turn.value() + 90.0);
  EXPECT_EQ(sceneSteps(), steps + 1);
  expectNear(worldPivotOf(sphere), pivot, "the pivot stays");
  const KUtils::Vector after = placeOf(sphere) - pivot;
  EXPECT_NEAR(KUtils::length(after), KUtils::length(before), 1e-3f);
  EXPECT_NEAR(after.x * before.x + after.y * before.y, 0.0f, 1e-3f);
  EXPECT_NEAR(after.z, before.z, 1e-3f);

  app->onEditUndo(false);
  expectNear(placeOf(sphere) - pivot, before, "undone");
}

// "Move pivot to bottom center of bounding box" puts the pivot at the low
// end of the up axis in the sphere's box, as one step.
TEST_F(SampleTransformPanelTest, ThePivotDialogsBottomCentreIsOneStep) {
  session->selectExactly({sphere});
  const PivotBox box = session->pivots().objectBounds(sphere, false);
  ASSERT_LE(box.minimum.x, box.maximum.x);
  const KUtils::Vector pivot = session->core().scene().transformTree().getPivot(sphere);
  const int steps = sceneSteps();
  dialogs().pivotToBottomCenter->click();
  EXPECT_EQ(sceneSteps(), steps + 1);
  const KUtils::Vector centre = (box.minimum + box.maximum) * 0.5f;
  const KUtils::Vector bottom = app->upAxisIsZ() ? KUtils::Vector{centre.x, centre.y, box.minimum.z}
                                                 : KUtils::Vector{centre.x, box.minimum.y, centre.z};
  expectNear(session->core().scene().transformTree().getPivot(sphere), bottom, "bottom centre");
  app->onEditUndo(false);
  expectNear(session->core().scene().transformTree().getPivot(sphere), pivot, "undone");
}

}  // namespace
