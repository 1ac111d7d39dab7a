/*
 * Checks the program's message box: the buttons its flags produce, its result codes, icons,
 * console mode and the adapter that offers it to the windows. Most tests install an answer hook,
 * which receives the finished box and returns a code in place of a user's click, so nothing
 * blocks. One test runs the box for real and acts on it from a timer. The hook and the console
 * mode are static settings shared by all boxes, so the fixture resets both after each test.
 */
#include <QCheckBox>
#include <QCloseEvent>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

#include "gui/dialogs/message_box.h"
#include "gui/main_window/window_host.h"
#include "gui_test_app.h"

namespace {

class MessageBoxTest : public gui_test::GuiTest {
 protected:
  // Runs even when an ASSERT has left the test early, so a hook that refers to a test's local
  // variables does not reach the next test.
  void TearDown() override {
    TirselMessageBox::setAnswerHook({});
    TirselMessageBox::setConsoleMode(false);
  }
};

struct MadeButton {
  QString caption;
  QString objectName;
  QMessageBox::ButtonRole role;
  // Compares all three fields, so a wrong caption, style name or role each fails a case.
  bool operator==(const MadeButton&) const = default;
};

// Keeps the order of QMessageBox::buttons(), so the expected lists below check the order as well
// as the content.
std::vector<MadeButton> madeButtons(const QMessageBox& box) {
  std::vector<MadeButton> made;
  for (QAbstractButton* button : box.buttons()) made.push_back({button->text(), button->objectName(), box.buttonRole(button)});
  return made;
}

TEST_F(MessageBoxTest, EachFlagMakesItsStyledButtonInTableOrder) {
  struct Case {
    int buttons;
    std::vector<MadeButton> expected;
  };
  const std::vector<Case> cases = {
      {QMessageBox::Yes | QMessageBox::No,
       {{"Yes", "primaryButton", QMessageBox::YesRole}, {"No", "secondaryButton", QMessageBox::NoRole}}},
      {QMessageBox::Abort, {{"Abort", "primaryRedButton", QMessageBox::RejectRole}}},
      // One role, so the box keeps the order they were added in: the table's,
      // not the flags' (Save 0x800 is below Open 0x2000).
      {QMessageBox::Save | QMessageBox::Open,
       {{"Open", "primaryButton", QMessageBox::AcceptRole}, {"Save", "primaryButton", QMessageBox::AcceptRole}}},
      {QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Ok,
       {{"OK", "primaryButton", QMessageBox::AcceptRole},
        {"Retry", "secondaryButton", QMessageBox::AcceptRole},
        {"Ignore", "secondaryButton", QMessageBox::AcceptRole}}},
      {QMessageBox::RestoreDefaults | QMessageBox::Reset,
       {{"Reset", "secondaryButton", QMessageBox::ResetRole},
        {"Restore Defaults", "secondaryButton", QMessageBox::ResetRole}}},
      {QMessageBox::Discard, {{"Discard", "secondaryButton", QMessageBox::DestructiveRole}}},
      {0, {}},
      // A flag outside the table adds nothing.
      {0x200, {}},
  };
  for (const Case& c : cases) {
    TirselMessageBox box(TirselMessageBox::Question, "title", "text", c.buttons, nullptr);
    // The flags are printed in hexadecimal to identify a failing case: Yes | No shows as 14000.
    EXPECT_EQ(madeButtons(box), c.expected) << std::hex << c.buttons;
    // The code a box has before any click, and so the one it keeps when it is closed without one.
    EXPECT_EQ(box.resultCode, QMessageBox::Close);
  }
}

TEST_F(MessageBoxTest, ButtonsAreOnlyAddedAndAnswerTheirCode) {
  TirselMessageBox box(0, "Delete", "Keep them?", 0, nullptr);
  auto* keep = new QPushButton("Keep sub-states");
  keep->setObjectName("primaryButton");
  box.addCustomButton(keep, QMessageBox::Yes, QMessageBox::YesRole);
  // Adds Cancel beside the custom button instead of replacing what is there, hence two buttons.
  box.setStandardButtons(QMessageBox::Cancel);
  ASSERT_EQ(box.buttons().size(), 2);
  EXPECT_EQ(box.buttonWithCode(QMessageBox::Yes), keep);
  box.buttonWithCode(QMessageBox::Cancel)->click();
  EXPECT_EQ(box.resultCode, QMessageBox::Cancel);
  // A later click overwrites the code, so the result is that of the last button clicked. The
  // clicks work without showing the box.
  keep->click();
  EXPECT_EQ(box.resultCode, QMessageBox::Yes);
}

TEST_F(MessageBoxTest, TypesGiveTheirIconAndTextsStandAsGiven) {
  const TirselMessageBox info(TirselMessageBox::Info, "A title", "Some text", QMessageBox::Ok, nullptr);
  EXPECT_EQ(info.windowTitle(), "A title");
  EXPECT_EQ(info.text(), "Some text");
  EXPECT_FALSE(info.iconPixmap().isNull());
  EXPECT_EQ(info.iconPixmap().size(), QSize(32, 32));
  // Type 9 has no icon; the box is still made, just without a picture.
  const TirselMessageBox plain(9, "t", "x", QMessageBox::Ok, nullptr);
  EXPECT_TRUE(plain.iconPixmap().isNull());
}

TEST_F(MessageBoxTest, ConsoleModePrintsReportsAndAnswersOk) {
  TirselMessageBox::setConsoleMode(true);
  int hooked = 0;
  // Counts its calls, to show that the reports below bypass the hook and that the question still
  // reaches it.
  TirselMessageBox::setAnswerHook([&](TirselMessageBox& box) {
    ++hooked;
    return box.buttonWithCode(QMessageBox::No) ? int(QMessageBox::No) : int(QMessageBox::Close);
  });
  testing::internal::CaptureStdout();
  const int warned = TirselMessageBox::showMessage(nullptr, "Unsaved", "Save changes?",
                                                   QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                                   TirselMessageBox::Warning);
  const int critical = TirselMessageBox::critical(nullptr, "Error", "Disk full", QMessageBox::Cancel);
  const int info = TirselMessageBox::showMessage(nullptr, "Done", "Saved", QMessageBox::Ok, TirselMessageBox::Info);
  const bool doNotShow = TirselMessageBox::warningWithDoNotShowAgain(nullptr, "Warning", "Integrated GPU");
  const std::string printed = testing::internal::GetCapturedStdout();
  // One line per report, made of its type and text. The title is left out: "Unsaved" and "Done" do
  // not appear.
  EXPECT_EQ(printed, "Warning: Save changes?\nCritical: Disk full\nInfo: Saved\nWarning: Integrated GPU\n");
  // Ok, which none of the buttons offered has.
  EXPECT_EQ(warned, QMessageBox::Ok);
  EXPECT_EQ(critical, QMessageBox::Ok);
  EXPECT_EQ(info, QMessageBox::Ok);
  // No box appears, so there is no tick to report and the answer is false.
  EXPECT_FALSE(doNotShow);
  EXPECT_EQ(hooked, 0);
  // A question is still asked.
  EXPECT_EQ(TirselMessageBox::showMessage(nullptr, "Q", "Really?", QMessageBox::Yes | QMessageBox::No,
                                          TirselMessageBox::Question),
            QMessageBox::No);
  EXPECT_EQ(hooked, 1);
}

TEST_F(MessageBoxTest, DoNotShowAgainAnswersTheTickWhateverClosedTheBox) {
  for (const bool tick : {true, false}) {
    TirselMessageBox::setAnswerHook([tick](TirselMessageBox& box) {
      EXPECT_EQ(box.buttons().size(), 1);
      EXPECT_EQ(box.checkBox()->text(), "Do not show again");
      box.checkBox()->setChecked(tick);
      // Returns Close for both ticks, so the expected answer can come from the check box alone.
      return int(QMessageBox::Close);
    });
    EXPECT_EQ(TirselMessageBox::warningWithDoNotShowAgain(nullptr, "Warning", "Integrated"), tick);
  }
}

// The box on its own modal run: the button found by its style-sheet name
// is clicked, or the window is closed without a click.
TEST_F(MessageBoxTest, ARealRunAnswersTheClickedButtonAndCloseWithoutOne) {
  // Queued before the box opens, because showMessage() blocks. The timer fires in the box's own
  // event loop, when the box is already the active modal widget.
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<TirselMessageBox*>(QApplication::activeModalWidget());
    ASSERT_TRUE(box);
    // Of Yes and No, No is the one styled as secondary, so the name finds a single button.
    box->findChild<QPushButton*>("secondaryButton")->click();
  });
  EXPECT_EQ(TirselMessageBox::showMessage(nullptr, "Q", "Go?", QMessageBox::Yes | QMessageBox::No,
                                          TirselMessageBox::Question),
            QMessageBox::No);

  QTimer::singleShot(0, [] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_TRUE(box);
    box->close();
  });
  // Closing the window gives Close even though a Cancel button is offered: the initial code stays,
  // as no button was clicked.
  EXPECT_EQ(TirselMessageBox::showMessage(nullptr, "Q", "Go?", QMessageBox::Yes | QMessageBox::Cancel,
                                          TirselMessageBox::Question),
            QMessageBox::Close);
}

TEST_F(MessageBoxTest, TheWindowRoleShowsTheProgramBoxWithItsLabels) {
  PlainMessageBoxes boxes;
  std::vector<MadeButton> seen;
  TirselMessageBox::setAnswerHook([&](TirselMessageBox& box) {
    seen = madeButtons(box);
    // Plain text shows the tags in "<b>unsaved</b>" literally instead of making the word bold.
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    return int(QMessageBox::Discard);
  });
  const QMessageBox::StandardButton chosen = boxes.showLabelled(
      QMessageBox::Warning, nullptr, "Scene", "<b>unsaved</b>",
      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
      {{QMessageBox::Discard, "Throw away", "primaryRedButton"}});
  EXPECT_EQ(chosen, QMessageBox::Discard);
  // The relabelled Discard keeps its role but takes the given caption and style, in place of
  // "Discard" and "secondaryButton".
  EXPECT_EQ(seen, (std::vector<MadeButton>{{"Save", "primaryButton", QMessageBox::AcceptRole},
                                           {"Cancel", "secondaryButton", QMessageBox::RejectRole},
                                           {"Throw away", "primaryRedButton", QMessageBox::DestructiveRole}}));
  // Closed without a click: no button.
  TirselMessageBox::setAnswerHook([](TirselMessageBox&) { return int(QMessageBox::Close); });
  // The window role has its own value for no answer, so the box's Close is turned into NoButton.
  EXPECT_EQ(boxes.show(QMessageBox::Question, nullptr, "t", "x", QMessageBox::Yes | QMessageBox::Cancel),
            QMessageBox::NoButton);
}

}  // namespace
