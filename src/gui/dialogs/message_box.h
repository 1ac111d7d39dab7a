#pragma once
// The program's one message box: an icon per message type, its own styled
// push buttons that answer with the toolkit's standard-button codes, a dark
// title bar, and console answers on standard output when the program runs
// under its console wrapper.

#include <QMessageBox>

#include <functional>
#include <utility>
#include <vector>

class QPushButton;

class TirselMessageBox : public QMessageBox {
  Q_OBJECT
 public:
  enum Type : int { Info = 1, Warning = 2, Critical = 3, Question = 4 };

  // Buttons 0: none; the caller adds its own.
  TirselMessageBox(int type, const QString& title, const QString& text, int buttons, QWidget* parent);

  // Adds a styled button for every standard-button flag of `buttons`, in
  // the fixed order of the button table; earlier buttons stay.
  void setStandardButtons(int buttons);
  // A button of the caller's, answering `code`.
  void addCustomButton(QPushButton* button, int code, QMessageBox::ButtonRole role);
  // Window-modal, without blocking.
  void open() override;
  // The added button that answers `code`; null for none.
  QAbstractButton* buttonWithCode(int code) const;

  // The code of the button clicked; Close until one is.
  int resultCode = QMessageBox::Close;

  // Runs a box of this type modally. In console mode Info, Warning and
  // Critical print "<prefix>: <text>" and answer Ok at once.
  static int showMessage(QWidget* parent, const QString& title, const QString& text, int buttons, int type);
  static int critical(QWidget* parent, const QString& title, const QString& text, int buttons);
  // A warning with a "Do not show again" box; whether it was ticked. The
  // caller stores the answer.
  static bool warningWithDoNotShowAgain(QWidget* parent, const QString& title, const QString& text);

  // Runs `box` modally (or hands it to the answer hook); the code it
  // answered, Cancel when the run itself failed.
  static int run(TirselMessageBox& box);

  // The process runs under the console wrapper: reports print instead.
  static void setConsoleMode(bool on);
  static bool consoleMode();
  // In console mode an Info, Warning or Critical report prints
  // "<prefix>: <text>" instead of showing; whether it printed.
  static bool printedInConsole(int type, const QString& text);
  // Answers every box run with `run` instead of showing it, while set (tests
  // that cannot click a modal box).
  using AnswerHook = std::function<int(TirselMessageBox&)>;
  static void setAnswerHook(AnswerHook hook);

  // The buttons the box makes for standard-button flags, in the order it
  // adds them: code, caption, style-sheet name and role.
  struct ButtonStyle {
    int code;
    const char* caption;
    const char* objectName;
    QMessageBox::ButtonRole role;
  };
  static const std::vector<ButtonStyle>& buttonTable();

 private:
  std::vector<std::pair<QAbstractButton*, int>> codes;
};

// The console prefix of a message type ("Info", "Warning", "Critical"); null
// for a type that is not printed.
const char* messageConsolePrefix(int type);
// The message type of a toolkit icon.
int messageTypeOfIcon(QMessageBox::Icon icon);
