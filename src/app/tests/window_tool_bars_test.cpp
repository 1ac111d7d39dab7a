// The tool bars above the viewport in the window on a private X display,
// used with the mouse: choosing and leaving a tool moves no button of any
// bar (a click where a creation button was makes what it made before), and
// in a window of 1280 x 720 the bars' overflow buttons are drawn as
// brightly as the tool buttons beside them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <vector>

#include "gui/panels/main_window_panels.h"
#include "window_program_look_fixture.h"

namespace {

class WindowToolBarsTest : public WindowProgramLookTest {
 protected:
  WindowToolBarsTest() { keepsApplication = true; }
  // The bars shown above the viewport.
  std::vector<QToolBar*> bars() const {
    const MainWindowPanelWidgets& parts = window->panelWidgets();
    std::vector<QToolBar*> all(parts.toolBars.begin(), parts.toolBars.end());
    all.push_back(parts.launcher.bar);
    std::erase_if(all, [](const QToolBar* bar) { return bar == nullptr || !bar->isVisible(); });
    return all;
  }
  // Where each shown button of every bar shown stands on the screen.
  std::map<QAction*, QPoint> buttonPlaces() const {
    std::map<QAction*, QPoint> places;
    for (QToolBar* bar : bars())
      for (QAction* action : bar->actions())
        if (QWidget* button = bar->widgetForAction(action); button != nullptr && button->isVisible())
          places[action] = button->mapToGlobal(QPoint(0, 0));
    return places;
  }
  QWidget& buttonOf(QAction* action) const {
    for (QToolBar* bar : bars())
      if (QWidget* button = bar->widgetForAction(action)) return *button;
    ADD_FAILURE() << "no button for " << action->text().toStdString();
    return *window;
  }
  // How far the brightest grey of a widget stands above its darkest, as the
  // window shows it: an icon's contrast with its bar.
  int contrast(const QWidget& widget) const {
    const QRect area(widget.mapTo(window, QPoint(0, 0)), widget.size());
    const QImage shot = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    int most = 0;
    int least = 255;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        most = std::max(most, qGray(shot.pixel(x, y)));
        least = std::min(least, qGray(shot.pixel(x, y)));
      }
    return most - least;
  }
};

// Each click of a tool button, on and off, leaves every button of every bar
// where it stood, the snap button among them.
TEST_F(WindowToolBarsTest, ChoosingAToolMovesNoButton) {
  // Wide enough for every bar to show all of its buttons.
  window->resize(1600, window->height());
  runFor(300);
  const RenderControlWidgets& tools = window->panelWidgets().render;
  const std::map<QAction*, QPoint> before = buttonPlaces();
  ASSERT_TRUE(before.contains(tools.snap)) << "the snap button shows";
  for (QAction* tool : {tools.move, tools.move, tools.rotate, tools.select, tools.scale, tools.scale}) {
    SCOPED_TRACE(tool->text().toStdString());
    clickOn(buttonOf(tool));
    runFor(100);
    EXPECT_EQ(buttonPlaces(), before);
  }
}

// At 1280 x 720 with the Move tool chosen the bars overflow; their
// overflow buttons' arrows stand out from the bar as a tool button's icon
// does (the base style's dark arrows stood 9 grey levels above it).
TEST_F(WindowToolBarsTest, OverflowButtonsAreDrawnLikeTheToolButtons) {
  window->resize(1280, 720);
  runFor(300);
  clickOn(buttonOf(window->panelWidgets().render.move));
  runFor(300);
  // An unchecked tool button's icon on the bar.
  const int toolIcon = contrast(buttonOf(window->panelWidgets().render.rotate));
  ASSERT_GT(toolIcon, 40);
  int overflowing = 0;
  for (QToolBar* bar : bars())
    for (QToolButton* button : bar->findChildren<QToolButton*>())
      if (button->inherits("QToolBarExtension") && button->isVisible()) {
        ++overflowing;
        EXPECT_GE(contrast(*button), toolIcon / 2) << bar->objectName().toStdString();
      }
  EXPECT_GT(overflowing, 0) << "no bar overflows at 1280 x 720";
}

}  // namespace
