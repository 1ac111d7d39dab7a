#pragma once
// The embedded browser for a run: made after the QApplication and before the
// first view, it lives until the last view has gone. Views made while it
// lives load their pages with its settings (user agent, cache, cookies);
// its command-line switches reach the engine when the first view starts it.

#include <memory>

#include "QCefConfig.h"

class QCoreApplication;
class QWebEngineProfile;

class QCefContext {
 public:
  QCefContext(QCoreApplication* application, const QCefConfig* config);
  ~QCefContext();
  QCefContext(const QCefContext&) = delete;
  QCefContext& operator=(const QCefContext&) = delete;

  // The context of the run; null when there is none.
  static QCefContext* instance() { return current; }
  // The pages' profile, made when the first view asks.
  QWebEngineProfile* profile();

 private:
  QCefConfig config;
  std::unique_ptr<QWebEngineProfile> made;
  // One engine per process, as the engine allows.
  static inline QCefContext* current = nullptr;
};
