#include <gtest/gtest.h>

#include <algorithm>

#include "dialog_manager.h"
#include "engine_test_support.h"
#include "recording_ui.h"

using EngineTest::Engine;

namespace {

using EngineTest::installationWith;

constexpr const char* kUsage = R"(<DiskSpaceInfo><Track>TARGET</Track></DiskSpaceInfo>
  <Dialogs>
    <Target>
      <Field Condition="[INSTALL_DIR] == 1">TARGET</Field>
      <Field Enable="[ENABLED] == 1" ValidationVariable="TARGET_OK">SHOWN</Field>
      <Field>SUMMARY</Field>
      <Text Condition="[TARGET_OK] == 1">ok</Text>
      <Text Condition="[LABEL] == 1">label</Text>
      <Button x="1" y="1" EnableCondition="[CAN_GO] == 1">Go</Button>
      <Trigger EvaluateOn="Set" Variable="X" Value="1" Condition="[MODE] == 1" UpdateList="Tasks;Buttons"/>
    </Target>
    <Steps Special="HasSubDialogs">
      <TaskList><One EnableCondition="[STEP] == 1"/></TaskList>
      <SubDialogs><One><Button x="1" y="1" EnableCondition="[SUB_ONLY] == 1">Ok</Button></One></SubDialogs>
    </Steps>
  </Dialogs>)";

TEST(DialogUsage, MasksOfTheDialogPartsThatNameAVariable) {
  Engine engine(installationWith(kUsage));
  ASSERT_FALSE(engine.error) << engine.error.toString().ptr();
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  engine.installer->getVariableManager()->defineVariable("SUMMARY", "", "$PRICE and more", VariableManager::kRecalculate,
                                                         nullptr);
  const struct {
    const char* variable;
    int32_t dialog, sub;
    int32_t usage;
  } cases[] = {
      // The first field mentions it: the fields stop there, before the
      // validation variable is collected.
      {"INSTALL_DIR", 0, -1, 2},
      {"DIR", 0, -1, 2},  // a substring is a mention
      // Past the second field the control naming its validation variable
      // follows every change.
      {"ENABLED", 0, -1, 2 | 1},
      {"PRICE", 0, -1, 2 | 1},  // through the computed variable's expression
      {"TARGET", 0, -1, 2 | 1},  // the automatic disk-space trigger
      {"LABEL", 0, -1, 1},
      {"CAN_GO", 0, -1, 8 | 1},
      {"MODE", 0, -1, 4 | 8 | 1},
      {"UNUSED", 0, -1, 1},
      {"STEP", 1, -1, 4},
      {"STEP", 1, 0, 4},  // tasks are always the dialog's own
      {"SUB_ONLY", 1, 0, 8},
      {"SUB_ONLY", 1, -1, 0},
      {"SUB_ONLY", 1, 5, 0},  // beyond the sub-dialogs: the dialog itself
      {"CAN_GO", 0, 0, 8 | 1},  // no sub-dialogs: the dialog itself
      {"CAN_GO", 2, -1, 0},
      {"CAN_GO", -1, -1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(engine.installer->dialogUsesVariable(c.variable, c.dialog, c.sub), c.usage)
        << c.variable << " (" << c.dialog << ", " << c.sub << ")";
  EXPECT_EQ(engine.installer->dialogUsesVariable(nullptr, 0, -1), 0);
  InstallExchangeInfo base;
  EXPECT_EQ(base.dialogUsesVariable("TARGET", 0, -1), 0);
}

TEST(TriggerKinds, UIActionsGoThroughTheDialogManager) {
  Engine engine(installationWith("<Dialogs/>"));
  RecordingConsole managerLog;
  RecordingUI ui;
  DialogManager manager(engine.installer.get(), &ui, &managerLog);
  manager.setCurrent(2, 1);
  ui.setDialogManager(&manager);
  std::vector<TriggerEntry> list;
  for (const char* action : {"Maximize", "update", "HIDE", "wiggle", ""}) {
    TriggerEntry trigger;
    trigger.kind = TriggerEntry::kUI;
    trigger.value = action;
    list.push_back(trigger);
  }
  engine.installer->evaluateTriggers(1, list, &ui, nullptr);
  EXPECT_EQ(ui.windowActions, (std::vector<int>{4, 2}));
  EXPECT_EQ(ui.refreshes, (std::vector<RecordingUI::Refresh>{{2, 1, 31, true}}));
  EXPECT_EQ(managerLog.lines(), (std::vector<std::string>{"WARNING: Unrecognized UI Action: wiggle",
                                                          "WARNING: Attempting UI Action with no action specified"}));
  // Without a front-end a UI trigger does nothing.
  engine.installer->evaluateTriggers(1, list, nullptr, nullptr);
  EXPECT_EQ(ui.windowActions.size(), 2u);
}

TEST(TriggerKinds, DebugLinesNameTheCurrentDialog) {
  Engine engine(installationWith("<Dialogs/>"));
  engine.installer->getVariableManager()->setVariable("EMPTY", "");
  engine.installer->getVariableManager()->setVariable("NAME", "pellorn");
  RecordingUI ui;
  DialogManager manager(engine.installer.get(), &ui, nullptr);
  manager.setCurrent(3, -1);
  ui.setDialogManager(&manager);
  std::vector<TriggerEntry> list(3);
  for (TriggerEntry& trigger : list) trigger.kind = TriggerEntry::kDebugExpression;
  list[0].value = "name=[NAME]";
  list[1].value = "[EMPTY]";
  engine.console.text.clear();
  engine.installer->evaluateTriggers(1, list, &ui, nullptr);
  engine.installer->evaluateTriggers(1, list, nullptr, nullptr);
  EXPECT_EQ(engine.console.lines(),
            (std::vector<std::string>{"DEBUG: Dlg (3, -1) trigger expanded value: name=pellorn",
                                      "DEBUG: Dlg (3, -1) trigger expanded value: ",
                                      "WARNING: Empty debug trigger in dialog (3, -1)",
                                      "DEBUG: DefValues trigger expanded value: name=pellorn",
                                      "DEBUG: DefValues trigger expanded value: ", "WARNING: Empty debug trigger in DefValues"}));
}

TEST(TriggerKinds, FileSetVariablesFeedTheDiskSpaceAndFreeMemoryDropsTheFiles) {
  Engine engine(installationWith(R"(<DiskSpaceInfo><Track>TARGET</Track></DiskSpaceInfo>
    <FileSet Name="A" Condition="[WITH_A] == 1"><FN Dest="[TARGET]" Alias="app">app</FN></FileSet>
    <Dialogs><Target><Field>WITH_A</Field><Field>TARGET</Field><Button x="1" y="1">Ok</Button></Target></Dialogs>)"),
                false, {{"app", PayloadTest::bytesOf("0123456789"), ""}});
  ASSERT_FALSE(engine.error) << engine.error.toString().ptr();
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  VariableManager& variables = *engine.installer->getVariableManager();
  const DialogDescription* dialog = engine.installer->getDialog(0, -1);
  ASSERT_EQ(dialog->triggers.size(), 2u);
  const DiskSpaceEvaluator& tracker = *engine.installer->getDiskSpaceTracker();

  std::unordered_set<std::string> changed;
  variables.setVariable("WITH_A", "1");
  variables.setVariable("TARGET", "/opt/p");
  engine.installer->evaluateTriggers(4, dialog->triggers, nullptr, &changed);
  EXPECT_EQ(tracker.requiredBytes("TARGET"), 10);
  EXPECT_EQ(changed, (std::unordered_set<std::string>{"WITH_A", "TARGET"}));
  variables.setVariable("WITH_A", "0");
  engine.installer->evaluateTriggers(2, dialog->triggers, nullptr, nullptr);
  EXPECT_EQ(tracker.requiredBytes("TARGET"), 0);
  // Not on the events the automatic triggers do not follow.
  variables.setVariable("WITH_A", "1");
  engine.installer->evaluateTriggers(8, dialog->triggers, nullptr, nullptr);
  EXPECT_EQ(tracker.requiredBytes("TARGET"), 0);

  TriggerEntry unknown;
  unknown.kind = TriggerEntry::kFileSetVariable;
  unknown.variable = "WITH_A";
  unknown.value = "[NOT_DEFINED]";
  changed.clear();
  engine.console.text.clear();
  engine.installer->evaluateTriggers(1, {unknown}, nullptr, &changed);
  EXPECT_TRUE(changed.empty());
  ASSERT_FALSE(engine.console.lines().empty());
  EXPECT_EQ(engine.console.lines().back().rfind("WARNING: [Installer::evaluateTriggers] -1: ", 0), 0u)
      << engine.console.lines().back();

  ASSERT_EQ(engine.installer->files().size(), 1u);
  TriggerEntry release;
  release.kind = TriggerEntry::kFreeMemory;
  engine.installer->evaluateTriggers(1, {release}, nullptr, nullptr);
  EXPECT_TRUE(engine.installer->files().empty());
  EXPECT_TRUE(engine.installer->fileSets().empty());
}

}  // namespace
