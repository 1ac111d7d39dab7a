#pragma once
// What the asset browser dock needs: the asset library's local service,
// and the embedded web view that shows its page.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class AssetLibraryService {
 public:
  virtual ~AssetLibraryService() = default;
  // Whether the local service answers within `milliseconds`.
  virtual bool waitForConnection(int milliseconds) = 0;
  virtual QString serviceHttpUrl() const = 0;
  virtual QString serviceHttpsUrl() const = 0;

 protected:
  AssetLibraryService() = default;
  AssetLibraryService(const AssetLibraryService&) = default;
  AssetLibraryService& operator=(const AssetLibraryService&) = default;
};

// A web page in a widget; it reports every address it arrives at.
class BrowserView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  virtual void navigateToUrl(const QString& url) = 0;

 Q_SIGNALS:
  void addressChanged(const QString& url);
};

using BrowserViewMaker = std::function<BrowserView*(const QString& url, const QColor& background, QWidget* parent)>;

// Without an embedded browser: shows the address it was sent to and
// reports each navigation as the page's new address.
class AddressOnlyBrowserView final : public BrowserView {
  Q_OBJECT

 public:
  AddressOnlyBrowserView(const QString& url, const QColor& background, QWidget* parent);
  void navigateToUrl(const QString& url) override;
  QString address() const { return current; }

 private:
  QString current;
};
