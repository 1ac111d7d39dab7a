#pragma once
// A web page in a widget: made on an address, sent to others, and telling
// every address the page arrives at (its own navigation included).

#include <QString>
#include <QWidget>

#include "QCefSetting.h"

class QWebEngineView;

class QCefView : public QWidget {
  Q_OBJECT

 public:
  QCefView(const QString& url, const QCefSetting* setting, QWidget* parent = nullptr);
  ~QCefView() override;
  QCefView(const QCefView&) = delete;
  QCefView& operator=(const QCefView&) = delete;

  void navigateToUrl(const QString& url);

  // Before the QApplication of a run with windows is made: the web engine
  // shares the toolkit's GL contexts, windows draw through the toolkit's GPU
  // interface as the page does, and a process running as root (which the
  // engine's sandbox refuses) runs the engine without its sandbox.
  static void prepareProcess();

 Q_SIGNALS:
  void addressChanged(const QString& url);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWebEngineView* page;
  QString pending;  // the address to load when first shown
};
