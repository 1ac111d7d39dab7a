// A scatter made from the window's creation bar on a private X display, by
// mouse and keyboard: with a ground picked in the viewport as its target
// and a red box out of the view picked in the outliner as its model,
// through its panel's pick buttons, and its count typed into its panel's
// field, its copies show in the viewport. The window is photographed for a
// person to look at.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <string>

#include "app/render/viewport/core_viewport_rendering.h"
#include "graph/kldx_graph.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/object_panels/object_list_widget.h"
#include "gui/object_panels/scatter_widget.h"
#include "gui/panels/main_window_panels.h"
#include "gui/widgets/render/viewport_widget.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/objects/transforms/instance_record_pool.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "props/kldx_property.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

// A grey ground seen from above and a red box kept out of the view.
constexpr const char* kGroundAndBox = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 14, 0]}, "fov": 1.0}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.9, 0.05, 0.05]}}},
{"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
{"type": "GeomStaticMesh", "name": "plane", "params": {"vertices": {"vectors": [[-6, 0, -6], [6, 0, -6], [6, 0, 6], [-6, 0, 6]]}, "faces": {"ints": [0, 2, 1, 0, 3, 2]}}},
{"type": "GeomStaticMesh", "name": "box", "params": {"vertices": {"vectors": [[-0.4, 0, -0.4], [0.4, 0, -0.4], [-0.4, 0, 0.4], [0.4, 0, 0.4], [-0.4, 0.5, -0.4], [0.4, 0.5, -0.4], [-0.4, 0.5, 0.4], [0.4, 0.5, 0.4]]}, "faces": {"ints": [0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3]}}},
{"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "plane"}, "material": {"plugin": "grey"}}},
{"type": "Node", "name": "box_model", "params": {"geometry": {"plugin": "box"}, "material": {"plugin": "red"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 40]}}}
]}
)";

class WindowScatterTest : public WindowAppTest {
 protected:
  WindowScatterTest() { keepsApplication = true; }
  kldx::Scene& scene() {
    auto* core = dynamic_cast<CoreViewportRendering*>(renderer);
    return dynamic_cast<kldx::SceneRenderingAdapter&>(*core->core().scene).scene();
  }
  int32_t nodeNamed(const char* name) {
    for (int32_t id = 0; id < scene().tree.nodeCount(); ++id)
      if (const KUtils::CharString own = scene().tree.getName(id); own.ptr() && std::string(own.ptr()) == name) return id;
    return -1;
  }
  int32_t scatterNode() {
    for (int32_t id = 0; id < scene().tree.nodeCount(); ++id)
      if (const kldx::MovableObject* object = scene().tree.getObject(id); object && object->kind() == 2) return id;
    return -1;
  }
  int placedCopies(int32_t id) {
    int placed = 0;
    for (const kldx::InstanceRecord* r = scene().tree.getObject(id)->instances(); r; r = r->next)
      placed += r->instanceId >= 0;
    return placed;
  }
  // The objects connected into the scatter's input slot `name`.
  std::vector<int32_t> linked(int32_t scatter, const char* name) {
    std::vector<int32_t> ids;
    kldx::Graph::ConnectionIterator it(scene().nodeGraph, {kldx::Graph::kMovable, scatter, name}, kldx::Graph::kIn,
                                       false);
    while (const kldx::Graph::Connection* c = it.next()) ids.push_back(c->key.out.nodeId);
    return ids;
  }
  // The field of the panel page's row captioned `caption` (marked " *"
  // once changed), as a person finds it.
  template <class Field>
  static Field* fieldBeside(QWidget& page, const char* caption) {
    const QString wanted = QString::fromLatin1(caption);
    for (QLabel* label : page.findChildren<QLabel*>()) {
      const QString text = label->text();
      if (text != wanted && text != wanted + QStringLiteral(" *")) continue;
      auto* grid = qobject_cast<QGridLayout*>(label->parentWidget()->layout());
      const int at = grid ? grid->indexOf(label) : -1;
      if (at < 0) continue;
      int row = 0, column = 0, rows = 0, columns = 0;
      grid->getItemPosition(at, &row, &column, &rows, &columns);
      for (int next = column + columns; next < grid->columnCount(); ++next)
        if (QLayoutItem* item = grid->itemAtPosition(row, next); item && item->widget()) {
          if (auto* field = qobject_cast<Field*>(item->widget())) return field;
          if (auto* inner = item->widget()->findChild<Field*>()) return inner;
        }
    }
    return nullptr;
  }
  // The ground and box scene written as `name` and opened from the File menu.
  void openGroundAndBox(const char* name) {
    const QString path = QDir(PELLORN_SCRATCH_DIR).filePath(QString::fromLatin1(name));
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(kGroundAndBox);
    }
    chooseFile(path);
    trigger("File", "Open Scene...");
    runFor(300);
  }
  // A scatter made with the creation bar's button; its node, -1 for none.
  int32_t createScatter() {
    QWidget* createButton = creationButton(2);
    EXPECT_TRUE(createButton != nullptr && createButton->isVisible());
    if (createButton == nullptr || !createButton->isVisible()) return -1;
    clickOn(*createButton);
    runFor(100);
    return scatterNode();
  }
  // The panel of `scatter`, shown by a click on its outliner row.
  TirselMorvoScatterWidget* scatterPanel(int32_t scatter) {
    clickOutlinerRow(scatter);
    runFor(50);
    return qobject_cast<TirselMorvoScatterWidget*>(window->sceneOutliner()->detailsPanel());
  }
  static int surfaceTab(TirselMorvoScatterWidget& panel) {
    for (int index = 0; index < panel.tabWidget()->count(); ++index)
      if (panel.tabWidget()->tabToolTip(index).contains(QStringLiteral("Surface")) ||
          panel.tabWidget()->tabText(index).contains(QStringLiteral("Surface")))
        return index;
    return -1;
  }
  static int redPixels(const QImage& image) {
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        red += c.red() > c.green() + 60;
      }
    return red;
  }
};

TEST_F(WindowScatterTest, AScatterFromTheCreationBarScattersItsLinkedModelOverItsTarget) {
  ASSERT_NO_FATAL_FAILURE(openGroundAndBox("window_scatter.klscene"));
  const int32_t ground = nodeNamed("ground");
  const int32_t box = nodeNamed("box_model");
  ASSERT_GE(ground, 0);
  ASSERT_GE(box, 0);
  EXPECT_LT(scatterNode(), 0);
  const int32_t scatter = createScatter();
  ASSERT_GE(scatter, 0);

  // The scatter's panel: its target list takes the ground under a viewport
  // click, its model list the box from its outliner row (the box is out of
  // the view), each with its pick button.
  TirselSceneOutlinerWidget* outliner = window->sceneOutliner();
  ASSERT_NE(outliner, nullptr);
  auto* panel = scatterPanel(scatter);
  ASSERT_NE(panel, nullptr);
  QTabWidget& tabs = *panel->tabWidget();
  const auto openTab = [&](int index) {
    QTabBar* bar = tabs.tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    runFor(50);
    EXPECT_EQ(tabs.currentIndex(), index);
  };
  openTab(0);
  const auto listOf = [&](const char* slot) -> TirselObjectListWidget* {
    for (TirselObjectListWidget* list : panel->findChildren<TirselObjectListWidget*>())
      if (std::string(list->ownerSlotName()) == slot) return list;
    return nullptr;
  };
  ASSERT_NE(listOf("targets"), nullptr);
  ASSERT_NE(listOf("models"), nullptr);
  TirselObjectListWidget& targets = *listOf("targets");
  TirselObjectListWidget& models = *listOf("models");
  clickOn(targets.pickButtonWidget());
  ASSERT_TRUE(targets.isPicking());
  QWidget* view = window->viewport();
  const QPoint middle(view->width() / 2, view->height() / 2);
  QTest::mouseMove(view, middle);
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, middle);
  runFor(100);
  clickOn(targets.pickButtonWidget());
  EXPECT_FALSE(targets.isPicking());
  clickOn(models.pickButtonWidget());
  ASSERT_TRUE(models.isPicking());
  QTreeWidgetItem* boxRow = outliner->tree().itemOf(box);
  ASSERT_NE(boxRow, nullptr);
  outliner->tree().scrollToItem(boxRow);
  QTest::mouseClick(outliner->tree().viewport(), Qt::LeftButton, Qt::NoModifier,
                    outliner->tree().visualItemRect(boxRow).center());
  runFor(100);
  clickOn(models.pickButtonWidget());
  EXPECT_FALSE(models.isPicking());
  EXPECT_EQ(linked(scatter, "targets"), std::vector<int32_t>{ground});
  EXPECT_EQ(linked(scatter, "models"), std::vector<int32_t>{box});

  // Its fields, through the panel: a hundred copies scattered at random
  // over the surface, in place of its default thousand.
  openTab(surfaceTab(*panel));
  QComboBox* mode = fieldBeside<QComboBox>(*tabs.currentWidget(), "Distribution mode");
  ASSERT_NE(mode, nullptr);
  chooseInCombo(*mode, QStringLiteral("Random"));
  QAbstractSpinBox* count = fieldBeside<QAbstractSpinBox>(*tabs.currentWidget(), "Instance count");
  ASSERT_NE(count, nullptr);
  typeInto(*count, QStringLiteral("100"));
  runFor(50);

  const QDeadlineTimer placed(5000);
  while (placedCopies(scatter) != 100 && !placed.hasExpired()) runFor(50);
  EXPECT_EQ(placedCopies(scatter), 100);
  // The copies show red in the view within a few frames; the model itself
  // is out of it.
  const auto enoughRed = [&] {
    const QImage view = window->viewport()->frame();
    return !view.isNull() && redPixels(view) > view.width() * view.height() / 50;
  };
  const QDeadlineTimer shown(10000);
  while (!enoughRed() && !shown.hasExpired()) runFor(100);
  EXPECT_TRUE(enoughRed());
  runFor(200);
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  const QString shot = QString(PELLORN_SHOTS_DIR) + "/scatter_window.png";
  EXPECT_TRUE(window->grab().save(shot)) << shot.toStdString();
}

// Every tab of a new scatter's panel, opened by its tab, captions its rows in
// words: a setting without a caption of its own reads as its name in words
// ("Avoid collisions"), never as the name itself ("avoidCollisions").
TEST_F(WindowScatterTest, ItsPanelsRowsAreCaptionedInWords) {
  ASSERT_NO_FATAL_FAILURE(openGroundAndBox("window_scatter_captions.klscene"));
  const int32_t scatter = createScatter();
  ASSERT_GE(scatter, 0);
  auto* panel = scatterPanel(scatter);
  ASSERT_NE(panel, nullptr);
  QTabWidget& tabs = *panel->tabWidget();
  const QRegularExpression identifier(QStringLiteral("^[a-z]+([A-Z][a-z0-9]*)+( \\*)?$"));
  QStringList captions, names;
  for (int index = 0; index < tabs.count(); ++index) {
    if (!tabs.isTabVisible(index)) continue;
    QTabBar* bar = tabs.tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    runFor(50);
    ASSERT_EQ(tabs.currentIndex(), index);
    // Captions beside fields, and switches' own texts.
    QList<QWidget*> captioned;
    for (QLabel* label : tabs.currentWidget()->findChildren<QLabel*>()) captioned << label;
    for (QCheckBox* box : tabs.currentWidget()->findChildren<QCheckBox*>()) captioned << box;
    for (QWidget* widget : captioned) {
      auto* label = qobject_cast<QLabel*>(widget);
      const QString text = label ? label->text() : qobject_cast<QCheckBox*>(widget)->text();
      if (!widget->isVisible() || text.isEmpty()) continue;
      captions << text;
      if (identifier.match(text).hasMatch()) names << text;
    }
  }
  EXPECT_TRUE(captions.contains(QStringLiteral("Avoid collisions"))) << captions.join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(captions.contains(QStringLiteral("Instance count"))) << captions.join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(names.isEmpty()) << "captioned by their names: " << names.join(QStringLiteral(", ")).toStdString();
}

}  // namespace
