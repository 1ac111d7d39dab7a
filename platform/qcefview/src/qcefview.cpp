#include "QCefView.h"

#include <unistd.h>

#include <utility>

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

QCefView::QCefView(const QString& url, const QCefSetting* setting, QWidget* parent)
    : QWidget(parent), page(new QWebEngineView(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);
  if (setting) page->page()->setBackgroundColor(setting->backgroundColor());
  connect(page, &QWebEngineView::urlChanged, this,
          [this](const QUrl& address) { Q_EMIT addressChanged(address.toString()); });
  pending = url;
}

QCefView::~QCefView() = default;

void QCefView::navigateToUrl(const QString& url) {
  if (!pending.isNull()) {
    pending = url;
    return;
  }
  page->setUrl(QUrl(url));
}

// A view loads nothing until it is first shown, and then the last address
// it was sent to: a view made in a hidden dock loads one page, once.
void QCefView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (pending.isNull()) return;
  page->setUrl(QUrl(std::exchange(pending, QString())));
}

void QCefView::prepareProcess() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The page draws into the window through the toolkit's GPU interface. A
  // window drawn otherwise is recreated when the first page shows in it,
  // and the toolkit fails recreating the main window with the tool windows
  // it holds; so every window draws that way from the start.
  if (!qEnvironmentVariableIsSet("QT_WIDGETS_RHI")) qputenv("QT_WIDGETS_RHI", "1");
  if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
