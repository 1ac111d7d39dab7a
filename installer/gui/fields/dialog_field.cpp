#include "dialog_field.h"

#include <algorithm>
#include <vector>

#include <wx/app.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include "check_box_field.h"
#include "colours.h"
#include "console_fields.h"
#include "custom_control.h"
#include "directory_field.h"
#include "disk_space_field.h"
#include "dropdown_list_field.h"
#include "edit_box_field.h"
#include "gui_scale.h"
#include "install_parameter_field.h"
#include "install_exchange_info.h"
#include "radio_buttons_field.h"
#include "text_with_links_field.h"
#include "variable_manager.h"

DialogField::DialogField(int index, std::shared_ptr<const FieldDescription> description, const FieldLayout& layout,
                         int spacing, int initialHeight)
    : spacing_(spacing),
      index_(index),
      height_(initialHeight),
      description_(std::move(description)),
      layout_(layout) {}

DialogField::~DialogField() = default;

void DialogField::destroyControls() {
  if (mainControl_) mainControl_->Destroy();
  mainControl_ = nullptr;
}

bool DialogField::updateTexts() {
  if (!frame_) return false;
  const FieldDescription& d = *description_;
  return d.langId != -1 || d.descLangId != -1 || d.tooltipLangId != -1 || d.contentLangId != -1;
}

void DialogField::setEnabled(bool enabled) {
  setEnabledBit(enabled);
  if (mainControl_) mainControl_->Enable(enabled);
}

void DialogField::raise() {
  if (mainControl_ && shown()) mainControl_->Raise();
}

void DialogField::setShownBit(bool shown) { state_ = shown ? (state_ | kShown) : (state_ & ~kShown); }

void DialogField::setEnabledBit(bool enabled) { state_ = enabled ? (state_ | kEnabled) : (state_ & ~kEnabled); }

void DialogField::computePosition(int* x, int* y) const {
  if (!frame_) return;
  const wxSize page = frame_->pageSize();
  computeFieldPosition(layout_, page.x, page.y, guiScale(), *x, *y);
}

int DialogField::expandList(const char* text, wxArrayString& out) const {
  out.clear();
  VariableManager* manager = variables();
  for (const std::string& item : nonEmptyItems(text ? text : "")) {
    std::string expanded = item;
    if (manager) {
      KUtils::CharString result;
      manager->expandToString(item.c_str(), result, false);
      expanded = result.ptr() ? result.ptr() : "";
    }
    ConsoleInterface::cleanPath(expanded);
    out.push_back(fromUtf8(expanded));
  }
  return static_cast<int>(out.size());
}

void DialogField::controlSizeAndFont(const wxString& label, wxSize& size, wxFont& font) const {
  size = wxDefaultSize;
  if (layout_[FieldLayout::kWidth] > 0) size.x = layout_[FieldLayout::kWidth];
  if (layout_[FieldLayout::kHeight] > 0) size.y = layout_[FieldLayout::kHeight];
  InstallExchangeInfo* engine = installer();
  const UIConfiguration* configuration = engine ? engine->getUIConfiguration() : nullptr;
  if (!configuration || configuration->checkBoxVersion != 1) return;
  const int fontSize = layout_[FieldLayout::kFontSize];
  const int weight = layout_[FieldLayout::kFontWeight];
  font = MakeFont(fontSize == -1 ? 15 : fontSize, weight == 0 ? 1 : weight);
  const wxSize text = measure(label, font);
  const Extent extent = specialCheckSize({text.x, text.y}, guiScale());
  size = wxSize(extent.width, extent.height);
}

InstallExchangeInfo* DialogField::installer() const { return frame_ ? frame_->installer() : nullptr; }

VariableManager* DialogField::variables() const {
  InstallExchangeInfo* engine = installer();
  return engine ? engine->getVariableManager() : nullptr;
}

int DialogField::readVariable(int size, std::string& value) const {
  value.clear();
  VariableManager* manager = variables();
  if (!manager) return VariableManager::kNotFound;
  std::vector<char> buffer(size_t(size), '\0');
  const int result = manager->getVariable(description_->variable.c_str(), buffer.data(), size);
  buffer.back() = '\0';
  value = buffer.data();
  return result;
}

std::optional<std::string> DialogField::readVariable(int size) const {
  std::string value;
  if (!VariableManager::isStored(readVariable(size, value))) return std::nullopt;
  return value;
}

void DialogField::writeVariable(const std::string& value) const {
  if (VariableManager* manager = variables()) manager->setVariable(description_->variable.c_str(), value.c_str());
}

bool DialogField::evaluate(const std::string& expression) const {
  VariableManager* manager = variables();
  return !manager || manager->evaluateCondition(expression.c_str()) != 0;
}

bool DialogField::conditionHolds() const { return evaluate(description_->condition); }

bool DialogField::colourTheme() const {
  InstallExchangeInfo* engine = installer();
  return engine && engine->hasCustomColours();
}

uint32_t DialogField::themeColour(int index) const {
  InstallExchangeInfo* engine = installer();
  return engine ? static_cast<uint32_t>(engine->getThemeColour(index)) : kColourNotSet;
}

wxString DialogField::toolTipText() const {
  return fromUtf8(!description_->tooltip.empty() ? description_->tooltip : description_->description);
}

int DialogField::rowTop(const int* y) const {
  int x = 0;
  int top = *y;
  if (layout_[FieldLayout::kY] > 0) computePosition(&x, &top);
  return top;
}

wxStaticText* DialogField::makeStaticText(int id, const wxString& label, const wxPoint& position, const wxSize& size) {
  return CreateStaticText(colourTheme(), frame_->pagePanel(), id, label, position, size, 0,
                          themeColour(kThemeInactiveText));
}

wxStaticText* DialogField::makeLabel(int id, const wxPoint& position, const wxSize& size, bool shown,
                                     const wxFont* font) {
  wxStaticText* label = makeStaticText(id, fromUtf8(description_->label), position, size);
  if (font) label->SetFont(*font);
  if (const wxString tip = toolTipText(); !tip.empty()) label->SetToolTip(tip);
  label->Show(shown);
  return label;
}

wxSize DialogField::measure(const wxString& text, const wxFont& font) const {
  return frame_ ? frame_->textExtent(text, font) : wxSize();
}

void DialogField::notifyChange(int extraFlags, bool force, wxWindow* pressed) {
  const int dependants = frame_->variableDependants(description_->variable);
  if (dependants == 0 && extraFlags == 0) return;
  if (pressed) frame_->setPressedButton(pressed);
  frame_->refreshCurrentDialog(dependants | extraFlags, force);
}

std::array<wxColour, 5> specialFieldColours(const std::function<uint32_t(int)>& theme) {
  const wxColour hover = ColourFromRgb(theme(kThemeDefaultActiveButtonBackground));
  const wxColour focus = ColourFromRgb(theme(kThemeActiveButtonsText));
  const wxColour normal = ColourFromRgb(theme(kThemeActiveText));
  return {hover, focus, normal, focus, normal};
}

BaselineOffsets bottomAligned(int labelHeight, int boxHeight) {
  if (boxHeight < labelHeight) return {0, labelHeight - boxHeight};
  return {boxHeight - labelHeight, 0};
}

void applyForeground(wxWindow* window, int32_t colour) {
  if (window && fieldColourSet(colour)) window->SetForegroundColour(ColourFromRgb(uint32_t(colour)));
}

void applyBackground(wxWindow* window, int32_t colour) {
  if (window && fieldColourSet(colour)) window->SetBackgroundColour(ColourFromRgb(uint32_t(colour)));
}

void destroyWindows(std::initializer_list<wxWindow*> windows) {
  for (wxWindow* window : windows)
    if (window) window->Destroy();
}

void enableWindows(std::initializer_list<wxWindow*> windows, bool enable) {
  for (wxWindow* window : windows)
    if (window) window->Enable(enable);
}

void raiseWindows(std::initializer_list<wxWindow*> windows) {
  for (wxWindow* window : windows)
    if (window) window->Raise();
}

void showWindows(std::initializer_list<wxWindow*> windows, bool show) {
  for (wxWindow* window : windows)
    if (window) window->Show(show);
}

void destroyLater(wxWindow* window) {
  if (!window) return;
  window->Hide();
  wxTheApp->ScheduleForDestruction(window);
}

std::string toUtf8(const wxString& text) {
  const wxScopedCharBuffer buffer = text.utf8_str();
  return std::string(buffer.data(), buffer.length());
}

wxString fromUtf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

namespace {

std::unique_ptr<DialogField> makeField(FieldClass kind, int index, std::shared_ptr<const FieldDescription> d,
                                       const FieldLayout& layout, int spacing) {
  switch (kind) {
    case FieldClass::kDirectory:
      return std::make_unique<DirectoryField>(index, std::move(d), layout, spacing);
    case FieldClass::kSpecialDirectory:
      return std::make_unique<SpecialDirectoryField>(index, std::move(d), layout, spacing);
    case FieldClass::kCheckBox:
      return std::make_unique<CheckBoxField>(index, std::move(d), layout, spacing);
    case FieldClass::kRadioButtons:
      return std::make_unique<RadioButtonsField>(index, std::move(d), layout, spacing);
    case FieldClass::kInstallParameter:
      return std::make_unique<InstallParameterField>(index, std::move(d), layout, spacing);
    case FieldClass::kEditBox:
      return std::make_unique<EditBoxField>(index, std::move(d), layout, spacing);
    case FieldClass::kSpecialEditBox:
      return std::make_unique<SpecialEditBoxField>(index, std::move(d), layout, spacing);
    case FieldClass::kPassword:
      return std::make_unique<PasswordField>(index, std::move(d), layout, spacing);
    case FieldClass::kDiskSpace:
      return std::make_unique<DiskSpaceField>(index, std::move(d), layout, spacing);
    case FieldClass::kTextWithLinks:
      return std::make_unique<TextWithLinksField>(index, std::move(d), layout, spacing);
    case FieldClass::kDropdownList:
      return std::make_unique<DropdownListField>(index, std::move(d), layout, spacing);
    case FieldClass::kSpecialDropDown:
      return std::make_unique<SpecialDropDownField>(index, std::move(d), layout, spacing);
    case FieldClass::kNone:
      break;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<DialogField> createField(FieldHost* frame, std::shared_ptr<const FieldDescription> description, int x,
                                         int* y, int* nextWindowId, int index, bool shown) {
  if (!frame || !description) return nullptr;
  const double scale = guiScale();
  const FieldLayout layout =
      adjustFieldLayout(fieldLayoutFromDescription(*description), x, frame->pageSize().x, scale);
  InstallExchangeInfo* engine = frame->installer();
  const FieldClass kind = fieldClassFor(description->type, engine ? engine->getUIConfiguration() : nullptr);
  const std::string enable = description->enable;
  const bool radio = description->type == FieldDescription::kRadioButtons;
  std::unique_ptr<DialogField> field = makeField(kind, index, std::move(description), layout, scaleLength(8, scale));
  if (!field) return nullptr;
  field->setFrame(frame);
  field->create(x, y, nextWindowId, shown);
  field->raise();
  if (!enable.empty() && !radio) {
    VariableManager* manager = engine ? engine->getVariableManager() : nullptr;
    field->setEnabled(!manager || manager->evaluateCondition(enable.c_str()) != 0);
  }
  return field;
}

void layoutFields(const std::vector<DialogField*>& fields, const wxSize& page) {
  const double scale = guiScale();
  int y = scaleLength(kPageRefreshTop, scale);
  for (DialogField* field : fields) {
    if (field->description().y > 0) fieldStartY(field->description(), page.y, scale, y);
    field->layout(&y);
  }
}

bool validateFields(const std::vector<DialogField*>& fields, InstallExchangeInfo& installer) {
  bool allValid = true;
  VariableManager* manager = installer.getVariableManager();
  for (DialogField* field : fields) {
    const bool valid = field->isValid();
    allValid = allValid && valid;
    const std::string& variable = field->description().validationVariable;
    if (manager && !variable.empty()) manager->setVariable(variable.c_str(), valid ? "1" : "0");
  }
  if (!allValid)
    installer.setInstallerState(4);
  else if (installer.getInstallerState() == 4)
    installer.setInstallerState(0);
  return allValid;
}
