#include "exit_confirmation.h"

#include <wx/app.h>

#include "dialog_field.h"
#include "install_exchange_info.h"
#include "main_frame.h"
#include "variable_manager.h"

namespace {

constexpr const char* kMissing = "Exit confirmation dialog does not exist";

bool conditionHolds(const std::string& condition, VariableManager* variables) {
  return condition.empty() || !variables || variables->evaluateCondition(condition.c_str()) != 0;
}

VariableManager* variablesOf(MainFrame& frame) {
  InstallExchangeInfo* installer = frame.installer();
  return installer ? installer->getVariableManager() : nullptr;
}

bool isPicture(const PageControl& control) {
  return control.kind == ControlDescription::kImage || control.kind == ControlDescription::kSlideShow;
}

// Shows the controls whose conditions hold; pictures get their window first.
void showControlsByCondition(MainFrame& frame, std::vector<PageControl>& controls) {
  VariableManager* variables = variablesOf(frame);
  for (PageControl& control : controls) {
    if (!conditionHolds(control.condition, variables)) continue;
    if (!control.window && isPicture(control) && control.picture.IsOk()) frame.createStaticBitmap(control);
    if (control.window) control.window->Show();
  }
}

template <typename Table>
void hideWindows(const Table& table) {
  for (const auto& item : table)
    if (item.window) item.window->Hide();
}

void finishShowing(MainFrame& frame) {
  frame.focusDefault(false);
  frame.Refresh(true);
  frame.Update();
}

}  // namespace

void showButtonsByCondition(const std::vector<PageButton>& buttons, VariableManager* variables) {
  for (const PageButton& button : buttons)
    if (button.window) button.window->Show(conditionHolds(button.condition, variables));
}

void stashPage(MainFrame& frame) {
  MainFrame::PageTables& page = frame.page();
  MainFrame::PageTables& saved = frame.savedPage();
  saved = MainFrame::PageTables();
  std::swap(page, saved);
  for (DialogField* field : saved.fields) field->setShown(false);
  for (DialogField* field : saved.subFields) field->setShown(false);
  hideWindows(saved.controls);
  hideWindows(saved.subControls);
  hideWindows(saved.buttons);
  hideWindows(saved.subButtons);
}

KUtils::ErrorCode createExitConfirmationControls(MainFrame* frame) {
  if (!frame) return {};
  InstallExchangeInfo* installer = frame->installer();
  const DialogDescription* dialog = installer ? installer->getExitConfirmationDialog() : nullptr;
  if (!dialog) return KUtils::ErrorCode("WxGUI::createExitConfirmationControls", -1, kMissing);
  std::vector<PageButton>& buttons = frame->exitButtons();
  std::vector<PageControl>& controls = frame->exitControls();
  for (const PageButton& button : buttons) destroyLater(button.window);
  for (const PageControl& control : controls)
    if (control.window) control.window->Destroy();
  buttons.clear();
  controls.clear();
  int nextId = kFirstExitButtonId;
  for (const auto& description : dialog->buttons) {
    PageButton button;
    frame->createButton(button, description, &nextId);
    if (button.window) button.window->Hide();
    buttons.push_back(std::move(button));
  }
  const bool uninstalling = installer->isUninstallMode();
  nextId = kFirstExitControlId;
  for (const auto& description : dialog->controls) {
    if (uninstalling && description->type != ControlDescription::kText) continue;
    PageControl control = frame->createPageControl(description, &nextId);
    if (isPicture(control) && control.picture.IsOk()) frame->createStaticBitmap(control);
    if (control.window) control.window->Hide();
    controls.push_back(std::move(control));
  }
  return {};
}

KUtils::ErrorCode setExitConfirmationDialog(MainFrame* frame) {
  InstallExchangeInfo* installer = frame ? frame->installer() : nullptr;
  if (!installer || !installer->getExitConfirmationDialog())
    return KUtils::ErrorCode("WxGUI::setExitConfirmationDialog", -1, kMissing);
  stashPage(*frame);
  MainFrame::PageTables& page = frame->page();
  page.buttons = frame->exitButtons();
  showButtonsByCondition(frame->exitButtons(), variablesOf(*frame));
  // Picture windows made now stay with the exit confirmation's records.
  showControlsByCondition(*frame, frame->exitControls());
  page.controls = frame->exitControls();
  frame->setPressedButton(nullptr);
  finishShowing(*frame);
  return {};
}

KUtils::ErrorCode returnFromExitConfirmation(MainFrame* frame) {
  if (!frame) return {};
  MainFrame::PageTables& page = frame->page();
  MainFrame::PageTables& saved = frame->savedPage();
  hideWindows(page.buttons);
  page.buttons.clear();
  hideWindows(page.controls);
  page.controls.clear();
  frame->setPressedButton(nullptr);
  VariableManager* variables = variablesOf(*frame);
  std::swap(page.fields, saved.fields);
  layoutFields(page.fields, frame->pageSize());
  std::swap(page.subFields, saved.subFields);
  layoutFields(page.subFields, frame->pageSize());
  std::swap(page.fieldIds, saved.fieldIds);
  std::swap(page.controls, saved.controls);
  showControlsByCondition(*frame, page.controls);
  std::swap(page.subControls, saved.subControls);
  showControlsByCondition(*frame, page.subControls);
  std::swap(page.buttons, saved.buttons);
  showButtonsByCondition(page.buttons, variables);
  std::swap(page.subButtons, saved.subButtons);
  showButtonsByCondition(page.subButtons, variables);
  finishShowing(*frame);
  return {};
}
