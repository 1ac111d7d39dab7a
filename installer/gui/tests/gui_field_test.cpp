// Fields on the test display, created through the factory on a recorded
// main frame stand-in.

#include <filesystem>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "buttons.h"
#include "check_box_field.h"
#include "check_controls.h"
#include "directory_field.h"
#include "disk_space_field.h"
#include "dropdown_list_field.h"
#include "edit_box_field.h"
#include "gui_field_fixtures.h"
#include "install_parameter_field.h"
#include "radio_buttons_field.h"
#include "text_with_links_field.h"

namespace {

using Factory = FieldTest;

// The class depends on the numeric type and, for types 30, 36 and 41, also on a style version in
// the engine configuration. Types without a special row are tried with all versions off.
TEST_F(Factory, EveryKindGetsItsClassAndUnknownKindsNothing) {
  struct Case {
    int32_t type;
    bool special;
    const std::type_info& expected;
  } cases[] = {
      {30, false, typeid(DirectoryField)},       {30, true, typeid(SpecialDirectoryField)},
      {31, false, typeid(CheckBoxField)},        {32, false, typeid(RadioButtonsField)},
      {34, false, typeid(InstallParameterField)}, {36, false, typeid(EditBoxField)},
      {36, true, typeid(SpecialEditBoxField)},   {37, false, typeid(PasswordField)},
      {38, false, typeid(DiskSpaceField)},       {40, false, typeid(TextWithLinksField)},
      {41, false, typeid(DropdownListField)},    {41, true, typeid(SpecialDropDownField)},
  };
  for (const Case& c : cases) {
    // One flag drives all three style versions, and the bool becomes 0 or 1. A row with special
    // set thus also switches on the styles of the other two kinds, which must not affect the class
    // it gets.
    engine.configuration.directoryFieldVersion = c.special;
    engine.configuration.editBoxFieldVersion = c.special;
    engine.configuration.dropDownFieldVersion = c.special;
    DialogField* field = make(fieldOf(c.type));
    ASSERT_NE(field, nullptr) << c.type;
    // typeid on the dereferenced pointer yields the dynamic class, so a special subclass cannot
    // pass for its plain base here, as it would with a dynamic_cast.
    EXPECT_EQ(typeid(*field), c.expected) << c.type;
    EXPECT_EQ(field->spacing(), 8);
    EXPECT_EQ(field->frame(), &frame);
    EXPECT_TRUE(field->shown());
    EXPECT_TRUE(field->enabled());
  }
  // A description the factory turns down must use up neither a window id nor vertical room, or the
  // next field would sit below a gap. Both counters are noted first and compared after the two
  // refusals.
  const int idBefore = nextId;
  const int yBefore = y;
  EXPECT_EQ(make(fieldOf(FieldDescription::kUnknown)), nullptr);
  EXPECT_EQ(make(fieldOf(35)), nullptr);
  EXPECT_EQ(nextId, idBefore);
  EXPECT_EQ(y, yBefore);
}

// A positive width is taken as it is. Zero and -1 both reach to 16 pixels before the right edge,
// giving 400 - 20 - 16 = 364, while another negative width is itself the margin: -40 gives 400 -
// 20 - 40 = 340.
TEST_F(Factory, WidthReachesToTheRightEdge) {
  struct Case {
    int32_t width;
    int expected;
  } cases[] = {{0, 400 - 20 - 16}, {-1, 400 - 20 - 16}, {-40, 400 - 20 - 40}, {150, 150}};
  for (const Case& c : cases) {
    auto d = fieldOf(FieldDescription::kEditBox);
    d->w = c.width;
    DialogField* field = make(d);
    EXPECT_EQ(field->fieldLayout()[FieldLayout::kWidth], c.expected) << c.width;
  }
}

// For most kinds the enable text is one condition for the whole field. Radio buttons read it as a
// list with one condition per option and stay enabled as a group.
TEST_F(Factory, EnableDecidesExceptForRadioButtons) {
  engine.set("ON", "0");
  auto edit = fieldOf(FieldDescription::kEditBox);
  // With ON at "0" the condition is false, and both the field's own flag and the native text
  // control have to follow it.
  edit->enable = "[ON] == 1";
  auto* box = makeAs<EditBoxField>(edit);
  EXPECT_FALSE(box->enabled());
  EXPECT_FALSE(box->textBox()->IsEnabled());
  auto broken = fieldOf(FieldDescription::kEditBox);
  broken->enable = "((";
  EXPECT_TRUE(make(broken)->enabled());  // an expression with errors holds
  auto radio = fieldOf(FieldDescription::kRadioButtons);
  radio->content = "a;b";
  radio->enable = "[ON] == 1";
  auto* group = makeAs<RadioButtonsField>(radio);
  EXPECT_TRUE(group->enabled());
  EXPECT_FALSE(group->optionEnabled(0));  // the per-option list instead
  // The list has a single entry for two options. An option without an entry of its own counts as
  // enabled.
  EXPECT_TRUE(group->optionEnabled(1));
}

TEST_F(Factory, HiddenFieldTakesNoRoomUntilItsConditionHolds) {
  engine.set("SHOW", "0");
  auto d = fieldOf(FieldDescription::kEditBox);
  d->condition = "[SHOW] == 1";
  // The false asks for a field that starts out not shown. Its controls are still created, only
  // hidden, and the y cursor stays at the top of the page so that the next field takes the free
  // place.
  auto* field = makeAs<EditBoxField>(d, false);
  EXPECT_EQ(y, kPageBuildTop);
  EXPECT_FALSE(field->shown());
  EXPECT_FALSE(field->textBox()->IsShown());
  int refreshY = kPageRefreshTop;
  // While the condition fails, layout leaves the cursor where it was, just as creation did.
  field->layout(&refreshY);
  EXPECT_EQ(refreshY, kPageRefreshTop);
  engine.set("SHOW", "1");
  // Nobody calls setShown here: layout evaluates the condition again, shows the controls, places
  // them at the cursor and then moves the cursor on by the field's height.
  field->layout(&refreshY);
  EXPECT_TRUE(field->shown());
  EXPECT_TRUE(field->textBox()->IsShown());
  EXPECT_EQ(field->textBox()->GetPosition().y, kPageRefreshTop);
  EXPECT_EQ(refreshY, kPageRefreshTop + field->height());
}

// The pass writes each field's verdict to its validation variable and keeps the installer state in
// step: a failure sets state 4, and a later success takes 4 back to 0.
TEST_F(Factory, ValidationPassSetsVariablesAndTheInstallerState) {
  auto d = fieldOf(FieldDescription::kEditBox);
  d->validationVariable = "OK";
  auto* field = makeAs<EditBoxField>(d);
  engine.state = 0;
  EXPECT_FALSE(validateFields({field}, engine));
  EXPECT_EQ(engine.get("OK"), "0");
  EXPECT_EQ(engine.state, 4);
  // ChangeValue sets the text without sending a text event, so no change handler runs. The verdict
  // therefore comes from what the box holds when the pass runs.
  field->textBox()->ChangeValue("x");
  EXPECT_TRUE(validateFields({field}, engine));
  EXPECT_EQ(engine.get("OK"), "1");
  EXPECT_EQ(engine.state, 0);
  // State 5 stands for any state the pass did not set itself. Success must leave it alone, or
  // validating would wipe out what another part recorded.
  engine.state = 5;
  EXPECT_TRUE(validateFields({field}, engine));
  EXPECT_EQ(engine.state, 5);  // only a state of 4 goes back
}

using Directory = FieldTest;

TEST_F(Directory, ValidityTable) {
  // The temporary folder serves as an existing, writable start for the access check row, whose
  // last three folders need not exist.
  const std::string writable = std::filesystem::temp_directory_path().string();
  struct Case {
    std::string text;
    int32_t details;
    bool hidden, disabled, valid;
  } cases[] = {
      {"", 0, false, false, false},
      {"   ", 0, false, false, false},
      {"", 0, true, false, true},
      {"", 0, false, true, true},
      {"C:/Program Files/App", FieldDescription::kPathValidation, false, false, true},
      {"C:\\Program Files\\App", FieldDescription::kPathValidation, false, false, true},
      {"/opt/a|b", FieldDescription::kPathValidation, false, false, false},
      {"/opt/a*b", FieldDescription::kPathValidation, false, false, false},
      {"C:/a:b", FieldDescription::kPathValidation, false, false, false},
      {"/opt/a|b", 0, false, false, true},
      {writable + "/not/yet/there", FieldDescription::kAccessCheck, false, false, true},
  };
  // With details 0 only emptiness counts, after trimming, so "/opt/a|b" passes there but fails
  // under kPathValidation. A colon is accepted after the drive letter and refused further on, as
  // in "C:/a:b".
  for (const Case& c : cases) {
    auto d = fieldOf(FieldDescription::kDirectory);
    d->details = c.details;
    auto* field = makeAs<DirectoryField>(d);
    field->pathBox()->ChangeValue(fromUtf8(c.text));
    // Hiding and disabling come after the text is set. An empty box that is hidden or disabled
    // counts as valid, since the user could not fill it in.
    if (c.hidden) field->setShown(false);
    if (c.disabled) field->setEnabled(false);
    EXPECT_EQ(field->isValid(), c.valid) << "\"" << c.text << "\"";
  }
}

// The target folder usually does not exist yet, so the check climbs to the nearest parent that
// does and asks whether that one can be written to. For the first path this is /proc/1.
TEST_F(Directory, AccessCheckLooksAtTheDeepestExistingFolder) {
  auto d = fieldOf(FieldDescription::kDirectory);
  d->details = FieldDescription::kAccessCheck;
  auto* field = makeAs<DirectoryField>(d);
  // A process folder refuses writing to everybody, the superuser included.
  field->pathBox()->ChangeValue("/proc/1/new/sub");
  EXPECT_FALSE(field->isValid());
  field->pathBox()->ChangeValue(fromUtf8(std::filesystem::temp_directory_path().string() + "/new/sub"));
  EXPECT_TRUE(field->isValid());
}

TEST_F(Directory, GeometryOfThePlainStyle) {
  auto d = fieldOf(FieldDescription::kDirectory);
  // Of the 300 pixels the label takes a third, 100. The box runs from 128 for 200 - 16 - 30 = 154
  // pixels and ends at 282, which leaves a spacing of 8 before the button at 290.
  d->w = 300;
  auto* field = makeAs<DirectoryField>(d);
  // Button 30 wide at the right end, box after the label third and a spacing.
  EXPECT_EQ(field->browseButton()->GetPosition().x, 20 + 300 - 30);
  EXPECT_EQ(field->browseButton()->GetSize().x, 30);
  EXPECT_EQ(field->pathBox()->GetPosition().x, 20 + 100 + 8);
  EXPECT_EQ(field->pathBox()->GetSize().x, 200 - 16 - 30);
  EXPECT_EQ(field->label()->GetSize().x, 100);
  EXPECT_EQ(field->height(),
            std::max(field->pathBox()->GetSize().y, field->label()->GetSize().y) + 12);
  // Only the browse button is routed through the frame. The label has no events to route, and the
  // field handles the box's text events itself.
  ASSERT_EQ(frame.fieldIds.size(), 1u);
  EXPECT_EQ(frame.fieldIds[0].id, field->browseButton()->GetId());
  EXPECT_EQ(frame.fieldIds[0].type, wxEVT_BUTTON);
  // Three ids are used up, as the field has three controls: label, box and button.
  EXPECT_EQ(nextId, kFirstFieldWindowId + 3);
  auto aligned = fieldOf(FieldDescription::kDirectory);
  aligned->w = 300;
  // alignPositionX is an absolute x for the box, used to line up boxes of several fields. The
  // right end stays put: 150 plus a width of 132 gives 282, the same as without alignment.
  aligned->alignPositionX = 150;
  auto* second = makeAs<DirectoryField>(aligned);
  EXPECT_EQ(second->pathBox()->GetPosition().x, 150);
  EXPECT_EQ(second->pathBox()->GetSize().x, 20 + 300 - 8 - 150 - 30);
}

TEST_F(Directory, TypingKeepsTheVariableNormalisedAndRefreshesOnValidityChange) {
  engine.set("V", "/opt/app");
  auto d = fieldOf(FieldDescription::kDirectory);
  d->validationVariable = "V_OK";
  auto* field = makeAs<DirectoryField>(d);
  EXPECT_EQ(toUtf8(field->pathBox()->GetValue()), "/opt/app");
  // SetValue, unlike ChangeValue, sends a text event and so stands for typing. The variable gets
  // the text trimmed, with the double slash merged and the backslash turned into a slash.
  field->pathBox()->SetValue("  /opt//app\\sub ");
  EXPECT_EQ(engine.get("V"), "/opt/app/sub");
  EXPECT_TRUE(frame.refreshes.empty());  // still valid, nothing depends on V
  // Emptying the box turns the field from valid to invalid, and that change alone asks for a
  // refresh with the value 2, even though no other field depends on V.
  field->pathBox()->SetValue("");
  ASSERT_EQ(frame.refreshes.size(), 1u);
  EXPECT_EQ(frame.refreshes[0], std::make_pair(2, false));
  // A refresh reloading the fields while the user types keeps the typing.
  frame.onRefresh = [&] {
    // The refresh runs inside the box's own change handler. Loading V at that moment would replace
    // the text under the user's cursor, so loadValue has to leave the box alone until the handler
    // is done.
    engine.set("V", "/elsewhere");
    field->loadValue();
  };
  // The box was empty, so this text makes the field valid again. That triggers the refresh and
  // with it the hook above.
  field->pathBox()->SetValue("/typed");
  EXPECT_EQ(toUtf8(field->pathBox()->GetValue()), "/typed");
  frame.onRefresh = nullptr;
  // With a dependant registered, each change of V asks for a refresh carrying the dependant's
  // value, here 1, although the field was valid before and after.
  engine.dependants["V"] = 1;
  field->pathBox()->SetValue("/typed/more");
  EXPECT_EQ(frame.refreshes.back(), std::make_pair(1, false));
}

TEST_F(Directory, LoadAndStoreOnlyWhileShown) {
  engine.set("V", "/one");
  auto* field = makeAs<DirectoryField>(fieldOf(FieldDescription::kDirectory));
  engine.set("V", "/two//three");
  // Loading normalises as well: "/two//three" reaches the box with a single slash, while the
  // variable keeps its own text.
  field->loadValue();
  EXPECT_EQ(toUtf8(field->pathBox()->GetValue()), "/two/three");
  field->setShown(false);
  engine.set("V", "/four");
  // A hidden field ignores the load, so the box still holds the earlier path after it is shown
  // again.
  field->loadValue();
  EXPECT_EQ(toUtf8(field->pathBox()->GetValue()), "/two/three");
  field->setShown(true);
  field->storeValue();  // not modified by the user: nothing stored
  EXPECT_EQ(engine.get("V"), "/four");
  // storeValue goes by the control's modified flag. MarkDirty sets it as typing would, and the
  // box's older path then overwrites "/four".
  field->pathBox()->MarkDirty();
  field->storeValue();
  EXPECT_EQ(engine.get("V"), "/two/three");
  // Storing clears the flag, so a second store without new typing would not overwrite a value set
  // in the meantime.
  EXPECT_FALSE(field->pathBox()->IsModified());
}

// Ends the folder picker with Cancel instead of a person, noting the
// message it was opened with.
class CancelPicker : public wxModalDialogHook {
 public:
  // The hook is active for the lifetime of the object: registered on construction and removed on
  // destruction, so a test needs just one local instance placed before the click.
  CancelPicker() { Register(); }
  ~CancelPicker() override { Unregister(); }
  int Enter(wxDialog* dialog) override {
    auto* picker = dynamic_cast<wxDirDialog*>(dialog);
    // wxID_NONE lets a dialog open as usual. Any other answer from Enter ends the modal call at
    // once with that code, which is why the folder picker needs no person.
    if (!picker) return wxID_NONE;
    ++opened;
    message = picker->GetMessage();
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
  int opened = 0;
  wxString message;
};

TEST_F(Directory, CancelledPickerChangesNothing) {
  engine.set("V", "/old");
  auto* field = makeAs<DirectoryField>(fieldOf(FieldDescription::kDirectory));
  CancelPicker cancel;
  // The button's id is passed straight to the handler, as the frame would do after a click. The
  // handler opens the picker synchronously, so the result can be checked on the next line.
  field->onControlEvent(field->browseButton()->GetId());
  EXPECT_EQ(cancel.opened, 1);
  EXPECT_EQ(cancel.message, "Select a directory");
  EXPECT_EQ(engine.get("V"), "/old");
  EXPECT_EQ(toUtf8(field->pathBox()->GetValue()), "/old");
  // The frame is told which control was pressed even when the picker is cancelled.
  EXPECT_EQ(frame.pressed, field->browseButton());
}

// The toolkit's picker answers only what a person chose in it, so the
// chosen folder comes from here.
class PickedDirectoryField : public DirectoryField {
 public:
  using DirectoryField::DirectoryField;
  // Has to be set before the button event, since pickFolder hands out whatever it holds at that
  // time.
  wxString chosen;
  wxString openedAt;

 protected:
  // Notes the folder the field offers as a starting point and returns an optional that holds a
  // value each time, so the field sees a choice made on every click.
  std::optional<wxString> pickFolder(const wxString& start) override {
    openedAt = start;
    return chosen;
  }
};

TEST_F(Directory, ChosenFolderSetsVariableAndBox) {
  engine.set("V", "/old");
  engine.dependants["V"] = 2;
  auto d = fieldOf(FieldDescription::kDirectory);
  // The factory would create a plain DirectoryField, so this one is built by hand: the same start
  // at 20, page width of 400 and spacing of 8, with the layout adjusted before it goes to the
  // constructor.
  PickedDirectoryField field(0, d, adjustFieldLayout(fieldLayoutFromDescription(*d), 20, 400, 1.0), 8);
  // The frame is set before create, because the controls are made on it and their handlers report
  // to it.
  field.setFrame(&frame);
  field.create(20, &y, &nextId, true);
  field.chosen = "/tmp/picked";
  field.onControlEvent(field.browseButton()->GetId());
  // The picker opens at the variable's current folder.
  EXPECT_EQ(field.openedAt, "/old");
  EXPECT_EQ(engine.get("V"), "/tmp/picked");
  EXPECT_EQ(field.pathBox()->GetValue(), "/tmp/picked");
  EXPECT_FALSE(frame.refreshes.empty());  // the box's change handler ran too
  // The field lives on the stack. Its controls go first, while the object their handlers refer to
  // still exists.
  field.destroyControls();
}

TEST_F(Directory, FocusLetsEnterNavigate) {
  auto* field = makeAs<DirectoryField>(fieldOf(FieldDescription::kDirectory));
  // The focus events are made by hand and processed directly, so the result does not depend on
  // whether the test display really gives the window the focus.
  wxFocusEvent gained(wxEVT_SET_FOCUS, field->pathBox()->GetId());
  field->pathBox()->GetEventHandler()->ProcessEvent(gained);
  EXPECT_TRUE(frame.enterNavigates);
  wxFocusEvent lost(wxEVT_KILL_FOCUS, field->pathBox()->GetId());
  field->pathBox()->GetEventHandler()->ProcessEvent(lost);
  EXPECT_FALSE(frame.enterNavigates);
}

// Box colours by state: entry 2 at rest, 0 under the mouse, 1 with focus. Focus wins over hover.
// The label knows only two states, entry 4 at rest and 3 while the box has focus.
TEST_F(Directory, SpecialStyleColoursFollowHoverAndFocus) {
  engine.configuration.directoryFieldVersion = 1;
  auto* field = makeAs<SpecialDirectoryField>(fieldOf(FieldDescription::kDirectory));
  const auto& colours = field->look().colours();
  wxTextCtrl* box = field->pathBox();
  EXPECT_EQ(box->GetBackgroundColour(), colours[2]);
  EXPECT_EQ(field->label()->GetForegroundColour(), colours[4]);
  // Handlers bound to focus events expect a wxFocusEvent and those for enter and leave a
  // wxMouseEvent, so the helper builds the class that fits the type.
  auto send = [&](wxEventType type) {
    if (type == wxEVT_SET_FOCUS || type == wxEVT_KILL_FOCUS) {
      wxFocusEvent event(type, box->GetId());
      box->GetEventHandler()->ProcessEvent(event);
    } else {
      wxMouseEvent event(type);
      box->GetEventHandler()->ProcessEvent(event);
    }
  };
  send(wxEVT_ENTER_WINDOW);
  EXPECT_EQ(box->GetBackgroundColour(), colours[0]);
  send(wxEVT_SET_FOCUS);
  EXPECT_EQ(box->GetBackgroundColour(), colours[1]);
  EXPECT_EQ(field->label()->GetForegroundColour(), colours[3]);
  // Losing the focus must fall back to the hover colour and not straight to the one at rest, so
  // the field has to remember both states separately.
  send(wxEVT_KILL_FOCUS);
  EXPECT_EQ(box->GetBackgroundColour(), colours[0]);  // still hovered
  send(wxEVT_LEAVE_WINDOW);
  EXPECT_EQ(box->GetBackgroundColour(), colours[2]);
  EXPECT_EQ(field->label()->GetForegroundColour(), colours[4]);
  // Label and box share their bottom line.
  EXPECT_EQ(field->label()->GetRect().GetBottom(), box->GetRect().GetBottom());
}

using EditBox = FieldTest;

TEST_F(EditBox, PlainGeometry) {
  auto d = fieldOf(FieldDescription::kEditBox);
  // Two fifths of 300 go to the label, 120 pixels. The box starts a spacing later at 148 and is
  // 164 wide, ending at 312, a spacing before the field's right end at 320.
  d->w = 300;
  auto* field = makeAs<EditBoxField>(d);
  EXPECT_EQ(field->label()->GetSize().x, 120);
  EXPECT_EQ(field->textBox()->GetPosition().x, 20 + 128);
  EXPECT_EQ(field->textBox()->GetSize().x, 164);
  EXPECT_EQ(field->textBox()->GetPosition().y, kPageBuildTop);
  EXPECT_EQ(y, kPageBuildTop + field->height());
  // Typing is handled by the field itself, so nothing is registered with the frame.
  EXPECT_TRUE(frame.fieldIds.empty());
}

TEST_F(EditBox, BlanksAndPasswords) {
  engine.set("V", "");
  auto* edit = makeAs<EditBoxField>(fieldOf(FieldDescription::kEditBox));
  auto password = fieldOf(FieldDescription::kPassword);
  // The password gets a variable of its own, as both fields would otherwise share V and overwrite
  // each other's value.
  password->variable = "P";
  engine.set("P", "");
  auto* secret = makeAs<PasswordField>(password);
  EXPECT_TRUE(secret->textBox()->HasFlag(wxTE_PASSWORD));
  struct Case {
    const char* typed;
    bool editValid, passwordValid;
  } cases[] = {{"", false, false}, {"  \t", false, true}, {" a ", true, true}};
  // An edit box is judged after trimming, so blanks alone are not enough. In a password a blank is
  // a character like any other, so "  \t" is valid.
  for (const Case& c : cases) {
    edit->textBox()->ChangeValue(c.typed);
    secret->textBox()->ChangeValue(c.typed);
    EXPECT_EQ(edit->isValid(), c.editValid) << "\"" << c.typed << "\"";
    EXPECT_EQ(secret->isValid(), c.passwordValid) << "\"" << c.typed << "\"";
  }
  // ChangeValue leaves the modified flag off, and without it storeValue would write nothing.
  edit->textBox()->MarkDirty();
  secret->textBox()->MarkDirty();
  edit->storeValue();
  secret->storeValue();
  // The same text " a " is trimmed on its way out of the edit box but kept whole for the password,
  // where dropping blanks would change the secret.
  EXPECT_EQ(engine.get("V"), "a");
  EXPECT_EQ(engine.get("P"), " a ");
  // The password's variable is kept out of dumps and logs.
  std::vector<VariableEntry> table;
  engine.variables.copyVariables(table);
  // The comparison works both ways: P must carry the secret flag, and no other entry may.
  for (const VariableEntry& entry : table)
    EXPECT_EQ((entry.flags & VariableManager::kSecret) != 0, entry.name == "P") << entry.name;
  edit->setEnabled(false);
  edit->textBox()->ChangeValue("");
  EXPECT_TRUE(edit->isValid());
}

// While typing, the variable follows the box character for character. Trimming waits for
// storeValue, or a blank typed between two words would vanish at once.
TEST_F(EditBox, TypingWritesAsTypedAndRefreshesOnEmptinessOrDependants) {
  engine.set("V", "");
  auto* field = makeAs<EditBoxField>(fieldOf(FieldDescription::kEditBox));
  field->textBox()->SetValue(" a");
  EXPECT_EQ(engine.get("V"), " a");
  // The first text makes an empty field filled, which changes its validity and asks for a refresh
  // with 2. Going from " a" to " ab" changes nothing of the kind, so the count stays at 1.
  ASSERT_EQ(frame.refreshes.size(), 1u);
  EXPECT_EQ(frame.refreshes[0], std::make_pair(2, false));
  field->textBox()->SetValue(" ab");
  EXPECT_EQ(frame.refreshes.size(), 1u);
  engine.dependants["V"] = 8;
  field->textBox()->SetValue(" abc");
  EXPECT_EQ(frame.refreshes.back(), std::make_pair(8, false));
  field->textBox()->SetValue("");
  // Both reasons apply here and are combined bit by bit: 8 from the dependants of V and 2 for the
  // change to empty make 10.
  EXPECT_EQ(frame.refreshes.back(), std::make_pair(10, false));
}

TEST_F(EditBox, SpecialStyleOpensWithANormalisedPathAndAlignedBox) {
  engine.configuration.editBoxFieldVersion = 1;
  engine.set("V", " /a//b ");
  auto d = fieldOf(FieldDescription::kEditBox, "Name");
  d->w = 300;
  auto* field = makeAs<SpecialEditBoxField>(d);
  // In this style the value is cleaned up like a path when the field is created. Typed text, as
  // with " x y " further down, goes to the variable unchanged.
  EXPECT_EQ(toUtf8(field->textBox()->GetValue()), "/a/b");
  // The label measures 4 characters of 7 pixels.
  EXPECT_EQ(field->textBox()->GetPosition().x, 20 + 8 + 28);
  // The box takes what the label leaves: from 56 it is 264 wide and ends at 320, the field's right
  // end.
  EXPECT_EQ(field->textBox()->GetSize().x, 300 - 8 - 28);
  field->textBox()->SetValue(" x y ");
  EXPECT_EQ(engine.get("V"), " x y ");
  auto aligned = fieldOf(FieldDescription::kEditBox, "A much longer label");
  aligned->w = 300;
  // The alignment wins over the label's width. The 19 characters measure 133 pixels and would put
  // the box at 161, but it starts at 90 and ends a spacing before the right end.
  aligned->alignPositionX = 90;
  auto* second = makeAs<SpecialEditBoxField>(aligned);
  EXPECT_EQ(second->textBox()->GetPosition().x, 90);
  EXPECT_EQ(second->textBox()->GetSize().x, 20 + 300 - 8 - 90);
}

// Colours from the description are applied only when the engine reports custom colours. Each check
// compares a match with the theme flag, so it also fails if a colour shows up without a theme.
TEST_F(EditBox, LayoutColoursOnlyUnderATheme) {
  const wxColour green(0, 255, 0), red(255, 0, 0);
  for (const bool theme : {true, false}) {
    engine.customColours = theme;
    engine.set("V", "");
    auto d = fieldOf(FieldDescription::kEditBox);
    // The numbers hold blue in the high byte and red in the low one, the reverse of the usual web
    // notation, so the label's 0xFF0000 comes out as blue.
    d->inputBackground = 0x00FF00;
    d->invalidBackground = 0x0000FF;  // red in the low byte
    d->labelColour = 0xFF0000;
    auto* field = makeAs<EditBoxField>(d);
    wxTextCtrl* box = field->textBox();
    // V is empty, so the field starts invalid and takes the invalid colour at creation.
    EXPECT_EQ(box->GetBackgroundColour() == red, theme) << theme;
    EXPECT_EQ(field->label()->GetForegroundColour() == wxColour(0, 0, 255), theme) << theme;
    box->ChangeValue("x");
    int refreshY = kPageRefreshTop;
    // ChangeValue ran no handler, so the box keeps its old colour until layout judges the field
    // again and picks the normal background.
    field->layout(&refreshY);
    EXPECT_EQ(box->GetBackgroundColour() == green, theme) << theme;
  }
}

using CheckBox = FieldTest;

// Creation and reload read the variable differently. At creation "yes" leaves the box unchecked,
// while loadValue checks it for whatever is not "0", the empty text and "No" included.
TEST_F(CheckBox, StoredWordUncheckedAtCreationButCheckedOnReload) {
  engine.set("V", "yes");
  auto* field = makeAs<CheckBoxField>(fieldOf(FieldDescription::kCheckBox));
  EXPECT_FALSE(field->control()->GetValue());
  field->loadValue();
  EXPECT_TRUE(field->control()->GetValue());
  struct Case {
    const char* stored;
    bool checked;
  } cases[] = {{"0", false}, {"1", true}, {"", true}, {"No", true}};
  for (const Case& c : cases) {
    engine.set("V", c.stored);
    field->loadValue();
    EXPECT_EQ(field->control()->GetValue(), c.checked) << c.stored;
  }
  ASSERT_EQ(frame.fieldIds.size(), 1u);
  EXPECT_EQ(frame.fieldIds[0].type, wxEVT_CHECKBOX);
  EXPECT_EQ(field->mainControl(), field->control()->GetWindow());
}

TEST_F(CheckBox, ClickStoresAndRefreshesOnlyOnChange) {
  engine.set("V", "1");
  engine.dependants["V"] = 2;
  auto* field = makeAs<CheckBoxField>(fieldOf(FieldDescription::kCheckBox));
  ASSERT_TRUE(field->control()->GetValue());
  // The box agrees with the stored "1", so the handler neither writes nor asks for a refresh.
  field->onControlEvent(frame.fieldIds[0].id);  // already "1"
  EXPECT_TRUE(frame.refreshes.empty());
  // SetValue on the control sends no event, so the click has to be passed on by the next line.
  field->control()->SetValue(false);
  field->onControlEvent(frame.fieldIds[0].id);
  EXPECT_EQ(engine.get("V"), "0");
  ASSERT_EQ(frame.refreshes.size(), 1u);
  // The 2 comes from the dependants of V. The second value is true for a click, where typing in a
  // text box gives false.
  EXPECT_EQ(frame.refreshes[0], std::make_pair(2, true));
  EXPECT_EQ(frame.pressed, field->control()->GetWindow());
  // A variable that cannot be read is never written by a click.
  auto unset = fieldOf(FieldDescription::kCheckBox);
  unset->variable = "UNSET";
  auto* other = makeAs<CheckBoxField>(unset);
  other->control()->SetValue(true);
  other->onControlEvent(0);
  EXPECT_EQ(engine.get("UNSET"), "");
}

TEST_F(CheckBox, SpecialStyleIsSizedForItsLabel) {
  engine.configuration.checkBoxVersion = 1;
  auto* field = makeAs<CheckBoxField>(fieldOf(FieldDescription::kCheckBox, "Ten chars!"));
  // control() returns a type common to both styles, so the cast shows whether the configured
  // version really produced the drawn check box.
  auto* box = dynamic_cast<wxSpecialCheckBox*>(field->control());
  ASSERT_NE(box, nullptr);
  // A mark of 36 by 36, a gap of 6 and ten characters of 7 pixels give a width of 112.
  EXPECT_EQ(box->GetSize(), wxSize(36 + 6 + 70, 36));
  EXPECT_EQ(field->height(), 12 + 36);
}

using TextWithLinks = FieldTest;

// Text in braces becomes a link, the rest plain text: "ab", "e" and "ij" around the links "cd" and
// "fgh". Actions come from the description, split at semicolons, trimmed and matched to the links
// in order.
TEST_F(TextWithLinks, PiecesBecomeTextsAndLinksWithTheirActions) {
  auto d = fieldOf(FieldDescription::kTextWithLinks);
  d->content = "ab{cd}e{fgh}ij";
  d->description = " act1 ;act2";
  auto* field = makeAs<TextWithLinksField>(d);
  ASSERT_EQ(field->texts().size(), 3u);
  ASSERT_EQ(field->links().size(), 2u);
  EXPECT_EQ(field->links()[0].action, "act1");
  EXPECT_EQ(field->links()[1].action, "act2");
  // Pieces follow one another at their measured widths.
  EXPECT_EQ(field->texts()[0]->GetPosition().x, 20);
  // Two characters of 7 pixels put the first link at 34. It is as wide again, so "e" follows at 48
  // and the second link at 55.
  EXPECT_EQ(field->links()[0].button->GetPosition().x, 20 + 14);
  EXPECT_EQ(field->texts()[1]->GetPosition().x, 20 + 28);
  EXPECT_EQ(field->links()[1].button->GetPosition().x, 20 + 35);
  EXPECT_EQ(y, kPageBuildTop + 16);
  // The window id leads back to the link, whose action is handed to the frame to run.
  field->onControlEvent(field->links()[0].windowId);
  EXPECT_EQ(frame.actions, std::vector<std::string>{"act1"});
  EXPECT_EQ(frame.fieldIds.size(), 2u);
}

// No empty text is created before or after a link that stands alone. With no action given, the
// link is not registered, and a click on it passes without effect.
TEST_F(TextWithLinks, ALoneLinkAndALinkWithoutAction) {
  auto d = fieldOf(FieldDescription::kTextWithLinks);
  d->content = "{x}";
  auto* field = makeAs<TextWithLinksField>(d);
  EXPECT_TRUE(field->texts().empty());
  ASSERT_EQ(field->links().size(), 1u);
  EXPECT_TRUE(frame.fieldIds.empty());
  field->onControlEvent(field->links()[0].windowId);
  EXPECT_TRUE(frame.actions.empty());
}

using Radio = FieldTest;

TEST_F(Radio, HorizontalAllowEmptyKeepsAnOutOfRangeValue) {
  engine.configuration.radioButtonVersion = 1;  // owner-drawn options can all be off
  engine.set("V", "7");
  auto d = fieldOf(FieldDescription::kRadioButtons);
  d->content = "a;b;c";
  d->style = "horizontal;allow_empty";
  // The label takes a third, 100 pixels, and the options share the other 200. The division is in
  // whole numbers, 200 / 3 = 66, so they start at 120, 186 and 252.
  d->w = 300;
  auto* field = makeAs<RadioButtonsField>(d);
  ASSERT_EQ(field->optionCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(field->option(i)->GetWindow()->GetPosition(), wxPoint(20 + 100 + i * (200 / 3), kPageBuildTop + 8));
    EXPECT_FALSE(field->option(i)->GetValue());
  }
  // With allow_empty a value outside the options means no choice, and creation leaves it in the
  // variable.
  EXPECT_EQ(engine.get("V"), "7");
  EXPECT_EQ(frame.fieldIds.size(), 3u);
  EXPECT_EQ(frame.fieldIds[0].type, wxEVT_RADIOBUTTON);
}

TEST_F(Radio, WithoutAllowEmptyTheFirstOptionIsStored) {
  engine.set("V", "7");
  auto d = fieldOf(FieldDescription::kRadioButtons);
  d->content = "a;b;c";
  auto* field = makeAs<RadioButtonsField>(d);
  EXPECT_TRUE(field->option(0)->GetValue());
  // The fallback is written back during creation, so the variable agrees with the option on screen
  // even if the user never clicks.
  EXPECT_EQ(engine.get("V"), "0");
  // Vertical options one under the other, a spacing apart.
  const wxWindow* first = field->option(0)->GetWindow();
  const wxWindow* second = field->option(1)->GetWindow();
  EXPECT_EQ(second->GetPosition().y, first->GetPosition().y + first->GetSize().y + 8);
  EXPECT_EQ(first->GetPosition().x, 20 + 8);
}

TEST_F(Radio, PerOptionConditionsAndDisabledStoredOptions) {
  engine.set("C1", "0");
  engine.set("C2", "0");
  engine.set("V", "1");
  auto d = fieldOf(FieldDescription::kRadioButtons);
  d->content = "a;b;c";
  // Conditions are separated by a bar and belong to the options in order. The third option has
  // none and is therefore enabled.
  d->enable = "[C1] == 1|[C2] == 1";
  auto* field = makeAs<RadioButtonsField>(d);
  EXPECT_FALSE(field->optionEnabled(0));
  EXPECT_FALSE(field->optionEnabled(1));
  EXPECT_TRUE(field->optionEnabled(2));
  EXPECT_TRUE(field->label()->IsEnabled());
  // The stored option is disabled: the first enabled one is chosen and stored.
  EXPECT_TRUE(field->option(2)->GetValue());
  EXPECT_EQ(engine.get("V"), "2");
  // loadValue goes round from the stored option to the next enabled one.
  engine.set("C1", "1");
  engine.set("V", "1");
  // Option 0 is enabled now, yet 2 is expected: the search starts behind the stored 1 and meets 2
  // first. Creation, in contrast, looks from the beginning of the list.
  field->loadValue();
  EXPECT_TRUE(field->optionEnabled(0));
  EXPECT_TRUE(field->option(2)->GetValue());
  engine.set("V", "1");
  engine.set("C2", "0");
  // Moves the choice away from 2, so that the check after the load cannot pass on a leftover
  // state.
  field->option(0)->SetValue(true);
  engine.set("C1", "0");
  field->loadValue();  // 1 disabled, 2 enabled
  EXPECT_TRUE(field->option(2)->GetValue());
  EXPECT_EQ(engine.get("V"), "1");  // loading never writes
}

TEST_F(Radio, ClickStoresTheIndexAndTooltipsFollowDescriptions) {
  engine.set("V", "0");
  engine.dependants["V"] = 2;
  auto d = fieldOf(FieldDescription::kRadioButtons);
  d->content = "a;b;c";
  // One description for three options: the first gets it as its tooltip and the others get none.
  d->description = "tip a";
  auto* field = makeAs<RadioButtonsField>(d);
  EXPECT_EQ(field->option(0)->GetWindow()->GetToolTipText(), "tip a");
  EXPECT_TRUE(field->option(1)->GetWindow()->GetToolTipText().empty());
  field->option(1)->SetValue(true);
  // The stored value is the option's position, found through the id of the control that sent the
  // event.
  field->onControlEvent(field->option(1)->GetWindow()->GetId());
  EXPECT_EQ(engine.get("V"), "1");
  EXPECT_EQ(frame.refreshes.back(), std::make_pair(2, true));
  EXPECT_EQ(frame.pressed, field->option(1)->GetWindow());
  // Without an event the variable still holds "1". storeValue looks for the option that is on and
  // writes its index.
  field->option(2)->SetValue(true);
  field->storeValue();
  EXPECT_EQ(engine.get("V"), "2");
}

TEST_F(Radio, SpecialStyleHidesTheLabelUnlessAsked) {
  engine.configuration.radioButtonVersion = 1;
  auto d = fieldOf(FieldDescription::kRadioButtons, "Choose");
  d->content = "one";
  auto* plain = makeAs<RadioButtonsField>(d);
  EXPECT_TRUE(plain->label()->GetLabel().empty());
  auto shownLabel = fieldOf(FieldDescription::kRadioButtons, "Choose");
  shownLabel->content = "one";
  // The word in the style text brings the label back, which this style otherwise leaves empty.
  shownLabel->style = "show_label_gui";
  EXPECT_EQ(makeAs<RadioButtonsField>(shownLabel)->label()->GetLabel(), "Choose");
  // The option is sized for its text: 3 characters, odd height 37.
  EXPECT_EQ(plain->option(0)->GetWindow()->GetSize(), wxSize(21 + 41, 37));
}

TEST_F(Radio, NativeGroupWithoutChoiceStoresNothingUntilAClick) {
  engine.set("V", "7");
  auto d = fieldOf(FieldDescription::kRadioButtons);
  d->content = "a;b";
  d->style = "allow_empty";
  auto* field = makeAs<RadioButtonsField>(d);
  // GTK keeps one option of a group on: none of the shown ones is.
  EXPECT_FALSE(field->option(0)->GetValue());
  EXPECT_FALSE(field->option(1)->GetValue());
  // When no shown option is on there is no index to write, so V keeps its 7 and the missing choice
  // is not turned into option 0.
  field->storeValue();
  EXPECT_EQ(engine.get("V"), "7");
  field->option(1)->SetValue(true);
  field->onControlEvent(field->option(1)->GetWindow()->GetId());
  EXPECT_EQ(engine.get("V"), "1");
  field->option(0)->SetValue(true);
  field->storeValue();
  EXPECT_EQ(engine.get("V"), "0");
}

using Dropdown = FieldTest;

TEST_F(Dropdown, FirstChoiceTable) {
  struct Case {
    const char* stored;  // null: no variable
    const char* style;
    int selected;
    const char* after;
  } cases[] = {
      {"2", "", 2, "2"},
      {"5", "", 0, "0"},
      {"5", "allow_empty", wxNOT_FOUND, "5"},
      {"x", "", 0, "0"},
      {nullptr, "", 0, ""},
  };
  // Creation repairs a value that fits no item by choosing the first one and storing "0", unless
  // allow_empty permits having no choice. Without a readable variable the first item is shown but
  // nothing is stored.
  for (const Case& c : cases) {
    auto d = fieldOf(FieldDescription::kDropdownList);
    d->variable = c.stored ? "V" : "NONE";
    d->content = "a;b;c";
    d->style = c.style;
    if (c.stored) engine.set("V", c.stored);
    auto* field = makeAs<DropdownListField>(d);
    EXPECT_EQ(field->box()->GetSelection(), c.selected) << (c.stored ? c.stored : "none") << c.style;
    EXPECT_EQ(engine.get(d->variable.c_str()), c.after);
  }
}

TEST_F(Dropdown, LoadValueTable) {
  engine.set("V", "1");
  auto d = fieldOf(FieldDescription::kDropdownList);
  d->content = "a;b;c";
  auto* field = makeAs<DropdownListField>(d);
  struct Case {
    const char* stored;
    int selected;
  } cases[] = {{"2", 2}, {"5", wxNOT_FOUND}, {"1", 1}, {"-1", 1}, {"x", 1}, {"1x", 1}, {"0", 0}};
  // The order of the rows matters. A number past the end clears the selection, while "-1", "x" and
  // "1x" leave the current one alone, and that is 1 from the row before them.
  for (const Case& c : cases) {
    engine.set("V", c.stored);
    field->loadValue();
    EXPECT_EQ(field->box()->GetSelection(), c.selected) << c.stored;
    // Unlike creation, loading does not correct the variable, even when its value fits no item.
    EXPECT_EQ(engine.get("V"), c.stored);
  }
}

TEST_F(Dropdown, PlainGeometry) {
  auto d = fieldOf(FieldDescription::kDropdownList);
  d->content = "a;b";
  d->w = 200;
  d->h = 30;
  auto* field = makeAs<DropdownListField>(d);
  EXPECT_EQ(field->box()->GetSize().x, 300);
  const int labelHeight = field->label()->GetSize().y;
  EXPECT_EQ(field->label()->GetPosition().y, kPageBuildTop + 8);
  EXPECT_EQ(field->box()->GetPosition().y, kPageBuildTop + 8 + labelHeight + 8);
  // The 24 are three spacings of 8: above the label, between label and box, and below the box.
  EXPECT_EQ(field->height(), labelHeight + field->box()->GetSize().y + 24);
  // Measured items: the widest is 4 characters, N = 28 + 41.
  auto measured = fieldOf(FieldDescription::kDropdownList);
  measured->content = "ab;abcd";
  // Without a width given, the widest text decides: 4 characters make 28, plus 41 is 69, plus 34
  // is 103.
  EXPECT_EQ(makeAs<DropdownListField>(measured)->box()->GetSize().x, 69 + 34);
}

TEST_F(Dropdown, ChoiceStoresAndRefreshes) {
  engine.set("V", "0");
  engine.dependants["V"] = 1;
  auto d = fieldOf(FieldDescription::kDropdownList);
  d->content = "a;b;c";
  auto* field = makeAs<DropdownListField>(d);
  field->box()->SetSelection(2);
  // The 0 is no id of this field. The drop-down has a single control to ask and reads its
  // selection whatever id arrives.
  field->onControlEvent(0);
  EXPECT_EQ(engine.get("V"), "2");
  EXPECT_EQ(frame.refreshes.back(), std::make_pair(1, true));
  EXPECT_EQ(frame.pressed, field->box());
  ASSERT_EQ(frame.fieldIds.size(), 1u);
  EXPECT_EQ(frame.fieldIds[0].type, wxEVT_COMBOBOX);
}

TEST_F(Dropdown, SpecialStyleSharesBaselineAndToolTip) {
  engine.configuration.dropDownFieldVersion = 1;
  auto d = fieldOf(FieldDescription::kDropdownList, "Pick");
  d->content = "a;b";
  d->description = "the tip";
  d->w = 300;
  auto* field = makeAs<SpecialDropDownField>(d);
  EXPECT_EQ(field->label()->GetRect().GetBottom(), field->box()->GetRect().GetBottom());
  // Both controls carry the tip, so it appears wherever the mouse rests on the field.
  EXPECT_EQ(field->label()->GetToolTipText(), "the tip");
  EXPECT_EQ(field->box()->GetToolTipText(), "the tip");
  // The label measures 4 characters of 7 pixels.
  EXPECT_EQ(field->box()->GetPosition().x, 20 + 8 + 28);
  EXPECT_EQ(field->box()->GetSize().x, 300 - 8 - 28);
  EXPECT_EQ(field->box()->GetSelection(), 0);
}

TEST_F(Factory, LanguageSwitchRenewsTexts) {
  auto check = fieldOf(FieldDescription::kCheckBox, "Old");
  auto radio = fieldOf(FieldDescription::kRadioButtons, "Old");
  radio->content = "a;b";
  auto* box = makeAs<CheckBoxField>(check);
  auto* group = makeAs<RadioButtonsField>(radio);
  // Without a language id nothing is renewed.
  EXPECT_FALSE(box->updateTexts());
  EXPECT_FALSE(group->updateTexts());
  // The fields read their texts again from the same description objects, so changes made here
  // reach them. An id set for either the label or the content is enough: the group has only the
  // latter and still renews its label.
  check->langId = 7;
  check->label = "New";
  radio->contentLangId = 8;
  radio->label = "Choose";
  radio->content = "x;y;z";
  EXPECT_TRUE(box->updateTexts());
  EXPECT_TRUE(group->updateTexts());
  EXPECT_EQ(box->control()->GetWindow()->GetLabel(), "New");
  EXPECT_EQ(group->label()->GetLabel(), "Choose");
  EXPECT_EQ(group->option(0)->GetWindow()->GetLabel(), "x");
  EXPECT_EQ(group->option(1)->GetWindow()->GetLabel(), "y");
  // Three texts meet two options. The first two are used and "z" is dropped, as updateTexts
  // renames controls but does not create them.
  EXPECT_EQ(group->optionCount(), 2);  // the options made at creation stay
}

using InstallParameter = FieldTest;

TEST_F(InstallParameter, ShownValueByKind) {
  struct Case {
    const char* kind;
    const char* stored;
    const char* description;
    const char* shown;
  } cases[] = {
      {"CheckBox", "0", "", "No"},
      {"CheckBox", "1", "", "Yes"},
      {"CheckBox", "word", "", "No"},
      {"RadioButtons", "1", "first;second;third", "second"},
      {"RadioButtons", "7", "first;second;third", "7"},
      {"Info", "ignored", "Fixed text", "Fixed text"},
      {"EditBox", "typed", "", "typed"},
      {"Directory", "/a//b", "", "/a/b"},
      {"Password", "x", "", "Error reading parameter!"},
  };
  // A check box value other than "1" reads "No", and an option index out of range is shown as
  // stored. Info ignores the variable and shows its description. A password's value is not
  // displayed, only the error text.
  for (const Case& c : cases) {
    engine.set("V", c.stored);
    auto d = fieldOf(FieldDescription::kInstallParameter);
    d->content = c.kind;
    d->description = c.description;
    // Wide enough that nothing is shortened: the value has 500 * 3 / 5 - 4 = 296 pixels, and the
    // longest text needs 24 * 7 = 168.
    d->w = 500;
    auto* field = makeAs<InstallParameterField>(d);
    EXPECT_EQ(toUtf8(field->valueText()->GetLabel()), c.shown) << c.kind << " " << c.stored;
    EXPECT_FALSE(field->shortened());
  }
}

TEST_F(InstallParameter, LongPathShortenedWithTheFullPathAsToolTip) {
  const std::string path = "/home/user/projects/pellorn/build/release/bin";
  engine.set("V", path.c_str());
  auto d = fieldOf(FieldDescription::kInstallParameter);
  d->content = "Directory";
  d->w = 300;  // room: 300 * 3 / 5 - 4 = 176 pixels
  auto* field = makeAs<InstallParameterField>(d);
  EXPECT_TRUE(field->shortened());
  // The full path of 45 characters needs 315 pixels. The shortened one has 21 and needs 147;
  // keeping "build/" as well would take 189, more than the 176 available.
  EXPECT_EQ(field->shownValue(), "/home/.../release/bin");
  EXPECT_EQ(toUtf8(field->valueText()->GetToolTipText()), path);
}

TEST_F(InstallParameter, DirectoryValidity) {
  engine.set("V", "");
  auto d = fieldOf(FieldDescription::kInstallParameter);
  d->content = "Directory";
  auto* field = makeAs<InstallParameterField>(d);
  EXPECT_FALSE(field->isValid());
  engine.set("V", "/tmp");
  // The field judges the value it last loaded, so a changed variable has to be loaded before
  // isValid can see it.
  field->loadValue();
  EXPECT_TRUE(field->isValid());
  auto info = fieldOf(FieldDescription::kInstallParameter);
  info->content = "Info";
  EXPECT_TRUE(makeAs<InstallParameterField>(info)->isValid());
  // A folder nobody may write to fails the access check.
  auto locked = fieldOf(FieldDescription::kInstallParameter);
  locked->content = "Directory";
  locked->details = FieldDescription::kAccessCheck;
  engine.set("V", "/proc/1/app");
  auto* checked = makeAs<InstallParameterField>(locked);
  EXPECT_FALSE(checked->isValid());
  // The first field holds a valid path and the second does not. One failure is enough to fail the
  // pass and set state 4.
  EXPECT_FALSE(validateFields({field, checked}, engine));
  EXPECT_EQ(engine.state, 4);
}

using DiskSpace = FieldTest;

TEST_F(DiskSpace, RowsForTheEvaluatedDestinationsOnly) {
  // A and B point to the same existing folder, so their needs are added up into one result.
  const std::string base = std::filesystem::temp_directory_path().string();
  engine.diskSpace.addTrackedVariable("A");
  engine.diskSpace.addTrackedVariable("B");
  engine.diskSpace.addFileSet("");
  engine.diskSpace.addFile("[A]/f", 1536, "", 0);
  // The cast comes before the shift, as 3 shifted by 30 does not fit a 32-bit int.
  engine.diskSpace.addFile("[B]/g", int64_t(3) << 30, "", 0);
  engine.set("A", base.c_str());
  engine.set("B", base.c_str());
  auto d = fieldOf(FieldDescription::kDiskSpace);
  d->content = "A;;B";
  d->w = 500;
  auto* field = makeAs<DiskSpaceField>(d);
  // Both destinations share their folder: one result, one row shown.
  ASSERT_EQ(field->rows().size(), 2u);
  ASSERT_EQ(field->results().size(), 1u);
  EXPECT_TRUE(field->rows()[0].shown);
  EXPECT_TRUE(field->rows()[0].pathText->IsShown());
  EXPECT_FALSE(field->rows()[1].pathText->IsShown());
  EXPECT_EQ(field->rows()[0].fullPath, base);
  // 3 GB plus 1536 bytes still rounds to 3.0 with one decimal.
  EXPECT_NE(field->rows()[0].spaceLine.find("Required space: 3.0 GB"), std::string::npos);
  EXPECT_EQ(toUtf8(field->rows()[0].spaceText->GetLabel()), field->rows()[0].spaceLine);
  EXPECT_TRUE(field->isValid());
  int refreshY = kPageRefreshTop;
  field->layout(&refreshY);
  EXPECT_EQ(refreshY, kPageRefreshTop + field->height());
  // Laying out a shown field must not bring back a row that has no result.
  EXPECT_FALSE(field->rows()[1].pathText->IsShown());
}

TEST_F(DiskSpace, WidePathShortenedWithItsToolTip) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "a-rather-long-folder" / "inner";
  engine.diskSpace.addTrackedVariable("A");
  engine.diskSpace.addFileSet("");
  engine.diskSpace.addFile("[A]/f", 10, "", 0);
  engine.set("A", folder.c_str());
  auto d = fieldOf(FieldDescription::kDiskSpace);
  d->content = "A";
  d->w = 200;  // path column 80 - 4 = 76 pixels
  auto* field = makeAs<DiskSpaceField>(d);
  ASSERT_EQ(field->results().size(), 1u);
  const DiskSpaceField::Row& row = field->rows()[0];
  // The folder is not created by the test. The row names the destination as given, not the
  // existing parent.
  EXPECT_EQ(row.fullPath, folder.string());
  EXPECT_TRUE(row.needsToolTip);
  // The expected text is computed with the same measure of 7 pixels per character, since the
  // temporary folder differs between machines. At 76 pixels about ten characters fit.
  EXPECT_EQ(row.shownPath, shortenPathToWidth(row.fullPath, 76, [](const std::string& text) {
              return static_cast<int>(text.size()) * 7;
            }));
  EXPECT_LT(static_cast<int>(row.shownPath.size()) * 7, 76);
  EXPECT_EQ(toUtf8(row.pathText->GetLabel()), row.shownPath);
  EXPECT_EQ(toUtf8(row.pathText->GetToolTipText()), row.fullPath);
}

TEST_F(DiskSpace, UnknownDestinationShowsNoRow) {
  auto d = fieldOf(FieldDescription::kDiskSpace);
  d->content = "UNTRACKED";
  auto* field = makeAs<DiskSpaceField>(d);
  ASSERT_EQ(field->rows().size(), 1u);
  // A name that is not tracked yields no result. Its row is still created but stays hidden, and
  // the field takes no room on the page.
  EXPECT_TRUE(field->results().empty());
  EXPECT_FALSE(field->rows()[0].pathText->IsShown());
  EXPECT_EQ(y, kPageBuildTop);
}

}  // namespace
