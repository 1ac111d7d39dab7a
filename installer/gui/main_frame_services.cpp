// The main frame's services: accelerators of the page's mnemonics, texts
// after a language switch and the focus when a page is shown.

#include <wx/stattext.h>

#include "button_geometry.h"
#include "install_exchange_info.h"
#include "main_frame.h"
#include "progress_display.h"

void MainFrame::buildAccelerators() {
  std::vector<MnemonicButton> mnemonics;
  for (const std::vector<PageButton>* table : {&page_.buttons, &page_.subButtons})
    for (const PageButton& button : *table)
      if (button.description != nullptr)
        mnemonics.push_back({wxString::FromUTF8(button.description->label.c_str()), button.windowId});
  const std::vector<wxAcceleratorEntry> entries = mnemonicAccelerators(mnemonics);
  if (entries.empty()) return;
  for (const MnemonicButton& button : mnemonics)
    if (button.label.find('&') != wxString::npos)
      Bind(wxEVT_MENU, &MainFrame::onButtonCommand, this, button.windowId);
  const wxAcceleratorTable table(int(entries.size()), entries.data());
  if (table.IsOk()) SetAcceleratorTable(table);
}

void MainFrame::refreshButtonText(PageButton& button) {
  if (button.window == nullptr || button.description == nullptr) return;
  const ButtonDescription& description = *button.description;
  if (description.langId == -1 && (description.flags & ButtonDescription::kDefault) == 0) return;
  const UIConfiguration* config = installer_ != nullptr ? installer_->getUIConfiguration() : nullptr;
  const ButtonDescription adjusted = withButtonFontDefaults(description, config ? config->dialogButtonsVersion : 0,
                                                            config ? config->linkButtonsVersion : 0);
  const ButtonGeometry geometry =
      computeButtonGeometry(adjusted, pageSize(), [this](const wxString& text, const wxFont& font) {
        return textExtent(text, font);
      });
  button.x = geometry.position.x;
  button.y = geometry.position.y;
  button.width = geometry.size.x;
  button.height = geometry.size.y;
  button.window->Move(geometry.position);
  button.window->SetSize(geometry.size);
  button.window->SetFont(geometry.font);
  button.window->SetLabel(geometry.label);
}

void MainFrame::refreshControlText(PageControl& control) {
  if (control.kind != ControlDescription::kText || control.window == nullptr || control.description == nullptr ||
      control.description->langId == -1)
    return;
  auto* label = dynamic_cast<wxStaticText*>(control.window->FindWindow(ProgressDisplay::kTitleTextName));
  if (label == nullptr) return;
  const std::optional<PreparedText> prepared = prepareControlText(*control.description, control);
  if (!prepared) return;
  label->SetLabel(prepared->text);
  label->Move(prepared->position);
  label->SetSize(prepared->size);
  if (prepared->size.x > 0) label->Wrap(prepared->size.x);
}

void MainFrame::focusDefault(bool force) {
  if (!force && !IsActive()) return;
  const auto usable = [](const wxWindow* window) {
    return window != nullptr && window->IsShown() && window->IsEnabled();
  };
  if (usable(pressedButton_)) {
    pressedButton_->SetFocus();
    return;
  }
  for (const bool defaultOnly : {true, false})
    for (const std::vector<PageButton>* table : {&page_.buttons, &page_.subButtons})
      for (const PageButton& button : *table) {
        const bool isDefault = (button.flags & ButtonDescription::kDefault) != 0;
        if (isDefault) defaultButtonId_ = button.windowId;
        if ((isDefault || !defaultOnly) && usable(button.window)) {
          button.window->SetFocus();
          return;
        }
      }
}
