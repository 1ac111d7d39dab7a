// The wizard's dialogs read from the install description: buttons,
// controls, fields, task lists and sub-dialogs, and the exchange operations
// that hand them to the front-ends.

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "description/dialog_description.h"
#include "installer.h"
#include "text_utils.h"
#include "kutils/strings/number_text.h"
#include "kutils/documents/pxml.h"

namespace {

// These limits are handed to cutText as the texts are read. The language code cuts its replacement
// texts at the same 199 and 511, written there as plain numbers, so a change here has to be
// repeated there.
constexpr size_t kMaxLabel = 199;
constexpr size_t kMaxDialogText = 511;
constexpr size_t kMaxAction = 511;
constexpr size_t kMaxShowCondition = 198;

// A null first argument matches nothing, so the result of getAttribute can be passed in without a
// check. The second argument must not be null.
bool equalsNoCase(const char* a, const char* b) { return a != nullptr && strcasecmp(a, b) == 0; }

// "left" / "right" (and "center" where allowed), without regard to case.
int32_t horizontalAlignment(const char* text, bool center) {
  if (equalsNoCase(text, "left")) return kAlignLeft;
  if (equalsNoCase(text, "right")) return kAlignRight;
  // Controls and fields allow the centre, buttons do not: HAlign="center" on a Button gives
  // kAlignNone.
  if (center && equalsNoCase(text, "center")) return kAlignCenter;
  return kAlignNone;
}

// The vertical counterpart, with the same rule for the centre; both directions share the one
// kAlignCenter value.
int32_t verticalAlignment(const char* text, bool center) {
  if (equalsNoCase(text, "top")) return kAlignTop;
  if (equalsNoCase(text, "bottom")) return kAlignBottom;
  if (center && equalsNoCase(text, "center")) return kAlignCenter;
  return kAlignNone;
}

// The whole text as a decimal number; `fallback` when it is missing or not one.
int32_t strictInt(const char* text, int32_t fallback) {
  int32_t value = 0;
  // Stricter than decimal() below: "12px" gives the fallback here, while decimal() reads it as 12
  // and reads "abc" as 0 rather than as its fallback.
  return text != nullptr && KUtils::parseInt32(value, text) ? value : fallback;
}

// A coordinate: the leading decimal number; `fallback` when missing.
int32_t decimal(const char* text, int32_t fallback) { return text ? int32_t(std::strtol(text, nullptr, 10)) : fallback; }

// Pairs a child element's tag with the control type it creates. readControl skips a child whose
// tag is not in the table, which is how buttons and fields can sit among the controls under the
// same parent.
struct ControlType {
  const char* tag;
  int32_t type;
};
constexpr ControlType kControlTypes[] = {
    {"Text", ControlDescription::kText},
    {"Image", ControlDescription::kImage},
    {"HLine", ControlDescription::kHLine},
    {"RichEditText", ControlDescription::kRichEditText},
    {"Progress", ControlDescription::kProgress},
    {"List", ControlDescription::kList},
    {"TaskLB", ControlDescription::kTaskLB},
    {"Border", ControlDescription::kBorder},
    {"SlideShow", ControlDescription::kSlideShow},
    {"HtmlEditText", ControlDescription::kHtmlEditText},
    {"PlainEditText", ControlDescription::kPlainEditText},
    {"Rect", ControlDescription::kRect},
};

// Pairs the value of a Field's Type attribute with its type. Unlike an unknown control tag, an
// unknown Type does not drop the element: the field keeps the type FieldDescription starts with.
struct FieldType {
  const char* name;
  int32_t type;
};
constexpr FieldType kFieldTypes[] = {
    {"Directory", FieldDescription::kDirectory},         {"CheckBox", FieldDescription::kCheckBox},
    {"RadioButtons", FieldDescription::kRadioButtons},   {"InstallParameter", FieldDescription::kInstallParameter},
    {"EditBox", FieldDescription::kEditBox},             {"Password", FieldDescription::kPassword},
    {"DiskSpace", FieldDescription::kDiskSpace},         {"TextWithLinks", FieldDescription::kTextWithLinks},
    {"DropdownList", FieldDescription::kDropdownList},
};

// Builds a button for a dialog that describes none. Width, height, colours and the string id are
// not touched and stay as ButtonDescription initialises them.
std::shared_ptr<ButtonDescription> defaultButton(const char* label, int32_t x, int32_t hAlign, int32_t shift,
                                                 uint8_t flags, const char* action) {
  auto button = std::make_shared<ButtonDescription>();
  button->label = label;
  button->x = x;
  button->y = 50;
  button->hAlign = hAlign;
  button->vAlign = kAlignBottom;
  button->dialogShift = shift;
  button->flags = flags;
  button->action = action;
  return button;
}

}  // namespace

// The names are matched with case, unlike the alignments: "Bold" gives 3, but "bold" gives 0, the
// same as a missing attribute.
int32_t fontWeightFromName(const char* name) {
  if (name == nullptr) return 0;
  if (std::strcmp(name, "Normal") == 0) return 1;
  if (std::strcmp(name, "Light") == 0) return 2;
  if (std::strcmp(name, "Bold") == 0) return 3;
  return 0;
}

// A missing attribute and an unreadable one both give -1; only the unreadable one is logged.
int32_t Installer::readFontSize(int32_t node) const {
  const char* text = m_description->getAttribute(node, "FontSize");
  if (text == nullptr) return -1;
  int32_t size = 0;
  if (KUtils::parseInt32(size, text)) return size;
  log("WARNING: Failed parsing value of %s (integer expected, got: %s)", "FontSize", text);
  return -1;
}

// The attribute is resolved against m_theme as it stands when the description is read. What is
// still kUnset afterwards is filled in by applyDialogColours.
int32_t Installer::colourAttribute(int32_t node, const char* name) const {
  return colourFromAttribute(m_theme, m_description->getAttribute(node, name), nullptr);
}

// Appends a button for each usable Button child of dialog.element and returns the size of the
// whole list, not the number added by this call. readDialogs takes a total of zero as the sign to
// supply default buttons.
int32_t Installer::readButton(DialogDescription& dialog) {
  const PXML& document = *m_description;
  KUtils::Table<int32_t> children;
  document.getChildren(dialog.element, children);
  for (int32_t i = 0; i < children.count(); ++i) {
    const int32_t node = children[i];
    const char* label = document.getNode(node).getText();
    // A Button without a text is passed over silently, even when it has a Style, so it does not
    // count towards the returned total.
    if (!equalsNoCase(document.getNode(node).getName(), "Button") || label == nullptr || *label == '\0') continue;
    auto attribute = [&](const char* name) { return document.getAttribute(node, name); };
    // The position is mandatory for a button, whereas controls and fields fall back to a default
    // one.
    if (attribute("x") == nullptr || attribute("y") == nullptr) {
      log("WARNING: Button tag with no specified coordinates");
      continue;
    }
    auto button = std::make_shared<ButtonDescription>();
    button->label = cutText(label, kMaxLabel);
    button->x = decimal(attribute("x"), 0);
    button->y = decimal(attribute("y"), 0);
    button->w = decimal(attribute("w"), 80);
    button->h = decimal(attribute("h"), 30);
    button->langId = strictInt(attribute("LangID"), -1);
    button->hAlign = horizontalAlignment(attribute("HAlign"), false);
    button->vAlign = verticalAlignment(attribute("VAlign"), false);
    if (const char* action = attribute("Action")) {
      button->action = cutText(action, kMaxAction);
      // The presence of the attribute sets the flag, so an empty Action counts as well.
      button->flags |= ButtonDescription::kHasAction;
      // These two actions mark the button as navigating although they leave dialogShift alone.
      if (equalsNoCase(action, "ExitConfirmed") || equalsNoCase(action, "ReturnFromExit"))
        button->flags |= ButtonDescription::kNavigates;
    }
    if (const char* shift = attribute("DialogShift")) {
      button->dialogShift = decimal(shift, 0);
      // DialogShift="0" is the same as leaving the attribute out: the button does not navigate on
      // its account.
      if (button->dialogShift != 0) button->flags |= ButtonDescription::kNavigates;
    }
    // Disableable and LinkStyle accept exactly "1". Default, just below, goes by the leading
    // number, so "2" also switches it on and "true" does not.
    if (const char* flag = attribute("Disableable"); flag && std::strcmp(flag, "1") == 0)
      button->flags |= ButtonDescription::kDisableable;
    if (const char* flag = attribute("LinkStyle"); flag && std::strcmp(flag, "1") == 0)
      button->flags |= ButtonDescription::kLinkStyle;
    if (decimal(attribute("Default"), 0) != 0) button->flags |= ButtonDescription::kDefault;

    // The well-known names are handled after Action and DialogShift because they override or
    // complete what those attributes set.
    const char* name = attribute("Name");
    if (equalsNoCase(name, "Next")) {
      button->flags |= ButtonDescription::kNavigates | ButtonDescription::kDefault;
      // Next moves one dialog on whatever DialogShift said: DialogShift="2" ends up as 1.
      button->dialogShift = 1;
    } else if (equalsNoCase(name, "Back") || equalsNoCase(name, "Forward")) {
      button->flags |= ButtonDescription::kNavigates;
      // Back and Forward respect an explicit shift: Back with DialogShift="-2" keeps -2, and
      // without the attribute it gets -1.
      if (button->dialogShift == 0) button->dialogShift = equalsNoCase(name, "Back") ? -1 : 1;
    } else if (equalsNoCase(name, "Cancel") || equalsNoCase(name, "Help")) {
      button->flags |= ButtonDescription::kHasAction;
      // Replaces an action given by the Action attribute; a DialogShift read earlier stays in
      // force.
      button->action = equalsNoCase(name, "Cancel") ? "Cancel" : "Help";
    } else if (equalsNoCase(name, "Customize") || equalsNoCase(name, "Express")) {
      // Both buttons combine an action on the CUSTOMIZE variable with a move, Customize one dialog
      // forward and Express one back. Any Action or DialogShift in the description is overwritten.
      const bool customize = equalsNoCase(name, "Customize");
      button->flags |= ButtonDescription::kNavigates | ButtonDescription::kHasAction;
      button->dialogShift = customize ? 1 : -1;
      button->action = customize ? "[CUSTOMIZE]='1'" : "[CUSTOMIZE]='0'";
    }
    button->condition = cutText(attribute("Condition"), kMaxDialogText);
    button->enableCondition = cutText(attribute("EnableCondition"), kMaxDialogText);
    button->background = colourAttribute(node, "BkgColour");
    button->foreground = colourAttribute(node, "FgColour");
    button->activeBackground = colourAttribute(node, "ActiveBkgColour");
    button->activeForeground = colourAttribute(node, "ActiveFgColour");

    // Style names are compared with case, unlike the button names above, and an unknown one is
    // ignored without a message.
    static constexpr std::pair<const char*, int32_t> kStyles[] = {
        {"Exit", ButtonDescription::kStyleExit},       {"Iconize", ButtonDescription::kStyleIconize},
        {"Back", ButtonDescription::kStyleBack},       {"Forward", ButtonDescription::kStyleForward},
        {"LanguageMenu", ButtonDescription::kStyleLanguageMenu}};
    // Counts matching tokens, not distinct bits, so "Exit;Exit" is reported as well. The message
    // is the only consequence: the button is still added, with every matched bit set.
    int styles = 0;
    for (const std::string& token : splitText(cutText(attribute("Style"), 4096), ';'))
      for (const auto& [styleName, bit] : kStyles)
        if (token == styleName) {
          button->style |= bit;
          ++styles;
        }
    if (styles > 1)
      log("ERROR: A button's style can be only one of the following \"Exit\", \"Iconize\", \"Back\", \"Forward\" or "
          "\"Language\"");
    button->fontSize = readFontSize(node);
    button->fontWeight = fontWeightFromName(attribute("FontWeight"));
    dialog.buttons.push_back(std::move(button));
  }
  return int32_t(dialog.buttons.size());
}

// Works like readButton for the drawn elements: direct children only, appended in document order,
// with the size of the whole list as the result.
int32_t Installer::readControl(DialogDescription& dialog) {
  const PXML& document = *m_description;
  KUtils::Table<int32_t> children;
  document.getChildren(dialog.element, children);
  for (int32_t i = 0; i < children.count(); ++i) {
    const int32_t node = children[i];
    const char* tag = document.getNode(node).getName();
    const auto known = std::find_if(std::begin(kControlTypes), std::end(kControlTypes),
                                    [&](const ControlType& c) { return equalsNoCase(tag, c.tag); });
    // Children of other kinds are left to readButton, readField and readTrigger, so no warning is
    // given here.
    if (known == std::end(kControlTypes)) continue;
    if (known->type == ControlDescription::kRichEditText)
      log("WARNING: The initialization of the RichEditText could be very slow, use the HtmlEditText instead");
    auto attribute = [&](const char* name) { return document.getAttribute(node, name); };
    auto control = std::make_shared<ControlDescription>();
    control->type = known->type;
    control->condition = cutText(attribute("Condition"), kMaxDialogText);
    // A missing position or size is 0 here, whereas fields use -1.
    control->x = decimal(attribute("x"), 0);
    control->y = decimal(attribute("y"), 0);
    control->w = decimal(attribute("w"), 0);
    control->h = decimal(attribute("h"), 0);
    control->hAlign = horizontalAlignment(attribute("HAlign"), true);
    control->vAlign = verticalAlignment(attribute("VAlign"), true);
    control->name = cutText(attribute("Name"), kMaxLabel);
    control->details = cutText(attribute("Details"), kMaxDialogText);
    const char* text = document.getNode(node).getText();
    // LangID is read only for a control with a text of its own. A control without one keeps the
    // langId that ControlDescription starts with.
    if (text != nullptr && *text != '\0') {
      control->langId = strictInt(attribute("LangID"), -1);
      control->hasText = true;
      // This text is stored uncut, unlike labels. The replacement below swaps two characters for
      // two, so the length stays the same and stepping by 2 lands just past the inserted line
      // break.
      control->text = text;
      // A written backslash-n is a line break.
      for (size_t at = 0; (at = control->text.find("\\n", at)) != std::string::npos; at += 2)
        control->text.replace(at, 2, "\r\n");
    }
    control->background = colourAttribute(node, "BkgColour");
    control->foreground = colourAttribute(node, "FgColour");
    control->fontSize = readFontSize(node);
    control->fontWeight = fontWeightFromName(attribute("FontWeight"));
    dialog.controls.push_back(std::move(control));
  }
  return int32_t(dialog.controls.size());
}

// Appends a field for each Field child. It also adds to dialog.triggers, so the dialog must
// already have been reset by readDialogAttributes, which would otherwise wipe those entries.
int32_t Installer::readField(DialogDescription& dialog) {
  const PXML& document = *m_description;
  KUtils::Table<int32_t> children;
  document.getChildren(dialog.element, children);
  for (int32_t i = 0; i < children.count(); ++i) {
    const int32_t node = children[i];
    if (!equalsNoCase(document.getNode(node).getName(), "Field")) continue;
    auto attribute = [&](const char* name) { return document.getAttribute(node, name); };
    auto field = std::make_shared<FieldDescription>();
    field->label = cutText(attribute("Label"), kMaxLabel);
    // The element's text is the name of the variable the field edits. The disk space check below
    // and dialogUsesVariable both go by it.
    field->variable = cutText(document.getNode(node).getText(), kMaxLabel);
    const char* type = attribute("Type");
    // Type is compared without regard to case; a missing or unknown one leaves field->type as it
    // was constructed.
    for (const FieldType& known : kFieldTypes)
      if (equalsNoCase(type, known.name)) field->type = known.type;
    field->x = decimal(attribute("x"), -1);
    field->y = decimal(attribute("y"), -1);
    field->w = decimal(attribute("w"), -1);
    field->h = decimal(attribute("h"), -1);
    field->content = cutText(attribute("Content"), kMaxDialogText);
    field->condition = cutText(attribute("Condition"), kMaxDialogText);
    field->description = cutText(attribute("Description"), kMaxDialogText);
    field->enable = cutText(attribute("Enable"), kMaxDialogText);
    field->validationVariable = cutText(attribute("ValidationVariable"), kMaxDialogText);
    // Tooltip and Style are passed with npos as the limit, so they have no maximum length.
    field->tooltip = cutText(attribute("Tooltip"), std::string::npos);
    field->style = cutText(attribute("Style"), std::string::npos);
    field->hAlign = horizontalAlignment(attribute("HAlign"), true);
    field->vAlign = verticalAlignment(attribute("VAlign"), true);
    field->langId = strictInt(attribute("LangID"), -1);
    field->descLangId = strictInt(attribute("DescLangID"), -1);
    field->tooltipLangId = strictInt(attribute("TooltipLangID"), -1);
    field->contentLangId = strictInt(attribute("ContentLangID"), -1);
    field->fontSize = readFontSize(node);
    field->fontWeight = fontWeightFromName(attribute("FontWeight"));
    // No attribute is read for field->background; applyDialogColours supplies it from the theme or
    // from the dialog's background.
    field->labelColour = colourAttribute(node, "LabelColour");
    field->inputBackground = colourAttribute(node, "InputBkgColour");
    field->inputText = colourAttribute(node, "InputFgColour");
    field->buttonBackground = colourAttribute(node, "ButtonBkgColour");
    field->buttonText = colourAttribute(node, "ButtonFgColour");
    field->invalidBackground = colourAttribute(node, "InvalidBkgColour");
    field->invalidText = colourAttribute(node, "InvalidFgColour");
    field->alignPositionX = decimal(attribute("AlignPositionX"), 0);
    // Unknown Details tokens are dropped without a warning, in contrast to the Special tokens of a
    // dialog.
    for (const std::string& token : splitText(cutText(attribute("Details"), 4096), ';')) {
      if (equalsNoCase(token.c_str(), "PathValidation")) field->details |= FieldDescription::kPathValidation;
      if (equalsNoCase(token.c_str(), "AccessCheck")) field->details |= FieldDescription::kAccessCheck;
    }
    // A field editing a variable the disk space depends on keeps the
    // evaluator informed of its value.
    if (m_diskSpace.isWatchedVariable(field->variable.c_str())) {
      // For a field on the variable TARGET this makes a trigger that sets TARGET to "[TARGET]".
      // m_diskSpace is asked while the field is being read, so its watched variables have to be
      // known before the dialogs are read.
      TriggerEntry trigger;
      trigger.eventMask = 7;
      trigger.kind = TriggerEntry::kFileSetVariable;
      trigger.variable = field->variable;
      trigger.value = "[" + field->variable + "]";
      dialog.triggers.push_back(std::move(trigger));
    }
    dialog.fields.push_back(std::move(field));
  }
  return int32_t(dialog.fields.size());
}

// Starts by discarding everything in the dialog, so it has to run before any reader that appends
// to it. An element outside the document leaves the dialog in its initial state.
void Installer::readDialogAttributes(DialogDescription& dialog, int32_t element) {
  dialog = DialogDescription();
  const PXML& document = *m_description;
  if (element < 0 || element >= document.getNodeCount()) return;
  dialog.element = element;
  dialog.name = cutText(document.getNode(element).getName(), kMaxLabel);
  auto attribute = [&](const char* name) { return document.getAttribute(element, name); };
  // "1" is another spelling of BadFinish. Several values can be joined with semicolons, and their
  // bits add up: "Finish;NoCaption" sets both.
  static constexpr std::pair<const char*, int32_t> kSpecial[] = {
      {"BadFinish", DialogDescription::kBadFinish},   {"1", DialogDescription::kBadFinish},
      {"HasSubDialogs", DialogDescription::kHasSubDialogs}, {"AutoNext", DialogDescription::kAutoNext},
      {"Finish", DialogDescription::kFinish},         {"WeakCondition", DialogDescription::kWeakCondition},
      {"Busy", DialogDescription::kBusy},             {"Automated", DialogDescription::kAutomated},
      {"NoCaption", DialogDescription::kNoCaption}};
  if (const char* special = attribute("Special")) {
    for (const std::string& token : splitText(special, ';')) {
      const auto known = std::find_if(std::begin(kSpecial), std::end(kSpecial),
                                      [&](const auto& s) { return strcasecmp(s.first, token.c_str()) == 0; });
      if (known != std::end(kSpecial))
        dialog.special |= known->second;
      else
        log("WARNING: Unknown dialog special attribute encontered: %s", token.c_str());
    }
  }
  // A frameless window forces the flag on every dialog read, sub-dialogs included, whatever their
  // Special says.
  if (m_uiConfiguration.frameless) dialog.special |= DialogDescription::kNoCaption;
  dialog.condition = cutText(attribute("Condition"), kMaxDialogText);
  dialog.autoCondition = cutText(attribute("AutoCondition"), std::string::npos);
  dialog.installerAlias = cutText(attribute("InstallerAlias"), std::string::npos);
  // A dialog that gives no size is 760 by 520.
  dialog.width = decimal(attribute("w"), 760);
  dialog.height = decimal(attribute("h"), 520);
  dialog.background = colourAttribute(element, "BkgColour");
  dialog.foreground = colourAttribute(element, "FgColour");
  // The attribute is a condition, not a flag. It is evaluated once, here, so the variables it
  // names must have their values by now; later changes have no effect. A missing attribute or a
  // result of zero or less means no.
  const char* progress = attribute("UseMainProgress");
  dialog.useMainProgress = progress != nullptr && m_variables.evaluateCondition(progress) > 0;
}

// Reads one dialog or sub-dialog completely, except for its tasks and sub-dialogs. The attributes
// come first because that step resets the record, which would also lose the Retain names. The
// result counts buttons only.
int32_t Installer::readDialogContent(DialogDescription& dialog, int32_t element) {
  readDialogAttributes(dialog, element);
  if (const char* retain = m_description->getAttribute(element, "Retain"))
    for (std::string& name : splitText(retain, ';'))
      if (!name.empty()) dialog.retained.push_back(std::move(name));
  readField(dialog);
  readControl(dialog);
  const int32_t buttons = readButton(dialog);
  readTrigger(dialog);
  return buttons;
}

// Collects the tasks and reports through fromTaskList where they came from, which decides how
// readSubDialogs pairs them with elements. Returns 0 on success and -1 when the dialog has no
// HasSubDialogs flag or neither tag is found.
int32_t Installer::readTaskList(DialogDescription& dialog, bool& fromTaskList) {
  if (!(dialog.special & DialogDescription::kHasSubDialogs)) return -1;
  const PXML& document = *m_description;
  int32_t list = document.findNext(dialog.element, "TaskList", -1);
  fromTaskList = list >= 0;
  // Without a TaskList the sub-dialog elements serve as the tasks themselves: their tag names
  // become the task names, and the labels and conditions are read from their attributes.
  if (list < 0) list = document.findNext(dialog.element, "SubDialogs", -1);
  if (list < 0) {
    log("ERROR: Could NOT find <TaskList> nor <SubDialogs> tag! (parent: %s)", dialog.name.c_str());
    return -1;
  }
  KUtils::Table<int32_t> children;
  document.getChildren(list, children);
  for (int32_t i = 0; i < children.count(); ++i) {
    const int32_t node = children[i];
    TaskDescription task;
    task.name = cutText(document.getNode(node).getName(), kMaxLabel);
    task.currentLabel = cutText(document.getAttribute(node, "CurrentLabel"), kMaxDialogText);
    task.finishLabel = cutText(document.getAttribute(node, "FinishLabel"), kMaxDialogText);
    task.unreachedLabel = cutText(document.getAttribute(node, "UnreachedLabel"), kMaxDialogText);
    task.showCondition = cutText(document.getAttribute(node, "ShowCondition"), kMaxShowCondition);
    task.enableCondition = cutText(document.getAttribute(node, "EnableCondition"), kMaxDialogText);
    dialog.tasks.push_back(std::move(task));
  }
  return 0;
}

// Needs the element, name and special flags that readDialogContent has set. Returns the number of
// buttons in all sub-dialogs together, or a negative value on failure; zero is a valid result.
int32_t Installer::readSubDialogs(DialogDescription& dialog) {
  if (!(dialog.special & DialogDescription::kHasSubDialogs)) return -1;
  bool fromTaskList = false;
  if (const int32_t error = readTaskList(dialog, fromTaskList); error != 0) return error;
  const PXML& document = *m_description;
  // A separate search is needed because readTaskList may have stopped at the TaskList, which
  // describes the tasks but not the contents of the sub-dialogs.
  const int32_t list = document.findNext(dialog.element, "SubDialogs", -1);
  if (list < 0) {
    log("ERROR: Could NOT find <SubDialogs> tag! (parent: %s)", dialog.name.c_str());
    return -1;
  }
  KUtils::Table<int32_t> children;
  document.getChildren(list, children);
  // A mismatch is only logged; the loop below still takes what can be paired.
  if (size_t(children.count()) != dialog.tasks.size()) log("ERROR: Tasks count is not the same as subdialogs count");
  int32_t buttons = 0;
  for (size_t task = 0; task < dialog.tasks.size(); ++task) {
    int32_t element = -1;
    // Tasks from a TaskList are paired by name, so the elements may be in another order: tasks A,
    // B with elements B, A still give sub-dialogs A, B. Otherwise the tasks came from these same
    // children and the index is enough.
    if (fromTaskList) {
      element = document.findNext(list, dialog.tasks[task].name.c_str(), -1);
    } else if (task < size_t(children.count())) {
      element = children[int32_t(task)];
    }
    // A task without an element adds nothing, so subDialogs can be shorter than tasks.
    if (element < 0) continue;
    DialogDescription sub;
    // Only the content is read, so sub-dialogs go one level deep: a HasSubDialogs flag on a
    // sub-dialog is stored but not followed.
    buttons += readDialogContent(sub, element);
    dialog.subDialogs.push_back(std::move(sub));
  }
  return buttons;
}

// Appends the dialogs of the install or uninstall list to m_dialogs, which is not cleared first.
// Returns -1 when the list is missing, in which case the exit confirmation is not read either, and
// otherwise 0 or the error of the dialog that stopped the loop.
int32_t Installer::readDialogs(bool uninstall) {
  const PXML& document = *m_description;
  const int32_t list = document.findNextByName(uninstall ? "UninstallDialogs" : "Dialogs", -1);
  if (list < 0) return -1;
  int32_t error = 0;
  KUtils::Table<int32_t> children;
  document.getChildren(list, children);
  // The first failure ends the loop, but the dialog it happened in is still stored and the exit
  // confirmation below is still read.
  for (int32_t i = 0; i < children.count() && error == 0; ++i) {
    DialogDescription dialog;
    int32_t buttons = readDialogContent(dialog, children[i]);
    if (dialog.special & DialogDescription::kHasSubDialogs) {
      const int32_t subButtons = readSubDialogs(dialog);
      if (subButtons < 0)
        error = subButtons;
      else
        buttons += subButtons;
    }
    // The count includes the buttons of the sub-dialogs, so a dialog whose buttons are all in its
    // sub-dialogs gets no defaults. When there are none anywhere, it receives a separating line,
    // Next, Cancel and usually Back.
    if (buttons == 0) {
      auto line = std::make_shared<ControlDescription>();
      line->type = ControlDescription::kHLine;
      line->x = 1;
      line->y = 70;
      line->w = -1;
      line->h = 1;
      line->hAlign = kAlignLeft;
      line->vAlign = kAlignBottom;
      dialog.controls.push_back(std::move(line));
      dialog.buttons.push_back(defaultButton("&Next", 100, kAlignRight, 1, ButtonDescription::kNavigates, ""));
      dialog.buttons.push_back(defaultButton("&Cancel", 20, kAlignLeft, 0, ButtonDescription::kHasAction, "Cancel"));
      // These three names, compared with case, get no Back button.
      if (dialog.name != "Welcome" && dialog.name != "Finish" && dialog.name != "BadFinish")
        dialog.buttons.push_back(defaultButton("&Back", 190, kAlignRight, -1, ButtonDescription::kNavigates, ""));
    }
    m_dialogs.push_back(std::move(dialog));
  }
  // The confirmation is kept apart from m_dialogs, so getDialog cannot reach it. Only its controls
  // and buttons are read: size, colours and flags stay at their initial values, and no default
  // buttons are added.
  if (const int32_t exit = document.findNextByName("ExitConfirmation", -1); exit >= 0) {
    m_hasExitConfirmation = true;
    m_exitConfirmation = DialogDescription();
    m_exitConfirmation.element = exit;
    readControl(m_exitConfirmation);
    readButton(m_exitConfirmation);
  }
  return error;
}

// Exchange operations over the dialogs.

const DialogDescription* Installer::getDialog(int32_t dialog, int32_t sub) {
  // A negative sub asks for the dialog itself; an index out of range gives null. The pointer leads
  // into m_dialogs and its vectors, so it must not be kept across a change to them.
  if (dialog < 0 || size_t(dialog) >= m_dialogs.size()) return nullptr;
  const DialogDescription& record = m_dialogs[size_t(dialog)];
  if (sub < 0) return &record;
  return size_t(sub) < record.subDialogs.size() ? &record.subDialogs[size_t(sub)] : nullptr;
}

// An unknown dialog gives -1 here and for the height, whereas the counts of sub-dialogs, controls,
// buttons and fields give 0.
int32_t Installer::getDialogWidth(int32_t dialog) {
  const DialogDescription* record = getDialog(dialog, -1);
  return record ? record->width : -1;
}

int32_t Installer::getDialogHeight(int32_t dialog) {
  const DialogDescription* record = getDialog(dialog, -1);
  return record ? record->height : -1;
}

int32_t Installer::getSubDialogCount(int32_t dialog) {
  const DialogDescription* record = getDialog(dialog, -1);
  return record ? int32_t(record->subDialogs.size()) : 0;
}

namespace {

// Accepts a null list so that callers can pass on an unknown dialog without a check of their own.
// The result shares ownership: an item a front-end holds stays alive even after applyLanguageTexts
// has put a new copy in the list.
template <class T>
std::shared_ptr<const T> itemAt(const std::vector<std::shared_ptr<T>>* list, int32_t index) {
  if (list == nullptr || index < 0 || size_t(index) >= list->size()) return nullptr;
  return (*list)[size_t(index)];
}

}  // namespace

std::shared_ptr<const ControlDescription> Installer::getDialogControl(int32_t dialog, int32_t control, int32_t sub) {
  const DialogDescription* record = getDialog(dialog, sub);
  return itemAt(record ? &record->controls : nullptr, control);
}

int32_t Installer::getDialogControlCount(int32_t dialog, int32_t sub) {
  const DialogDescription* record = getDialog(dialog, sub);
  return record ? int32_t(record->controls.size()) : 0;
}

std::shared_ptr<const ButtonDescription> Installer::getDialogButton(int32_t dialog, int32_t button, int32_t sub) {
  const DialogDescription* record = getDialog(dialog, sub);
  return itemAt(record ? &record->buttons : nullptr, button);
}

int32_t Installer::getDialogButtonCount(int32_t dialog, int32_t sub) {
  const DialogDescription* record = getDialog(dialog, sub);
  return record ? int32_t(record->buttons.size()) : 0;
}

std::shared_ptr<const FieldDescription> Installer::getDialogField(int32_t dialog, int32_t field, int32_t sub) {
  const DialogDescription* record = getDialog(dialog, sub);
  return itemAt(record ? &record->fields : nullptr, field);
}

int32_t Installer::getDialogFieldCount(int32_t dialog, int32_t sub) {
  const DialogDescription* record = getDialog(dialog, sub);
  return record ? int32_t(record->fields.size()) : 0;
}

// An unknown dialog gives -1, so it can be told from a dialog without tasks, which gives 0.
int32_t Installer::getDialogTaskCount(int32_t dialog) {
  const DialogDescription* record = getDialog(dialog, -1);
  return record ? int32_t(record->tasks.size()) : -1;
}

// Tasks are stored by value, so this is a plain pointer into the vector, without the shared
// ownership that controls, buttons and fields have.
const TaskDescription* Installer::getDialogTask(int32_t dialog, int32_t task) {
  const DialogDescription* record = getDialog(dialog, -1);
  if (record == nullptr || task < 0 || size_t(task) >= record->tasks.size()) return nullptr;
  return &record->tasks[size_t(task)];
}

std::pair<int32_t, int32_t> Installer::getDialogColours(int32_t dialog, int32_t sub) {
  const DialogDescription* record = getDialog(dialog, sub);
  if (record == nullptr) return {ColourTheme::kUnset, ColourTheme::kUnset};
  return {record->background, record->foreground};
}

// Colour theme application: only colours still unset take the theme's.

namespace {

// A colour that is already set wins. If the theme's own value is kUnset the target stays unset,
// and a later fill can still supply it.
void fill(int32_t& target, int32_t value) {
  if (target == ColourTheme::kUnset) target = value;
}

bool isSet(int32_t colour) { return colour != ColourTheme::kUnset; }

}  // namespace

// Edits the elements in place, so front-ends that hold them see the colours. Each sub-dialog is
// completed from the theme, not from its parent: under a parent with its own BkgColour, a
// sub-dialog without one still gets T[0].
void Installer::applyDialogColours(DialogDescription& dialog) {
  const auto& T = m_theme.colours;
  fill(dialog.background, T[0]);
  fill(dialog.foreground, T[1]);
  for (DialogDescription& sub : dialog.subDialogs) applyDialogColours(sub);
  // Taken only after the fill above, so it is the dialog's own background or else the theme's.
  // Texts, rectangles and images without a background then blend into the dialog.
  const int32_t B = dialog.background;
  for (const auto& control : dialog.controls) {
    switch (control->type) {
      case ControlDescription::kText:
      case ControlDescription::kRect:
        fill(control->foreground, T[10]);
        fill(control->background, B);
        break;
      case ControlDescription::kImage:
      case ControlDescription::kSlideShow:
        fill(control->background, B);
        break;
      case ControlDescription::kHLine:
      case ControlDescription::kBorder:
        fill(control->foreground, T[19]);
        break;
      case ControlDescription::kProgress:
        fill(control->foreground, T[13]);
        fill(control->background, T[14]);
        break;
      case ControlDescription::kList:
        fill(control->foreground, T[10]);
        fill(control->background, T[2]);
        break;
      default:  // the text panes and the task list
        fill(control->background, T[2]);
    }
  }
  const int32_t D = dialog.background;
  const int32_t F = dialog.foreground;
  for (const auto& field : dialog.fields) {
    // Check boxes and radio buttons have separate version settings, but at version 1 both draw
    // from the same group of theme colours, T[24] to T[29].
    const bool drawnCheck = (field->type == FieldDescription::kCheckBox && m_uiConfiguration.checkBoxVersion == 1) ||
                            (field->type == FieldDescription::kRadioButtons && m_uiConfiguration.radioButtonVersion == 1);
    if (drawnCheck) {
      fill(field->labelColour, T[24]);
      fill(field->background, T[26]);
      fill(field->inputText, T[25]);
      fill(field->inputBackground, T[27]);
      fill(field->buttonText, T[28]);
      fill(field->buttonBackground, T[29]);
    } else {
      fill(field->labelColour, isSet(T[15]) ? F : T[10]);
      // The theme's field background applies when it has one; otherwise the field takes the
      // dialog's background.
      fill(field->background, isSet(T[16]) ? T[16] : D);
      fill(field->inputBackground, T[3]);
      fill(field->inputText, T[4]);
      fill(field->buttonBackground, T[6]);
      fill(field->buttonText, T[7]);
      fill(field->invalidBackground, T[18]);
      fill(field->invalidText, T[17]);
    }
  }
  for (const auto& button : dialog.buttons) applyButtonColours(*button);
}

void Installer::applyButtonColours(ButtonDescription& button) {
  const auto& T = m_theme.colours;
  // Version 1 has separate theme colours for the default button, T[20] to T[23], where other
  // buttons use T[6] to T[9].
  if (m_uiConfiguration.dialogButtonsVersion == 1) {
    const bool isDefault = (button.flags & ButtonDescription::kDefault) != 0;
    // Has to be noted before the fills, because afterwards the background no longer tells whether
    // the description had set it.
    const bool backgroundWasUnset = !isSet(button.background);
    fill(button.foreground, isDefault ? T[21] : T[7]);
    fill(button.background, isDefault ? T[20] : T[6]);
    static constexpr int32_t kWindowStyles = ButtonDescription::kStyleExit | ButtonDescription::kStyleIconize |
                                             ButtonDescription::kStyleBack | ButtonDescription::kStyleForward;
    // An Exit button without BkgColour first receives T[6] and is then switched to T[11]; one with
    // BkgColour keeps its own. The language menu style is not in the mask.
    if (backgroundWasUnset && (button.style & kWindowStyles)) button.background = T[11];
    fill(button.activeForeground, isDefault ? T[23] : T[9]);
    fill(button.activeBackground, isDefault ? T[22] : T[8]);
    fill(button.disabledBackground, T[30]);
  } else {
    fill(button.foreground, (button.flags & ButtonDescription::kLinkStyle) ? T[5] : T[7]);
    fill(button.background, T[6]);
    // The fallback is the button's normal colour, so foreground and background must be filled
    // before these two lines. Without active colours in the theme, the button looks the same in
    // both states.
    fill(button.activeForeground, isSet(T[9]) ? T[9] : button.foreground);
    fill(button.activeBackground, isSet(T[8]) ? T[8] : button.background);
  }
}

// Which parts of a dialog a variable's change may alter.

int32_t Installer::dialogUsesVariable(const char* variable, int32_t dialog, int32_t sub) {
  // The result is a set of bits: 1 for controls, 2 for fields, 4 for tasks, 8 for the enabling of
  // buttons, plus whatever bits a matching trigger brings. A null name or unknown dialog gives 0.
  if (variable == nullptr || dialog < 0 || size_t(dialog) >= m_dialogs.size()) return 0;
  const DialogDescription& own = m_dialogs[size_t(dialog)];
  // Unlike getDialog, a sub index that does not fit falls back to the dialog itself instead of
  // failing.
  const DialogDescription& record = sub >= 0 && (own.special & DialogDescription::kHasSubDialogs) &&
                                            size_t(sub) < own.subDialogs.size()
                                        ? own.subDialogs[size_t(sub)]
                                        : own;
  const std::string name(variable);
  // A plain substring search: a change of DIR also counts for a condition that names INSTALLDIR,
  // which can cause an extra refresh.
  auto mentions = [](const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; };
  int32_t usage = 0;
  std::vector<std::string> validationVariables;
  std::vector<VariableEntry> entries;
  if (!record.fields.empty()) m_variables.copyVariables(entries);
  for (const auto& field : record.fields) {
    if (usage & 2) break;
    if (mentions(field->condition, name) || mentions(field->enable, name)) usage |= 2;
    if (!field->validationVariable.empty()) validationVariables.push_back(field->validationVariable);
    // A computed variable shown by the field follows the variables it names.
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const VariableEntry& e) { return e.name == field->variable; });
    if (entry != entries.end() && mentions(entry->definition, "$" + name)) usage |= 2;
  }
  for (const auto& control : record.controls) {
    if (usage & 1) break;
    if (mentions(control->condition, name) ||
        std::any_of(validationVariables.begin(), validationVariables.end(),
                    [&](const std::string& v) { return mentions(control->condition, v); }))
      usage |= 1;
  }
  for (const auto& button : record.buttons)
    if (mentions(button->enableCondition, name)) usage |= 8;
  // Tasks belong to the parent dialog, so they are taken from own even when a sub-dialog is asked
  // about.
  for (const TaskDescription& task : own.tasks)
    if (mentions(task.enableCondition, name)) usage |= 4;
  for (const TriggerEntry& trigger : record.triggers) {
    // The trigger itself says which parts to refresh, through its updateList bits.
    if (mentions(trigger.condition, name)) usage |= trigger.updateList;
    // Here the name must match exactly. The triggers that readField adds for disk space variables
    // are caught by this test.
    if (trigger.kind == TriggerEntry::kFileSetVariable && trigger.variable == name) usage |= 2;
  }
  return usage;
}
