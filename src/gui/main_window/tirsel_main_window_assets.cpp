// The asset library's browser in a dock beside the viewport.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QSettings>

#include "gui/asset_browser.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/main_window/window_host.h"

namespace {

// Passed to waitForConnection in milliseconds, so 5 seconds.
constexpr int kAssetServiceWaitMs = 5000;

}  // namespace

// Creates the dock at the first successful showing and from then on only shows or hides it, so
// area counts for that first call alone.
void TirselMainWindow::toggleAmbrelBrowser(bool show, Qt::DockWidgetArea area) {
  {
    // The menu entry follows show without emitting toggled. The block ends with this scope,
    // because the dock's own visibility signal has to reach the entry later.
    const QSignalBlocker quiet(menus->ambrelBrowserAction());
    menus->ambrelBrowserAction()->setChecked(show);
  }
  if (ambrelDock) {
    if (show) {
      ambrelDock->show();
      // Brings the dock to the front when it shares its area with others as tabs.
      ambrelDock->raise();
    } else {
      ambrelDock->hide();
    }
    return;
  }
  // Hiding a dock that was never made must not start the wait for the service.
  if (!show) return;
  AssetLibraryService* service = host.assetLibrary();
  if (!service || !service->waitForConnection(kAssetServiceWaitMs)) {
    // The entry does not stay checked for a dock that is not there.
    const QSignalBlocker quiet(menus->ambrelBrowserAction());
    // ambrelDock is still null here, so the next request to show the browser tries the service
    // again. In console mode the failure passes without a message box.
    menus->ambrelBrowserAction()->setChecked(false);
    if (!host.consoleMode())
      ask(QMessageBox::Critical, windowText("Ambrel Error"),
          windowText("The Morvo Ambrel browser service (ambrel_service) is unavailable!"), QMessageBox::Ok);
    return;
  }
  // Changes the current directory of the whole process, so relative paths used afterwards start
  // from the program folder.
  QDir::setCurrent(host.programFolder());
  ambrelDock = new QDockWidget(windowText("Morvo Ambrel Browser"), this);
  // Connected before show(), so the first showing is recorded too. writeAssetBrowserState reads
  // this property. Qt also reports a dock as not visible while another tab covers it.
  connect(ambrelDock, &QDockWidget::visibilityChanged, ambrelDock,
          [dock = ambrelDock.data()](bool visible) { dock->setProperty("my_visibility", visible); });
  createAmbrelBrowserView();
  addDockWidget(area, ambrelDock);
  ambrelDock->show();
  // The dock was placed before dockLocationChanged is connected below, so the host is told the
  // first area by hand.
  host.onAmbrelBrowser(area);
  connect(ambrelDock, &QDockWidget::dockLocationChanged, this,
          [this](Qt::DockWidgetArea moved) { host.onAmbrelBrowser(moved); });
  // Closing the dock by its own title bar unchecks the menu entry as well.
  connect(ambrelDock, &QDockWidget::visibilityChanged, menus->ambrelBrowserAction(), &QAction::setChecked);
  // A floating dock that is hidden gets a fresh view on the same page.
  connect(ambrelDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
    if (visible || !ambrelDock->isFloating()) return;
    QWidget* old = ambrelDock->widget();
    // The address has to be read before the old view is deleted, as it is stored on that view. If
    // it is empty, the new view stays at the service's start address.
    const QString address = old ? old->property("current_url").toString() : QString();
    delete old;
    createAmbrelBrowserView();
    if (!address.isEmpty()) static_cast<BrowserView*>(ambrelDock->widget())->navigateToUrl(address);
  });
  ambrelDock->setToolTip(windowText("Double-click or drag to un-dock."));
}

// Needs ambrelDock and the host's asset library service to exist, as neither is tested here. The
// dock takes the view as its widget.
void TirselMainWindow::createAmbrelBrowserView() {
  AssetLibraryService* service = host.assetLibrary();
  // A property that was never set reads as false, which selects the HTTPS address.
  const QString address = qApp->property("ambrel_cert_exception_failed").toBool() ? service->serviceHttpUrl()
                                                                                  : service->serviceHttpsUrl();
  const QColor background = palette().color(QPalette::Window);
  BrowserView* view = makeBrowserView ? makeBrowserView(address, background, ambrelDock)
                                      : new AddressOnlyBrowserView(address, background, ambrelDock);
  view->setMinimumSize(276, 320);
  view->setAcceptDrops(false);
  // Keeps the latest address on the view itself, where the rebuild of a hidden floating dock looks
  // for it.
  connect(view, &BrowserView::addressChanged, view,
          [view](const QString& url) { view->setProperty("current_url", url); });
  ambrelDock->setWidget(view);
}

// Returns early when the dock is not shown: older size and position entries stay in the settings,
// and readAssetBrowserState skips them because AmbrelShown is false.
void TirselMainWindow::writeAssetBrowserState(QSettings& ini) const {
  const bool shown = ambrelDock && ambrelDock->property("my_visibility").toBool();
  ini.setValue(QStringLiteral("AmbrelShown"), shown);
  if (!shown) return;
  const bool floating = ambrelDock->isFloating();
  // A floating dock stores its own size, a docked one the size of its view; reading applies them
  // with resize() and resizeDocks() to match.
  ini.setValue(QStringLiteral("AmbrelSize"),
               floating || !ambrelDock->widget() ? ambrelDock->size() : ambrelDock->widget()->size());
  ini.setValue(QStringLiteral("AmbrelUndocked"), floating);
  // A dock at (101, 231) is stored as (100, 200).
  ini.setValue(QStringLiteral("AmbrelDockPos"), ambrelDock->pos() - QPoint(1, 31));
  ini.setValue(QStringLiteral("AmbrelDockArea"), static_cast<int>(dockWidgetArea(ambrelDock)));
}

void TirselMainWindow::readAssetBrowserState(QSettings& ini) {
  if (!ini.value(QStringLiteral("AmbrelShown"), false).toBool()) return;
  const bool undocked = ini.value(QStringLiteral("AmbrelUndocked"), false).toBool();
  // One of the four dock areas; anything else the file holds is the right.
  int storedArea = ini.value(QStringLiteral("AmbrelDockArea"), 2).toInt();
  if (storedArea != Qt::LeftDockWidgetArea && storedArea != Qt::RightDockWidgetArea &&
      storedArea != Qt::TopDockWidgetArea && storedArea != Qt::BottomDockWidgetArea)
    storedArea = Qt::RightDockWidgetArea;
  const auto area = static_cast<Qt::DockWidgetArea>(storedArea);
  menus->ambrelBrowserAction()->setChecked(true);
  toggleAmbrelBrowser(true, area);
  // Without the service no dock was made, and there is nothing to move or resize.
  if (!ambrelDock) return;
  if (undocked) {
    ambrelDock->setFloating(true);
    if (ini.contains(QStringLiteral("AmbrelDockPos"))) ambrelDock->move(ini.value(QStringLiteral("AmbrelDockPos")).toPoint());
  }
  if (!ini.contains(QStringLiteral("AmbrelSize"))) return;
  const QSize size = ini.value(QStringLiteral("AmbrelSize")).toSize();
  // A docked browser gets back one dimension only: from a stored 400 x 600, the left and right
  // areas use the width 400, top and bottom the height 600.
  if (undocked)
    ambrelDock->resize(size);
  else if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea)
    resizeDocks({ambrelDock.data()}, {size.width()}, Qt::Horizontal);
  else
    resizeDocks({ambrelDock.data()}, {size.height()}, Qt::Vertical);
}
