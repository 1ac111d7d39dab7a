#pragma once
// The window tests that judge what the viewport shows: a scene written to a
// file and opened from the File menu, and the picture the viewport widget
// paints, grabbed as a screen shot would take it.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <array>
#include <functional>

#include "gui/panels/main_window_panels.h"
#include "gui/panels/tools/tool_panels.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/widgets/render/viewport_widget.h"
#include "window_app_fixture.h"

// The mean red, green and blue of a picture, in 8-bit levels.
struct ShownColour {
  std::array<double, 3> level{-1, -1, -1};
  double grey() const { return (level[0] + level[1] + level[2]) / 3; }
};

class WindowShownPictureTest : public WindowAppTest {
 protected:
  // The picture the viewport paints.
  QImage shownPicture() const { return window->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // Its mean colour over every fourth pixel each way.
  ShownColour shownColour() const {
    const QImage picture = shownPicture();
    ShownColour mean;
    std::array<double, 3> sum{};
    int count = 0;
    for (int y = 0; y < picture.height(); y += 4)
      for (int x = 0; x < picture.width(); x += 4, ++count) {
        const QRgb p = picture.pixel(x, y);
        sum[0] += qRed(p);
        sum[1] += qGreen(p);
        sum[2] += qBlue(p);
      }
    if (count > 0)
      for (size_t c = 0; c < 3; ++c) mean.level[c] = sum[c] / count;
    return mean;
  }
  // Waits (up to what a slow machine needs) for a colour `wanted` accepts;
  // that colour, or the last one.
  ShownColour waitForColour(const std::function<bool(const ShownColour&)>& wanted) {
    const QDeadlineTimer deadline(60000);
    ShownColour colour = shownColour();
    while (!wanted(colour) && !deadline.hasExpired()) {
      runFor(50);
      colour = shownColour();
    }
    return colour;
  }
  // `json` written as a scene file and opened from the File menu.
  void openSceneText(const char* json) {
    const QString path = scratch.filePath(QStringLiteral("shown.klscene"));
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(json);
    }
    chooseFile(path);
    trigger("File", "Open Scene...");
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
  // The render tool panel opened with its launcher button.
  QWidget& renderToolPanel() {
    const ToolPanelLauncher& launcher = window->panelWidgets().launcher;
    QWidget* tool = launcher.panels[kRenderToolPanel];
    EXPECT_TRUE(tool);
    if (tool && tool->isVisible()) return *tool;
    QWidget* button = launcher.bar->widgetForAction(launcher.actions[kRenderToolPanel]);
    EXPECT_TRUE(button);
    // The fixture's window is narrower than the bars: widened, the bar
    // shows the button instead of its overflow menu.
    if (button && !button->isVisible()) {
      window->resize(1600, window->height());
      const QDeadlineTimer laidOut(5000);
      while (!button->isVisible() && !laidOut.hasExpired()) runFor(50);
    }
    if (tool && button) clickOn(*button);
    const QDeadlineTimer shown(5000);
    while (tool && !tool->isVisible() && !shown.hasExpired()) runFor(20);
    EXPECT_TRUE(tool && tool->isVisible());
    return *tool;
  }

  QTemporaryDir scratch;
};
