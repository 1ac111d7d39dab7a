// The Materials page's browser on a private X display: a scene's materials
// are listed with thumbnails rendered on the thumbnail core; the red one,
// assigned to the selected grey ground with the assign button, turns the
// viewport red as one undo step; dragging the grey one from the list onto
// the ground in the viewport turns it grey again. The window is
// photographed for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include <QColor>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QListWidgetItem>
#include <QMimeData>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdlib>
#include <mutex>
#include <string>

#include "../../../kutils/tests/support/held_port.h"
#include "../../kldx/livelink/tests/live_link_host_peer_process.h"
#include "gui/browsers/material_browser.h"
#include "gui/browsers/material_list_widget.h"
#include "gui/tirsel_light_widget.h"
#include "gui/widgets/buttons/sort_tool_button.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/windows/tool_dialog.h"
#include "gui/panels/main_window_panels.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/widgets/render/viewport_widget.h"
#include "kldx/livelink/host/live_link_host.h"
#include "kutils/plugin_api/plugin_desc.h"
#include "asset_import_fakes.h"
#include "kldx/scene/scene_edit_role.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

// A grey ground filling the view from above, and a red box out of it.
constexpr const char* kGroundAndRedBox = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 6, 0]}, "fov": 1.0}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.9, 0.05, 0.05]}}},
{"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
{"type": "GeomStaticMesh", "name": "plane", "params": {"vertices": {"vectors": [[-20, 0, -20], [20, 0, -20], [20, 0, 20], [-20, 0, 20]]}, "faces": {"ints": [0, 2, 1, 0, 3, 2]}}},
{"type": "GeomStaticMesh", "name": "box", "params": {"vertices": {"vectors": [[-0.4, 0, -0.4], [0.4, 0, -0.4], [-0.4, 0, 0.4], [0.4, 0, 0.4], [-0.4, 0.5, -0.4], [0.4, 0.5, -0.4], [-0.4, 0.5, 0.4], [0.4, 0.5, 0.4]]}, "faces": {"ints": [0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3]}}},
{"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "plane"}, "material": {"plugin": "grey"}}},
{"type": "Node", "name": "box_model", "params": {"geometry": {"plugin": "box"}, "material": {"plugin": "red"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 60]}}}
]}
)";

// The share of pixels clearly redder than they are green.
double redShare(const QImage& image) {
  if (image.isNull()) return 0.0;
  int red = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      red += c.red() > c.green() + 60;
    }
  return static_cast<double>(red) / (image.width() * image.height());
}

// How much of the brightness change across the middle of a picture's
// sphere falls on its largest steps: near 1 where flat facets show as
// bands of one shade, far less where the shade runs smoothly. The rows
// are averaged first, which evens out the render's noise.
double facetStepShare(const QImage& picture) {
  const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
  // The sphere: the pixels clearly brighter than the picture's corner.
  const int background = qGray(grey.pixel(1, 1));
  int left = grey.width(), right = -1, top = grey.height(), bottom = -1;
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x)
      if (qGray(grey.pixel(x, y)) > background + 25) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right - left < 20 || bottom - top < 20) return -1;
  // Across and down the inner half of the sphere, away from its outline,
  // each over a band about its middle; the more banded of the two.
  const int cx = (left + right) / 2, cy = (top + bottom) / 2, half = std::min(right - left, bottom - top) / 4;
  const auto share = [&](bool across) {
    std::vector<double> profile;
    for (int along = -half; along <= half; ++along) {
      double sum = 0;
      for (int band = -half / 3; band <= half / 3; ++band)
        sum += qGray(across ? grey.pixel(cx + along, cy + band) : grey.pixel(cx + band, cy + along));
      profile.push_back(sum);
    }
    std::vector<double> steps;
    for (size_t i = 1; i < profile.size(); ++i) steps.push_back(std::abs(profile[i] - profile[i - 1]));
    std::sort(steps.rbegin(), steps.rend());
    const double total = std::accumulate(steps.begin(), steps.end(), 0.0);
    if (total <= 0) return 1.0;
    const auto largest = static_cast<std::ptrdiff_t>(std::max<size_t>(1, steps.size() / 10));
    return std::accumulate(steps.begin(), steps.begin() + largest, 0.0) / total;
  };
  return std::max(share(true), share(false));
}

class WindowMaterialBrowserTest : public WindowAppTest {
 protected:
  void openScene() {
    const QString path = QDir(PELLORN_SCRATCH_DIR).filePath(QStringLiteral("window_material_browser.klscene"));
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(kGroundAndRedBox);
    }
    chooseFile(path);
    trigger("File", "Open Scene...");
    // The drop and the assignment pick the object under the cursor in the
    // core's scene, so wait for the grey ground to be drawn: a slow load
    // (a sanitizer build on a small machine) would otherwise take the drop
    // before the scene is there.
    const QDeadlineTimer drawn(30000);
    while (!groundDrawn() && !drawn.hasExpired()) runFor(50);
    ASSERT_TRUE(groundDrawn());
  }
  bool groundDrawn() {
    const QImage frame = window->viewport()->frame();
    if (frame.isNull()) return false;
    const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    return middle.green() > 40 && std::abs(middle.red() - middle.green()) < 30;
  }
  TirselMaterialBrowserWidget& browser() { return *window->materialBrowser(); }
  QListWidgetItem* itemNamed(const QString& name) {
    TirselMaterialListWidget& list = browser().list();
    for (int row = 0; row < list.count(); ++row)
      if (list.item(row)->text() == name) return list.item(row);
    return nullptr;
  }
  void showMaterialsPage() {
    TirselSideBar* tabs = window->panelWidgets().rightTabs;
    const int tab = tabs->tabIndexForKey(QStringLiteral("Materials"));
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(tab).center());
    runFor(100);
  }
  // Clicks the row of the object `name` in the outliner, which selects it,
  // and goes back to the Materials page.
  void selectInOutliner(const QString& name) {
    const int32_t id = sceneObjectNamed(name.toStdString());
    ASSERT_GE(id, 0) << name.toStdString();
    clickOutlinerRow(id);
    ASSERT_EQ(app->editing()->objects().selectedObjects(), std::vector<int32_t>{id});
    showMaterialsPage();
  }
  // Clicks the browser's row `item`.
  void clickMaterial(QListWidgetItem* item) {
    ASSERT_NE(item, nullptr);
    TirselMaterialListWidget& list = browser().list();
    list.scrollToItem(item);
    clickOn(*list.viewport(), list.visualItemRect(item).center());
    runFor(50);
    ASSERT_EQ(list.currentItem(), item);
  }
  double viewRedShare() { return redShare(window->viewport()->frame()); }
  // Waits up to `ms` for the view's red share to pass (or fall below) `share`.
  bool waitForView(bool above, double share, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      if ((viewRedShare() > share) == above) return true;
      runFor(50);
    }
    return false;
  }
  // The Edit menu's scene undo, which names the step it takes back.
  void undoOnce() {
    QAction* undo = nullptr;
    for (QMenu* menu : window->findChildren<QMenu*>()) {
      if (QString(menu->title()).remove(QLatin1Char('&')) != QLatin1String("Edit")) continue;
      for (QAction* entry : menu->actions()) {
        const QString text = QString(entry->text()).remove(QLatin1Char('&'));
        if (text.startsWith(QLatin1String("Undo")) && !text.startsWith(QLatin1String("Undo Camera"))) undo = entry;
      }
    }
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(undo->isEnabled());
    EXPECT_TRUE(undo->text().contains(QLatin1String("Material"))) << undo->text().toStdString();
    chooseFromMenuBar(QStringLiteral("Edit"), QString(undo->text()).remove(QLatin1Char('&')));
  }
  // Opens the list's context menu, as a right-click into its corner does,
  // and clicks its entry `text` once a person could; the entries it showed.
  QStringList chooseFromListMenu(const QString& text) {
    QStringList entries;
    // The menu runs its own loop: the click comes from a timer inside it,
    // later than a menu ignores a release after its opening click.
    QTimer::singleShot(QApplication::doubleClickInterval() + 200, window, [&entries, text] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (QAction* action : menu->actions()) entries << action->text();
      for (QAction* action : menu->actions())
        if (action->text() == text) QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
      if (menu->isVisible()) menu->close();
    });
    QWidget* inside = browser().list().viewport();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), inside->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(inside, &click);
    return entries;
  }
  // The red material's picture is of the present generation.
  bool redPictureCurrent() {
    QListWidgetItem* red = itemNamed(QStringLiteral("red"));
    const int columns = browser().columns();
    return red != nullptr &&
           red->data(TirselMaterialBrowserWidget::kStampRole + columns).toLongLong() >= browser().generation();
  }
  QImage redPicture() {
    return itemNamed(QStringLiteral("red"))
        ->data(TirselMaterialBrowserWidget::kPixmapRole + browser().columns())
        .value<QPixmap>()
        .toImage();
  }
  // The scene open, the Materials page shown and its pictures rendered.
  void openSceneWithItsPictures() {
    openScene();
    showMaterialsPage();
    const QDeadlineTimer rendered(20000);
    while (!thumbnailsMade() && !rendered.hasExpired()) runFor(50);
    ASSERT_TRUE(thumbnailsMade());
  }
  bool thumbnailsMade() {
    const int columns = browser().columns();
    for (const char* name : {"grey", "red"}) {
      QListWidgetItem* item = itemNamed(QString::fromLatin1(name));
      if (item == nullptr ||
          item->data(TirselMaterialBrowserWidget::kPixmapRole + columns).value<QPixmap>().isNull())
        return false;
    }
    return true;
  }
};

TEST_F(WindowMaterialBrowserTest, ListsThumbnailsAndAssignsTheChosenMaterialAsOneUndoStep) {
  openScene();
  ASSERT_NE(window->materialBrowser(), nullptr);
  showMaterialsPage();
  ASSERT_TRUE(browser().isVisible());
  ASSERT_NE(itemNamed(QStringLiteral("grey")), nullptr);
  ASSERT_NE(itemNamed(QStringLiteral("red")), nullptr);
  // Painting asks for the pictures; the idle ticks render them between
  // viewport frames.
  const QDeadlineTimer rendered(20000);
  while (!thumbnailsMade() && !rendered.hasExpired()) runFor(50);
  ASSERT_TRUE(thumbnailsMade());
  const int columns = browser().columns();
  const QPixmap red = itemNamed(QStringLiteral("red"))->data(TirselMaterialBrowserWidget::kPixmapRole + columns).value<QPixmap>();
  const QPixmap grey = itemNamed(QStringLiteral("grey"))->data(TirselMaterialBrowserWidget::kPixmapRole + columns).value<QPixmap>();
  // The pictures show a smooth sphere: no bands of one shade where the
  // preview mesh's facets meet.
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  grey.save(QString(PELLORN_SHOTS_DIR) + "/material_thumbnail_grey.png");
  const double facets = facetStepShare(grey.toImage());
  ASSERT_GE(facets, 0) << "no sphere in the picture";
  EXPECT_LT(facets, 0.5) << "the sphere shows facets";
  EXPECT_TRUE(manyColours(red.toImage()));
  EXPECT_TRUE(manyColours(grey.toImage()));
  EXPECT_GT(redShare(red.toImage()), 0.05);
  EXPECT_LT(redShare(grey.toImage()), 0.01);
  EXPECT_TRUE(waitForView(false, 0.05, 5000)) << viewRedShare();

  // No object selected: the assign button waits for one.
  clickMaterial(itemNamed(QStringLiteral("red")));
  EXPECT_FALSE(browser().assignButton().isEnabled());
  selectInOutliner(QStringLiteral("ground"));
  ASSERT_TRUE(browser().assignButton().isEnabled());
  clickOn(browser().assignButton());
  EXPECT_TRUE(waitForView(true, 0.5, 10000)) << viewRedShare();
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  const QString shot = QString(PELLORN_SHOTS_DIR) + "/material_browser_window.png";
  EXPECT_TRUE(window->grab().save(shot)) << shot.toStdString();

  // One undo step takes the assignment back.
  undoOnce();
  EXPECT_TRUE(waitForView(false, 0.05, 10000)) << viewRedShare();
}

TEST_F(WindowMaterialBrowserTest, AMaterialDraggedFromTheListOntoAnObjectApplies) {
  openScene();
  showMaterialsPage();
  QListWidgetItem* red = itemNamed(QStringLiteral("red"));
  ASSERT_NE(red, nullptr);
  TirselMaterialListWidget& list = browser().list();
  clickMaterial(red);
  TirselViewportWidget* viewport = window->findChild<TirselViewportWidget*>();
  ASSERT_NE(viewport, nullptr);
  const QPoint middle = viewport->mapTo(window, viewport->rect().center());
  // While the list's drag runs, the drag arrives over the ground in the
  // viewport as the window system delivers it, and is dropped there; Escape
  // then ends the list's own drag loop.
  bool entered = false;
  bool dropped = false;
  QTimer::singleShot(100, window, [&] {
    QMimeData data;
    data.setText(QStringLiteral("assign-material-with-ptr"));
    QDragEnterEvent enter(middle - QPoint(20, 0), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    entered = enter.isAccepted();
    // The cursor rests over the ground, as a user's would, until the view
    // previews the material under it (the pick answers with a frame, which
    // a sanitized build draws slowly); then the drop.
    const QDeadlineTimer previewed(60000);
    do {
      QDragMoveEvent move(middle, Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(window, &move);
      runFor(100);
    } while (viewRedShare() <= 0.5 && !previewed.hasExpired());
    QDropEvent drop(middle, Qt::LinkAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    dropped = drop.isAccepted();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &escape);
  });
  list.startDrag(Qt::LinkAction);
  EXPECT_TRUE(entered);
  EXPECT_TRUE(dropped);
  EXPECT_EQ(list.draggedMaterial(), nullptr);
  EXPECT_TRUE(waitForView(true, 0.5, 10000)) << viewRedShare();
  undoOnce();
  EXPECT_TRUE(waitForView(false, 0.05, 10000)) << viewRedShare();
}

// The names the list shows, top to bottom.
QStringList listedNames(TirselMaterialListWidget& list) {
  QStringList names;
  for (int row = 0; row < list.count(); ++row) names << list.item(row)->text();
  return names;
}

TEST_F(WindowMaterialBrowserTest, ASceneLoadedAfterSortingListsItsMaterialsInTheDefaultOrder) {
  openScene();
  showMaterialsPage();
  const QStringList byCreation = listedNames(browser().list());
  ASSERT_TRUE(byCreation.contains(QStringLiteral("grey")) && byCreation.contains(QStringLiteral("red")))
      << byCreation.join(' ').toStdString();
  // The sort button's popup, its "Descending" entry clicked once a person
  // could (the popup ignores a release this soon after its opening press).
  TirselSortToolButton& sort = browser().sortButton();
  bool chosen = false;
  QTimer::singleShot(QApplication::doubleClickInterval() + 200, window, [&chosen] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* action : menu->actions())
      if (action->text() == QLatin1String("Descending")) {
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
        chosen = true;
      }
    if (menu->isVisible()) menu->close();
  });
  clickOn(sort);
  runFor(100);
  ASSERT_TRUE(chosen);
  QStringList reversed = byCreation;
  std::reverse(reversed.begin(), reversed.end());
  ASSERT_EQ(listedNames(browser().list()), reversed);

  openScene();
  showMaterialsPage();
  EXPECT_EQ(listedNames(browser().list()), byCreation);
  // The button shows the default choice again.
  EXPECT_EQ(sort.property("iconPath").toString(), QStringLiteral(":/res/icons/sort_creation_ascending.svg"));
}

// The "Thumbnail" button's window: its rows appear with the first picture;
// a preview scene without a thumbnail target is refused with its box and
// the field cleared, a proper one renders the pictures anew. The list's
// context menu offers the clean-up of asset-library materials, which finds
// none to delete here.
// The thumbnail window's tests: a suite of their own, so that each suite's
// renders fit the time one test process is given on a slow machine.
class WindowMaterialThumbnailTest : public WindowMaterialBrowserTest {};

TEST_F(WindowMaterialThumbnailTest, ThePreviewSceneChosenInTheThumbnailWindowRendersThePicturesAnew) {
  ASSERT_NO_FATAL_FAILURE(openSceneWithItsPictures());

  clickOn(browser().thumbnailButton());
  TirselToolDialog& settings = browser().settingsWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
  QStringList captions;
  for (QLabel* label : browser().previewSceneBox().findChildren<QLabel*>()) captions << label->text();
  EXPECT_TRUE(captions.contains(QStringLiteral("Samples"))) << captions.join(QLatin1Char('|')).toStdString();
  EXPECT_FALSE(captions.contains(QStringLiteral("Not available until a thumbnail is requested.")));
  QPushButton* browse = nullptr;
  for (QPushButton* button : browser().previewSceneBox().findChildren<QPushButton*>())
    if (button->toolTip() == QLatin1String("Load klscene")) browse = button;
  ASSERT_NE(browse, nullptr);
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  EXPECT_TRUE(settings.grab().save(QString(PELLORN_SHOTS_DIR) + "/material_thumbnail_settings.png"));

  // The viewport's scene has no thumbnail target.
  const QString plain = QDir(PELLORN_SCRATCH_DIR).filePath(QStringLiteral("window_material_browser.klscene"));
  QString warning;
  // The box comes after the file dialog has closed.
  answerNextModal([&plain, &warning](QWidget& modal) {
    auto* dialog = qobject_cast<QFileDialog*>(&modal);
    ASSERT_TRUE(dialog) << modal.metaObject()->className();
    pressButton(QMessageBox::Ok, &warning);
    dialog->selectFile(plain);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  clickOn(*browse);
  const QDeadlineTimer told(10000);
  while (warning.isEmpty() && !told.hasExpired()) runFor(50);
  EXPECT_TRUE(warning.startsWith(QLatin1String("Invalid material thumbnail scene: Scene must contain")))
      << warning.toStdString();
  EXPECT_STREQ(browser().thumbnailOptions().klscene_path->value().asString().ptr(), "");

  // A copy of the sphere scene is a proper preview scene.
  const QString sphere = QDir(PELLORN_SCRATCH_DIR).filePath(QStringLiteral("preview_sphere.klscene"));
  QFile::remove(sphere);
  ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() +
                              QStringLiteral("/material_thumbnail_scenes/sphere.klscene"),
                          sphere));
  const int64_t before = browser().generation();
  chooseFile(sphere);
  clickOn(*browse);
  const QDeadlineTimer chosen(10000);
  while (browser().generation() == before && !chosen.hasExpired()) runFor(50);
  EXPECT_EQ(QString::fromUtf8(browser().thumbnailOptions().klscene_path->value().asString().ptr()), sphere);
  // The row's recent list keeps it for the next time.
  ASSERT_FALSE(window->recentFileLists()[4].files.isEmpty());
  EXPECT_EQ(QFileInfo(window->recentFileLists()[4].files.first()).fileName(), QStringLiteral("preview_sphere.klscene"));
  const auto current = [this] {
    QListWidgetItem* red = itemNamed(QStringLiteral("red"));
    const int columns = browser().columns();
    return red != nullptr &&
           red->data(TirselMaterialBrowserWidget::kStampRole + columns).toLongLong() >= browser().generation();
  };
  const QDeadlineTimer again(20000);
  while (!current() && !again.hasExpired()) runFor(50);
  ASSERT_TRUE(current());
  const QPixmap red = itemNamed(QStringLiteral("red"))
                          ->data(TirselMaterialBrowserWidget::kPixmapRole + browser().columns())
                          .value<QPixmap>();
  EXPECT_GT(redShare(red.toImage()), 0.05);
  clickOn(browser().thumbnailButton());
  EXPECT_FALSE(settings.isVisible());

  // The context menu's clean-up, with no asset-library material in the
  // scene, keeps every material listed.
  const int listed = browser().list().count();
  const QStringList entries = chooseFromListMenu(QStringLiteral("Delete unused Ambrel material assets"));
  EXPECT_TRUE(entries.contains(QStringLiteral("Delete unused Ambrel material assets")))
      << entries.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(browser().list().count(), listed);
}

// The thumbnail window's preview rows: the sphere scene's mesh, camera and
// light panels; the environment's intensity typed in its row redraws the
// pictures in another light.
TEST_F(WindowMaterialThumbnailTest, TheThumbnailWindowsEnvironmentRowRedrawsThePicturesInAnotherLight) {
  ASSERT_NO_FATAL_FAILURE(openSceneWithItsPictures());
  const QImage before = redPicture();

  clickOn(browser().thumbnailButton());
  TirselToolDialog& settings = browser().settingsWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
  ASSERT_NE(browser().previewMeshList(), nullptr);
  EXPECT_EQ(browser().previewMeshList()->count(), 1);
  EXPECT_EQ(browser().previewMeshList()->itemText(0), QStringLiteral("Sphere"));
  EXPECT_GE(browser().previewCameraList()->count(), 1);
  QStringList lights;
  for (const TirselLightWidget* panel : browser().lightRows()->findChildren<TirselLightWidget*>())
    lights << panel->light().name;
  EXPECT_TRUE(lights.contains(QStringLiteral("key_light"))) << lights.join(u',').toStdString();

  // The number field beside the caption "Intensity" in the environment grid.
  QDoubleSpinBox* intensity = nullptr;
  auto* grid = qobject_cast<QGridLayout*>(browser().environmentRows()->layout());
  ASSERT_NE(grid, nullptr);
  for (QLabel* label : browser().environmentRows()->findChildren<QLabel*>()) {
    const int index = grid->indexOf(label);
    if (index < 0 || !label->text().startsWith(u"Intensity")) continue;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    if (QLayoutItem* beside = grid->itemAtPosition(row, column + 1); beside != nullptr)
      intensity = qobject_cast<QDoubleSpinBox*>(beside->widget());
  }
  ASSERT_NE(intensity, nullptr);
  // The shipped scene's companion file set its environment.
  EXPECT_NEAR(intensity->value(), 0.5, 1e-6);
  const int64_t generation = browser().generation();
  typeInto(*intensity, QStringLiteral("4"));
  EXPECT_GT(browser().generation(), generation);
  const QDeadlineTimer again(20000);
  while (!redPictureCurrent() && !again.hasExpired()) runFor(50);
  ASSERT_TRUE(redPictureCurrent());
  const QImage after = redPicture();
  EXPECT_NE(after, before);
  EXPECT_GT(redShare(after), 0.05);
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  EXPECT_TRUE(settings.grab().save(QString(PELLORN_SHOTS_DIR) + "/material_thumbnail_preview_rows.png"));
  clickOn(browser().thumbnailButton());
  EXPECT_FALSE(settings.isVisible());
}

// A live link 1 host in a peer program sends its red box; the Materials
// page draws the red material's picture. The host turns the material's
// colour blue: the picture goes stale and is drawn again, blue.
TEST_F(WindowMaterialThumbnailTest, AHostsMaterialEditDrawsItsPictureAgain) {
  kldx::LiveLinkHost* host = renderer->liveLinkHost();
  ASSERT_NE(host, nullptr);
  const HeldPort port;
  const HeldPort discovery{SOCK_DGRAM};
  host->setDiscoveryPort(discovery.port());
  {
    const std::lock_guard hold(*host);
    host->startServers(port.port(), 0);
  }
  kldx::testing::HostPeer peer(LIVE_LINK_SCENE_PEER, KELO_DR1_LIBRARY_DIR, port.port(), discovery.port(),
                               LIVE_LINK_BOX_SCENE);
  const QDeadlineTimer loaded(30000);
  while (itemNamed(QStringLiteral("red")) == nullptr && !loaded.hasExpired()) runFor(50);
  ASSERT_NE(itemNamed(QStringLiteral("red")), nullptr);
  showMaterialsPage();
  const QDeadlineTimer drawn(20000);
  while (!(redPictureCurrent() && redShare(redPicture()) > 0.05) && !drawn.hasExpired()) runFor(50);
  ASSERT_GT(redShare(redPicture()), 0.05);

  uint64_t brdf = 0;
  {
    const std::lock_guard hold(*host);
    const Plugin* plugin = host->liveLinkScene().getKeloScene().findPlugin("red_brdf");
    ASSERT_NE(plugin, nullptr);
    brdf = plugin->instanceId();
  }
  ASSERT_TRUE(peer.send("color " + std::to_string(brdf) + " 0.05 0.05 0.9"));
  const auto blue = [this] {
    const QImage picture = redPicture();
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        count += c.blue() > c.red() + 60;
      }
    return picture.isNull() ? 0.0 : static_cast<double>(count) / (picture.width() * picture.height());
  };
  const QDeadlineTimer redrawn(30000);
  while (blue() < 0.05 && !redrawn.hasExpired()) runFor(50);
  EXPECT_GT(blue(), 0.05);
  EXPECT_LT(redShare(redPicture()), 0.01);
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  EXPECT_TRUE(browser().grab().save(QString(PELLORN_SHOTS_DIR) + "/material_thumbnail_after_host_edit.png"));
}

// An asset-library material package dropped on the list is imported into
// the scene and listed; nothing uses it, so the list's "Delete unused
// Ambrel material assets" deletes it from the scene and the list.
TEST_F(WindowMaterialBrowserTest, AnUnusedAssetLibraryMaterialIsDeletedFromTheContextMenu) {
  openScene();
  showMaterialsPage();
  FakeAssetClient client;
  client.add("moss", AmbrelMaterial, 1);
  client.packages["moss"].name = KUtils::CharString("Moss");
  client.packages["moss"].sceneXml = KUtils::CharString(
      R"(<klmat version="0"><Asset url="Moss"><plugin><keloplugin name="MtlSingleBRDF" type="material" version="2"><parameters>)"
      R"(<parameter name="brdf" type="plugin"><value>Moss_brdf</value></parameter></parameters></keloplugin></plugin></Asset>)"
      R"(<Asset url="Moss_brdf"><plugin><keloplugin name="BRDFDiffuse" type="BRDF" version="2"><parameters>)"
      R"(<parameter name="color" type="color"><value><r>0.1</r><g>0.6</g><b>0.1</b></value></parameter>)"
      R"(</parameters></keloplugin></plugin></Asset></klmat>)");
  app->assetImports().setClient(&client);
  const int listed = browser().list().count();
  QMimeData data;
  data.setText(QStringLiteral(R"({"id":"moss","type":"ambrel-asset","packages":[{"id":"moss"}]})"));
  QWidget* inside = browser().list().viewport();
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(inside, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(inside, &drop);
  ASSERT_EQ(app->assetImports().ambrelMaterials().count("moss"), 1u);
  const int32_t moss = app->assetImports().ambrelMaterials().at("moss").material;
  ASSERT_NE(moss, kldx::kMaterialNoneId);
  const auto mossListed = [this, moss] {
    for (int row = 0; row < browser().list().count(); ++row) {
      const kldx::Material* material = TirselMaterialBrowserWidget::materialOfItem(browser().list().item(row));
      if (material != nullptr && material->id == moss) return true;
    }
    return false;
  };
  EXPECT_TRUE(mossListed());
  EXPECT_EQ(browser().list().count(), listed + 1);

  const QStringList entries = chooseFromListMenu(QStringLiteral("Delete unused Ambrel material assets"));
  EXPECT_TRUE(entries.contains(QStringLiteral("Delete unused Ambrel material assets")))
      << entries.join(QLatin1Char('|')).toStdString();
  runFor(100);
  EXPECT_FALSE(mossListed());
  EXPECT_EQ(browser().list().count(), listed);
  EXPECT_TRUE(app->assetImports().ambrelMaterials().empty());
  // The scene's materials still in use stay.
  EXPECT_NE(itemNamed(QStringLiteral("red")), nullptr);
  EXPECT_NE(itemNamed(QStringLiteral("grey")), nullptr);
  app->assetImports().setClient(nullptr);
}

}  // namespace
