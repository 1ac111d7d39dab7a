// The object panels of the outliner's Details box on a private X display,
// over the bundled sample opened from the File menu, used with the mouse: a
// scatter, a fur, a first decal placed on the floor with the material
// clicked in the browser, a clipper, a multimatte and a water surface made
// with the outliner's create buttons each show their tabbed panel at once,
// within the side bar; a clipper's object list picks the object under a
// viewport click with tool 6 as one undo step; leaving the decal tool after
// a placement leaves no unplaced decal. The panels are photographed for a
// person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>
#include <QTabBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <map>
#include <vector>

#include "app/scene/environment_switch.h"
#include "gui/object_panels/clipper_widget.h"
#include "gui/object_panels/object_list_widget.h"
#include "gui/browsers/material_browser.h"
#include "gui/browsers/material_list_widget.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/widgets/render/viewport_widget.h"
#include "props/app_props.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

// The message boxes shown while it lives, each turned down: a box that
// would stop the user fails the test rather than waiting for a click.
class RefusedBoxes : public QObject {
 public:
  RefusedBoxes() { qApp->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (event->type() != QEvent::Show || !box) return false;
    texts.push_back(box->windowTitle() + QStringLiteral(": ") + box->text());
    QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
    return false;
  }
  std::vector<QString> texts;
};

class WindowObjectPanelsTest : public WindowAppTest {
 protected:
  WindowObjectPanelsTest() { keepsApplication = true; }
  void shoot(const QString& name) {
    runFor(100);
    ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
    const QString path = (QString(PELLORN_SHOTS_DIR) + "/%1.png").arg(name);
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
  }
  void openSample() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(200);
  }
  // Every widget shown in the right side bar lies within its width: none
  // is cut off at its right edge.
  void expectWithinSideBar(const char* what) {
    runFor(50);
    QWidget* bar = window->panelWidgets().rightSideBar;
    int reported = 0;
    for (QWidget* shown : bar->findChildren<QWidget*>()) {
      if (!shown->isVisible() || shown->isWindow()) continue;
      const int right = shown->mapTo(bar, QPoint(shown->width(), 0)).x();
      if (right <= bar->width() || ++reported > 5) continue;
      std::string chain;
      for (QWidget* up = shown->parentWidget(); up != nullptr && up != bar; up = up->parentWidget())
        chain += std::string(" < ") + up->metaObject()->className();
      ADD_FAILURE() << what << ": " << shown->metaObject()->className() << " '" << shown->objectName().toStdString()
                    << "'" << chain << " reaches " << right << " in a side bar " << bar->width() << " wide";
    }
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
  void clickViewport(QPoint at) {
    QWidget* view = window->viewport();
    QTest::mouseMove(view, at);
    runFor(20);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
  }
  QPoint floorPoint() const {
    QWidget* view = window->viewport();
    return {view->width() / 2, view->height() - 2};
  }
  int sceneSteps() { return app->undoHistory().stack(false).count(); }
  // Clicks the first material of the Materials page's browser; its name.
  QString chooseFirstMaterial() {
    clickRightTab(QStringLiteral("Materials"));
    TirselMaterialListWidget& list = window->materialBrowser()->list();
    if (list.count() == 0) return {};
    QListWidgetItem* item = list.item(0);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(item).center());
    runFor(50);
    return item->text();
  }
};

// The scene's camera object has the camera panel only when the program
// started with KLDX_ENABLE_PROPERTY_CAMERAS set: ctest runs this test with
// and without it.
TEST_F(WindowObjectPanelsTest, TheScenesCameraShowsItsPanelOnlyWithPropertyCameras) {
  openSample();
  TirselSceneOutlinerWidget* outliner = window->sceneOutliner();
  ASSERT_NE(outliner, nullptr);
  int32_t camera = -1;
  for (const auto& [id, kind] : objectKinds())
    if (kind == 6 && camera < 0) camera = id;
  ASSERT_GE(camera, 0);
  clickRightTab(QStringLiteral("Objects"));
  clickOutlinerRow(camera);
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
  expectWithinSideBar("camera");
  shoot(QStringLiteral("object_panel_camera"));
}

// After a decal is placed, leaving its tool with Escape takes the next
// decal, which followed the cursor unplaced, out of the scene: the one
// placed is the only new decal.
TEST_F(WindowObjectPanelsTest, LeavingTheDecalToolAfterAPlacementLeavesOnlyThePlacedDecal) {
  openSample();
  ASSERT_FALSE(chooseFirstMaterial().isEmpty());
  clickRightTab(QStringLiteral("Objects"));
  const std::map<int32_t, int> before = objectKinds();
  QTest::mouseClick(window->sceneOutliner()->createButtons().at(2), Qt::LeftButton);
  runFor(50);
  clickViewport(floorPoint());
  runFor(50);
  QTest::keyClick(window->viewport(), Qt::Key_Escape);
  runFor(50);
  int decals = 0;
  for (const auto& [id, kind] : objectKinds())
    if (kind == 5 && !before.count(id)) ++decals;
  EXPECT_EQ(decals, 1);
}

// Each create button makes its object, whose panel the Details box shows at
// once, within the side bar's width; the first decal of the scene takes
// the material clicked in the material browser.
TEST_F(WindowObjectPanelsTest, TheOutlinersCreateButtonsShowEachNewObjectsPanelAtOnceWithinTheSideBar) {
  openSample();
  const QString material = chooseFirstMaterial();
  ASSERT_FALSE(material.isEmpty()) << "the sample lists no material";
  clickRightTab(QStringLiteral("Objects"));
  TirselSceneOutlinerWidget* outliner = window->sceneOutliner();
  ASSERT_NE(outliner, nullptr);
  expectWithinSideBar("nothing selected");
  const std::vector<QToolButton*>& create = outliner->createButtons();
  // Scatter, fur, decal, clipper, multimatte, light, water surface.
  ASSERT_EQ(create.size(), 7u);

  const struct {
    int button;
    int kind;
    const char* name;
    const char* className;
    int tabs;
  } cases[] = {{0, 2, "scatter", "TirselMorvoScatterWidget", -1},
               {1, 3, "fur", "TirselKeloFurWidget", 3},
               {2, 5, "decal", "TirselDecalWidget", 3},
               {3, 7, "clipper", "TirselClipperWidget", 2},
               {4, 4, "multimatte", "TirselMultiMatteWidget", 4},
               {6, 8, "water", "TirselWaterSurfaceWidget", 3}};
  RefusedBoxes boxes;
  std::map<int, int32_t> made;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::map<int32_t, int> before = objectKinds();
    QTest::mouseClick(create[static_cast<size_t>(c.button)], Qt::LeftButton);
    runFor(50);
    if (c.kind == 5) {
      // The decal follows the cursor until a click puts it on the floor;
      // Escape then leaves the placement.
      clickViewport(floorPoint());
      runFor(50);
      QTest::keyClick(window->viewport(), Qt::Key_Escape);
      runFor(50);
    }
    ASSERT_TRUE(boxes.texts.empty()) << boxes.texts.front().toStdString();
    const int32_t id = madeSince(before, c.kind);
    ASSERT_GE(id, 0);
    made[c.kind] = id;
    QWidget* panel = outliner->detailsPanel();
    ASSERT_NE(panel, nullptr) << "the Details box did not follow the new object";
    EXPECT_STREQ(panel->metaObject()->className(), c.className);
    EXPECT_TRUE(outliner->detailsBox().title().endsWith(app->outlinedName(id))) << outliner->detailsBox().title().toStdString();
    const auto* tabbed = dynamic_cast<const TirselTabbedInterface*>(panel);
    ASSERT_NE(tabbed, nullptr);
    if (c.tabs >= 0) {
      EXPECT_EQ(tabbed->tabWidget()->count(), c.tabs);
    }
    EXPECT_TRUE(panel->isVisible());
    expectWithinSideBar(c.name);
    shoot(QStringLiteral("object_panel_%1").arg(QLatin1String(c.name)));
  }
  // A click on a row shows its panel again.
  clickOutlinerRow(made[3]);
  EXPECT_STREQ(outliner->detailsPanel()->metaObject()->className(), "TirselKeloFurWidget");

  // The clipper's include list picks what lies under a viewport click,
  // with tool 6, as one undo step; its pick button ends picking again.
  clickOutlinerRow(made[7]);
  auto* clipper = qobject_cast<TirselClipperWidget*>(outliner->detailsPanel());
  ASSERT_NE(clipper, nullptr);
  TirselObjectListWidget* list = clipper->objectList();
  QTabBar* tabs = clipper->tabWidget()->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
  runFor(50);
  QTest::mouseClick(&list->pickButtonWidget(), Qt::LeftButton);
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
  clickOutlinerRow(made[4]);
  EXPECT_EQ(list->entries().count(), 2);
  EXPECT_EQ(app->selectedObjectIds(), selected);
  EXPECT_EQ(outliner->detailsPanel(), clipper);
  QTest::mouseClick(&list->pickButtonWidget(), Qt::LeftButton);
  EXPECT_NE(app->appProps().currentTool(), 6);
  EXPECT_FALSE(list->isPicking());
}

}  // namespace
