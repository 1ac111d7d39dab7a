/*
 * Builds a text box with its label and keeps the box and one variable in step in both directions.
 * The create methods fill the box from the variable, onText writes each keystroke back, storeValue
 * writes the edited text once more, trimmed where the field trims, and loadValue pulls in changes
 * made elsewhere. The shown bit gates loading, storing and validity, so it is set before anything
 * that asks isValid. Layout is shared by the variants and calls the virtual placeAt, where the
 * special style substitutes its own row alignment.
 */
#include "edit_box_field.h"

#include <algorithm>

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "console_fields.h"
#include "gui_scale.h"
#include "installer.h"
#include "variable_manager.h"

namespace {
constexpr int kCreateBuffer = 512;
constexpr int kEditBoxBuffer = 1560;
}  // namespace

// For width 500 and spacing 10 the label is 200 wide, the box starts at 210 and is 300 - 20 = 280
// wide, so it ends at 490, one spacing short of the full width.
EditBoxColumns editBoxColumns(int width, int spacing) {
  const int labelWidth = (2 * width) / 5;
  return {labelWidth, spacing + labelWidth, (3 * width) / 5 - 2 * spacing};
}

EditBoxField::EditBoxField(int index, std::shared_ptr<const FieldDescription> description, const FieldLayout& layout,
                           int spacing, bool trimValue)
    : DialogField(index, std::move(description), layout, spacing), trimValue_(trimValue) {}

// Runs after the box is constructed with its initial text, so filling the box at creation does not
// reach onText and write the variable back.
void EditBoxField::bindBoxHandlers() {
  const int id = textBox_->GetId();
  textBox_->Bind(wxEVT_TEXT, &EditBoxField::onText, this, id);
  textBox_->Bind(wxEVT_SET_FOCUS, &EditBoxField::onFocus, this, id);
  textBox_->Bind(wxEVT_KILL_FOCUS, &EditBoxField::onFocus, this, id);
}

void EditBoxField::create(int x, int* y, int* nextWindowId, bool shown) { createPlain(x, y, nextWindowId, shown, 0); }

void EditBoxField::createPlain(int x, int* y, int* nextWindowId, bool shown, long boxStyle) {
  if (!frame() || !installer()) return;
  std::string value;
  readVariable(kCreateBuffer, value);
  setShownBit(shown);
  // The box is built before the label because the label's top depends on the box's real height:
  // with a box 27 high and a line of 17, the label sits (27 - 17) / 2 = 5 lower. Each control
  // takes one window id, box first, and the caller's counter ends past both.
  const EditBoxColumns columns = editBoxColumns(fieldLayout()[FieldLayout::kWidth], spacing());
  textBox_ = new wxTextCtrl(frame()->pagePanel(), *nextWindowId, fromUtf8(value), wxPoint(x + columns.boxOffset, *y),
                            wxSize(columns.boxWidth, -1), boxStyle, wxDefaultValidator, "text");
  bindBoxHandlers();
  textBox_->Show(shown);
  ++*nextWindowId;
  const int boxHeight = textBox_->GetSize().y;
  label_ = makeLabel(*nextWindowId, wxPoint(x, *y + std::max(0, boxHeight - frame()->lineHeight()) / 2),
                     wxSize(columns.labelWidth, -1), shown);
  ++*nextWindowId;
  if (colourTheme()) applyCreateColours();
  finishCreate(y, shown);
}

// Expects both controls to exist and the shown bit to be set, since isValid reports a hidden field
// as valid. The normal colours go on first and the invalid pair then replaces them on the box; the
// label keeps its colour.
void EditBoxField::applyCreateColours() {
  const FieldLayout& l = fieldLayout();
  applyForeground(textBox_, l[FieldLayout::kInputText]);
  applyBackground(textBox_, l[FieldLayout::kInputBackground]);
  applyForeground(label_, l[FieldLayout::kLabelColour]);
  if (!isValid()) {
    applyBackground(textBox_, l[FieldLayout::kInvalidBackground]);
    applyForeground(textBox_, l[FieldLayout::kInvalidText]);
  }
}

// The row height is the taller control plus one and a half spacings: a box of 27, a label of 17
// and spacing 10 give 27 + 15 = 42. A hidden field records its height but leaves y alone, so the
// next field takes its place.
void EditBoxField::finishCreate(int* y, bool shown) {
  setHeight(std::max(textBox_->GetSize().y, label_->GetSize().y) + spacing() * 3 / 2);
  if (shown) *y += height();
}

void EditBoxField::onText(wxCommandEvent& event) {
  event.Skip();
  if (!installer() || !shown() || !textBox_) return;
  // While this flag is set loadValue returns at once, so a reload arriving during the write or the
  // notification cannot replace the text under the user's caret.
  updating_ = true;
  const std::string text = toUtf8(textBox_->GetValue());
  std::string stored;
  // The old value has to be read before writeVariable replaces it. The result is true when exactly
  // one of old and new text is empty: going from nothing to "a" notifies with 2, going from "a" to
  // "ab" with 0.
  const bool emptinessChanged = VariableManager::isStored(readVariable(kEditBoxBuffer, stored)) && text != stored &&
                                (text.empty() || stored.empty());
  // The text is written untrimmed here, because cutting blanks during typing would fight a user
  // who is between two words; storeValue does the trimming.
  writeVariable(text);
  notifyChange(emptinessChanged ? 2 : 0, false, nullptr);
  updating_ = false;
}

// One handler serves both focus events and tells them apart by type. Enter moves the focus on only
// while a box has it, so the loss event must switch that off again.
void EditBoxField::onFocus(wxFocusEvent& event) {
  event.Skip();
  const bool gained = event.GetEventType() == wxEVT_SET_FOCUS;
  focusChanged(gained);
  if (frame()) frame()->setEnterNavigates(gained);
}

void EditBoxField::loadValue() {
  if (!installer() || !shown() || updating_ || !textBox_) return;
  std::string value;
  // ChangeValue raises no text event, unlike SetValue, so loading does not run onText and announce
  // a change nobody typed. A variable that is not stored leaves the box as it is.
  if (VariableManager::isStored(readVariable(kEditBoxBuffer, value))) textBox_->ChangeValue(fromUtf8(value));
}

void EditBoxField::storeValue() {
  if (!installer() || !shown() || !textBox_ || !textBox_->IsModified()) return;
  const std::string text = toUtf8(textBox_->GetValue());
  // Clears the modified flag, so a second call without further typing returns early and does not
  // overwrite a value set in the meantime.
  textBox_->DiscardEdits();
  writeVariable(trimValue_ ? trimBlanks(text) : text);
}

// Valid means not empty. With trimming, a text of blanks alone is invalid; without it, as in the
// password box, blanks count as content. Hidden or disabled fields are always valid, so they
// cannot hold up a page.
bool EditBoxField::isValid() {
  if (!shown() || !enabled() || !textBox_) return true;
  const std::string text = toUtf8(textBox_->GetValue());
  return !(trimValue_ ? trimBlanks(text) : text).empty();
}

void EditBoxField::layout(int* y) {
  if (!textBox_) return;
  // A field whose condition fails leaves y unchanged, so the fields below close the gap.
  if (!conditionHolds()) {
    setShownBit(false);
    label_->Hide();
    textBox_->Hide();
    return;
  }
  // Must come before the isValid call below, which answers true for any field not marked as shown.
  setShownBit(true);
  placeAt(rowTop(y));
  if (colourTheme()) {
    const bool valid = isValid();
    const FieldLayout& l = fieldLayout();
    applyBackground(textBox_, valid ? l[FieldLayout::kInputBackground] : l[FieldLayout::kInvalidBackground]);
    applyForeground(textBox_, valid ? l[FieldLayout::kInputText] : l[FieldLayout::kInvalidText]);
  }
  *y += height();
}

void EditBoxField::placeAt(int top) {
  const int boxHeight = textBox_->GetSize().y;
  label_->Move(label_->GetPosition().x, top + std::max(0, boxHeight - frame()->lineHeight()) / 2);
  textBox_->Move(textBox_->GetPosition().x, top);
  label_->Show();
  textBox_->Show();
}

// The null pointers matter: loadValue, storeValue, layout and isValid test textBox_ and do nothing
// once the controls are gone.
void EditBoxField::destroyControls() {
  destroyWindows({label_, textBox_});
  label_ = nullptr;
  textBox_ = nullptr;
}

void EditBoxField::setEnabled(bool enabled) {
  setEnabledBit(enabled);
  enableWindows({label_, textBox_}, enabled);
}

void EditBoxField::raise() {
  if (shown()) raiseWindows({label_, textBox_});
}

void EditBoxField::setShown(bool shown) {
  setShownBit(shown);
  showWindows({label_, textBox_}, shown);
}

void SpecialEditBoxField::create(int x, int* y, int* nextWindowId, bool shown) {
  if (!frame() || !installer()) return;
  std::string value;
  readVariable(kCreateBuffer, value);
  ConsoleInterface::cleanPath(value);
  setShownBit(shown);
  const FieldLayout& l = fieldLayout();
  const int width = l[FieldLayout::kWidth];
  const int s = spacing();
  const wxFont labelFont = MakeFont(15, 2);
  const wxFont boxFont = MakeFont(13, 1);
  // The label is measured before any control exists, because the box's position and width follow
  // from the label's text.
  const int labelWidth = measure(fromUtf8(description().label), labelFont).x;
  int boxX = x + s + labelWidth;
  int boxWidth = width - s - labelWidth;
  // A set align position is a panel coordinate, not an offset from x, and lines up boxes whose
  // labels differ in length. With x 25, width 500, spacing 10 and align 200, the box is 25 + 500 -
  // 10 - 200 = 315 wide.
  if (const int align = l[FieldLayout::kAlignPositionX]; align != 0) {
    boxX = align;
    boxWidth = x + width - s - align;
  }
  textBox_ = look_.createBox(frame()->pagePanel(), *nextWindowId, fromUtf8(value), wxPoint(boxX, *y), boxWidth,
                             boxFont);
  bindBoxHandlers();
  textBox_->Show(shown);
  ++*nextWindowId;
  label_ = makeLabel(*nextWindowId, wxPoint(x, *y), wxDefaultSize, shown, &labelFont);
  ++*nextWindowId;
  // The offsets need the real heights of both controls, so both are created at *y first and moved
  // afterwards. placeAt repeats this calculation for every later layout.
  const BaselineOffsets offsets = bottomAligned(label_->GetSize().y, textBox_->GetSize().y);
  textBox_->Move(textBox_->GetPosition() + wxPoint(0, offsets.box));
  label_->Move(label_->GetPosition() + wxPoint(0, offsets.label));
  applyCreateColours();
  look_.start(label_, specialFieldColours([this](int index) { return themeColour(index); }));
  finishCreate(y, shown);
}

void SpecialEditBoxField::placeAt(int top) {
  const BaselineOffsets offsets = bottomAligned(label_->GetSize().y, textBox_->GetSize().y);
  label_->Move(label_->GetPosition().x, top + offsets.label);
  textBox_->Move(textBox_->GetPosition().x, top + offsets.box);
  label_->Show();
  textBox_->Show();
}

// The false switches trimming off, since leading or trailing blanks may belong to a password.
PasswordField::PasswordField(int index, std::shared_ptr<const FieldDescription> description,
                             const FieldLayout& layout, int spacing)
    : EditBoxField(index, std::move(description), layout, spacing, false) {}

void PasswordField::create(int x, int* y, int* nextWindowId, bool shown) {
  // The typed secret never reaches a dump or an argument log.
  if (VariableManager* manager = variables()) manager->markSecret(description().variable.c_str());
  // The variable is marked before the box exists, so whatever onText writes later goes into a
  // variable already kept secret.
  createPlain(x, y, nextWindowId, shown, wxTE_PASSWORD);
}
