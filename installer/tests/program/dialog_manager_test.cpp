#include "dialog_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "recording_ui.h"

using EngineTest::Engine;

namespace {

std::string wrapWithCondition(const std::string& body) {
  return "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>P</Fullname></ProductDesc></Desc>"
         "<InstallerControlVariables><DlgCondition>DLG_STATE</DlgCondition></InstallerControlVariables>" +
         body + "<DefValues/></MorvoGroupInstallation>";
}

// Records the page operations the walk asks for, in order.
class WalkUI : public RecordingUI {
 public:
  int buildDialog(int d) override { return note("build " + std::to_string(d)); }
  int buildSubdialog(int d, int s) override { return note("build " + std::to_string(d) + "." + std::to_string(s)); }
  int storeDialogValues(int d) override { return note("store " + std::to_string(d)); }
  int storeSubdialogValues(int d, int s) override { return note("store " + std::to_string(d) + "." + std::to_string(s)); }
  void retainField(const char* name) override { note(std::string("retain ") + name); }
  void setTaskState(const char* task, const char* text, int state) override {
    note(std::string("task ") + task + " " + text + " " + std::to_string(state));
  }
  void setProgressSteps(int count) override { note("steps " + std::to_string(count)); }
  bool showCancelInformation() override {
    note("cancel?");
    return agreeToCancel;
  }
  void showLanguageMenu(int, void*) override { note("language menu"); }
  KUtils::ErrorCode setExitConfirmationDialog() override {
    note("confirm exit");
    return exitConfirmationFails ? KUtils::ErrorCode("ui", -1, "no such dialog") : KUtils::ErrorCode{};
  }
  KUtils::ErrorCode returnFromExitConfirmation() override {
    note("return from exit");
    return exitConfirmationFails ? KUtils::ErrorCode("ui", -1, "%s", "") : KUtils::ErrorCode{};
  }
  int note(const std::string& call) {
    calls.push_back(call);
    return 0;
  }
  // The calls that match `prefix`, then forgotten.
  std::vector<std::string> take(const std::string& prefix) {
    std::vector<std::string> matched;
    for (const std::string& call : calls)
      if (call.rfind(prefix, 0) == 0) matched.push_back(call);
    calls.clear();
    return matched;
  }
  bool agreeToCancel = false;
  bool exitConfirmationFails = false;
  std::vector<std::string> calls;
};

struct Walk {
  explicit Walk(const std::string& dialogs) : engine(wrapWithCondition(dialogs)) {
    EXPECT_FALSE(engine.error) << engine.error.toString().ptr();
    EXPECT_EQ(engine.installer->initInstallerData(), 0);
    manager = std::make_unique<DialogManager>(engine.installer.get(), &ui, &log);
    ui.setDialogManager(manager.get());
  }
  std::pair<int, int> at() const { return {manager->currentDialog(), manager->currentSubDialog()}; }
  Engine engine;
  WalkUI ui;
  RecordingConsole log;
  std::unique_ptr<DialogManager> manager;
};

constexpr const char* kFlow = R"(<Dialogs>
  <Welcome Retain="NAME"><Trigger Type="DebugExpression" EvaluateOn="End" Value="leave-welcome"/></Welcome>
  <Skipped Condition="0"/>
  <Steps Special="HasSubDialogs">
    <TaskList><One CurrentLabel="doing one" FinishLabel="one done"/><Two CurrentLabel="two"/>
              <Three CurrentLabel="three" UnreachedLabel="later"/></TaskList>
    <SubDialogs><One UseMainProgress="1"/><Two Condition="0" UseMainProgress="1"/><Three UseMainProgress="1"/></SubDialogs>
  </Steps>
  <Done Special="Finish"/>
</Dialogs>)";

TEST(DialogWalk, ForwardAndBackSkipDialogsWhoseConditionFails) {
  Walk walk(kFlow);
  WalkUI& ui = walk.ui;
  EXPECT_EQ(walk.manager->showFirstDialog(), 0);
  EXPECT_EQ(walk.at(), std::make_pair(0, -1));
  EXPECT_EQ(ui.take("build"), (std::vector<std::string>{"build 0"}));

  EXPECT_EQ(walk.manager->nextDialog(1), 0);
  EXPECT_EQ(walk.at(), std::make_pair(2, 0));
  // Progress counts the first sub-dialog and the later one whose condition
  // holds; leaving Welcome ran its leave trigger once.
  const std::string& engineLog = walk.engine.console.text;
  EXPECT_EQ(engineLog.find("leave-welcome"), engineLog.rfind("leave-welcome")) << engineLog;
  EXPECT_NE(engineLog.find("leave-welcome"), std::string::npos);
  EXPECT_EQ(std::count(ui.calls.begin(), ui.calls.end(), "steps 2"), 1);
  EXPECT_EQ(ui.take("retain")[0], "retain NAME");

  walk.manager->nextDialog(1);
  EXPECT_EQ(walk.at(), std::make_pair(2, 2));
  EXPECT_EQ(ui.take("task"), (std::vector<std::string>{"task One one done 2", "task Three three 1"}));

  walk.manager->nextDialog(1);
  EXPECT_EQ(walk.at(), std::make_pair(3, -1));
  walk.manager->shiftDialog(-1);
  EXPECT_EQ(walk.at(), std::make_pair(2, 2));
  walk.manager->shiftDialog(-1);
  EXPECT_EQ(walk.at(), std::make_pair(2, 0));
  // Each step back resets the task it leaves; the skipped one too.
  EXPECT_EQ(ui.take("task"), (std::vector<std::string>{"task Three three 1", "task Three later 0", "task Two two 0",
                                                       "task One doing one 1"}));
  walk.manager->shiftDialog(-1);
  EXPECT_EQ(walk.at(), std::make_pair(0, -1));

  walk.manager->shiftDialog(3);
  EXPECT_EQ(walk.at(), std::make_pair(3, -1));
  EXPECT_FALSE(walk.manager->finished());
  walk.manager->nextDialog(1);
  EXPECT_TRUE(walk.manager->finished());
  EXPECT_EQ(walk.manager->result(), 0);
}

// Sub-dialog 0 of the first dialog is left (its values stored, its leave
// triggers run) only when the walk moves on, never before it is shown.
TEST(DialogWalk, FirstSubDialogIsLeftOnlyWhenTheWalkMovesOn) {
  Walk walk(R"(<Dialogs>
    <Steps Special="HasSubDialogs"><SubDialogs>
      <One><Trigger Type="DebugExpression" EvaluateOn="End" Value="leave-one"/></One><Two/>
    </SubDialogs></Steps>
    <Done Special="Finish"/>
  </Dialogs>)");
  WalkUI& ui = walk.ui;
  const std::string& engineLog = walk.engine.console.text;
  const auto count = [&](const std::string& call) { return std::count(ui.calls.begin(), ui.calls.end(), call); };
  EXPECT_EQ(walk.manager->showFirstDialog(), 0);
  EXPECT_EQ(walk.at(), std::make_pair(0, 0));
  EXPECT_EQ(count("build 0.0"), 1);
  EXPECT_EQ(count("store 0.0"), 0);
  EXPECT_EQ(engineLog.find("leave-one"), std::string::npos) << engineLog;

  walk.manager->nextDialog(1);
  EXPECT_EQ(walk.at(), std::make_pair(0, 1));
  EXPECT_EQ(count("store 0.0"), 1);
  EXPECT_NE(engineLog.find("leave-one"), std::string::npos) << engineLog;
  EXPECT_EQ(engineLog.find("leave-one"), engineLog.rfind("leave-one")) << engineLog;
}

TEST(DialogWalk, LeavingPastEitherEndFailsTheWalk) {
  {
    Walk walk("<Dialogs><A/><B/></Dialogs>");
    walk.manager->showFirstDialog();
    walk.manager->nextDialog(1);
    walk.manager->nextDialog(1);
    EXPECT_TRUE(walk.manager->finished());
    EXPECT_EQ(walk.manager->result(), 1);
    EXPECT_NE(walk.log.text.find("ERROR: Bad dialog next shifting. Current dialogs: (1, -1) - Next dialogs: (2, 0)"),
              std::string::npos);
  }
  {
    Walk walk("<Dialogs><A/><B/></Dialogs>");
    walk.manager->showFirstDialog();
    walk.manager->shiftDialog(-1);
    EXPECT_TRUE(walk.manager->finished());
    EXPECT_EQ(walk.manager->result(), 1);
    EXPECT_NE(walk.log.text.find("ERROR: Bad dialog back shifting. Current dialog: 0, current subdialog: -1"),
              std::string::npos);
  }
}

TEST(DialogWalk, AutoNextDialogsPassUnlessTheirAutoConditionFails) {
  struct Case {
    const char* dialogs;
    std::pair<int, int> after;
  };
  const Case cases[] = {
      {"<Dialogs><A/><B Special=\"AutoNext\"/><C/></Dialogs>", {2, -1}},
      {"<Dialogs><A/><B Special=\"AutoNext\" AutoCondition=\"0\"/><C/></Dialogs>", {1, -1}},
      {"<Dialogs><A/><B Special=\"AutoNext\" AutoCondition=\"1 == 1\"/><C/></Dialogs>", {2, -1}},
      // A name that differs from an operation's in case is an ordinary dialog.
      {"<Dialogs><A/><copyprogress/><C/></Dialogs>", {1, -1}},
  };
  for (const Case& c : cases) {
    Walk walk(c.dialogs);
    walk.manager->showFirstDialog();
    walk.manager->nextDialog(1);
    EXPECT_EQ(walk.at(), c.after) << c.dialogs << walk.log.text;
    EXPECT_FALSE(walk.manager->operationFailed());
  }
}

TEST(DialogWalk, SpecialDialogsSetTheResult) {
  // An operation's failure is kept for the end; registering succeeds; the
  // finish page shows the errors summary.
  Walk walk("<Dialogs><A/><EmbeddedInstall/><RegisterApplication/><Finish Special=\"Finish\"/></Dialogs>");
  walk.engine.installer->getErrorsSummary()->add("a failure");
  walk.manager->showFirstDialog();
  walk.manager->nextDialog(1);
  EXPECT_EQ(walk.manager->result(), -1);
  EXPECT_TRUE(walk.manager->operationFailed());
  EXPECT_NE(walk.log.text.find("A \"EmbeddedInstall\" dialog without specified \"InstallerAlias\" attribute"),
            std::string::npos);
  EXPECT_EQ(walk.engine.installer->getInstallerState(), 0);
  walk.manager->nextDialog(1);
  EXPECT_EQ(walk.at(), std::make_pair(2, -1));
  EXPECT_EQ(walk.manager->result(), 0);
  walk.manager->nextDialog(1);
  EXPECT_EQ(walk.at(), std::make_pair(3, -1));
  std::vector<std::string> shown;
  for (const RecordingUI::Detail& detail : walk.ui.details) shown.push_back(detail.text);
  const auto heading = std::find(shown.begin(), shown.end(), "Installation errors summary:");
  ASSERT_NE(heading, shown.end());
  EXPECT_EQ(*std::next(heading), "a failure");
}

TEST(DialogActions, ButtonActionListsRunInOrder) {
  struct Case {
    const char* actions;
    bool agree;
    std::vector<std::string> calls;
    bool cancelled;
    const char* logged;
  };
  const Case cases[] = {
      {"Cancel;SelectLanguage", true, {"cancel?"}, true, ""},
      {"Cancel;SelectLanguage", false, {"cancel?"}, false, ""},
      {"ExitConfirmed;SelectLanguage", false, {"language menu"}, true, ""},
      {"URL:", false, {}, false, "WARNING: Empty URL in a button"},
      {"run:", false, {}, false, "WARNING: Empty action tag in a button!"},
      {"Runx", false, {}, false, ""},
      {"[PICK]='yes';SelectLanguage", false, {"language menu"}, false, ""},
  };
  for (const Case& c : cases) {
    Walk walk("<Dialogs><A/></Dialogs>");
    walk.ui.agreeToCancel = c.agree;
    walk.manager->runButtonAction(c.actions);
    EXPECT_EQ(walk.ui.calls, c.calls) << c.actions;
    EXPECT_EQ(walk.manager->cancelled(), c.cancelled) << c.actions;
    if (*c.logged) {
      EXPECT_NE(walk.log.text.find(c.logged), std::string::npos) << c.actions;
    }
  }
  Walk walk("<Dialogs><A/></Dialogs>");
  walk.manager->runButtonAction("[PICK]='yes'");
  char value[16] = "";
  walk.engine.installer->getVariableManager()->getVariable("PICK", value, sizeof value);
  EXPECT_STREQ(value, "yes");
}

TEST(DialogActions, ExitConfirmationFailuresAreLogged) {
  Walk walk("<Dialogs><A/></Dialogs>");
  walk.manager->runButtonAction("ConfirmExit;ReturnFromExit");
  EXPECT_EQ(walk.ui.calls, (std::vector<std::string>{"confirm exit", "return from exit"}));
  EXPECT_EQ(walk.log.text.find("ERROR: Failed"), std::string::npos);
  walk.ui.exitConfirmationFails = true;
  walk.manager->runButtonAction("ConfirmExit;ReturnFromExit");
  EXPECT_NE(walk.log.text.find("ERROR: Failed opening exit confirmation dialog: no such dialog"), std::string::npos);
  EXPECT_NE(walk.log.text.find("ERROR: Failed to return from exit confirmation dialog: <unknown>"), std::string::npos);
}

TEST(DialogActions, ExitIsRefusedWhileAnOperationRuns) {
  Walk walk("<Dialogs><A/></Dialogs>");
  walk.engine.installer->setInstallerState(1);
  walk.manager->runButtonAction("ExitConfirmed");
  EXPECT_FALSE(walk.manager->cancelled());
  walk.engine.installer->setInstallerState(0);
  walk.manager->runButtonAction("ExitConfirmed");
  EXPECT_TRUE(walk.manager->cancelled());
}

TEST(DialogActions, ConditionQueriesAndUIActions) {
  Walk walk("<Dialogs><A/></Dialogs>");
  walk.manager->showFirstDialog();
  walk.engine.installer->getVariableManager()->setVariable("DLG_STATE", "7");
  EXPECT_EQ(walk.manager->evaluateDialogCondition(), 2);
  char state[8] = "";
  walk.engine.installer->getVariableManager()->getVariable("DLG_STATE", state, sizeof state);
  EXPECT_STREQ(state, "7");
  walk.manager->performUIAction("Update");
  walk.manager->performUIAction("minimize");
  EXPECT_EQ(walk.ui.refreshes, (std::vector<RecordingUI::Refresh>{{0, -1, 31, true}}));
  EXPECT_NE(walk.log.text.find("WARNING: Unrecognized UI Action: minimize"), std::string::npos);
  // One language only: nothing to switch.
  EXPECT_FALSE(walk.manager->changeLanguage(0));
}

}  // namespace
