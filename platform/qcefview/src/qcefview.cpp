#include "QCefView.h"

#include "QCefContext.h"

#include <unistd.h>

#include <utility>

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

QCefContext::QCefContext(QCoreApplication* /*application*/, const QCefConfig* settings) : config(*settings) {
  current = this;
  // The engine reads its switches from the environment when it starts.
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  for (const auto& [name, value] : config.switches()) {
    if (!flags.isEmpty()) flags += ' ';
    flags += "--" + name.toUtf8();
    if (value) flags += '=' + value->toUtf8();
  }
  if (!flags.isEmpty()) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  if (config.remoteDebuggingPort() > 0)
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + QByteArray::number(config.remoteDebuggingPort()));
}

QCefContext::~QCefContext() { current = nullptr; }

QWebEngineProfile* QCefContext::profile() {
  if (made) return made.get();
  // A named profile keeps its cache and cookies on disk.
  made = std::make_unique<QWebEngineProfile>(QStringLiteral("browser"));
  if (!config.userAgent().isEmpty()) made->setHttpUserAgent(config.userAgent());
  if (!config.cachePath().isEmpty()) {
    made->setCachePath(config.cachePath());
    made->setPersistentStoragePath(config.cachePath() + QStringLiteral("/storage"));
  }
  made->setPersistentCookiesPolicy(config.persistSessionCookies() ? QWebEngineProfile::ForcePersistentCookies
                                                                  : QWebEngineProfile::AllowPersistentCookies);
  return made.get();
}

QCefView::QCefView(const QString& url, const QCefSetting* setting, QWidget* parent)
    : QWidget(parent), page(new QWebEngineView(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);
  if (QCefContext* context = QCefContext::instance()) page->setPage(new QWebEnginePage(context->profile(), page));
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
