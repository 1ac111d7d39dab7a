// The tool bars above the viewport in the window on a private X display,
// used with the mouse: choosing and leaving a tool moves no button of any
// bar (a click where a creation button was makes what it made before), and
// in a window of 1280 x 720 the bars' overflow buttons are drawn as
// brightly as the tool buttons beside them, and rest once their menu has
// chosen an entry; at rest no creation button stands out in colour.
#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <QMenu>
#include <QApplication>
#include <QImage>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <vector>

#include "gui/camera_lister/camera_lister.h"
#include "gui/panels/main_window_panels.h"
#include "window_program_look_fixture.h"
#include "window_real_pointer.h"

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
    const QImage shot = shown(widget);
    int most = 0;
    int least = 255;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        most = std::max(most, qGray(shot.pixel(x, y)));
        least = std::min(least, qGray(shot.pixel(x, y)));
      }
    return most - least;
  }
  // How many pixels of a widget, as the window shows it, are of a clear
  // hue: an icon's coloured mark, not the greys of the bar and the icons.
  int colouredPixels(const QWidget& widget) const {
    const QImage shot = shown(widget);
    int coloured = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor pixel = QColor::fromRgb(shot.pixel(x, y));
        if (pixel.hsvSaturation() > 50 && pixel.value() > 60) ++coloured;
      }
    return coloured;
  }
  QImage shown(const QWidget& widget) const {
    const QRect area(widget.mapTo(window, QPoint(0, 0)), widget.size());
    return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  }
};

// The overflow button of `bar` while the bar overflows; null when it
// shows none.
QToolButton* overflowButton(const QToolBar& bar) {
  for (QToolButton* button : bar.findChildren<QToolButton*>())
    if (button->inherits("QToolBarExtension") && button->isVisible()) return button;
  return nullptr;
}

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

// At 1280 x 720 the creation bar offers "Create new Camera" in its
// overflow menu. Chosen there with the display's own pointer, it makes the
// camera, and once the pointer has gone on to the viewport the overflow
// button looks as it did before it was clicked (it kept the raised look of
// a button under the pointer until the pointer crossed it again).
TEST_F(WindowToolBarsTest, AnOverflowButtonIsAtRestOnceItsMenuChoseAnEntry) {
  RealPointer pointer;
  ASSERT_TRUE(pointer.usable()) << "the display offers no test extension";
  window->resize(1280, 720);
  runFor(300);
  QToolButton* overflow = overflowButton(*window->panelWidgets().creation.bar);
  ASSERT_NE(overflow, nullptr) << "the creation bar does not overflow at 1280 x 720";
  QWidget* view = window->viewport();
  const QPoint onView = view->mapToGlobal(view->rect().center());
  pointer.moveTo(onView);
  runFor(200);
  const QImage atRest = overflow->grab().toImage();
  const int cameras = window->cameraLister()->cameraCount();

  // The menu runs its own loop from the press: the entry is chosen from
  // there once a person could.
  QAction* camera = window->panelWidgets().creation.camera;
  bool chosen = false;
  auto* poll = new QTimer(window);
  QElapsedTimer shown;
  QObject::connect(poll, &QTimer::timeout, poll, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || chosen) return;
    if (!shown.isValid()) shown.start();
    if (shown.elapsed() < QApplication::doubleClickInterval() + 100) return;
    chosen = true;
    poll->deleteLater();
    ASSERT_TRUE(menu->actions().contains(camera));
    const QPoint entry = menu->mapToGlobal(menu->actionGeometry(camera).center());
    pointer.moveTo(entry - QPoint(0, 2));
    runFor(50);
    pointer.moveTo(entry);
    runFor(100);
    pointer.press();
    pointer.release();
  });
  poll->start(50);
  pointer.moveTo(overflow->mapToGlobal(overflow->rect().center()));
  runFor(200);
  pointer.press();
  pointer.release();
  const QDeadlineTimer deadline(10000);
  while ((!chosen || QApplication::activePopupWidget() != nullptr) && !deadline.hasExpired()) runFor(20);
  ASSERT_TRUE(chosen) << "the overflow button opened no menu";
  ASSERT_EQ(QApplication::activePopupWidget(), nullptr) << "the menu stayed open";
  runFor(200);
  EXPECT_EQ(window->cameraLister()->cameraCount(), cameras + 1);

  pointer.moveTo(onView);
  runFor(300);
  EXPECT_TRUE(overflow->grab().toImage() == atRest) << "the overflow button still looks raised";
}

// At rest, no button of the creation bar stands out in colour: the asset
// library's button, first on the bar, is grey with a coloured mark as the
// creation buttons are, not wholly green, which looked like a button that
// is on.
TEST_F(WindowToolBarsTest, NoCreationButtonStandsOutInColourAtRest) {
  window->resize(1600, window->height());
  runFor(300);
  const CreationToolBarWidgets& creation = window->panelWidgets().creation;
  int mostOfACreationButton = 0;
  for (const auto& [action, kind] : creation.objects)
    mostOfACreationButton = std::max(mostOfACreationButton, colouredPixels(buttonOf(action)));
  ASSERT_GT(mostOfACreationButton, 0) << "the creation buttons show no coloured mark";
  QAction* first = creation.bar->actions().value(0);
  ASSERT_NE(first, nullptr);
  ASSERT_FALSE(first->isChecked());
  EXPECT_LE(colouredPixels(buttonOf(first)), mostOfACreationButton) << first->text().toStdString();
}

}  // namespace
