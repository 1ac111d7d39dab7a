/*
 * Wraps a QCefView as the sole, margin-free child of a BrowserView, sends navigation down to it
 * and brings its address changes back up as the wrapper's own signal. The maker parents the
 * wrapper to the widget it is given, which thereby owns both.
 */
#include "app/embedded_browser_view.h"

#include <QVBoxLayout>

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
    connect(view, &QCefView::addressChanged, this, &BrowserView::addressChanged);
  }
  void navigateToUrl(const QString& url) override { view->navigateToUrl(url); }

 private:
  QCefView* view;
};

}  // namespace

BrowserViewMaker embeddedBrowserViews() {
  return [](const QString& url, const QColor& background, QWidget* parent) -> BrowserView* {
    return new EmbeddedBrowserView(url, background, parent);
  };
}

void prepareEmbeddedBrowser() { QCefView::prepareProcess(); }
