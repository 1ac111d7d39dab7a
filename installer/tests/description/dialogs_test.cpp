#include <gtest/gtest.h>

#include <algorithm>

#include "engine_test_support.h"

using EngineTest::Engine;

namespace {

using EngineTest::installationWith;

bool logged(const Engine& engine, const std::string& line) {
  const auto lines = engine.console.lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int countLogged(const Engine& engine, const std::string& line) {
  const auto lines = engine.console.lines();
  return int(std::count(lines.begin(), lines.end(), line));
}

TEST(DialogButtons, ReadWithTheirNamesActionsAndStyles) {
  Engine engine(installationWith(R"(<Dialogs><Target>
    <Button x="1" y="2" Name="Next" DialogShift="3">Go</Button>
    <Button x="1">No y</Button>
    <Button x="1" y="2"></Button>
    <button x="5" y="6" w="90" Name="back" HAlign="right" VAlign="center" LangID="7" Style="Exit;Back"
            FontSize="large" FontWeight="Bold" BkgColour="FF0000" Condition="[A] == 1" EnableCondition="[B] == 1">Back</button>
    <Button x="0" y="0" Name="Customize">C</Button>
    <Button x="0" y="0" Name="Express" HAlign="center">X</Button>
    <Button x="0" y="0" Action="ExitConfirmed" Disableable="1" LinkStyle="1" Default="2" LangID="x">E</Button>
    <Button x="0" y="0" Name="Back" DialogShift="2" Style="Forward">B2</Button>
    <Button x="0" y="0" Name="Cancel" Action="Other" FontSize="12" FontWeight="bold">Stop</Button>
    <Button x="0" y="0" Action="Run:tools" DialogShift="0" Style="LanguageMenu;Iconic">Run</Button>
  </Target></Dialogs>)"));
  ASSERT_FALSE(engine.error) << engine.error.toString().ptr();
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  struct Expected {
    const char* label;
    uint8_t flags;
    int32_t shift;
    const char* action;
    int32_t style;
    int32_t langId;
    int32_t hAlign, vAlign;
    int32_t fontSize, fontWeight;
  } expected[] = {
      {"Go", 1 | 0x10, 1, "", 0, -1, 0, 0, -1, 0},
      {"Back", 1, -1, "", 2 | 8, 7, kAlignRight, kAlignNone, -1, 3},
      {"C", 1 | 2, 1, "[CUSTOMIZE]='1'", 0, -1, 0, 0, -1, 0},
      {"X", 1 | 2, -1, "[CUSTOMIZE]='0'", 0, -1, kAlignNone, 0, -1, 0},
      {"E", 1 | 2 | 4 | 8 | 0x10, 0, "ExitConfirmed", 0, -1, 0, 0, -1, 0},
      {"B2", 1, 2, "", 0x20, -1, 0, 0, -1, 0},
      {"Stop", 2, 0, "Cancel", 0, -1, 0, 0, 12, 0},
      {"Run", 2, 0, "Run:tools", 0x10, -1, 0, 0, -1, 0},
  };
  ASSERT_EQ(engine.installer->getDialogButtonCount(0, -1), int32_t(std::size(expected)));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const auto button = engine.installer->getDialogButton(0, int32_t(i), -1);
    ASSERT_NE(button, nullptr);
    SCOPED_TRACE(e.label);
    EXPECT_EQ(button->label, e.label);
    EXPECT_EQ(button->flags, e.flags);
    EXPECT_EQ(button->dialogShift, e.shift);
    EXPECT_EQ(button->action, e.action);
    EXPECT_EQ(button->style, e.style);
    EXPECT_EQ(button->langId, e.langId);
    EXPECT_EQ(button->hAlign, e.hAlign);
    EXPECT_EQ(button->vAlign, e.vAlign);
    EXPECT_EQ(button->fontSize, e.fontSize);
    EXPECT_EQ(button->fontWeight, e.fontWeight);
  }
  const auto back = engine.installer->getDialogButton(0, 1, -1);
  EXPECT_EQ(back->x, 5);
  EXPECT_EQ(back->w, 90);
  EXPECT_EQ(back->h, 30);
  EXPECT_EQ(uint32_t(back->background), 0xFF0000FFu);
  EXPECT_EQ(back->foreground, ColourTheme::kUnset);
  EXPECT_EQ(back->condition, "[A] == 1");
  EXPECT_EQ(back->enableCondition, "[B] == 1");
  EXPECT_EQ(countLogged(engine, "WARNING: Button tag with no specified coordinates"), 1);
  EXPECT_EQ(countLogged(engine, "ERROR: A button's style can be only one of the following \"Exit\", \"Iconize\", "
                                "\"Back\", \"Forward\" or \"Language\""),
            1);
  EXPECT_EQ(countLogged(engine, "WARNING: Failed parsing value of FontSize (integer expected, got: large)"), 1);
  EXPECT_EQ(engine.installer->getDialogButton(0, 8, -1), nullptr);
  EXPECT_EQ(engine.installer->getDialogButton(1, 0, -1), nullptr);
}

TEST(DialogControls, ReadByTypeWithLineBreaksAndLanguageIds) {
  Engine engine(installationWith(R"(<Dialogs><Target Special="AutoNext">
    <Text x="10" y="20" w="30" h="40" Name="Intro" Details="d" LangID="5" HAlign="center" VAlign="bottom"
          FgColour="00FF00" FontWeight="Light">one\ntwo
three</Text>
    <Image LangID="9" Condition="[SHOW] == 1"/>
    <richedittext>rich</richedittext>
    <HLine/><Progress/><List/><TaskLB/><Border/><SlideShow/><HtmlEditText/><PlainEditText/><Rect/>
    <Field Type="EditBox">VALUE</Field>
    <Unknown>ignored</Unknown>
    <Button x="1" y="1">Ok</Button>
  </Target></Dialogs>)"));
  ASSERT_FALSE(engine.error) << engine.error.toString().ptr();
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  const int32_t kinds[] = {10, 11, 13, 12, 14, 15, 16, 17, 18, 19, 20, 21};
  ASSERT_EQ(engine.installer->getDialogControlCount(0, -1), int32_t(std::size(kinds)));
  for (size_t i = 0; i < std::size(kinds); ++i)
    EXPECT_EQ(engine.installer->getDialogControl(0, int32_t(i), -1)->type, kinds[i]) << i;
  const auto text = engine.installer->getDialogControl(0, 0, -1);
  EXPECT_TRUE(text->hasText);
  EXPECT_EQ(text->text, "one\r\ntwo\nthree");
  EXPECT_EQ(text->name, "Intro");
  EXPECT_EQ(text->details, "d");
  EXPECT_EQ(text->langId, 5);
  EXPECT_EQ(text->x, 10);
  EXPECT_EQ(text->h, 40);
  EXPECT_EQ(text->hAlign, kAlignCenter);
  EXPECT_EQ(text->vAlign, kAlignBottom);
  EXPECT_EQ(uint32_t(text->foreground), 0xFF00FF00u);
  EXPECT_EQ(text->fontWeight, 2);
  // Without content a LangID is not read.
  const auto image = engine.installer->getDialogControl(0, 1, -1);
  EXPECT_FALSE(image->hasText);
  EXPECT_EQ(image->langId, -1);
  EXPECT_EQ(image->condition, "[SHOW] == 1");
  EXPECT_EQ(image->w, 0);
  EXPECT_TRUE(logged(engine, "WARNING: The initialization of the RichEditText could be very slow, use the HtmlEditText instead"));
  EXPECT_EQ(engine.installer->getDialogControl(0, 12, -1), nullptr);
}

TEST(DialogFields, ReadWithDetailsAndAutomaticDiskSpaceTriggers) {
  Engine engine(installationWith(R"(<DiskSpaceInfo><Track>TARGET</Track></DiskSpaceInfo>
    <Dialogs><Target>
    <Field Label="Folder" Type="directory" x="4" Details="PathValidation;AccessCheck" ValidationVariable="TARGET_OK"
           Tooltip="Where" LangID="3" DescLangID="x" InputBkgColour="0000FF" AlignPositionX="12">TARGET</Field>
    <Field Details="accessCHECK" FontSize="large">OTHER</Field>
    <field Type="Password" Content="c" Condition="[A] == 1" Enable="[B] == 1" Description="desc">SECRET</field>
    <Field Type="Slider">LEVEL</Field>
    <Button x="1" y="1">Ok</Button>
  </Target></Dialogs>)"));
  ASSERT_FALSE(engine.error) << engine.error.toString().ptr();
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  struct Expected {
    const char* variable;
    int32_t type;
    int32_t x;
    int32_t details;
    int32_t fontSize;
  } expected[] = {{"TARGET", 30, 4, 3, -1}, {"OTHER", 0, -1, 2, -1}, {"SECRET", 37, -1, 0, -1}, {"LEVEL", 0, -1, 0, -1}};
  ASSERT_EQ(engine.installer->getDialogFieldCount(0, -1), 4);
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto field = engine.installer->getDialogField(0, int32_t(i), -1);
    SCOPED_TRACE(expected[i].variable);
    EXPECT_EQ(field->variable, expected[i].variable);
    EXPECT_EQ(field->type, expected[i].type);
    EXPECT_EQ(field->x, expected[i].x);
    EXPECT_EQ(field->y, -1);
    EXPECT_EQ(field->details, expected[i].details);
    EXPECT_EQ(field->fontSize, expected[i].fontSize);
  }
  const auto folder = engine.installer->getDialogField(0, 0, -1);
  EXPECT_EQ(folder->label, "Folder");
  EXPECT_EQ(folder->tooltip, "Where");
  EXPECT_EQ(folder->langId, 3);
  EXPECT_EQ(folder->descLangId, -1);
  EXPECT_EQ(uint32_t(folder->inputBackground), 0xFFFF0000u);
  EXPECT_EQ(folder->alignPositionX, 12);
  EXPECT_EQ(engine.installer->getDialogField(0, 2, -1)->enable, "[B] == 1");
  // The password field's variable is secret and written nowhere, also when
  // defined again later without the flag.
  VariableManager& variables = *engine.installer->getVariableManager();
  variables.defineVariable("SECRET", "hunter2", nullptr, VariableManager::kRecalculate, nullptr);
  std::vector<VariableEntry> entries;
  variables.copyVariables(entries);
  const auto secret = std::find_if(entries.begin(), entries.end(), [](const VariableEntry& e) { return e.name == "SECRET"; });
  ASSERT_NE(secret, entries.end());
  EXPECT_EQ(secret->flags, VariableManager::kSecret | VariableManager::kRecalculate);
  EXPECT_FALSE(engine.installer->isVariableIncluded("SECRET", Installer::kExcludeFromLog));
  EXPECT_FALSE(engine.installer->isVariableIncluded("SECRET", Installer::kExcludeFromConfig));
  EXPECT_TRUE(engine.installer->isVariableIncluded("OTHER", Installer::kExcludeFromLog | Installer::kExcludeFromConfig));
  EXPECT_EQ(countLogged(engine, "WARNING: Failed parsing value of FontSize (integer expected, got: large)"), 1);

  // Only the watched destination got its automatic trigger.
  const DialogDescription* dialog = engine.installer->getDialog(0, -1);
  ASSERT_EQ(dialog->triggers.size(), 1u);
  const TriggerEntry& trigger = dialog->triggers[0];
  EXPECT_EQ(trigger.kind, TriggerEntry::kFileSetVariable);
  EXPECT_EQ(trigger.eventMask, 7);
  EXPECT_EQ(trigger.variable, "TARGET");
  EXPECT_EQ(trigger.value, "[TARGET]");
  EXPECT_EQ(trigger.updateList, 0);
  // The validation variable is the wizard's own: defined, and kept out of
  // the log and the configuration file.
  EXPECT_FALSE(engine.installer->isVariableIncluded("TARGET_OK", Installer::kExcludeFromLog));
  EXPECT_FALSE(engine.installer->isVariableIncluded("TARGET_OK", Installer::kExcludeFromConfig));
  char value[8] = {};
  engine.installer->getVariableManager()->getVariable("TARGET_OK", value, sizeof value);
  EXPECT_STREQ(value, "1");
}

constexpr const char* kWizard = R"(<UIConfiguration><DialogsStyle>Frameless</DialogsStyle></UIConfiguration>
  <Dialogs>
    <Welcome Special="1;Busy;Strange" w="600" BkgColour="102030"/>
    <Target Retain="A;B" Condition="[X] == 1" AutoCondition="1" InstallerAlias="emb" UseMainProgress="1 == 1"/>
    <Options Special="HasSubDialogs">
      <TaskList><First EnableCondition="[DIR] == 1" CurrentLabel="Now"/><Second/><Third/></TaskList>
      <SubDialogs>
        <Second><Button x="1" y="1">Ok</Button><Field Condition="[INSTALL_DIR] == 1">F</Field></Second>
        <Other/>
      </SubDialogs>
    </Options>
    <Steps Special="HasSubDialogs"><SubDialogs><One/><Two/></SubDialogs></Steps>
    <Finish/>
  </Dialogs>
  <ExitConfirmation><Text>Really?</Text><Button x="1" y="1" Action="ExitConfirmed">Yes</Button></ExitConfirmation>)";

TEST(Dialogs, ListsSubDialogsTasksAndDefaultButtons) {
  Engine engine(installationWith(kWizard));
  ASSERT_FALSE(engine.error) << engine.error.toString().ptr();
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  Installer& installer = *engine.installer;
  ASSERT_EQ(installer.getDialogCount(), 5);

  struct Expected {
    const char* name;
    int32_t special;
    std::vector<std::string> buttons;
    int32_t controls;
    int32_t subDialogs;
  } expected[] = {
      {"Welcome", 1 | 0x20 | 0x80, {"&Next", "&Cancel"}, 1, 0},
      {"Target", 0x80, {"&Next", "&Cancel", "&Back"}, 1, 0},
      {"Options", 2 | 0x80, {}, 0, 1},
      {"Steps", 2 | 0x80, {"&Next", "&Cancel", "&Back"}, 1, 2},
      {"Finish", 0x80, {"&Next", "&Cancel"}, 1, 0},
  };
  for (int32_t d = 0; d < 5; ++d) {
    const Expected& e = expected[d];
    SCOPED_TRACE(e.name);
    const DialogDescription* dialog = installer.getDialog(d, -1);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->name, e.name);
    EXPECT_EQ(dialog->special, e.special);
    EXPECT_EQ(installer.getDialogControlCount(d, -1), e.controls);
    EXPECT_EQ(installer.getSubDialogCount(d), e.subDialogs);
    std::vector<std::string> labels;
    for (int32_t b = 0; b < installer.getDialogButtonCount(d, -1); ++b) labels.push_back(installer.getDialogButton(d, b, -1)->label);
    EXPECT_EQ(labels, e.buttons);
  }
  // The default buttons and line.
  const auto next = installer.getDialogButton(1, 0, -1);
  EXPECT_EQ(next->dialogShift, 1);
  EXPECT_EQ(next->flags, ButtonDescription::kNavigates);
  EXPECT_EQ(next->x, 100);
  EXPECT_EQ(next->hAlign, kAlignRight);
  EXPECT_EQ(next->vAlign, kAlignBottom);
  EXPECT_EQ(installer.getDialogButton(1, 1, -1)->action, "Cancel");
  EXPECT_EQ(installer.getDialogButton(1, 2, -1)->dialogShift, -1);
  const auto line = installer.getDialogControl(1, 0, -1);
  EXPECT_EQ(line->type, ControlDescription::kHLine);
  EXPECT_EQ(line->w, -1);
  EXPECT_EQ(line->y, 70);

  const DialogDescription* welcome = installer.getDialog(0, -1);
  EXPECT_EQ(installer.getDialogWidth(0), 600);
  EXPECT_EQ(installer.getDialogHeight(0), 520);
  EXPECT_EQ(uint32_t(welcome->background), 0xFF302010u);
  EXPECT_EQ(installer.getDialogColours(0, -1), std::make_pair(welcome->background, int32_t(ColourTheme::kUnset)));
  EXPECT_TRUE(logged(engine, "WARNING: Unknown dialog special attribute encontered: Strange"));
  const DialogDescription* target = installer.getDialog(1, -1);
  EXPECT_EQ(target->retained, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(target->condition, "[X] == 1");
  EXPECT_EQ(target->autoCondition, "1");
  EXPECT_EQ(target->installerAlias, "emb");
  EXPECT_TRUE(target->useMainProgress);

  // Tasks from the task list; only the task with a sub-dialog of its name has one.
  EXPECT_EQ(installer.getDialogTaskCount(2), 3);
  EXPECT_EQ(installer.getDialogTask(2, 0)->name, "First");
  EXPECT_EQ(installer.getDialogTask(2, 0)->currentLabel, "Now");
  EXPECT_EQ(installer.getDialogTask(2, 3), nullptr);
  EXPECT_EQ(installer.getDialog(2, 0)->name, "Second");
  EXPECT_EQ(installer.getDialogButtonCount(2, 0), 1);
  EXPECT_EQ(installer.getDialogFieldCount(2, 0), 1);
  EXPECT_EQ(installer.getDialog(2, 1), nullptr);
  EXPECT_TRUE(logged(engine, "ERROR: Tasks count is not the same as subdialogs count"));
  // Without a task list the sub-dialogs are the tasks.
  EXPECT_EQ(installer.getDialogTaskCount(3), 2);
  EXPECT_EQ(installer.getDialog(3, 1)->name, "Two");

  EXPECT_EQ(installer.getDialogTaskCount(9), -1);
  EXPECT_EQ(installer.getDialogWidth(9), -1);
  EXPECT_EQ(installer.getSubDialogCount(9), 0);
  EXPECT_EQ(installer.getDialog(-1, -1), nullptr);
  EXPECT_EQ(installer.getDialogColours(9, -1), std::make_pair(int32_t(ColourTheme::kUnset), int32_t(ColourTheme::kUnset)));

  const DialogDescription* exit = installer.getExitConfirmationDialog();
  ASSERT_NE(exit, nullptr);
  ASSERT_EQ(exit->controls.size(), 1u);
  EXPECT_EQ(exit->controls[0]->text, "Really?");
  ASSERT_EQ(exit->buttons.size(), 1u);
  EXPECT_EQ(exit->width, 760);
}

TEST(Dialogs, MissingListsAndBrokenSubDialogsFail) {
  const struct {
    const char* body;
    const char* line;
  } cases[] = {
      {"<Other/>", nullptr},
      {"<Dialogs><Broken Special=\"HasSubDialogs\"/></Dialogs>",
       "ERROR: Could NOT find <TaskList> nor <SubDialogs> tag! (parent: Broken)"},
      {"<Dialogs><Broken Special=\"HasSubDialogs\"><TaskList><A/></TaskList></Broken></Dialogs>",
       "ERROR: Could NOT find <SubDialogs> tag! (parent: Broken)"},
  };
  for (const auto& c : cases) {
    Engine engine(installationWith(c.body));
    EXPECT_EQ(engine.installer->initInstallerData(), -1) << c.body;
    EXPECT_EQ(engine.console.lines().back(), "ERROR: Getting dialogs info. Aborting!") << c.body;
    if (c.line) {
      EXPECT_TRUE(logged(engine, c.line)) << c.body;
    }
    EXPECT_EQ(engine.installer->getExitConfirmationDialog(), nullptr);
  }
  Installer bare(false);
  EXPECT_EQ(bare.getDialogCount(), 0);
  EXPECT_EQ(bare.getExitConfirmationDialog(), nullptr);
  InstallExchangeInfo base;
  EXPECT_EQ(base.getDialog(0, -1), nullptr);
  EXPECT_EQ(base.getDialogTaskCount(0), 0);
  EXPECT_EQ(base.getDialogColours(0, -1), std::make_pair(int32_t(ColourTheme::kUnset), int32_t(ColourTheme::kUnset)));
}

TEST(Dialogs, UninstallDialogsAreReadWhenStartedFromALog) {
  PayloadTest::ScratchDir dir;
  const std::string descriptionPath = dir.file("uninstall.xml");
  ASSERT_TRUE(PayloadTest::writeFile(
      descriptionPath, PayloadTest::bytesOf(installationWith("<Dialogs><Install/></Dialogs><UninstallDialogs><Bye/></UninstallDialogs>").c_str())));
  const std::string logPath = dir.file("install.log");
  ASSERT_TRUE(PayloadTest::writeFile(
      logPath, PayloadTest::bytesOf((descriptionPath + "\r\nb\r\nNUMVARS\t1\r\nVAR\tA\t1\r\nFILE\tCREATE\t/x\r\n").c_str())));
  Installer engine(false);
  KUtils::ErrorCode error;
  engine.init(error, logPath.c_str(), 0, Installer::kUninstallMode, Installer::kFromLog);
  ASSERT_FALSE(error) << error.toString().ptr();
  ASSERT_EQ(engine.initInstallerData(), 0);
  ASSERT_EQ(engine.getDialogCount(), 1);
  EXPECT_EQ(engine.getDialog(0, -1)->name, "Bye");
}

}  // namespace

namespace {

// Theme colours written with three equal bytes read the same in any byte order.
uint32_t grey(int n) { return 0xFF000000u | uint32_t(n) * 0x010101u; }

std::string themed(const std::string& uiConfiguration) {
  std::string theme = "<ColourTheme>";
  for (int i = 0; i < ColourTheme::kColourCount; ++i) {
    if (i == 15 && uiConfiguration.find("FieldForeground") == std::string::npos) continue;
    if (i == 9) continue;  // ActiveButtonsText stays unset
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", i + 1, i + 1, i + 1);
    theme += "<" + std::string(ColourTheme::kNames[size_t(i)]) + ">" + hex + "</" + ColourTheme::kNames[size_t(i)] + ">";
  }
  theme += "</ColourTheme>";
  return installationWith(theme + uiConfiguration + R"(<Dialogs><Target BkgColour="FFFFFF">
      <Text>t</Text><Image/><HLine/><Progress/><List/><HtmlEditText/><Text FgColour="123456">own</Text>
      <Field Type="EditBox">E</Field><Field Type="CheckBox">C</Field>
      <Button x="1" y="1" Name="Next">Next</Button>
      <Button x="1" y="1" Style="Exit">X</Button>
      <Button x="1" y="1" LinkStyle="1" Style="Back" BkgColour="654321">L</Button>
      <Sub Special="HasSubDialogs"/>
    </Target><Plain><SubDialogs/></Plain></Dialogs>)");
}

TEST(DialogColours, ThemeFillsWhatTheDialogsLeaveUnset) {
  // Versions 1: drawn check boxes and the default-button colours.
  Engine drawn(themed("<UIConfiguration><DialogButtonsVersion>1</DialogButtonsVersion>"
                      "<CheckBoxVersion>1</CheckBoxVersion></UIConfiguration>"));
  drawn.installer->setGraphicalFrontEnd(1);
  ASSERT_EQ(drawn.installer->initInstallerData(), 0);
  Installer& engine = *drawn.installer;
  EXPECT_TRUE(engine.hasCustomColours());
  const DialogDescription* dialog = engine.getDialog(0, -1);
  const uint32_t white = 0xFFFFFFFFu;
  EXPECT_EQ(uint32_t(dialog->background), white);  // written white is set
  EXPECT_EQ(uint32_t(dialog->foreground), grey(2));
  struct ControlCase {
    uint32_t foreground, background;
  } controls[] = {{grey(11), white},           {0xFFFFFF, white},    {grey(20), 0xFFFFFF},
                  {grey(14), grey(15)},        {grey(11), grey(3)},  {0xFFFFFF, grey(3)},
                  {0xFF563412u, white}};
  ASSERT_EQ(dialog->controls.size(), std::size(controls));
  for (size_t i = 0; i < std::size(controls); ++i) {
    EXPECT_EQ(uint32_t(dialog->controls[i]->foreground), controls[i].foreground) << i;
    EXPECT_EQ(uint32_t(dialog->controls[i]->background), controls[i].background) << i;
  }
  const FieldDescription& edit = *dialog->fields[0];
  EXPECT_EQ(uint32_t(edit.labelColour), grey(11));  // no FieldForeground: ActiveText
  EXPECT_EQ(uint32_t(edit.background), grey(17));
  EXPECT_EQ(uint32_t(edit.inputBackground), grey(4));
  EXPECT_EQ(uint32_t(edit.invalidText), grey(18));
  const FieldDescription& check = *dialog->fields[1];
  EXPECT_EQ(uint32_t(check.labelColour), grey(25));
  EXPECT_EQ(uint32_t(check.background), grey(27));
  EXPECT_EQ(uint32_t(check.buttonBackground), grey(30));
  EXPECT_EQ(uint32_t(check.invalidBackground), 0xFFFFFFu);
  const ButtonDescription& next = *dialog->buttons[0];
  EXPECT_EQ(uint32_t(next.foreground), grey(22));
  EXPECT_EQ(uint32_t(next.background), grey(21));
  EXPECT_EQ(uint32_t(next.activeForeground), grey(24));
  EXPECT_EQ(uint32_t(next.disabledBackground), grey(31));
  const ButtonDescription& exit = *dialog->buttons[1];
  EXPECT_EQ(uint32_t(exit.background), grey(12));  // a window button takes InactiveText
  EXPECT_EQ(uint32_t(exit.activeForeground), 0xFFFFFFu);
  const ButtonDescription& link = *dialog->buttons[2];
  EXPECT_EQ(uint32_t(link.background), 0xFF214365u);  // its own colour is never replaced
  EXPECT_EQ(uint32_t(link.foreground), grey(8));

  // Versions 0 with FieldForeground: labels take the dialog's foreground.
  Engine plain(themed("<UIConfiguration/><FieldForeground/>"));
  plain.installer->setGraphicalFrontEnd(1);
  ASSERT_EQ(plain.installer->initInstallerData(), 0);
  const DialogDescription* other = plain.installer->getDialog(0, -1);
  EXPECT_EQ(uint32_t(other->fields[0]->labelColour), grey(2));
  EXPECT_EQ(uint32_t(other->fields[1]->labelColour), grey(2));
  EXPECT_EQ(uint32_t(other->fields[1]->invalidBackground), grey(19));
  const ButtonDescription& plainNext = *other->buttons[0];
  EXPECT_EQ(uint32_t(plainNext.foreground), grey(8));
  EXPECT_EQ(uint32_t(plainNext.background), grey(7));
  EXPECT_EQ(uint32_t(plainNext.activeForeground), grey(8));  // ActiveButtonsText unset: its own text colour
  EXPECT_EQ(uint32_t(plainNext.activeBackground), grey(9));
  EXPECT_EQ(uint32_t(other->buttons[2]->foreground), grey(6));  // a link takes LinkButtons
  EXPECT_EQ(uint32_t(plainNext.disabledBackground), 0xFFFFFFu);
}

TEST(DialogColours, WithoutAThemeOwnDialogColoursStillCount) {
  Engine engine(installationWith("<Dialogs><A/><B FgColour=\"010203\"/></Dialogs>"));
  engine.installer->setGraphicalFrontEnd(1);
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  EXPECT_TRUE(engine.installer->hasCustomColours());
  EXPECT_EQ(engine.installer->getDialog(0, -1)->background, ColourTheme::kUnset);
  Engine none(installationWith("<Dialogs><A/></Dialogs>"));
  none.installer->setGraphicalFrontEnd(1);
  ASSERT_EQ(none.installer->initInstallerData(), 0);
  EXPECT_FALSE(none.installer->hasCustomColours());
}

}  // namespace
