// The wizard front-end's operations on a real engine: the cancel question,
// message boxes, help, the page's buttons and controls with their window
// ids, sub-dialog parts kept by name, navigation by the installer state,
// closing the window and a failed initialisation.

#include <wx/textctrl.h>

#include "gui_wizard_fixture.h"

namespace {

// `dialogs` and `extra` are inserted as raw XML, `extra` within ProductDesc behind the full name,
// where the tests put abort messages and the help address. A starts as 1, and the conditions on
// [A] in the tests depend on that.
std::string product(const std::string& dialogs, const std::string& extra = "") {
  return R"(<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Pellorn Suite</Fullname>)" + extra +
         R"(</ProductDesc></Desc><DefValues><Value Name="A" DataType="value">1</Value></DefValues>
  <Dialogs>)" +
         dialogs + "</Dialogs></MorvoGroupInstallation>";
}

// The order of the elements matters, because the window ids expected below are counted along it:
// Next comes before Cancel, and the plain text before the conditioned one. The second text starts
// out hidden, as A is 1.
const std::string kPage = R"(<Welcome w="400" h="300">
    <Text x="10" y="10" w="300" h="20" Name="Intro">Hello</Text>
    <Text x="10" y="40" w="300" h="20" Condition="[A] == 2">Only with A = 2</Text>
    <Button x="300" y="250" w="80" h="30" DialogShift="1" Default="1" Disableable="1">Next</Button>
    <Button x="200" y="250" w="80" h="30" Action="Cancel">Cancel</Button>
  </Welcome><Finish Special="Finish" w="400" h="300"><Button x="1" y="1" DialogShift="1">Done</Button></Finish>)";

using Wizard = WizardTest::Wizard;

struct CancelCase {
  const char* what;
  int state;
  const char* messages;  // the AbortMessages element, or empty
  // Replies handed out one per box. When the list is empty the fixture answers wxOK, so a case
  // without answers can still show a box.
  std::vector<int> answers;
  bool expected;
  // Title and text joined by a colon and a space, the way the fixture records a box.
  const char* box;  // the box shown, or null for none
};

// The configured messages are part of the packed description, so each case packs and opens an
// installer of its own. Both Skip conditions hold because A is 1; no box appears then, and the
// state alone decides: no while installing, yes when idle. A message that only informs gives false
// although its box is answered with wxOK.
TEST_F(Wizard, CancelQuestionByStateAndConfiguredMessages) {
  const CancelCase cases[] = {
      {"idle asks to cancel the product's installation", 0, "", {wxYES}, true,
       "Cancel confirmation: This will cancel the installation of\nPellorn Suite\nAre you sure?"},
      {"idle, answered no", 0, "", {wxNO}, false,
       "Cancel confirmation: This will cancel the installation of\nPellorn Suite\nAre you sure?"},
      {"installing refuses without asking", 1, "", {}, false,
       "Cancel information: The installation is running and can not be aborted!"},
      {"busy refuses", 5, "", {}, false, "Cancel information: The installer is busy and cannot be interrupted"},
      {"configured message while installing only informs", 1, "<AbortInstall>Wait please</AbortInstall>", {}, false,
       "Cancel information: Wait please"},
      {"configured message when idle asks", 0, "<Cancel>Leave now?</Cancel>", {wxYES}, true,
       "Cancel information: Leave now?"},
      {"skipped message answers no while installing", 1,
       "<AbortInstall Skip=\"[A] == 1\">Wait</AbortInstall>", {}, false, nullptr},
      {"skipped message answers yes when idle", 0, "<Cancel Skip=\"[A] == 1\">Leave?</Cancel>", {}, true, nullptr},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string messages = *c.messages ? std::string("<AbortMessages>") + c.messages + "</AbortMessages>" : "";
    open(product(kPage, messages));
    // Called directly on this thread in place of start(), so the question is tested without a
    // wizard page.
    ASSERT_EQ(engine->initInstallerData(), 0);
    engine->setInstallerState(c.state);
    boxes.clear();
    answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(gui.showCancelInformation(), c.expected);
    if (c.box == nullptr) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], c.box);
    }
    // The manager was built on this round's engine, and the next open() replaces the engine before
    // it replaces the manager. Without this reset the old manager would outlive the engine it
    // points to.
    manager.reset();
  }
}

TEST_F(Wizard, QuestionsMessagesAndHelp) {
  open(product(kPage));
  ASSERT_EQ(engine->initInstallerData(), 0);
  struct AskCase {
    int kind;
    int answer;
    bool expected;
  };
  // Kind 0 accepts wxOK, kind 1 gives true even for wxCANCEL, kind 2 accepts wxYES, and kind 7
  // gives false even for wxOK.
  for (const AskCase& c : {AskCase{0, wxOK, true}, AskCase{0, wxCANCEL, false}, AskCase{1, wxCANCEL, true},
                           AskCase{2, wxYES, true}, AskCase{2, wxNO, false}, AskCase{7, wxOK, false}}) {
    answers = {c.answer};
    EXPECT_EQ(gui.askUser("Go on?", c.kind), c.expected) << c.kind << " " << c.answer;
  }
  EXPECT_EQ(boxes.back(), "Installation: Go on?");

  boxes.clear();
  // Five calls leave four boxes, since an empty text shows none. If the title is null or empty,
  // the third argument picks it, 2 for the error title and 1 for the warning title. With 1 as the
  // last argument the empty title is kept, hence ": plain".
  gui.showMessage("", nullptr, 2, 0);
  gui.showMessage("broken", "", 2, 0);
  gui.showMessage("plain", "", 2, 1);
  gui.showMessage("note", "Own", 0, 0);
  gui.showMessage("careful", nullptr, 1, 0);
  const std::vector<std::string> shown = {"Morvo Group Installer Error: broken", ": plain", "Own: note",
                                          "Morvo Group Installer Warning: careful"};
  EXPECT_EQ(boxes, shown);

  boxes.clear();
  gui.showHelp();
  EXPECT_EQ(boxes, std::vector<std::string>{"Error: Sorry, no help is available for this product"});
  EXPECT_TRUE(opened.empty());
}

TEST_F(Wizard, HelpOpensTheAddressOrSaysItCouldNot) {
  open(product(kPage, "<InstallHelpURL>https://help.example/pellorn</InstallHelpURL>"));
  ASSERT_EQ(engine->initInstallerData(), 0);
  gui.showHelp();
  EXPECT_EQ(opened, std::vector<std::string>{"https://help.example/pellorn"});
  EXPECT_TRUE(boxes.empty());
  // This is what the fixture's browser function returns. It records the address either way, so
  // `opened` is checked before the second call adds another entry.
  browserWorks = false;
  gui.showHelp();
  EXPECT_EQ(boxes, std::vector<std::string>{"Error: The help WebPage could not be opened."});
}

TEST_F(Wizard, PageBuildsButtonsAndControlsWithTheirIdsAndConditions) {
  open(product(kPage));
  start();
  MainFrame& frame = *gui.frame();
  ASSERT_EQ(frame.page().buttons.size(), 2u);
  // Buttons are numbered from 100 and controls from 300, each in the order of the description.
  EXPECT_EQ(frame.page().buttons[0].windowId, 100);
  EXPECT_EQ(frame.page().buttons[1].windowId, 101);
  // The conditioned text counts as well: it has its control and its id even while it is hidden.
  ASSERT_EQ(frame.page().controls.size(), 2u);
  EXPECT_EQ(frame.page().controls[0].windowId, 300);
  EXPECT_EQ(frame.page().controls[1].windowId, 301);
  // Shown by the page; the conditioned text only while its condition holds.
  EXPECT_TRUE(WizardTest::showsText(frame.panel(), "Hello"));
  EXPECT_FALSE(WizardTest::showsText(frame.panel(), "Only with A = 2"));
  engine->getVariableManager()->setVariable("A", "2");
  // The refresh makes the page look at its conditions again now that A is 2. Events are handled
  // before the check, as showsText() asks whether a label is really shown on the screen.
  gui.refreshCurrent(WxGUI::kRefreshControls);
  pumpFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(WizardTest::showsText(frame.panel(), "Only with A = 2"));
  EXPECT_EQ(frame.defaultButtonId(), 100);

  // The disableable button follows the installer state.
  engine->setInstallerState(WxGUI::kStateInstalling);
  gui.updateNavigation(0, -1);
  // Only Next is marked Disableable, so Cancel stays usable during the installation.
  EXPECT_FALSE(button("Next")->window->IsEnabled());
  EXPECT_TRUE(button("Cancel")->window->IsEnabled());
  engine->setInstallerState(WxGUI::kStateIdle);
  gui.updateNavigation(0, -1);
  EXPECT_TRUE(button("Next")->window->IsEnabled());

  // A click on Cancel asks; a yes cancels the flow and the frame goes.
  answers = {wxYES};
  click("Cancel");
  EXPECT_TRUE(manager->cancelled());
  // The frame goes away through the event loop and not within the click, so its end has to be
  // waited for.
  EXPECT_TRUE(runUntil([&] { return gui.frame() == nullptr; }));
}

TEST_F(Wizard, ClosingWhileInstallingAsksAndKeepsTheWindowOnNo) {
  open(product(kPage));
  start();
  engine->setInstallerState(WxGUI::kStateInstalling);
  gui.frame()->Close();
  pumpFor(std::chrono::milliseconds(50));
  // During an installation the box only informs. The fixture answers it with wxOK, and that must
  // not count as consent to close.
  ASSERT_NE(gui.frame(), nullptr);
  EXPECT_EQ(boxes, std::vector<std::string>{"Cancel information: The installation is running and can not be aborted!"});
  // Back in the idle state the same Close() asks a real question, and a yes lets the frame go.
  engine->setInstallerState(WxGUI::kStateIdle);
  answers = {wxYES};
  gui.frame()->Close();
  EXPECT_TRUE(runUntil([&] { return gui.frame() == nullptr; }));
}

TEST_F(Wizard, EnterPressesTheDefaultButtonUnlessAnInputNavigates) {
  open(product(R"(<Welcome w="400" h="300"><Field Type="EditBox" Label="Name">NAME</Field>
    <Button x="300" y="250" w="80" h="30" DialogShift="1" Default="1">Next</Button></Welcome>
    <Second w="400" h="300"><Button x="1" y="1" DialogShift="1">Later</Button></Second>
    <Finish Special="Finish"><Button x="1" y="1">Done</Button></Finish>)"));
  start();
  MainFrame& frame = *gui.frame();
  frame.setEnterNavigates(true);
  // The command is sent straight to the frame in place of a key press, so the outcome does not
  // depend on which control has the focus.
  wxCommandEvent enter(wxEVT_MENU, MainFrame::kEnterCommand);
  frame.GetEventHandler()->ProcessEvent(enter);
  // Dialogs count from 0. Enter leaves the first page in place while an input uses the key for
  // itself; once that is switched off, the default button's shift of 1 leads to dialog 1.
  EXPECT_EQ(manager->currentDialog(), 0);
  frame.setEnterNavigates(false);
  frame.GetEventHandler()->ProcessEvent(enter);
  EXPECT_EQ(manager->currentDialog(), 1);
}

// Names are matched without regard to case: "Status", "STATUS" and "status" all mean the same
// control here.
TEST_F(Wizard, SubDialogControlKeptByNameIsTakenOverByTheNextSubDialog) {
  open(product(R"(<Steps Special="HasSubDialogs" w="400" h="300">
    <Button x="300" y="250" w="80" h="30" DialogShift="1">Next</Button>
    <SubDialogs>
      <One><Text x="10" y="10" w="200" h="20" Name="Status">first</Text>
           <Text x="10" y="40" w="200" h="20" Name="Other">other</Text></One>
      <Two><Text x="10" y="70" w="200" h="20" Name="status">second</Text></Two>
    </SubDialogs></Steps>
    <Finish Special="Finish"><Button x="1" y="1">Done</Button></Finish>)"));
  start();
  MainFrame& frame = *gui.frame();
  ASSERT_EQ(manager->currentSubDialog(), 0) << console.text;
  ASSERT_EQ(frame.page().subControls.size(), 2u);
  EXPECT_EQ(frame.page().subControls[0].windowId, 350);
  // Remembered for comparison: the next sub-dialog has to take over this very window and move it
  // from y = 10 to y = 70, not create another one.
  wxWindow* const kept = frame.page().subControls[0].window;
  // Keeping a field moves its entry from the page's table to the kept ones, which leaves "Other"
  // as the only sub-control.
  gui.retainField("STATUS");
  ASSERT_EQ(frame.keptControls().size(), 1u);
  ASSERT_EQ(frame.page().subControls.size(), 1u);
  EXPECT_EQ(frame.page().subControls[0].name, "Other");

  manager->setSubdialog(0, 1);
  ASSERT_EQ(frame.page().subControls.size(), 1u);
  EXPECT_EQ(frame.page().subControls[0].window, kept);
  EXPECT_EQ(frame.page().subControls[0].y, 70);
  // A control that was taken over must leave the kept table, so that it is listed in one place
  // only.
  EXPECT_TRUE(frame.keptControls().empty());
}

TEST_F(Wizard, FailedInitialisationShowsItsErrorAndSetsTheExitCode) {
  open(product(kPage));
  // The payload is cut off behind the engine's back.
  ASSERT_EQ(truncate(work.file("setup").c_str(), 64), 0);
  // The call itself reports no error, because the work runs on a worker and the failure arrives
  // later as an event. start() would not do here: it waits for a frame that never appears.
  ASSERT_FALSE(manager->initAndRun());
  ASSERT_TRUE(runUntil([&] { return gui.isExitCodeSet(); }, std::chrono::milliseconds(5000))) << console.text;
  EXPECT_NE(gui.exitCode(), 0);
  EXPECT_EQ(gui.frame(), nullptr);
  EXPECT_NE(console.text.find("Failed to initialize the installer: "), std::string::npos) << console.text;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Morvo Group Installer Error: Failed to initialize the installer");
}

}  // namespace
