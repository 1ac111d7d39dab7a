/*
 * Stands in for a web page by showing its address as centred text. The constructor names the label
 * "address" and navigateToUrl finds it by that name, so the two must agree; only navigateToUrl
 * emits addressChanged.
 */
#include "gui/asset_browser.h"

#include <QLabel>
#include <QVBoxLayout>

AddressOnlyBrowserView::AddressOnlyBrowserView(const QString& url, const QColor& background, QWidget* parent)
    : BrowserView(parent), current(url) {
  // Without this the palette's window colour would not be painted.
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, background);
  setPalette(colours);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(url, this);
  label->setObjectName(QStringLiteral("address"));
  label->setAlignment(Qt::AlignCenter);
  // Keeps markup in an address from being rendered.
  label->setTextFormat(Qt::PlainText);
  layout->addWidget(label);
}

void AddressOnlyBrowserView::navigateToUrl(const QString& url) {
  current = url;
  if (auto* label = findChild<QLabel*>(QStringLiteral("address"))) label->setText(url);
  Q_EMIT addressChanged(url);
}
