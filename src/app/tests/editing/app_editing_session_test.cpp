// The application's edit wiring on a renderer whose scene answers edits
// through fakes: the manipulator's finished drag and its click selections
// become undo steps, the selection keys run their commands as one step
// each, and a deletion asks first.
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <memory>
#include <set>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "anim/camera_config.h"
#include "app/editing/object_states.h"
#include "app_fixture.h"
#include "gui/panels/status/status_strip.h"
#include "gui/main_window/tirsel_main_window.h"
#include "object_editing_fakes.h"
#include "props/app_props.h"
#include "transform_tree_fakes.h"

namespace {

using object_editing_test::ObjectEditHost;
using object_editing_test::PivotTestScene;

// Objects 1 Lamp > 2 Shade > 3 Bulb, 4 Table and 5 Chair, all at the origin.
struct AppEditWorld {
  AppEditWorld() {
    for (int32_t id = 1; id <= 5; ++id) states.world.objects[id] = {};
  }
  undo_test::SceneStatesFixture states;  // only its app, for the pivot fake
  undo_test::FakeWorld& world = states.world;
  undo_test::FakeCore core{world};
  ObjectEditHost host{core.fakeScene.tree.selection.selected};
  PivotTestScene pivots{world, states.app, core.fakeScene.tree.selection.selected};
  std::set<int32_t>& selection() { return core.fakeScene.tree.selection.selected; }
};

class AppEditSurfaces final : public SceneEditSurfaces {
 public:
  explicit AppEditSurfaces(AppEditWorld& edited) : edited(edited) {}
  kldx::CoreEditing& core() override { return edited.core; }
  ObjectEditingHost& objects() override { return edited.host; }
  PivotEditingScene& pivots() override { return edited.pivots; }
  void setObjectTransform(int32_t id, const KUtils::Transform& transform) override {
    edited.world.objects.at(id).transform = transform;
  }
  void setObjectPivot(int32_t id, const KUtils::Vector& pivot) override { edited.world.objects.at(id).pivot = pivot; }
  RegisteredObjectFacts objectFacts(int32_t id) override { return {nullptr, edited.world.objects.at(id).visible}; }

 private:
  AppEditWorld& edited;
};

// The manipulator: a release after a press moves the selection 2 along x
// when `drags`, else the click selects exactly `clickTarget`.
struct AppEditRenderer : FakeRenderer {
  AppEditRenderer(std::shared_ptr<Calls> calls, AppEditWorld& world)
      : FakeRenderer(std::move(calls)), edited(world) {}
  std::unique_ptr<SceneEditSurfaces> makeEditSurfaces(SceneEditHooks hooks) override {
    given = std::move(hooks);
    return std::make_unique<AppEditSurfaces>(edited);
  }
  SelectionChange updateViewportSelection(int, int, bool buttonDown, int) override {
    const bool released = pressed && !buttonDown;
    const bool dragStep = pressed && buttonDown;
    pressed = buttonDown;
    SelectionChange change;
    // With `stepHandle`, each move with the button held moves the selection
    // 1 along x through that handle and hovering shows it.
    if (stepHandle != 0 && !released) {
      if (dragStep)
        for (int32_t id : edited.selection()) edited.world.objects.at(id).transform.offset.x += 1.0f;
      change.readoutChanged = true;
      change.handle = stepHandle;
      return change;
    }
    if (!released) return {};
    if (drags) {
      for (int32_t id : edited.selection()) edited.world.objects.at(id).transform.offset.x += 2.0f;
      change.manipulated = true;
      return change;
    }
    for (int32_t id : std::set<int32_t>(edited.selection())) {
      if (id != clickTarget) change.removed.push_back(id);
    }
    if (!edited.selection().contains(clickTarget)) change.added.push_back(clickTarget);
    edited.selection() = {clickTarget};
    return change;
  }
  void setGizmoReadout(const GizmoReadoutRecord& record) override { readout = record; }

  AppEditWorld& edited;
  SceneEditHooks given;
  GizmoReadoutRecord readout;
  int stepHandle = 0;
  bool pressed = false;
  bool drags = false;
  int32_t clickTarget = -1;
};

class AppEditingSessionTest : public AppTest {
 protected:
  TirselApp& start() {
    auto made = std::make_unique<AppEditRenderer>(calls, edited);
    renderer = made.get();
    TirselApp& application = makeAppOn(std::move(made));
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* found = dynamic_cast<TirselMainWindow*>(widget)) window = found;
    }
    EXPECT_NE(window, nullptr);
    viewport = window->viewport();
    // A headless window hides its interface, which Escape would show first.
    window->statusStrip()->show();
    viewport->resize(640, 360);
    EXPECT_TRUE(application.loadScene(QStringLiteral("edited.klscene")));
    EXPECT_NE(application.editing(), nullptr);
    return application;
  }

  void key(int keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, keyCode, modifiers);
    QCoreApplication::sendEvent(viewport, &event);
  }
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, viewport->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
  }
  void click() {
    QMouseEvent down(QEvent::MouseButtonPress, {320, 180}, viewport->mapToGlobal(QPointF{320, 180}), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, {320, 180}, viewport->mapToGlobal(QPointF{320, 180}), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &up);
  }
  void select(std::vector<int32_t> ids) { app->editing()->selectExactly(ids); }
  std::set<int32_t> selected() { return edited.selection(); }
  UndoStack& sceneSteps() { return app->undoHistory().stack(false); }
  const char* topStep() { return sceneSteps().top() ? sceneSteps().top()->name() : ""; }
  float xOf(int32_t id) { return edited.world.objects.at(id).transform.offset.x; }
  uint32_t flagsOf(int32_t id) {
    const ObjectStateEntry* entry = app->objectStates().find(id);
    return entry ? entry->flags : 0;
  }

  AppEditWorld edited;
  AppEditRenderer* renderer = nullptr;
  TirselMainWindow* window = nullptr;
  QWidget* viewport = nullptr;
};

}  // namespace

// A drag with the translate tool ends in one step named after its handle:
// the objects are marked moved for the configuration, the objects'
// sub-state records the move, and undo and redo put them back exactly.
TEST_F(AppEditingSessionTest, AFinishedDragIsOneStepThatMarksTheObjectsMovedAndUndoesExactly) {
  TirselApp& application = start();
  EXPECT_NE(flagsOf(4) & object_state::kRegistered, 0u);
  select({4, 5});
  const int stepsBefore = sceneSteps().count();
  application.appProps().setCurrentTool(2);
  edited.core.fakeScene.gizmo.handle = 1;
  renderer->drags = true;
  click();

  ASSERT_EQ(sceneSteps().count(), stepsBefore + 1);
  EXPECT_STREQ(topStep(), "Translate X");
  EXPECT_FLOAT_EQ(xOf(4), 2.0f);
  for (int32_t id : {4, 5}) EXPECT_NE(flagsOf(id) & object_state::kTransformChanged, 0u);
  EXPECT_EQ(flagsOf(1) & object_state::kTransformChanged, 0u);
  const SubStatesManager& store = application.sceneStates().store();
  EXPECT_FLOAT_EQ(store.liveContents.objects.transforms.at(4).offset.x, 2.0f);
  EXPECT_FLOAT_EQ(store.storedContents.objects.at(kOriginalSceneName).transforms.at(4).offset.x, 0.0f);

  application.onEditUndo(false);
  EXPECT_FLOAT_EQ(xOf(4), 0.0f);
  EXPECT_FLOAT_EQ(xOf(5), 0.0f);
  application.onEditRedo(false);
  EXPECT_FLOAT_EQ(xOf(4), 2.0f);
  EXPECT_FLOAT_EQ(xOf(5), 2.0f);
}

// While a drag is under way each step shows in the transform panel and the
// core's readout, before the release records the step; hovering a handle
// shows the readout for it.
TEST_F(AppEditingSessionTest, TheReadoutFollowsEachStepOfADragAndTheHoveredHandle) {
  TirselApp& application = start();
  select({4});
  application.appProps().setCurrentTool(2);
  renderer->stepHandle = 1;
  const QDoubleSpinBox* x = window->panelWidgets().transformPanel.groups[0].values[0];
  ASSERT_NE(x, nullptr);
  renderer->readout.position = {9, 9, 9};
  mouse(QEvent::MouseMove, {300, 180}, Qt::NoButton);
  EXPECT_EQ(renderer->readout.position, (KUtils::Vector{0, 0, 0}));
  const int stepsBefore = sceneSteps().count();
  mouse(QEvent::MouseButtonPress, {300, 180}, Qt::LeftButton);
  for (float step : {1.0f, 2.0f}) {
    mouse(QEvent::MouseMove, {300 + 10 * step, 180}, Qt::LeftButton);
    EXPECT_FLOAT_EQ(xOf(4), step);
    EXPECT_NEAR(x->value(), static_cast<double>(step), 1e-3);
    EXPECT_FLOAT_EQ(renderer->readout.position.x, step);
  }
  EXPECT_EQ(sceneSteps().count(), stepsBefore);
}

// A click's selection is one "Select Objects" step; with group selection
// the parents join it.
TEST_F(AppEditingSessionTest, AClickSelectionIsOneStepAndGroupSelectionAddsTheParents) {
  TirselApp& application = start();
  select({4});
  renderer->clickTarget = 5;
  click();
  EXPECT_EQ(selected(), (std::set<int32_t>{5}));
  EXPECT_STREQ(topStep(), "Select Objects");
  application.onEditUndo(false);
  EXPECT_EQ(selected(), (std::set<int32_t>{4}));
  application.onEditRedo(false);
  EXPECT_EQ(selected(), (std::set<int32_t>{5}));

  application.appProps().setToolGroupSelect(true);
  renderer->clickTarget = 3;
  click();
  EXPECT_EQ(selected(), (std::set<int32_t>{2, 3}));
}

// Each key is one step of the scene history; Escape with nothing selected
// records nothing.
TEST_F(AppEditingSessionTest, TheSelectionKeysAreOneStepEach) {
  TirselApp& application = start();
  struct SelectionKeyCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::set<int32_t> selectedAfter;
    const char* step;
  };
  select({2});
  for (const SelectionKeyCase& c :
       {SelectionKeyCase{Qt::Key_V, Qt::NoModifier, {2}, "Objects Visibility"},
        SelectionKeyCase{Qt::Key_V, Qt::ShiftModifier, {2}, "Objects Visibility"},
        SelectionKeyCase{Qt::Key_Up, Qt::ControlModifier, {1, 2}, "Select Objects"},
        SelectionKeyCase{Qt::Key_Escape, Qt::NoModifier, {}, "Select Objects"}}) {
    SCOPED_TRACE(c.key);
    const int before = sceneSteps().count();
    key(c.key, c.modifiers);
    EXPECT_EQ(sceneSteps().count(), before + 1);
    EXPECT_STREQ(topStep(), c.step);
    EXPECT_EQ(selected(), c.selectedAfter);
  }
  const int before = sceneSteps().count();
  key(Qt::Key_Escape);
  EXPECT_EQ(sceneSteps().count(), before);
  // The two visibility steps left the shade and its bulb shown, marked.
  EXPECT_TRUE(edited.world.objects.at(3).visible);
  EXPECT_NE(flagsOf(3) & object_state::kVisibilityChanged, 0u);
  EXPECT_NE(flagsOf(3) & object_state::kVisible, 0u);
  application.onEditUndo(false);
  EXPECT_EQ(selected(), (std::set<int32_t>{1, 2}));
}

TEST_F(AppEditingSessionTest, HidingTheSelectionHidesItsDescendantsAndRecordsThemInTheObjectsSubState) {
  TirselApp& application = start();
  select({2});
  key(Qt::Key_V);
  EXPECT_FALSE(edited.world.objects.at(2).visible);
  EXPECT_TRUE(edited.world.objects.at(1).visible);
  const SubStatesManager& store = application.sceneStates().store();
  for (int32_t id : {2, 3}) {
    EXPECT_FALSE(store.liveContents.objects.visibility.at(id));
    EXPECT_TRUE(store.storedContents.objects.at(kOriginalSceneName).visibility.at(id));
    EXPECT_EQ(flagsOf(id) & object_state::kVisible, 0u);
  }
  application.onEditUndo(false);
  EXPECT_TRUE(edited.world.objects.at(2).visible);
}

// Ctrl+3 keeps the selection as set 3; 3 and Shift+3 (the number sign)
// bring it back as one step; set 0 is used by Ctrl+0 and 0.
TEST_F(AppEditingSessionTest, DigitKeysStoreAndRecallTheSelectionSets) {
  TirselApp& application = start();
  select({4, 5});
  key(Qt::Key_3, Qt::ControlModifier);
  select({1});
  key(Qt::Key_0, Qt::ControlModifier);
  select({});
  key(Qt::Key_NumberSign, Qt::ShiftModifier);
  EXPECT_EQ(selected(), (std::set<int32_t>{4, 5}));
  EXPECT_STREQ(topStep(), "Select Objects");
  key(Qt::Key_0);
  EXPECT_EQ(selected(), (std::set<int32_t>{1}));
  key(Qt::Key_3);
  EXPECT_EQ(selected(), (std::set<int32_t>{4, 5}));
  // An unused set empties the selection.
  key(Qt::Key_7);
  EXPECT_TRUE(selected().empty());
  // While placing lights the digits leave the selection alone.
  application.appProps().setCurrentTool(7);
  key(Qt::Key_3);
  EXPECT_TRUE(selected().empty());
}

// Delete asks first; a refusal deletes nothing. Shift+Delete takes the
// descendants; a deletion empties the scene history.
TEST_F(AppEditingSessionTest, DeleteAsksFirstAndShiftDeleteTakesTheDescendants) {
  TirselApp& application = start();
  std::vector<int> asked;
  bool agree = false;
  application.setDeletionConfirmation([&](int count) {
    asked.push_back(count);
    return agree;
  });
  select({1, 4});
  key(Qt::Key_Delete);
  EXPECT_EQ(asked, std::vector<int>{2});
  EXPECT_TRUE(edited.host.names.contains(1));

  agree = true;
  key(Qt::Key_Delete, Qt::ShiftModifier);
  for (int32_t id : {1, 2, 3, 4}) EXPECT_FALSE(edited.host.names.contains(id)) << id;
  EXPECT_TRUE(edited.host.names.contains(5));
  EXPECT_EQ(sceneSteps().count(), 0);
  EXPECT_EQ(application.editing()->sceneLists().deletedObjects.size(), 4u);
}

// A slot tied to a scene camera renames that camera as one undoable step
// when asked to; otherwise, and for an untied slot, only the slot changes.
TEST_F(AppEditingSessionTest, RenamingATiedCameraSlotCanRenameItsCameraObject) {
  TirselApp& application = start();
  const auto& renames = edited.core.fakeScene.renames;
  CameraConfig* tied = application.addCameraSlot("Hero", 4);
  ASSERT_NE(tied, nullptr);
  application.onCamRename(tied, "Wide", false);
  EXPECT_EQ(tied->objectName(), "Wide");
  EXPECT_TRUE(renames.empty());
  const int steps = sceneSteps().count();
  application.onCamRename(tied, "Close", true);
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].id, 4);
  EXPECT_EQ(renames[0].name, "Close");
  EXPECT_EQ(sceneSteps().count(), steps + 1);
  CameraConfig* untied = application.addCameraSlot("Free");
  application.onCamRename(untied, "Loose", true);
  EXPECT_EQ(renames.size(), 1u);
}

// A material refused for sharing its name with another of its source scene
// is told in a box (printed by a headless run, where no one answers).
TEST_F(AppEditingSessionTest, ARefusedDuplicateNamedMaterialIsToldInABox) {
  start();
  ASSERT_TRUE(renderer->given.window.warnDuplicateMaterialName);
  testing::internal::CaptureStdout();
  renderer->given.window.warnDuplicateMaterialName();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Material assignment not allowed: This material has the same name as another material in "
                         "its source scene.\nThis makes it impossible for Pellorn to correctly save and load the "
                         "assignment.\nFor this reason, this operation is not allowed.\n"),
            std::string::npos)
      << printed;
}
