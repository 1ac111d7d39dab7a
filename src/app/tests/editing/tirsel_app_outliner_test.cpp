// The outliner over the program's own renderer and the bundled sample: its
// rows are the sample's objects, a row selected is one step that undo takes
// back, tree included, a selection made elsewhere selects the row, and a
// row's box hides its object as one step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QItemSelectionModel>

#include <algorithm>
#include <string>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/editing/object_states.h"
#include "props/app_props.h"
#include "gui/panels/lights/light_lister.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/objects/cameras/camera.h"
#include "sample_scene_app_fixture.h"

namespace {

class SampleOutlinerTest : public SampleSceneAppTest {
 protected:
  void SetUp() override {
    SampleSceneAppTest::SetUp();
    if (HasFatalFailure()) return;
    session = app->editing();
    ASSERT_NE(session, nullptr);
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<TirselMainWindow*>(widget)) window = found;
    ASSERT_NE(window, nullptr);
    outliner = window->sceneOutliner();
    ASSERT_NE(outliner, nullptr);
    sphere = nodeNamed("sphere");
    ASSERT_GE(sphere, 0);
  }
  QTreeWidgetItem* row(int32_t id) const { return outliner->tree().itemOf(id); }
  int sceneSteps() { return app->undoHistory().stack(false).count(); }
  bool shown(int32_t id) {
    const ObjectStateEntry* entry = app->objectStates().find(id);
    return entry != nullptr && (entry->flags & object_state::kVisible) != 0;
  }

  AppEditingSession* session = nullptr;
  TirselMainWindow* window = nullptr;
  TirselSceneOutlinerWidget* outliner = nullptr;
  int32_t sphere = -1;
};

TEST_F(SampleOutlinerTest, TheRowsAreTheSamplesObjects) {
  const std::vector<int32_t> objects = everyObject(session->objects());
  EXPECT_EQ(outliner->tree().ids().size(), static_cast<qsizetype>(objects.size()));
  ASSERT_NE(row(sphere), nullptr);
  EXPECT_EQ(row(sphere)->text(0), "sphere");
  EXPECT_EQ(row(sphere)->checkState(0), Qt::Checked);
  // A scene-file object is not renamed in the program.
  EXPECT_FALSE(row(sphere)->flags() & Qt::ItemIsEditable);
  const int32_t light = nodeNamed("key_light");
  ASSERT_NE(row(light), nullptr);
  EXPECT_EQ(row(light)->foreground(0).color(), QColor("#f3da8c"));
  // Every row sits under its object's parent.
  for (int32_t id : objects) {
    const int32_t parent = session->objects().parentOf(id);
    EXPECT_EQ(row(id)->parent(), parent < 0 ? nullptr : row(parent)) << id;
  }
}

// The sample's rows show what their objects are: the sphere has geometry,
// a camera of the scene turns into an animated one when an animation
// moves it, and the multimatte group, holding nothing, shows as empty.
TEST_F(SampleOutlinerTest, TheSamplesIconsShowTheCamerasAnimationAndAnEmptyNode) {
  EXPECT_EQ(outlinerIconPath(*row(sphere)), QStringLiteral(":/res/icons/objects.svg"));
  // A camera of the scene's own, as a loaded file brings one.
  const kldx::CameraEx* made = scene().createCamera("shot");
  ASSERT_NE(made, nullptr);
  const int32_t camera = made->id();
  outliner->updateObjectTree(camera);
  ASSERT_NE(row(camera), nullptr);
  EXPECT_EQ(outlinerIconPath(*row(camera)), QStringLiteral(":/res/icons/camera_imported_icon.svg"));
  scene().tree.markOwnAnimation(camera);
  outliner->updateObjectTree(camera);
  EXPECT_EQ(outlinerIconPath(*row(camera)), QStringLiteral(":/res/icons/animated_imported_icon.svg"));
  const int32_t group = scene().multiMatteGroupNode;
  ASSERT_NE(row(group), nullptr);
  EXPECT_EQ(outlinerIconPath(*row(group)), QStringLiteral(":/res/icons/empty_object_icon.svg"));
  EXPECT_TRUE(row(group)->isHidden());
}

// The sample's light row made current shows the light's panel in its
// details form, whose edit is one step on the light.
TEST_F(SampleOutlinerTest, ALightsRowShowsItsPanelInTheDetailsBox) {
  const int32_t light = nodeNamed("key_light");
  outliner->tree().setCurrentItem(row(light));
  auto* panel = qobject_cast<TirselLightWidget*>(outliner->detailsPanel());
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(outliner->detailsBox().isHidden());
  EXPECT_EQ(outliner->detailsBox().title(), "Light key_light");
  EXPECT_EQ(panel->mode(), LightUIDetails);
  EXPECT_NE(panel->tabWidget(), nullptr);
  const int steps = sceneSteps();
  QCoreApplication::processEvents();
  const double intensity = panel->intensityControl()->spinBox->value() + 1.0;
  panel->intensityControl()->spinBox->setValue(intensity);
  EXPECT_EQ(sceneSteps(), steps + 1);
  // The light's row in the lister shows the change too.
  const TirselLightWidget* listed = window->lightLister()->findLightWidget(light);
  ASSERT_NE(listed, nullptr);
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(listed->intensityControl()->spinBox->value(), intensity);

  outliner->tree().setCurrentItem(row(sphere));
  EXPECT_TRUE(outliner->detailsBox().isHidden());
}

TEST_F(SampleOutlinerTest, ARowSelectedIsOneStepThatUndoTakesBackInTheTree) {
  const int steps = sceneSteps();
  outliner->tree().selectionModel()->select(outliner->tree().indexFromItem(row(sphere)),
                                            QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(app->selectedObjectIds(), std::vector<int32_t>{sphere});
  EXPECT_EQ(sceneSteps(), steps + 1);
  app->onEditUndo(false);
  EXPECT_TRUE(app->selectedObjectIds().empty());
  EXPECT_FALSE(row(sphere)->isSelected());
  app->onEditRedo(false);
  EXPECT_TRUE(row(sphere)->isSelected());
  EXPECT_EQ(sceneSteps(), steps + 1);
}

TEST_F(SampleOutlinerTest, ASelectionMadeElsewhereSelectsTheRowWithoutAStepOfItsOwn) {
  const int steps = sceneSteps();
  session->selectExactly({sphere});
  EXPECT_TRUE(row(sphere)->isSelected());
  EXPECT_EQ(outliner->tree().currentItem(), row(sphere));
  EXPECT_EQ(sceneSteps(), steps + 1);
  app->deselectAllWithUndo();
  EXPECT_TRUE(outliner->tree().selectedItems().isEmpty());
}

TEST_F(SampleOutlinerTest, UntickingARowHidesItsObjectAsOneStep) {
  ASSERT_TRUE(shown(sphere));
  const int steps = sceneSteps();
  row(sphere)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(shown(sphere));
  EXPECT_EQ(sceneSteps(), steps + 1);
  app->onEditUndo(false);
  EXPECT_TRUE(shown(sphere));
  EXPECT_EQ(row(sphere)->checkState(0), Qt::Checked);
}

// A clipper made in the program gets an editable row; a name typed into it
// is the clipper's and the row's.
TEST_F(SampleOutlinerTest, AnObjectMadeInTheProgramIsListedAndRenamedThroughItsRow) {
  const qsizetype rows = outliner->tree().ids().size();
  app->onObjectsNew(7, NewLightRequest{0, false});
  ASSERT_EQ(outliner->tree().ids().size(), rows + 1);
  QTreeWidgetItem* made = nullptr;
  for (QTreeWidgetItem* item : outliner->tree().ids())
    if (item->flags() & Qt::ItemIsEditable) made = item;
  ASSERT_NE(made, nullptr);
  const int32_t id = made->data(0, Qt::UserRole).toInt();
  made->setText(0, "Cutter");
  Q_EMIT outliner->tree().itemRenamed(made);
  EXPECT_EQ(std::string(session->objects().objectName(id).ptr()), "Cutter");
  EXPECT_EQ(outliner->tree().itemOf(id)->text(0), "Cutter");
}

// While a new light is placed the tree stays on its row; leaving the tool
// frees it, and the light, never dropped, leaves the tree.
TEST_F(SampleOutlinerTest, ALightBeingPlacedLocksTheTreeOnItsRow) {
  app->onObjectsNew(1, NewLightRequest{3, false});
  ASSERT_EQ(app->appProps().currentTool(), 7);
  ASSERT_TRUE(window->outlinerLocked());
  const int32_t light = outliner->lockedObjectId();
  EXPECT_FALSE(outliner->tree().isEnabled());
  EXPECT_EQ(outliner->tree().currentItem(), row(light));
  app->appProps().setCurrentTool(0);
  EXPECT_FALSE(window->outlinerLocked());
  EXPECT_TRUE(outliner->tree().isEnabled());
  EXPECT_EQ(row(light), nullptr);
}

// Deleting a row deletes its object; the scene's history empties.
TEST_F(SampleOutlinerTest, DeletingARowDeletesItsObject) {
  outliner->deleteObjects({row(sphere)}, false, false);
  EXPECT_EQ(row(sphere), nullptr);
  const std::vector<int32_t> left = everyObject(session->objects());
  EXPECT_EQ(std::count(left.begin(), left.end(), sphere), 0);
}

// The deleted object's geometry had no other use: it leaves the top level
// with the object, and the scene's geometry figure drops.
TEST_F(SampleOutlinerTest, DeletingAnObjectReleasesItsUnsharedGeometry) {
  kldx::TLASWrapper& top = *scene().loadStructures;
  const kldx::BLASWrapper* geometry = nullptr;
  for (int32_t instance = 0; instance < top.instanceDataCount() && !geometry; ++instance) {
    const kldx::TLASInstance* record = top.getInstance(instance);
    if (record && record->entry && scene().tree.nodeOfInstance(instance) == sphere) geometry = record->entry->blas.get();
  }
  ASSERT_NE(geometry, nullptr);
  ASSERT_EQ(top.getBLASInstanceCount(geometry), 1);
  // Known by its id: the structure itself goes.
  const int32_t id = geometry->id();
  ASSERT_EQ(top.getBLAS(id), geometry);
  const int64_t before = top.geometryCount();
  outliner->deleteObjects({row(sphere)}, false, false);
  EXPECT_EQ(top.getBLAS(id), nullptr);
  EXPECT_LT(top.geometryCount(), before);
}

}  // namespace
