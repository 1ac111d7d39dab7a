#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <algorithm>

#include "gui/asset_browser.h"
#include "gui/panels/tools/tool_panels.h"
#include "main_window_fixture.h"

namespace {

class AnsweringAssetService final : public AssetLibraryService {
 public:
  bool waitForConnection(int milliseconds) override {
    waited = milliseconds;
    return answers;
  }
  QString serviceHttpUrl() const override { return "http://127.0.0.1:20710/"; }
  QString serviceHttpsUrl() const override { return "https://127.0.0.1:20711/"; }

  bool answers = true;
  int waited = 0;
};

class MainWindowAssets : public gui_test::MainWindowTest {
 protected:
  MainWindowAssets() {
    host.folder = QDir::currentPath();  // the browser makes it the current folder
    host.assets = &service;
  }
  QAction* browserEntry() const {
    return menuEntry(window->mainMenuBar()->actions()[6]->menu(), "Morvo Ambrel &Browser");
  }
  AddressOnlyBrowserView* view() const {
    return qobject_cast<AddressOnlyBrowserView*>(window->assetBrowserDock()->widget());
  }
  AnsweringAssetService service;
};

TEST_F(MainWindowAssets, AnUnavailableServiceSaysSoEveryTimeAndMakesNoDock) {
  for (AssetLibraryService* assets : {static_cast<AssetLibraryService*>(nullptr), static_cast<AssetLibraryService*>(&service)}) {
    host.assets = assets;
    service.answers = false;
    TirselMainWindow& main = makeWindow();
    boxes.clear();
    browserEntry()->trigger();
    browserEntry()->trigger();
    EXPECT_EQ(main.assetBrowserDock(), nullptr);
    EXPECT_FALSE(browserEntry()->isChecked());
    ASSERT_EQ(boxes.size(), 2U);
    EXPECT_EQ(boxes[1].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[1].title, "Ambrel Error");
    EXPECT_EQ(boxes[1].text, "The Morvo Ambrel browser service (ambrel_service) is unavailable!");
  }
  EXPECT_EQ(service.waited, 5000);
}

TEST_F(MainWindowAssets, TheDockShowsTheServicesPageAndReportsWhereItIs) {
  TirselMainWindow& main = makeWindow();
  main.show();
  browserEntry()->trigger();
  QDockWidget* dock = main.assetBrowserDock();
  ASSERT_NE(dock, nullptr);
  EXPECT_TRUE(dock->isVisible());
  EXPECT_TRUE(browserEntry()->isChecked());
  EXPECT_EQ(main.dockWidgetArea(dock), Qt::RightDockWidgetArea);
  ASSERT_NE(view(), nullptr);
  EXPECT_EQ(view()->address(), "https://127.0.0.1:20711/");
  EXPECT_EQ(calls.dockAreas, std::vector<Qt::DockWidgetArea>{Qt::RightDockWidgetArea});

  main.addDockWidget(Qt::LeftDockWidgetArea, dock);
  EXPECT_EQ(calls.dockAreas.back(), Qt::LeftDockWidgetArea);

  browserEntry()->trigger();  // hides; the dock stays
  EXPECT_FALSE(dock->isVisible());
  EXPECT_FALSE(browserEntry()->isChecked());
  EXPECT_EQ(main.assetBrowserDock(), dock);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowAssets, AHiddenFloatingDockComesBackOnThePageItHad) {
  TirselMainWindow& main = makeWindow();
  main.show();
  main.toggleAmbrelBrowser(true, Qt::RightDockWidgetArea);
  QDockWidget* dock = main.assetBrowserDock();
  ASSERT_NE(dock, nullptr);
  dock->setFloating(true);
  AddressOnlyBrowserView* first = view();
  first->navigateToUrl("https://127.0.0.1:20711/asset/7");
  main.toggleAmbrelBrowser(false, Qt::RightDockWidgetArea);
  ASSERT_NE(view(), nullptr);
  EXPECT_NE(view(), first);
  EXPECT_EQ(view()->address(), "https://127.0.0.1:20711/asset/7");
  main.toggleAmbrelBrowser(true, Qt::RightDockWidgetArea);
  EXPECT_TRUE(dock->isVisible());
  EXPECT_TRUE(dock->property("my_visibility").toBool());
}

TEST_F(MainWindowAssets, WithoutTheCertificateThePlainAddressIsUsed) {
  qApp->setProperty("ambrel_cert_exception_failed", true);
  TirselMainWindow& main = makeWindow();
  main.toggleAmbrelBrowser(true, Qt::RightDockWidgetArea);
  qApp->setProperty("ambrel_cert_exception_failed", QVariant());
  ASSERT_NE(view(), nullptr);
  EXPECT_EQ(view()->address(), "http://127.0.0.1:20710/");
}

}  // namespace

namespace {

TEST_F(MainWindowAssets, AnOpenDockIsReopenedWhereItWas) {
  {
    TirselMainWindow& main = makeWindow();
    main.show();
    main.toggleAmbrelBrowser(true, Qt::LeftDockWidgetArea);
    QDockWidget* dock = main.assetBrowserDock();
    ASSERT_NE(dock, nullptr);
    dock->setFloating(true);
    dock->move(300, 200);
    dock->resize(420, 500);
    window.reset();
  }
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  EXPECT_TRUE(ini.value("WindowState/AmbrelShown").toBool());
  EXPECT_EQ(ini.value("WindowState/AmbrelDockArea").toInt(), 1);
  const QPoint stored = ini.value("WindowState/AmbrelDockPos").toPoint();

  TirselMainWindow& next = makeWindow();
  next.show();
  calls.dockAreas.clear();
  next.restoreWindowState();
  QDockWidget* dock = next.assetBrowserDock();
  ASSERT_NE(dock, nullptr);
  // Added on the left, then floating (in no area).
  EXPECT_EQ(calls.dockAreas, (std::vector<Qt::DockWidgetArea>{Qt::LeftDockWidgetArea, Qt::NoDockWidgetArea}));
  EXPECT_TRUE(dock->isFloating());
  EXPECT_EQ(dock->pos(), stored);
  EXPECT_EQ(dock->size(), QSize(420, 500));
  EXPECT_TRUE(browserEntry()->isChecked());
}

TEST_F(MainWindowAssets, AClosedDockWritesOnlyThatItIsClosed) {
  TirselMainWindow& main = makeWindow();
  main.show();
  main.toggleAmbrelBrowser(true, Qt::RightDockWidgetArea);
  main.toggleAmbrelBrowser(false, Qt::RightDockWidgetArea);
  main.saveWindowState();
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  EXPECT_FALSE(ini.value("WindowState/AmbrelShown", true).toBool());
  EXPECT_FALSE(ini.contains("WindowState/AmbrelDockArea"));
  EXPECT_FALSE(ini.contains("WindowState/AmbrelSize"));
}

TEST_F(MainWindowAssets, LiveLinkEditingPutsTheAssetLibraryAway) {
  TirselMainWindow& main = makeWindow();
  main.show();
  main.toggleAmbrelBrowser(true, Qt::RightDockWidgetArea);
  QAction* previz = menuEntry(main.mainMenuBar()->actions()[4]->menu(), "Record Animation Previz Video...");
  ASSERT_NE(previz, nullptr);
  QAction* library = main.mainMenuBar()->actions()[6];
  host.animated = true;

  // The panel launcher stays through a session; the other bars of the
  // window go. Bars inside the launcher's panels are the panels' own.
  const ToolPanelLauncher& panels = main.panelWidgets().launcher;
  const QToolBar* launcher = panels.bar;
  QList<QToolBar*> bars = main.findChildren<QToolBar*>();
  ASSERT_TRUE(bars.removeOne(launcher));
  bars.removeIf([&panels](const QToolBar* bar) {
    return std::any_of(panels.panels.begin(), panels.panels.end(),
                       [bar](const QWidget* panel) { return panel != nullptr && panel->isAncestorOf(bar); });
  });
  ASSERT_FALSE(bars.empty());
  main.applyLiveLinkMode(3);
  for (const QToolBar* bar : bars) EXPECT_FALSE(bar->isEnabled() || bar->isVisible()) << bar->objectName().toStdString();
  EXPECT_TRUE(launcher->isEnabled() && launcher->isVisible());
  EXPECT_FALSE(main.assetBrowserDock()->isVisible());
  EXPECT_FALSE(library->isVisible());
  EXPECT_FALSE(browserEntry()->isEnabled());
  EXPECT_FALSE(previz->isEnabled());

  main.applyLiveLinkMode(1);
  for (const QToolBar* bar : bars) EXPECT_TRUE(bar->isEnabled() && bar->isVisible()) << bar->objectName().toStdString();
  EXPECT_TRUE(library->isVisible());
  EXPECT_TRUE(browserEntry()->isEnabled());
  EXPECT_FALSE(browserEntry()->isChecked());  // closed while live: stays closed
  EXPECT_FALSE(main.assetBrowserDock()->isVisible());
  EXPECT_TRUE(previz->isEnabled());
  host.animated = false;
  main.applyLiveLinkMode(0);
  EXPECT_FALSE(previz->isEnabled());
}

}  // namespace
