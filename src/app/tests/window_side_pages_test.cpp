// The side pages over the render core's options in the window on a private
// X display, with the sample scene open: each page and the render tool
// panel photographed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>

#include <string>

#include "gui/panels/render_quality_presets.h"
#include "gui/shortcut_bindings.h"
#include "gui/widgets/side_bar.h"
#include "gui/widgets/slider_spinner.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowSidePagesTest : public WindowAppTest {
 protected:
  const MainWindowPanelWidgets& panels() const { return window->panelWidgets(); }
  // Opens tab `index` of a side bar as a click on it does; its page.
  QWidget& openTab(bool right, int index) {
    TirselSideBar* bar = right ? panels().rightTabs : panels().leftTabs;
    bar->setCurrentIndex(index);
    runFor(100);
    auto* stack = static_cast<QStackedWidget*>(right ? panels().rightSideBar : panels().leftSideBar);
    return *stack->widget(index);
  }
  void openSample() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(300);
  }
  static bool manyColours(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != first) return true;
    return false;
  }
  static QCheckBox* checkBox(QWidget& page, const QString& text) {
    for (QCheckBox* box : page.findChildren<QCheckBox*>())
      if (box->text() == text && box->isVisibleTo(&page)) return box;
    return nullptr;
  }
  static TirselDoubleSliderSpinner* numberRow(QWidget& page, const QString& label) {
    for (auto* row : page.findChildren<TirselDoubleSliderSpinner*>())
      if (row->label != nullptr && row->label->text() == label) return row;
    return nullptr;
  }
  double option(const char* key) const { return renderer->rendererNumber(key).value_or(-1000); }
  // The mean grey of the image the viewport shows, once a new frame shows.
  double meanGrey() {
    runFor(600);
    const QImage frame = window->viewport()->frame().convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    int count = 0;
    for (int y = 0; y < frame.height(); y += 2)
      for (int x = 0; x < frame.width(); x += 2, ++count) sum += qGray(frame.pixel(x, y));
    return count > 0 ? sum / count : -1;
  }
};

// Every side page and the render tool panel show their rows, the filled
// pages under their captions.
TEST_F(WindowSidePagesTest, EveryPageShowsItsRows) {
  openSample();
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  struct Page {
    bool right;
    int index;
    const char* name;
    const char* caption;  // null: none asked for here
    bool painted;         // shows more than its background in this grab
  };
  for (const Page& page : {Page{false, 0, "camera", nullptr, true}, Page{false, 1, "color", "Color corrections", true},
                           Page{false, 2, "render", "Render settings", true},
                           Page{true, 0, "environment", "Environment", true}, Page{true, 1, "lights", "Lights", false},
                           Page{true, 2, "objects", nullptr, false}, Page{true, 3, "materials", "Materials", true},
                           Page{true, 4, "states", nullptr, true}}) {
    SCOPED_TRACE(page.name);
    QWidget& shown = openTab(page.right, page.index);
    const QImage shot = shown.grab().toImage();
    shot.save(QStringLiteral(PELLORN_SHOTS_DIR "/sidebar_%1.png").arg(QLatin1String(page.name)));
    if (page.painted) {
      EXPECT_TRUE(manyColours(shot));
    }
    if (page.caption == nullptr) continue;
    bool captioned = false;
    for (QLabel* label : shown.findChildren<QLabel*>(QStringLiteral("tabLabel")))
      captioned = captioned || label->text() == QLatin1String(page.caption);
    EXPECT_TRUE(captioned);
  }
  QAction* open = panels().launcher.actions[kRenderToolPanel];
  ASSERT_TRUE(open);
  open->trigger();
  runFor(200);
  QWidget* tool = panels().launcher.panels[kRenderToolPanel];
  ASSERT_TRUE(tool && tool->isVisible());
  const QImage shot = tool->grab().toImage();
  shot.save(QStringLiteral(PELLORN_SHOTS_DIR "/sidebar_render_tool_panel.png"));
  EXPECT_TRUE(manyColours(shot));
  ASSERT_TRUE(panels().renderSettings.viewMode);
  EXPECT_EQ(panels().renderSettings.viewMode->count(), 14);
}


}  // namespace
