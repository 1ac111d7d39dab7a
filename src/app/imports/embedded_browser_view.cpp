/*
 * Wraps the web engine's widget in a BrowserView and sets up the engine's process and context.
 * startEmbeddedBrowser hands the context the application instance, so it belongs after the
 * application object is made, while prepareEmbeddedBrowser comes before it.
 */
#include "app/imports/embedded_browser_view.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include "QCefContext.h"
#include "QCefView.h"

namespace {

class EmbeddedBrowserView final : public BrowserView {
 public:
  EmbeddedBrowserView(const QString& url, const QColor& background, QWidget* parent) : BrowserView(parent) {
    QCefSetting setting;
    setting.setBackgroundColor(background);
    view = new QCefView(url, &setting, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // Signal to signal: an address change in the page reaches listeners that know just the base
    // class.
    connect(view, &QCefView::addressChanged, this, &BrowserView::addressChanged);
  }
  void navigateToUrl(const QString& url) override { view->navigateToUrl(url); }

 private:
  // Owned through its Qt parent, this widget, so there is no delete.
  QCefView* view;
};

}  // namespace

BrowserViewMaker embeddedBrowserViews() {
  return [](const QString& url, const QColor& background, QWidget* parent) -> BrowserView* {
    return new EmbeddedBrowserView(url, background, parent);
  };
}

void prepareEmbeddedBrowser() { QCefView::prepareProcess(); }

std::shared_ptr<void> startEmbeddedBrowser(const BrowserConfig& config) {
  QCefConfig settings;
  settings.setUserAgent(config.userAgent);
  settings.setCachePath(config.cachePath);
  settings.setPersistSessionCookies(config.persistSessionCookies);
  if (config.remoteDebuggingPort) settings.setRemoteDebuggingPort(*config.remoteDebuggingPort);
  for (const auto& [name, value] : config.switches) {
    if (value)
      settings.addCommandLineSwitchWithValue(name, *value);
    else
      settings.addCommandLineSwitch(name);
  }
  // The shared_ptr<void> remembers how to delete a QCefContext, so dropping the last handle
  // destroys the context although its type is hidden.
  return std::make_shared<QCefContext>(QCoreApplication::instance(), &settings);
}
