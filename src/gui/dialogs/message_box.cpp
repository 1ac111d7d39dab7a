/*
 * Builds message boxes from a fixed button table and returns the code of the button clicked. The
 * static calls create a box and pass it to run(), which shows it or asks the answer hook; each
 * button writes its code into `resultCode` when clicked. Console mode and the hook are shared by
 * the whole process. Console mode is tested before a box is built, so a box passed straight to
 * run() is not affected by it.
 */
#include "gui/dialogs/message_box.h"

#include <QCheckBox>
#include <QIcon>
#include <QPushButton>

#include <cstdio>

#include "gui/widgets/theme/dark_title_bar.h"

namespace {

bool consoleAnswers = false;

// A local static is built on first use, so the hook can be set during start-up too. Empty means
// that boxes are really shown.
TirselMessageBox::AnswerHook& answerHook() {
  static TirselMessageBox::AnswerHook hook;
  return hook;
}

const char* typeIcon(int type) {
  switch (type) {
    case TirselMessageBox::Info: return ":/res/icons/message_info_icon.svg";
    case TirselMessageBox::Warning: return ":/res/icons/message_warning_icon.svg";
    case TirselMessageBox::Critical: return ":/res/icons/message_alert_icon.svg";
    case TirselMessageBox::Question: return ":/res/icons/message_question_icon.svg";
    default: return nullptr;
  }
}

void printConsoleLine(const char* prefix, const QString& text) {
  std::printf("%s: %s\n", prefix, text.toUtf8().constData());
  // Flushed line by line, since output to a pipe would otherwise wait in the buffer.
  std::fflush(stdout);
}

}  // namespace

// Question has no prefix: it needs a real answer, so showMessage() opens its box even in console
// mode.
const char* messageConsolePrefix(int type) {
  switch (type) {
    case TirselMessageBox::Info: return "Info";
    case TirselMessageBox::Warning: return "Warning";
    case TirselMessageBox::Critical: return "Critical";
    default: return nullptr;
  }
}

int messageTypeOfIcon(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::Information: return TirselMessageBox::Info;
    case QMessageBox::Warning: return TirselMessageBox::Warning;
    case QMessageBox::Critical: return TirselMessageBox::Critical;
    case QMessageBox::Question: return TirselMessageBox::Question;
    // 0 matches no message type, so a box made with it has neither icon nor console prefix.
    default: return 0;
  }
}

// Captions are only marked for translation here; setStandardButtons() translates them when a
// button is made, so the table can be built once.
const std::vector<TirselMessageBox::ButtonStyle>& TirselMessageBox::buttonTable() {
  static const std::vector<ButtonStyle> table = {
      {Ok, QT_TR_NOOP("OK"), "primaryButton", AcceptRole},
      {Open, QT_TR_NOOP("Open"), "primaryButton", AcceptRole},
      {Save, QT_TR_NOOP("Save"), "primaryButton", AcceptRole},
      {Cancel, QT_TR_NOOP("Cancel"), "secondaryButton", RejectRole},
      {Close, QT_TR_NOOP("Close"), "secondaryButton", RejectRole},
      {Discard, QT_TR_NOOP("Discard"), "secondaryButton", DestructiveRole},
      {Apply, QT_TR_NOOP("Apply"), "primaryButton", ApplyRole},
      {Reset, QT_TR_NOOP("Reset"), "secondaryButton", ResetRole},
      {RestoreDefaults, QT_TR_NOOP("Restore Defaults"), "secondaryButton", ResetRole},
      {Help, QT_TR_NOOP("Help"), "secondaryButton", HelpRole},
      {SaveAll, QT_TR_NOOP("Save All"), "primaryButton", AcceptRole},
      {Yes, QT_TR_NOOP("Yes"), "primaryButton", YesRole},
      {YesToAll, QT_TR_NOOP("Yes to All"), "primaryButton", YesRole},
      {No, QT_TR_NOOP("No"), "secondaryButton", NoRole},
      {NoToAll, QT_TR_NOOP("No to All"), "secondaryButton", NoRole},
      {Abort, QT_TR_NOOP("Abort"), "primaryRedButton", RejectRole},
      {Retry, QT_TR_NOOP("Retry"), "secondaryButton", AcceptRole},
      {Ignore, QT_TR_NOOP("Ignore"), "secondaryButton", AcceptRole},
  };
  return table;
}

TirselMessageBox::TirselMessageBox(int type, const QString& title, const QString& text, int buttons,
                                   QWidget* parent)
    : QMessageBox(parent) {
  // A missing icon resource leaves the box without an icon.
  QPixmap pixmap;
  if (const char* icon = typeIcon(type)) pixmap = QIcon(QString::fromLatin1(icon)).pixmap(32, 32);
  setWindowTitle(title);
  setText(text);
  setIconPixmap(pixmap);
  setStandardButtons(buttons);
  enableDarkTitleBar(*this);
}

// Hides the toolkit's function of the same name, which would add unstyled buttons without a code.
// Yes | No passes the flag test for two entries and adds Yes, then No.
void TirselMessageBox::setStandardButtons(int buttons) {
  for (const ButtonStyle& style : buttonTable()) {
    if ((buttons & style.code) == 0) continue;
    auto* button = new QPushButton(tr(style.caption));
    button->setObjectName(QString::fromLatin1(style.objectName));
    addCustomButton(button, style.code, style.role);
  }
}

// The box takes ownership of the button. The handler stores the code itself, because the toolkit's
// own result for custom buttons is opaque.
void TirselMessageBox::addCustomButton(QPushButton* button, int code, QMessageBox::ButtonRole role) {
  addButton(button, role);
  codes.emplace_back(button, code);
  connect(button, &QPushButton::clicked, this, [this, code] { resultCode = code; });
}

// If two buttons answer the same code, the one added first is found.
QAbstractButton* TirselMessageBox::buttonWithCode(int code) const {
  for (const auto& [button, answer] : codes)
    if (answer == code) return button;
  return nullptr;
}

void TirselMessageBox::open() {
  enableDarkTitleBar(*this);
  setWindowModality(Qt::WindowModal);
  // Returns at once, so `resultCode` is meaningful only after the box has been answered.
  QMessageBox::open();
}

int TirselMessageBox::run(TirselMessageBox& box) {
  if (const AnswerHook& hook = answerHook()) {
    // Stored as well as returned, so code that reads the box afterwards sees the same answer as
    // after a click.
    box.resultCode = hook(box);
    return box.resultCode;
  }
  // Only a failed run is read from exec(). A box closed without a click keeps the initial Close.
  return box.exec() == -1 ? Cancel : box.resultCode;
}

int TirselMessageBox::showMessage(QWidget* parent, const QString& title, const QString& text, int buttons,
                                  int type) {
  // The answer is Ok whatever `buttons` offered, so a warning with Yes and No gives neither in
  // console mode.
  if (printedInConsole(type, text)) return Ok;
  TirselMessageBox box(type, title, text, buttons, parent);
  box.setDefaultButton(static_cast<QPushButton*>(nullptr));
  return run(box);
}

int TirselMessageBox::critical(QWidget* parent, const QString& title, const QString& text, int buttons) {
  return showMessage(parent, title, text, buttons, Critical);
}

bool TirselMessageBox::warningWithDoNotShowAgain(QWidget* parent, const QString& title, const QString& text) {
  if (consoleAnswers) {
    printConsoleLine("Warning", text);
    // Nothing was ticked, so the warning is printed again next time.
    return false;
  }
  TirselMessageBox box(Warning, title, text, Ok, parent);
  box.setDefaultButton(static_cast<QPushButton*>(nullptr));
  // The toolkit's own place for the check box: below the text, left-aligned,
  // above the buttons however the box lays out its text.
  auto* doNotShow = new QCheckBox(tr("Do not show again"));
  box.setCheckBox(doNotShow);
  // The button code is ignored: the tick counts however the box was closed. It is read before
  // `box`, which owns the check box, goes out of scope.
  run(box);
  return doNotShow->isChecked();
}

void TirselMessageBox::setConsoleMode(bool on) { consoleAnswers = on; }

bool TirselMessageBox::consoleMode() { return consoleAnswers; }

bool TirselMessageBox::printedInConsole(int type, const QString& text) {
  // Null both outside console mode and for a type without a prefix; either way the caller goes on
  // to show a box.
  const char* prefix = consoleAnswers ? messageConsolePrefix(type) : nullptr;
  if (prefix) printConsoleLine(prefix, text);
  return prefix != nullptr;
}

// An empty function brings the real boxes back.
void TirselMessageBox::setAnswerHook(AnswerHook hook) { answerHook() = std::move(hook); }
