/*
 * Shows the application's log and lets the user filter, search, wrap, clear and undock it. The
 * level boxes and the search field do not touch the text themselves: they change the log's
 * filters, which flags a rebuild that the next refreshView picks up. How much of the HTML is
 * already shown is kept in the view's "len" property, in bytes, and the detached state in a
 * property of the dialog. showFor reads that state to choose between reusing a dialog and
 * replacing it.
 */
#include "gui/log/debug_log_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QReadWriteLock>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>

#include <array>

#include "gui/gui_resources.h"
#include "gui/log/log_manager.h"
#include "gui/log/log_viewing.h"
#include "gui/widgets/buttons/delete_tool_button.h"

namespace {

// The order is a contract: setLevelFilter addresses the boxes by these positions, and the count
// must match the size of levelBoxes.
constexpr std::array<std::pair<const char*, int>, 4> kDebugLogLevelBoxes{{
    {"Dev Info", LogManager::kDev},
    {"Info", LogManager::kInfo},
    {"Warning", LogManager::kWarning},
    {"Error", LogManager::kError},
}};

const char* const kDebugLogNoWrapIcon = ":/res/icons/no_wrap_icon.svg";

QFont debugLogFont(int pointSize) { return QFont(QStringLiteral("Courier New"), pointSize); }

QToolButton* debugLogToolButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIconSize(QSize(20, 20));
  return button;
}

}  // namespace

// The log is held by reference and used by the timer and the widgets' signals, so it must outlive
// the dialog. A null main window is allowed: the dialog then keeps its own flags and is not
// centred.
DebugLogDialog::DebugLogDialog(LogViewing& log_, QWidget* mainWindow, UrlOpener openUrl_)
    : TirselDarkDialog(mainWindow), log(log_), openUrl(std::move(openUrl_)) {
  initGuiResources();
  setWindowFlags(mainWindow ? mainWindow->windowFlags() | Qt::WindowMinimizeButtonHint | Qt::Dialog
                            : windowFlags() | Qt::WindowMinimizeButtonHint);
  setProperty("detached", false);
  setWindowTitle(QStringLiteral("Debug Log"));

  auto* topBar = new QWidget(this);
  topBar->setObjectName(QStringLiteral("searchFilter"));
  auto* bar = new QGridLayout(topBar);
  bar->setContentsMargins(0, 0, 0, 0);

  auto* search = new QLineEdit(topBar);
  search->addAction(QIcon(QStringLiteral(":/res/icons/search.svg")), QLineEdit::LeadingPosition);
  QAction* clearSearch = search->addAction(QIcon(QStringLiteral(":/res/icons/clear.svg")), QLineEdit::TrailingPosition);
  connect(clearSearch, &QAction::triggered, search, &QLineEdit::clear);
  connect(search, &QLineEdit::textChanged, this, [this](const QString& text) { log.setLogSearchText(text); });
  // The field starts empty without sending textChanged, so its text is handed over once by hand;
  // otherwise a search left by an earlier dialog would go on filtering.
  log.setLogSearchText(search->text());
  bar->addWidget(search, 0, 0);

  QToolButton* filterButton = debugLogToolButton(topBar);
  filterButton->setIcon(QIcon(QStringLiteral(":/res/icons/filter.svg")));
  filterButton->setPopupMode(QToolButton::InstantPopup);
  auto* filterMenu = new QMenu(filterButton);
  for (size_t i = 0; i < kDebugLogLevelBoxes.size(); ++i) {
    const auto [label, bit] = kDebugLogLevelBoxes[i];
    auto* box = new QCheckBox(QString::fromLatin1(label), filterMenu);
    {
      const QSignalBlocker blocker(box);
      box->setChecked(true);
    }
    // The box was checked before its signal was connected, so the level is switched on here
    // explicitly. This also brings back levels that a previous dialog had switched off.
    log.setLogLevelEnabled(bit, true);
    connect(box, &QCheckBox::toggled, this, [this, bit = bit](bool on) { log.setLogLevelEnabled(bit, on); });
    // A check box inside a widget action takes the click itself, so the menu stays open while
    // several levels are changed.
    auto* action = new QWidgetAction(filterMenu);
    action->setDefaultWidget(box);
    filterMenu->addAction(action);
    levelBoxes[i] = box;
  }
  filterButton->setMenu(filterMenu);
  bar->addWidget(filterButton, 0, 1);

  wrapButton = debugLogToolButton(topBar);
  wrapButton->setCheckable(true);
  // The button takes its icon and tool tip from this action, which is why toggleWrap changes the
  // action and not the button.
  wrapButton->setDefaultAction(
      new QAction(QIcon(QString::fromLatin1(kDebugLogNoWrapIcon)), QStringLiteral("Wrap Lines"), wrapButton));
  connect(wrapButton, &QToolButton::triggered, this, &DebugLogDialog::toggleWrap);
  bar->addWidget(wrapButton, 0, 2);

  // A second click within two seconds clears.
  auto* clearButton = new TirselDeleteToolButton(topBar);
  clearButton->setIconSize(QSize(20, 20));
  clearButton->setToolTip(QStringLiteral("Clear Debug Log"));
  clearButton->setStyleSheet(QStringLiteral("padding: 3"));
  connect(clearButton, &TirselDeleteToolButton::deleteTriggered, this, &DebugLogDialog::clearLog);
  bar->addWidget(clearButton, 0, 3);

  QToolButton* folderButton = debugLogToolButton(topBar);
  auto* openFolder = new QAction(QIcon(QStringLiteral(":/res/icons/browse.svg")),
                                 QStringLiteral("Open Debug Log Directory"), folderButton);
  connect(openFolder, &QAction::triggered, this, [this] {
    // Strips the file name: a log at /a/b/run.log opens /a/b/. Without an opener the action does
    // nothing.
    if (openUrl) openUrl(QUrl::fromLocalFile(QFileInfo(log.logFilePath()).absolutePath() + QLatin1Char('/')));
  });
  folderButton->setDefaultAction(openFolder);
  bar->addWidget(folderButton, 0, 4);

  bar->addWidget(new QLabel(QStringLiteral("Font size:"), topBar), 0, 5);
  auto* fontSize = new QSpinBox(topBar);
  fontSize->setRange(8, 18);
  fontSize->setValue(8);
  bar->addWidget(fontSize, 0, 6);

  undockButton = new QPushButton(topBar);
  undockButton->setFixedSize(30, 30);
  undockButton->setIcon(QIcon(QStringLiteral(":/res/icons/undock.svg")));
  connect(undockButton, &QPushButton::clicked, this, &DebugLogDialog::undock);
  bar->addWidget(undockButton, 0, 7);

  view = new QTextBrowser(this);
  view->setFocusPolicy(Qt::WheelFocus);
  view->setLineWrapMode(QTextEdit::NoWrap);
  // Has an effect only while line wrapping is on, so toggleWrap needs to switch just the line wrap
  // mode.
  view->setWordWrapMode(QTextOption::WordWrap);
  view->setReadOnly(true);
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Must equal the spin box's start value, whose change signal is connected only afterwards.
  view->setFont(debugLogFont(8));
  connect(fontSize, &QSpinBox::valueChanged, view, [this](int size) { view->setFont(debugLogFont(size)); });

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->setSpacing(5);
  grid->addWidget(topBar, 0, 0, 1, 9);
  grid->addWidget(view, 1, 0, 1, 9);

  // Keeps ticking while the dialog is hidden; refreshView returns early then, and the first tick
  // after showing catches up.
  auto* timer = new QTimer(this);
  timer->setInterval(1000);
  connect(timer, &QTimer::timeout, this, &DebugLogDialog::refreshView);
  timer->start();

  // The size is meant in device pixels: at a ratio of 2 the dialog becomes 530 by 400.
  const qreal ratio = screen() ? screen()->devicePixelRatio() : 1.0;
  resize(static_cast<int>(1060 / ratio), static_cast<int>(800 / ratio));
  setMinimumSize(200, 80);
  // Comes after resize, since the centring uses the dialog's final size.
  if (mainWindow) move(mainWindow->frameGeometry().center() - rect().center());
}

DebugLogDialog* DebugLogDialog::showFor(QPointer<DebugLogDialog>& kept, LogViewing& log, QWidget* mainWindow,
                                        const UrlOpener& openUrl) {
  if (kept && !kept->detached()) {
    kept->show();
    return kept;
  }
  if (kept) {
    kept->setAttribute(Qt::WA_DeleteOnClose);
    kept->close();
    delete kept.data();  // closing only schedules it; the fresh one replaces it now
  }
  kept = new DebugLogDialog(log, mainWindow, openUrl);
  kept->show();
  kept->refreshView();
  return kept;
}

bool DebugLogDialog::detached() const { return property("detached").toBool(); }

void DebugLogDialog::refreshView() {
  if (isHidden()) return;
  // Unset at first, which reads as 0, so the first look takes in the whole text.
  const auto shown = view->property("len").toULongLong();
  const QReadLocker lock(&log.logLock());
  LogManager& manager = log.logManager();
  const bool reload = manager.rebuildNeeded();
  if (reload) manager.rebuildFiltered();
  // This is a view into the manager's buffer, which later lines may move or reset, so the lock has
  // to last until the HTML is inserted.
  const std::string_view text = manager.filteredHtml();
  if (reload) {
    view->clear();
    view->insertHtml(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  } else if (shown < text.size()) {
    QScrollBar* scroll = view->verticalScrollBar();
    // Read before the cursor moves, because moving it to the end scrolls the view. A reader who
    // had scrolled up gets the old position back; one at the bottom follows the new lines.
    const int value = scroll->value();
    const bool atBottom = value == scroll->maximum();
    // insertHtml works at the cursor and replaces a selection, so the cursor first goes to the
    // end, which also drops the selection.
    view->moveCursor(QTextCursor::End);
    // With 500 bytes shown and 620 present, bytes 500 to 619 are inserted. The cut falls between
    // two spans, as appendSpan adds whole ones.
    view->insertHtml(QString::fromUtf8(text.data() + shown, static_cast<qsizetype>(text.size() - shown)));
    scroll->setValue(atBottom ? scroll->maximum() : value);
  }
  view->setProperty("len", static_cast<qulonglong>(text.size()));
}

// The state lives in a property of the button; unset it reads false, matching the unwrapped start.
void DebugLogDialog::toggleWrap() {
  const bool wrapped = wrapButton->property("Wrapped lines").toBool();
  wrapButton->setProperty("Wrapped lines", !wrapped);
  wrapButton->defaultAction()->setToolTip(wrapped ? QStringLiteral("Wrap Lines OFF") : QStringLiteral("Wrap Lines ON"));
  view->setLineWrapMode(wrapped ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
  wrapButton->defaultAction()->setIcon(
      QIcon(wrapped ? QString::fromLatin1(kDebugLogNoWrapIcon) : QStringLiteral(":/res/icons/wrap_icon.svg")));
}

// The view itself empties at the next refresh, through the rebuild that clearAll asks for.
void DebugLogDialog::clearLog() {
  const QWriteLocker lock(&log.logLock());
  log.logManager().clearAll();
}

void DebugLogDialog::undock() {
  undockButton->hide();
  // Changing the parent hides a widget, hence the show() that follows. From here on the main
  // window no longer owns the dialog as a child and has to delete it itself.
  setParent(nullptr, windowFlags() | Qt::Window);
  show();
  setProperty("detached", true);
}

void DebugLogDialog::setLevelFilter(bool dev, bool inf, bool wrn, bool err) {
  const std::array<bool, 4> states{dev, inf, wrn, err};
  // Only a box whose state really changes emits toggled, and that signal carries the change to the
  // log.
  for (size_t i = 0; i < states.size(); ++i) levelBoxes[i]->setChecked(states[i]);
}
