// The object panels of the outliner's Details box on a private X display,
// over the bundled sample opened from the File menu: a fur, a decal placed
// on the floor, a clipper, a multimatte and a water surface made with the
// outliner's create buttons each show their tabbed panel; a clipper's
// object list picks the object under a viewport click with tool 6 as one
// undo step. The panels are photographed for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <set>

#include "app/core_viewport_rendering.h"
#include "app/environment_switch.h"
#include "gui/object_panels/clipper_widget.h"
#include "gui/object_panels/object_list_widget.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/widgets/viewport_widget.h"
#include "kldx/hub/tirsel_core.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/scene_edit_role.h"
#include "kldx/scene/scene_rendering.h"
#include "props/app_props.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowObjectPanelsTest : public WindowAppTest {
 protected:
  static void showPageOf(QWidget* widget) {
    for (QWidget* child = widget; child != nullptr && child->parentWidget() != nullptr; child = child->parentWidget()) {
      if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget())) stack->setCurrentWidget(child);
    }
  }
  void shoot(const QString& name) {
    runFor(100);
    ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
    const QString path = QStringLiteral(PELLORN_SHOTS_DIR "/%1.png").arg(name);
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
  }
  // Every object id of the outliner's rows with its kind.
  std::map<int32_t, int> objectKinds() const {
    std::map<int32_t, int> kinds;
    std::function<void(const OutlinedObject&)> visit = [&](const OutlinedObject& row) {
      kinds[row.id] = row.kind;
      for (const OutlinedObject& child : row.children) visit(child);
    };
    for (const OutlinedObject& row : app->outlinedObjects()) visit(row);
    return kinds;
  }
  // The id of the one object of `kind` made since `before`; -1 for none.
  int32_t madeSince(const std::map<int32_t, int>& before, int kind) const {
    for (const auto& [id, k] : objectKinds())
      if (k == kind && !before.count(id)) return id;
    return -1;
  }
  void clickViewport(QPointF at) {
    QWidget* view = window->viewport();
    const QPointF global = view->mapToGlobal(at);
    QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &up);
  }
  QPointF floorPoint() const {
    QWidget* view = window->viewport();
    return {view->width() / 2.0, view->height() - 2.0};
  }
  int sceneSteps() { return app->undoHistory().stack(false).count(); }
  // A decal the scene brings, with the sphere's material: new decals copy it.
  void addSceneDecal() {
    auto* core = dynamic_cast<CoreViewportRendering*>(renderer);
    ASSERT_TRUE(core);
    auto& adapter = dynamic_cast<kldx::SceneRenderingAdapter&>(*core->core().scene);
    kldx::SceneEditRole& edits = adapter.edits();
    int32_t sphere = -1;
    for (int32_t id = 0; id < adapter.scene().tree.nodeCount() && sphere < 0; ++id)
      if (const KUtils::CharString name = adapter.scene().tree.getName(id); name.ptr() && std::string(name.ptr()) == "sphere")
        sphere = id;
    ASSERT_GE(sphere, 0);
    const int32_t source = edits.createObject(5, "Decal");
    kldx::ObjectIdTable ids;
    ids.append(source);
    edits.assignMaterials(ids, {edits.objectMaterial(sphere)});
  }
};

// The scene's camera object has the camera panel only when the program
// started with KLDX_ENABLE_PROPERTY_CAMERAS set: ctest runs this test with
// and without it.
TEST_F(WindowObjectPanelsTest, TheScenesCameraShowsItsPanelOnlyWithPropertyCameras) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(200);
  TirselSceneOutlinerWidget* outliner = window->sceneOutliner();
  ASSERT_NE(outliner, nullptr);
  int32_t camera = -1;
  for (const auto& [id, kind] : objectKinds())
    if (kind == 6 && camera < 0) camera = id;
  ASSERT_GE(camera, 0);
  outliner->tree().setCurrentItem(outliner->tree().itemOf(camera));
  showPageOf(outliner);
  if (!propertyCamerasEnabled) {
    EXPECT_EQ(outliner->detailsPanel(), nullptr);
    EXPECT_FALSE(outliner->detailsBox().isVisible());
    EXPECT_EQ(outliner->detailsBox().title(), QStringLiteral("Details"));
    return;
  }
  ASSERT_NE(outliner->detailsPanel(), nullptr);
  EXPECT_STREQ(outliner->detailsPanel()->metaObject()->className(), "TirselPropertyCameraWidget");
  EXPECT_EQ(dynamic_cast<const TirselTabbedInterface*>(outliner->detailsPanel())->tabWidget()->count(), 4);
  EXPECT_TRUE(outliner->detailsPanel()->isVisible());
  shoot(QStringLiteral("object_panel_camera"));
}

TEST_F(WindowObjectPanelsTest, TheOutlinersCreateButtonsGiveEachKindItsPanel) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(200);
  addSceneDecal();
  TirselSceneOutlinerWidget* outliner = window->sceneOutliner();
  ASSERT_NE(outliner, nullptr);
  const std::vector<QToolButton*>& create = outliner->createButtons();
  // Scatter, fur, decal, clipper, multimatte, light, water surface.
  ASSERT_EQ(create.size(), 7u);

  const struct {
    int button;
    int kind;
    const char* name;
    const char* className;
    int tabs;
  } cases[] = {{1, 3, "fur", "TirselKeloFurWidget", 3},
               {2, 5, "decal", "TirselDecalWidget", 3},
               {3, 7, "clipper", "TirselClipperWidget", 2},
               {4, 4, "multimatte", "TirselMultiMatteWidget", 4},
               {6, 8, "water", "TirselWaterSurfaceWidget", 3}};
  std::map<int, int32_t> made;
  for (const auto& c : cases) {
    const std::map<int32_t, int> before = objectKinds();
    create[static_cast<size_t>(c.button)]->click();
    runFor(50);
    if (c.kind == 5) {
      // The decal follows the cursor until a click puts it on the floor.
      clickViewport(floorPoint());
      app->appProps().setCurrentTool(0);
      runFor(50);
    }
    const int32_t id = madeSince(before, c.kind);
    ASSERT_GE(id, 0) << c.name;
    made[c.kind] = id;
    outliner->tree().setCurrentItem(outliner->tree().itemOf(id));
    QWidget* panel = outliner->detailsPanel();
    ASSERT_NE(panel, nullptr) << c.name;
    EXPECT_STREQ(panel->metaObject()->className(), c.className);
    const auto* tabbed = dynamic_cast<const TirselTabbedInterface*>(panel);
    ASSERT_NE(tabbed, nullptr);
    EXPECT_EQ(tabbed->tabWidget()->count(), c.tabs) << c.name;
    showPageOf(panel);
    EXPECT_TRUE(panel->isVisible()) << c.name;
    shoot(QStringLiteral("object_panel_%1").arg(QLatin1String(c.name)));
  }

  // The clipper's include list picks what lies under a viewport click,
  // with tool 6, as one undo step; its pick button ends picking again.
  outliner->tree().setCurrentItem(outliner->tree().itemOf(made[7]));
  auto* clipper = qobject_cast<TirselClipperWidget*>(outliner->detailsPanel());
  ASSERT_NE(clipper, nullptr);
  TirselObjectListWidget* list = clipper->objectList();
  clipper->tabWidget()->setCurrentIndex(1);
  list->pickButtonWidget().click();
  EXPECT_EQ(app->appProps().currentTool(), 6);
  EXPECT_TRUE(list->pickButtonWidget().isChecked());
  const int steps = sceneSteps();
  const std::vector<int32_t> selected = app->selectedObjectIds();
  clickViewport(floorPoint());
  runFor(100);
  EXPECT_EQ(list->entries().count(), 1);
  EXPECT_EQ(sceneSteps(), steps + 1);
  // A pick is no selection.
  EXPECT_EQ(app->selectedObjectIds(), selected);
  shoot(QStringLiteral("object_panel_clipper_picked"));
  // In pick mode a click on an outliner row picks its object and leaves
  // the selection alone.
  TirselTreeWidget& tree = outliner->tree();
  QTreeWidgetItem* row = tree.itemOf(made[4]);
  ASSERT_NE(row, nullptr);
  tree.scrollToItem(row);
  const QPoint at = tree.visualItemRect(row).center();
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
  runFor(50);
  EXPECT_EQ(list->entries().count(), 2);
  EXPECT_EQ(app->selectedObjectIds(), selected);
  EXPECT_EQ(outliner->detailsPanel(), clipper);
  list->pickButtonWidget().click();
  EXPECT_NE(app->appProps().currentTool(), 6);
  EXPECT_FALSE(list->isPicking());
}

}  // namespace
