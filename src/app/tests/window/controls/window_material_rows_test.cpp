// A Materials row of the Render settings page, on a private X display: a
// floor that only shines fills the view; the "Emission/Self-Illum" box
// clicked off leaves the picture shown black, clicked on again lights it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QStackedWidget>
#include <QTemporaryDir>

#include "gui/panels/main_window_panels.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/widgets/render/viewport_widget.h"
#include "window_app_fixture.h"

namespace {

// A floor emitting a grey of 0.5, seen straight down, without lights.
constexpr char kShiningFloorScene[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 4]}, "fov": 0.8}},
{"type": "BRDFKeloMtl", "name": "floor_brdf", "params": {"diffuse": {"acolor": [0, 0, 0, 1]}, "self_illumination": {"acolor": [0.5, 0.5, 0.5, 1]}}},
{"type": "MtlSingleBRDF", "name": "floor_mtl", "params": {"brdf": {"plugin": "floor_brdf"}}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-50, -50, 0], [50, -50, 0], [50, 50, 0], [-50, 50, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "floor_mtl"}}}]})";

class WindowMaterialRowsTest : public WindowAppTest {
 protected:
  // The mean grey of the picture the viewport shows; -1 before a frame.
  double shownGrey() const {
    const QImage frame = window->viewport()->frame().convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    int count = 0;
    for (int y = 0; y < frame.height(); y += 4)
      for (int x = 0; x < frame.width(); x += 4, ++count) sum += qGray(frame.pixel(x, y));
    return count > 0 ? sum / count : -1;
  }
  // Waits (up to what a slow machine needs) for a grey `wanted` accepts;
  // that grey, or the last one.
  template <class Wanted>
  double waitForGrey(Wanted wanted) {
    const QDeadlineTimer deadline(60000);
    double grey = shownGrey();
    while (!wanted(grey) && !deadline.hasExpired()) {
      runFor(50);
      grey = shownGrey();
    }
    return grey;
  }
  // The Render settings page (the left bar's third tab) opened with a
  // click, its Advanced rows shown.
  QWidget& renderPage() {
    const MainWindowPanelWidgets& panels = window->panelWidgets();
    auto* stack = static_cast<QStackedWidget*>(panels.leftSideBar);
    QWidget& page = *stack->widget(2);
    QTest::mouseClick(panels.leftTabs, Qt::LeftButton, Qt::NoModifier, panels.leftTabs->tabRect(2).center());
    const QDeadlineTimer deadline(10000);
    while (!page.isVisible() && !deadline.hasExpired()) runFor(20);
    EXPECT_TRUE(page.isVisible());
    clickOn(*panels.sidePages.render.advanced);
    runFor(50);
    return page;
  }
};

TEST_F(WindowMaterialRowsTest, EmissionOffDarkensThePictureOfAShiningFloor) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString scene = scratch.filePath(QStringLiteral("shining.klscene"));
  {
    QFile file(scene);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kShiningFloorScene);
  }
  chooseFile(scene);
  trigger("File", "Open Scene...");
  const double lit = waitForGrey([](double g) { return g > 40; });
  ASSERT_GT(lit, 40) << "the shining floor is not drawn";
  QWidget& page = renderPage();
  QCheckBox* emission = nullptr;
  for (QCheckBox* box : page.findChildren<QCheckBox*>())
    if (box->text().startsWith(QStringLiteral("Emission/Self-Illum")) && box->isVisibleTo(&page)) emission = box;
  ASSERT_TRUE(emission) << "no Emission/Self-Illum row";
  ASSERT_TRUE(emission->isChecked());
  QTest::mouseClick(emission, Qt::LeftButton);
  EXPECT_FALSE(emission->isChecked());
  EXPECT_LT(waitForGrey([](double g) { return g >= 0 && g < 2; }), 2) << "lit at " << lit;
  QTest::mouseClick(emission, Qt::LeftButton);
  EXPECT_NEAR(waitForGrey([lit](double g) { return std::abs(g - lit) < 0.05 * lit; }), lit, 0.05 * lit);
}

}  // namespace
