/*
 * Builds the top-level window around its viewport label and status strip, and carries its state
 * from start to close. The constructor only lays out widgets and connects the strip;
 * finishInitialization then sizes the window and reads the saved state, which the destructor
 * writes back. Reading and writing share the bundle made by persistence(). Menu and tool bar
 * actions are found by command id in commandActions, where applyShortcut and updateUndoRedoActions
 * skip ids that have no action. A close request passes askToSaveChanges before the host hears of
 * quitting.
 */
#include "gui/tirsel_main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStatusTipEvent>

#include "gui/status_strip.h"
#include "gui/window_host.h"
#include "props/app_props.h"
#include "props/pellorn_ini.h"

namespace {

// Milliseconds, as QStatusBar::showMessage counts them: status tips stay ten seconds, undo and
// redo notes three.
constexpr int kResultMessageMs = 10000;
constexpr int kUndoMessageMs = 3000;

// Shortcut command ids of the undo and redo actions.
constexpr int kUndoCommand = 30, kRedoCommand = 31, kUndoCameraCommand = 32, kRedoCameraCommand = 33;

QString windowTitleText() { return QCoreApplication::translate("TirselMainWindow", "Morvo Pellorn"); }

}  // namespace

QMessageBox::StandardButton PlainMessageBoxes::warning(QWidget* parent, const QString& title, const QString& text,
                                                       QMessageBox::StandardButtons buttons) {
  // Plain text keeps markup characters in the message literal; the default format would let Qt
  // guess and render them as rich text.
  QMessageBox box(QMessageBox::Warning, title, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(static_cast<QPushButton*>(nullptr));
  const int chosen = box.exec();
  // Only a button that was asked for is passed on. Other results become NoButton, which
  // askToSaveChanges treats like Cancel.
  return buttons.testFlag(static_cast<QMessageBox::StandardButton>(chosen))
             ? static_cast<QMessageBox::StandardButton>(chosen)
             : QMessageBox::NoButton;
}

TirselMainWindow::TirselMainWindow(WindowHost& host_, AppProps& props_, std::unique_ptr<MessageBoxes> boxes_,
                                   DebugLogDialog::UrlOpener openUrl_)
    : host(host_),
      props(props_),
      boxes(boxes_ ? std::move(boxes_) : std::make_unique<PlainMessageBoxes>()),
      openUrl(openUrl_ ? std::move(openUrl_) : DebugLogDialog::UrlOpener(&QDesktopServices::openUrl)) {
  // A list's position decides its ini array name, so reordering kRecentFileArrays would change
  // which saved list each index holds.
  for (size_t i = 0; i < recentLists.size(); ++i) recentLists[i].arrayName = QString::fromLatin1(kRecentFileArrays[i]);
  setFocusPolicy(Qt::ClickFocus);

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("centralwidget"));
  auto* grid = new QGridLayout(central);
  grid->setHorizontalSpacing(2);
  grid->setVerticalSpacing(0);
  grid->setContentsMargins(0, 0, 0, 0);
  setCentralWidget(central);
  setWindowTitle(windowTitleText());

  auto* frame = new QFrame(central);
  frame->setObjectName(QStringLiteral("vpFrame"));
  auto* frameLayout = new QHBoxLayout(frame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  view = new QLabel(frame);
  view->setAlignment(Qt::AlignCenter);
  // A QLabel showing a pixmap otherwise takes the pixmap's size as its minimum, and the window
  // could not shrink below the image.
  view->setMinimumSize(1, 1);
  // Mouse moves arrive even with no button held.
  view->setMouseTracking(true);
  view->setFocusPolicy(Qt::WheelFocus);
  frameLayout->addWidget(view);

  auto* mainArea = new QWidget(central);
  auto* areaGrid = new QGridLayout(mainArea);
  areaGrid->setSpacing(2);
  areaGrid->setContentsMargins(0, 0, 0, 0);
  areaGrid->addWidget(frame, 0, 1);
  areaGrid->setRowStretch(0, 1);
  areaGrid->setColumnStretch(1, 1);

  strip = new StatusStrip(central);
  // setLogFilter and requestClearWarningAndErrorCounters are signals of this window, so these
  // connections relay the strip's requests to whoever listens to the window.
  connect(strip, &StatusStrip::debugLogRequested, this, &TirselMainWindow::showDebugLog);
  connect(strip, &StatusStrip::logFilterRequested, this, &TirselMainWindow::setLogFilter);
  connect(strip, &StatusStrip::clearCountersRequested, this, &TirselMainWindow::requestClearWarningAndErrorCounters);

  // Rows 0, 1 and 3 get nothing here, and with no vertical spacing they take no height.
  grid->addWidget(mainArea, 2, 0, 1, 3);
  grid->addWidget(strip, 4, 0, 1, 3);
  adjustSize();
}

TirselMainWindow::~TirselMainWindow() {
  // Saved first, while the child widgets still exist; the base class destroys them after this
  // body.
  saveWindowState();
  delete debugLog.data();  // an undocked one is no child of the window
}

void TirselMainWindow::finishInitialization() {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // Qt gives the width in device-independent pixels: 3840 physical pixels at 200% scaling count as
  // 1920 and get the larger size.
  if (screen && screen->geometry().width() < 1901)
    resize(1240, 680);
  else
    resize(1880, 1000);
  // Must follow resize(), or the default size would override the restored one.
  restoreWindowState();
  // Handles pending layout and paint work before returning; key presses and clicks stay queued for
  // the normal event loop.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

WindowPersistence TirselMainWindow::persistence() {
  // The callback uses the command id as an index into the host's bindings without a range check,
  // and asks the host for them at the time of the call.
  return {*this, props, host.shortcutBindings(),
          [this](int id) { applyShortcut(id, host.shortcutBindings()[static_cast<size_t>(id)]); }, folders, recentLists};
}

void TirselMainWindow::restoreWindowState() {
  // In the call below, the leading :: selects the free function, which this member's own name
  // would otherwise hide.
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  ::restoreWindowState(ini, persistence());
}

void TirselMainWindow::saveWindowState() {
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  ::saveWindowState(ini, persistence());
}

bool TirselMainWindow::askToSaveChanges() {
  if (host.consoleMode() || !host.sceneModified()) return true;
  switch (boxes->warning(this, windowTitleText(),
                         QStringLiteral("The scene has been modified.\nDo you want to save your changes to a .pellorn file?"),
                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel)) {
    case QMessageBox::Save:
      // A save that returns false keeps the window open, just as Cancel does.
      return host.saveSceneSettings();
    case QMessageBox::Discard:
      return true;
    default:
      return false;
  }
}

void TirselMainWindow::closeEvent(QCloseEvent* event) {
  if (!askToSaveChanges()) {
    event->ignore();
    return;
  }
  host.onQuit();
  // Other top-level windows, such as an undocked log dialog, would outlive this one. Skipping this
  // window avoids entering closeEvent again.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != this) window->close();
  event->accept();
}

bool TirselMainWindow::event(QEvent* event) {
  // QMainWindow would send tips to a status bar set on itself, while this window's bar sits inside
  // the strip. An empty tip clears the message.
  if (event->type() == QEvent::StatusTip) {
    showStatusMessage(static_cast<QStatusTipEvent*>(event)->tip(), kResultMessageMs);
    event->accept();
    return true;
  }
  return QMainWindow::event(event);
}

void TirselMainWindow::showStatusMessage(const QString& text, int timeoutMs) {
  strip->statusBar()->showMessage(text, timeoutMs);
}

void TirselMainWindow::showDebugLog() {
  // Tested before showFor sets debugLog. Connecting only for a new dialog keeps repeated calls
  // from stacking connections that would each apply the filter.
  const bool fresh = !debugLog || debugLog->detached();
  DebugLogDialog::showFor(debugLog, host.logViewing(), this, openUrl);
  if (fresh) connect(this, &TirselMainWindow::setLogFilter, debugLog.data(), &DebugLogDialog::setLevelFilter);
}

void TirselMainWindow::onWarningOrErrorChange(int numWarnings, int numErrors) {
  strip->showCounts(numWarnings, numErrors);
}

void TirselMainWindow::updateLiveLinkHostIndicator() {
  strip->showLiveLinkHost(host.liveLinkHostKind(), host.liveLinkHostDescription());
}

void TirselMainWindow::applyShortcut(int commandId, int key) {
  const auto found = commandActions.find(commandId);
  if (found == commandActions.end()) return;
  QAction* action = found->second;
  // Key 0 gives an empty sequence, which removes the action's shortcut.
  const QKeySequence sequence = key ? QKeySequence(key) : QKeySequence();
  action->setShortcut(sequence);
  // Strips the suffix of an earlier call, so keys don't pile up: "Open [Ctrl+O]" rebound to Ctrl+P
  // becomes "Open [Ctrl+P]", and with key 0 "Open".
  static const QRegularExpression keySuffix(QStringLiteral(" \\[.*\\]$"));
  QString tip = action->toolTip();
  tip.remove(keySuffix);
  if (key) tip += QStringLiteral(" [") + sequence.toString(QKeySequence::NativeText) + QLatin1Char(']');
  action->setToolTip(tip);
}

void TirselMainWindow::updateUndoRedoActions(int lastOperation, bool camera, const QString& undoName,
                                             const QString& redoName) {
  const auto update = [this](int id, const QString& text, bool enabled) {
    const auto found = commandActions.find(id);
    if (found == commandActions.end()) return;
    found->second->setText(text);
    found->second->setEnabled(enabled);
  };
  const auto tr = [](const char* text) { return QCoreApplication::translate("TirselMainWindow", text); };
  // An empty name means nothing to undo or redo and disables the action. The camera actions then
  // fall back to a full text of their own.
  if (camera) {
    update(kUndoCameraCommand, undoName.isEmpty() ? tr("Undo Camera") : tr("Undo ") + undoName, !undoName.isEmpty());
    update(kRedoCameraCommand, redoName.isEmpty() ? tr("Redo Camera") : tr("Redo ") + redoName, !redoName.isEmpty());
  } else {
    update(kUndoCommand, tr("&Undo ") + undoName, !undoName.isEmpty());
    update(kRedoCommand, tr("&Redo ") + redoName, !redoName.isEmpty());
  }
  // A single space is a name that enables the action but is not announced.
  const auto named = [](const QString& name) { return !name.isEmpty() && name != QLatin1String(" "); };
  // What was just undone is now the next thing to redo, hence the crossed names: after undoing
  // "Move", redoName is "Move" and the note reads "Undo Move".
  if (lastOperation == 1 && named(redoName)) showStatusMessage(tr("Undo ") + redoName, kUndoMessageMs);
  if (lastOperation == 2 && named(undoName)) showStatusMessage(tr("Redo ") + undoName, kUndoMessageMs);
}
