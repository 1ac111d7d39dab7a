// The window answers input while the viewport renders the sample scene at
// the window's own size: a click on a side-bar tab paints its page, a key
// typed into a field shows, and a menu of the menu bar opens, each well
// within a frame's time on the program's software GPU. The input arrives
// from another thread at moments spread over a frame, as the window
// system's does; the figures go to the test's output.
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>

#include <cstdio>
#include <string>
#include <vector>

#include "gui/animation_bar.h"
#include "test_paths.h"
#include "window_input_timing.h"
#include "window_own_size_fixture.h"

namespace {

// A bound far above the answer the window gives, and far below the frame
// time it once waited for.
constexpr double kGenerousBoundMs = 500.0;
// Moments of the input after the call, spread over a frame.
constexpr int kDelaysMs[] = {0, 113, 227, 341, 457, 571};

class WindowInputLatencyTest : public WindowOwnSizeTest {
 protected:
  // The sample scene open and its frames going on.
  void openSampleRendering() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    const QDeadlineTimer deadline(60000);
    while (renderer->samplesRendered() < 2 && !deadline.hasExpired()) runFor(20);
    ASSERT_GE(renderer->samplesRendered(), 2) << "the sample renders";
  }
  std::function<void(int)> pump() {
    return [this](int ms) { runFor(ms); };
  }
  void report(const char* what, const std::vector<double>& times) {
    std::string list;
    for (const double t : times) list += std::to_string(static_cast<int>(t)) + " ";
    std::printf("[ latency ] %s: median %.0f ms, max %.0f ms (%s) at %dx%d render pixels\n", what,
                InputTiming::median(times), *std::max_element(times.begin(), times.end()), list.c_str(),
                app->interactiveResolution().width(), app->interactiveResolution().height());
    for (const double t : times) EXPECT_LT(t, kGenerousBoundMs) << what;
  }

  InputTiming timing;
};

TEST_F(WindowInputLatencyTest, TabsKeysAndMenusAnswerWhileTheViewportRenders) {
  openSampleRendering();
  const int samplesBefore = renderer->samplesRendered();

  // Side-bar tabs, two pages in turn.
  TirselSideBar& tabs = *window->panelWidgets().rightTabs;
  QWidget* side = window->panelWidgets().rightSideBar;
  auto* stack = qobject_cast<QStackedWidget*>(side);
  if (!stack) stack = side->findChild<QStackedWidget*>();
  ASSERT_TRUE(stack);
  std::vector<double> tabTimes;
  for (size_t i = 0; i < std::size(kDelaysMs); ++i) {
    const QString key = i % 2 == 0 ? QStringLiteral("Lights") : QStringLiteral("Objects");
    const int tab = tabs.tabIndexForKey(key);
    ASSERT_GE(tab, 0);
    QWidget* before = stack->isVisible() ? stack->currentWidget() : nullptr;
    const auto painted = [stack, before](QWidget& widget) {
      QWidget* page = stack->currentWidget();
      return page && page != before && page->isVisible() && (&widget == page || page->isAncestorOf(&widget));
    };
    const std::optional<double> ms = timing.measure(*window->windowHandle(),
                                                    InputTiming::click(tabs, tabs.tabRect(tab).center()),
                                                    kDelaysMs[i], painted, pump());
    ASSERT_TRUE(ms) << "the " << key.toStdString() << " page did not paint";
    tabTimes.push_back(*ms);
    runFor(50);
  }
  report("side-bar tab to its page painted", tabTimes);

  // A digit typed into the animation bar's speed field.
  QDoubleSpinBox& speed = *window->animationControls()->speedBox();
  clickOn(speed);
  ASSERT_TRUE(speed.hasFocus());
  QLineEdit* field = speed.findChild<QLineEdit*>();
  ASSERT_TRUE(field);
  std::vector<double> keyTimes;
  for (size_t i = 0; i < std::size(kDelaysMs); ++i) {
    QTest::keyClick(&speed, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&speed, Qt::Key_Backspace);
    runFor(20);
    const QString digit = QString::number(i + 1);
    const auto shown = [field, digit](QWidget& widget) { return &widget == field && field->text().contains(digit); };
    const std::optional<double> ms = timing.measure(*window->windowHandle(),
                                                    InputTiming::key(Qt::Key(Qt::Key_0 + i + 1), digit),
                                                    kDelaysMs[i], shown, pump());
    ASSERT_TRUE(ms) << "the digit " << digit.toStdString() << " did not show";
    keyTimes.push_back(*ms);
  }
  QTest::keyClick(&speed, Qt::Key_Escape);
  report("key typed to its text shown", keyTimes);

  // The File menu opened from the menu bar.
  QMenuBar& bar = *window->mainMenuBar();
  QAction* file = nullptr;
  for (QAction* entry : bar.actions())
    if (entry->menu() && entry->text().remove(QLatin1Char('&')) == QStringLiteral("File")) file = entry;
  ASSERT_TRUE(file);
  std::vector<double> menuTimes;
  for (size_t i = 0; i < std::size(kDelaysMs); ++i) {
    QMenu* menu = file->menu();
    const auto opened = [menu](QWidget& widget) { return &widget == menu && menu->isVisible(); };
    const std::optional<double> ms =
        timing.measure(*window->windowHandle(), {InputTiming::mouse(QEvent::MouseButtonPress, bar,
                                                                    bar.actionGeometry(file).center())},
                       kDelaysMs[i], opened, pump());
    ASSERT_TRUE(ms) << "the File menu did not open";
    menuTimes.push_back(*ms);
    runFor(QApplication::doubleClickInterval() + 50);
    menu->close();
    runFor(50);
  }
  report("menu opened", menuTimes);

  EXPECT_GT(renderer->samplesRendered(), samplesBefore) << "the viewport rendered on meanwhile";
}

}  // namespace
