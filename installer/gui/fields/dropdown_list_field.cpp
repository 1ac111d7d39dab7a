#include "dropdown_list_field.h"

#include <algorithm>

#include <wx/combobox.h>
#include <wx/stattext.h>

#include "gui_scale.h"
#include "installer.h"
#include "variable_manager.h"

namespace {
constexpr int kDropdownValueBuffer = 16;
}  // namespace

std::optional<int> initialChoice(int readResult, const std::string& value, int count) {
  if (readResult == VariableManager::kNotFound) return std::nullopt;
  const std::optional<long> n = parseLeadingDecimal(value);
  if (!n || *n < 0 || *n >= count) return std::nullopt;
  return static_cast<int>(*n);
}

DropdownListField::DropdownListField(int index, std::shared_ptr<const FieldDescription> description,
                                     const FieldLayout& layout, int spacing)
    : DialogField(index, description, layout, spacing), allowEmpty_(styleHasItem(description->style, "allow_empty")) {}

void DropdownListField::create(int x, int* y, int* nextWindowId, bool shown) {
  if (!frame()) return;
  setShownBit(shown);
  const FieldLayout& l = fieldLayout();
  const int s = spacing();
  wxWindow* panel = frame()->pagePanel();
  const int id = *nextWindowId;
  label_ = makeStaticText(id, fromUtf8(description().label), wxPoint(x, *y + s), wxDefaultSize);
  label_->Show(shown);
  const int labelHeight = label_->GetSize().y;
  box_ = new wxComboBox(panel, id, wxEmptyString, wxPoint(x, *y + s + labelHeight + s), wxDefaultSize, 0, nullptr,
                        wxCB_READONLY, wxDefaultValidator, "comboBox");
  wxArrayString items;
  if (expandList(description().content.c_str(), items) > 0) box_->Append(items);
  box_->Show(shown);
  const int fontSize = l[FieldLayout::kFontSize];
  const int weight = l[FieldLayout::kFontWeight];
  const wxFont font = MakeFont(fontSize == -1 ? 15 : fontSize, weight == 0 ? 1 : weight);
  box_->SetFont(font);
  int widest = 0;
  const bool layoutSized = l[FieldLayout::kWidth] != -1 && l[FieldLayout::kHeight] != -1;
  for (const wxString& item : items) {
    const wxSize text = layoutSized ? wxSize() : measure(item, font);
    widest = std::max(widest, layoutSized ? l[FieldLayout::kWidth] : dropdownItemWidth({text.x, text.y}, guiScale()));
  }
  box_->SetSize(widest + widest / 2, box_->GetSize().y);
  if (!description().tooltip.empty()) label_->SetToolTip(fromUtf8(description().tooltip));
  box_->SetToolTip(fromUtf8(description().description));
  if (colourTheme()) applyForeground(label_, l[FieldLayout::kLabelColour]);
  frame()->addFieldId(id, wxEVT_COMBOBOX, this);
  ++*nextWindowId;
  chooseFirst();
  setHeight(labelHeight + box_->GetSize().y + 3 * s);
  if (shown) *y += height();
}

void DropdownListField::chooseFirst() {
  std::string value;
  const int result = readVariable(kDropdownValueBuffer, value);
  if (const std::optional<int> n = initialChoice(result, value, static_cast<int>(box_->GetCount()))) {
    box_->SetSelection(*n);
  } else if (!allowEmpty_) {
    box_->SetSelection(0);
    onControlEvent(box_->GetId());
  }
}

void DropdownListField::onControlEvent(int) {
  if (!frame() || !box_) return;
  const int selected = box_->GetSelection();
  if (selected == wxNOT_FOUND) return;
  const std::string text = std::to_string(selected);
  std::string stored;
  if (!VariableManager::isStored(readVariable(kDropdownValueBuffer, stored)) || equalsIgnoringCase(stored, text)) return;
  writeVariable(text);
  notifyChange(0, true, box_);
}

void DropdownListField::loadValue() {
  if (!installer() || !shown() || !box_) return;
  std::string value;
  readVariable(kDropdownValueBuffer, value);
  const std::optional<long> n = parseStrictDecimal(value);
  if (!n || *n < 0) return;
  box_->SetSelection(*n < static_cast<long>(box_->GetCount()) ? static_cast<int>(*n) : wxNOT_FOUND);
}

void DropdownListField::storeValue() {
  if (!installer() || !shown() || !box_) return;
  if (const int selected = box_->GetSelection(); selected != wxNOT_FOUND) writeVariable(std::to_string(selected));
}

bool DropdownListField::beginLayout(int* y, int& top) {
  if (!box_) return false;
  if (!conditionHolds()) {
    setShownBit(false);
    label_->Hide();
    box_->Hide();
    return false;
  }
  setShownBit(true);
  top = rowTop(y);
  return true;
}

void DropdownListField::layout(int* y) {
  int top = 0;
  if (!beginLayout(y, top)) return;
  const int s = spacing();
  label_->Move(label_->GetPosition().x, top + s);
  box_->Move(box_->GetPosition().x, top + s + label_->GetSize().y + s);
  label_->Show();
  box_->Show();
  *y += height();
}

void DropdownListField::destroyControls() {
  destroyWindows({label_, box_});
  label_ = nullptr;
  box_ = nullptr;
}

void DropdownListField::setEnabled(bool enabled) {
  setEnabledBit(enabled);
  enableWindows({label_, box_}, enabled);
}

void DropdownListField::raise() {
  if (shown()) raiseWindows({label_, box_});
}

void DropdownListField::setShown(bool shown) {
  setShownBit(shown);
  showWindows({label_, box_}, shown);
}

void SpecialDropDownField::create(int x, int* y, int* nextWindowId, bool shown) {
  if (!frame()) return;
  setShownBit(shown);
  const FieldLayout& l = fieldLayout();
  const int width = l[FieldLayout::kWidth];
  const int s = spacing();
  const wxFont labelFont = MakeFont(15, 2);
  const wxFont boxFont = MakeFont(13, 1);
  const wxString labelText = fromUtf8(description().label);
  const int labelWidth = measure(labelText, labelFont).x;
  int boxX = x + s + labelWidth;
  int boxWidth = width - s - labelWidth;
  if (const int align = l[FieldLayout::kAlignPositionX]; align != 0) {
    boxX = align;
    boxWidth = x + width - align;
  }
  wxWindow* panel = frame()->pagePanel();
  wxArrayString items;
  expandList(description().content.c_str(), items);
  const wxFont panelFont = panel->GetFont();
  panel->SetFont(boxFont);
  box_ = new wxComboBox(panel, *nextWindowId, wxEmptyString, wxPoint(boxX, *y), wxSize(boxWidth, -1), items,
                        wxCB_READONLY, wxDefaultValidator, "comboBox");
  panel->SetFont(panelFont);
  box_->Show(shown);
  frame()->addFieldId(*nextWindowId, wxEVT_COMBOBOX, this);
  ++*nextWindowId;
  label_ = makeStaticText(*nextWindowId, labelText, wxPoint(x, *y), wxDefaultSize);
  label_->SetFont(labelFont);
  if (const wxString tip = toolTipText(); !tip.empty()) {
    label_->SetToolTip(tip);
    box_->SetToolTip(tip);
  }
  label_->Show(shown);
  ++*nextWindowId;
  const BaselineOffsets offsets = bottomAligned(label_->GetSize().y, box_->GetSize().y);
  box_->Move(box_->GetPosition() + wxPoint(0, offsets.box));
  label_->Move(label_->GetPosition() + wxPoint(0, offsets.label));
  applyForeground(box_, l[FieldLayout::kInputText]);
  applyBackground(box_, l[FieldLayout::kInputBackground]);
  applyForeground(label_, l[FieldLayout::kLabelColour]);
  setHeight(std::max(box_->GetSize().y, label_->GetSize().y) + s * 3 / 2);
  chooseFirst();
  if (shown) *y += height();
}

void SpecialDropDownField::layout(int* y) {
  int top = 0;
  if (!beginLayout(y, top)) return;
  const BaselineOffsets offsets = bottomAligned(label_->GetSize().y, box_->GetSize().y);
  label_->Move(label_->GetPosition().x, top + offsets.label);
  box_->Move(box_->GetPosition().x, top + offsets.box);
  label_->Show();
  box_->Show();
  applyBackground(box_, fieldLayout()[FieldLayout::kInputBackground]);
  applyForeground(box_, fieldLayout()[FieldLayout::kInputText]);
  *y += height();
}
