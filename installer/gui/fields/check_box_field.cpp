#include "check_box_field.h"

#include <wx/stattext.h>
#include <wx/window.h>

#include "check_controls.h"
#include "install_exchange_info.h"
#include "native_controls.h"
#include "variable_manager.h"

namespace {
uint32_t value(int32_t colour) { return static_cast<uint32_t>(colour); }
}  // namespace

bool CheckBoxField::special() const {
  InstallExchangeInfo* engine = installer();
  const UIConfiguration* configuration = engine ? engine->getUIConfiguration() : nullptr;
  return configuration && configuration->checkBoxVersion == 1;
}

void CheckBoxField::create(int x, int* y, int* nextWindowId, bool shown) {
  if (!frame()) return;
  const wxString label = fromUtf8(description().label);
  wxSize size;
  wxFont font;
  controlSizeAndFont(label, size, font);
  setShownBit(shown);
  const FieldLayout& l = fieldLayout();
  const int id = *nextWindowId;
  if (special()) {
    const ColourPair normal{value(l[FieldLayout::kCheckBackground]), value(l[FieldLayout::kLabelColour])};
    const ColourPair active{value(l[FieldLayout::kInputBackground]), value(l[FieldLayout::kInputText])};
    control_ = new wxSpecialCheckBox(frame()->pagePanel(), id, label, wxPoint(x, *y), size, &normal, &active,
                                     wxTAB_TRAVERSAL, 0, &font, value(l[FieldLayout::kButtonText]),
                                     value(l[FieldLayout::kButtonBackground]));
  } else {
    control_ = new wxNativeCheckBox(frame()->pagePanel(), id, label, wxPoint(x, *y), size);
  }
  wxWindow* window = control_->GetWindow();
  const wxString tip = toolTipText();
  if (!tip.empty()) window->SetToolTip(tip);
  window->Show(shown);
  if (colourTheme()) {
    applyForeground(window, l[FieldLayout::kLabelColour]);
    applyBackground(window, l[FieldLayout::kCheckBackground]);
  }
  setMainControl(window);
  std::string value;
  readVariable(5, value);
  control_->SetValue(!value.empty() && value[0] == '1');
  setHeight(spacing() * 3 / 2 + window->GetSize().y);
  if (shown) *y += height();
  frame()->addFieldId(id, wxEVT_CHECKBOX, this);
  ++*nextWindowId;
}

void CheckBoxField::onControlEvent(int) {
  if (!frame() || !control_) return;
  const std::string value = control_->GetValue() ? "1" : "0";
  std::string stored;
  if (!VariableManager::isStored(readVariable(5, stored)) || equalsIgnoringCase(stored, value)) return;
  writeVariable(value);
  notifyChange(0, true, control_->GetWindow());
}

bool CheckBoxField::updateTexts() {
  if (!DialogField::updateTexts() || !control_) return false;
  const wxString label = fromUtf8(description().label);
  wxSize size;
  wxFont font;
  controlSizeAndFont(label, size, font);
  if (auto* box = dynamic_cast<wxSpecialCheckBox*>(control_)) box->SetSizeAndRender(size);
  control_->GetWindow()->SetLabel(label);
  const wxString tip = toolTipText();
  if (!tip.empty()) control_->GetWindow()->SetToolTip(tip);
  return true;
}

void CheckBoxField::loadValue() {
  if (!installer() || !shown() || !control_) return;
  std::string value;
  readVariable(16, value);
  control_->SetValue(!equalsIgnoringCase(value, "0"));
}

void CheckBoxField::storeValue() {
  if (!installer() || !shown() || !control_) return;
  writeVariable(control_->GetValue() ? "1" : "0");
}

void CheckBoxField::layout(int* y) {
  if (!control_) return;
  wxWindow* window = control_->GetWindow();
  if (!conditionHolds()) {
    setShownBit(false);
    window->Hide();
    return;
  }
  setShownBit(true);
  window->Move(window->GetPosition().x, rowTop(y));
  window->Show();
  *y += height();
}

void CheckBoxField::setShown(bool shown) {
  setShownBit(shown);
  if (control_) control_->GetWindow()->Show(shown);
}

void CheckBoxField::destroyControls() {
  DialogField::destroyControls();
  control_ = nullptr;
}
