#pragma once
// The Debug Log dialog: the log's filtered lines as coloured HTML, a search
// text and level filter, line wrapping, clearing, the log folder, the font
// size, and undocking into a window of its own. A timer follows new lines
// once a second, inserting only what was appended since the last look.

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>

#include "gui/widgets/windows/dark_dialog.h"

class LogViewing;
class QCheckBox;
class QPushButton;
class QTextBrowser;
class QToolButton;

class DebugLogDialog : public TirselDarkDialog {
  Q_OBJECT

 public:
  // Opens `url` in the system's file browser.
  using UrlOpener = std::function<bool(const QUrl&)>;

  // Built attached to `mainWindow`; every level is switched on.
  DebugLogDialog(LogViewing& log, QWidget* mainWindow, UrlOpener openUrl);

  // Shows `kept` again when it is attached; a detached one is closed and a
  // fresh attached dialog built, shown, refreshed once and kept.
  static DebugLogDialog* showFor(QPointer<DebugLogDialog>& kept, LogViewing& log, QWidget* mainWindow,
                                 const UrlOpener& openUrl);

  bool detached() const;
  QTextBrowser* textView() const { return view; }

 public Q_SLOTS:
  // Takes in what the log appended since the last look, or reloads the
  // whole text after a filter change or a clear. Nothing while hidden.
  void refreshView();
  void toggleWrap();
  // Empties the log and its warning and error counters.
  void clearLog();
  // The dialog becomes a window of its own.
  void undock();
  // The four level boxes take these states, in the order dev, info,
  // warning, error.
  void setLevelFilter(bool dev, bool inf, bool wrn, bool err);

 private:
  LogViewing& log;
  UrlOpener openUrl;
  QTextBrowser* view = nullptr;
  QToolButton* wrapButton = nullptr;
  QPushButton* undockButton = nullptr;
  QCheckBox* levelBoxes[4] = {};
};
