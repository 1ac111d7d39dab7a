// The click that brings the window back after another program had the
// focus, on a private X display: a second X client's window takes the input
// focus, which pauses the viewport ("Pause when app loses focus"); the
// pointer then crosses the paused viewport to a box of the sample and
// clicks it. The click resumes rendering and picks the box, whether the
// window is made active before the press arrives (a window manager that
// activates and replays the click) or after it.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include <QToolBar>
#include <QToolButton>

#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

// A window of another X client that holds the input focus while it lives.
class ForeignFocusWindow {
 public:
  ForeignFocusWindow() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_) != 0) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 64, 64, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection_, window_);
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    // The round trip makes sure the server has given the focus away.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    focused_ = true;
  }
  ~ForeignFocusWindow() { xcb_disconnect(connection_); }
  ForeignFocusWindow(const ForeignFocusWindow&) = delete;
  ForeignFocusWindow& operator=(const ForeignFocusWindow&) = delete;
  bool focused() const { return focused_; }

 private:
  xcb_connection_t* connection_;
  xcb_window_t window_ = 0;
  bool focused_ = false;
};

class WindowReactivatingClickTest : public WindowAppTest {
 protected:
  // A viewport point whose render pixel shows object `id`; none when the
  // object shows nowhere on a coarse grid.
  std::optional<QPoint> pointOn(int32_t id) const {
    QWidget* view = window->viewport();
    const QSize render = app->interactiveResolution();
    for (int y = view->height() / 10; y < view->height(); y += view->height() / 20)
      for (int x = view->width() / 10; x < view->width(); x += view->width() / 20) {
        const int rx = x * render.width() / view->width();
        const int ry = y * render.height() / view->height();
        if (renderer->pickNavigationRay(rx, ry).objectId == id) return QPoint(x, y);
      }
    return std::nullopt;
  }
  // Clicks the tool bar's button of the Select tool.
  void chooseSelectTool() {
    const QAction* select = window->panelWidgets().render.select;
    ASSERT_TRUE(select);
    QToolButton* shown = nullptr;
    for (QToolBar* bar : window->findChildren<QToolBar*>())
      if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(const_cast<QAction*>(select)))) shown = button;
    for (QToolButton* button : window->findChildren<QToolButton*>())
      if (!shown && button->defaultAction() == select) shown = button;
    ASSERT_TRUE(shown) << "no Select button";
    clickOn(*shown, QPoint(4, shown->height() / 2));
    runFor(50);
    ASSERT_TRUE(select->isChecked());
  }
  // The viewport's pause, which the window's pause control shows.
  bool showsPaused() const { return app->currentPauseFlags() != 0; }
};

TEST_F(WindowReactivatingClickTest, TheClickThatBringsTheWindowBackPicksWhatItClicked) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(300);
  ASSERT_TRUE(app->editing());
  ASSERT_TRUE(app->appProps().pauseOnLostFocus());
  const int32_t box = sceneObjectNamed("box2");
  ASSERT_GE(box, 0);
  const std::optional<QPoint> onBox = pointOn(box);
  ASSERT_TRUE(onBox) << "box2 is not in view";
  QWidget* view = window->viewport();
  const QPoint offBox(view->width() / 2, view->height() - 2);
  ASSERT_NE(renderer->pickNavigationRay(offBox.x() * app->interactiveResolution().width() / view->width(),
                                        offBox.y() * app->interactiveResolution().height() / view->height())
                .objectId,
            box);
  TirselTreeWidget& tree = window->sceneOutliner()->tree();
  clickRightTab(QStringLiteral("Objects"));
  chooseSelectTool();

  for (const bool activatedFirst : {true, false}) {
    SCOPED_TRACE(activatedFirst ? "window activated before the press" : "press before the activation");
    // The pointer rests on the floor while the window has the focus.
    clickOn(*view, offBox);
    runFor(100);
    const std::vector<int32_t> before = app->editing()->objects().selectedObjects();
    ASSERT_TRUE(before.empty() || before.front() != box);
    {
      const FocusLeftElsewhere elsewhere(*this);
      ForeignFocusWindow other;
      ASSERT_TRUE(other.focused()) << "no second X client";
      ASSERT_TRUE(QTest::qWaitFor([this] { return showsPaused(); }, 5000)) << "losing the focus did not pause";
      // The pointer crosses the paused viewport to the box and clicks it.
      QTest::mouseMove(view, (offBox + *onBox) / 2);
      runFor(30);
      QTest::mouseMove(view, *onBox);
      runFor(30);
      if (activatedFirst) window->activateWindow();
      QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, *onBox);
      if (!activatedFirst) window->activateWindow();
      ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() != nullptr; }, 5000));
    }
    runFor(100);
    EXPECT_FALSE(showsPaused());
    EXPECT_EQ(app->editing()->objects().selectedObjects(), std::vector<int32_t>{box});
    ASSERT_NE(tree.itemOf(box), nullptr);
    EXPECT_TRUE(tree.itemOf(box)->isSelected());
  }
}

}  // namespace
