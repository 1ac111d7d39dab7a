// The wizard's page fields: built through the field factory, refreshed,
// stored, loaded and torn down in the order the fields expect, and the
// frame's side of their events and validation.

#include <wx/app.h>

#include "dialog_field.h"
#include "dialog_manager.h"
#include "gui_scale.h"
#include "install_exchange_info.h"
#include "main_frame.h"
#include "variable_manager.h"
#include "wx_gui.h"

namespace {

bool holds(VariableManager* variables, const std::string& expression) {
  return expression.empty() || variables == nullptr || variables->evaluateCondition(expression.c_str()) != 0;
}

// A field with an `Enable` text (radio buttons excepted) follows it.
void applyEnable(DialogField& field, VariableManager* variables) {
  const FieldDescription& description = field.description();
  if (description.enable.empty() || description.type == FieldDescription::kRadioButtons) return;
  field.setEnabled(holds(variables, description.enable));
}

}  // namespace

// The frame's side.

void MainFrame::addFieldId(int id, wxEventType type, DialogField* field) {
  Bind(wxEventTypeTag<wxCommandEvent>(type), &MainFrame::onFieldCommand, this, id);
  page_.fieldIds.push_back({id, field, type});
}

void MainFrame::clearFieldIds() {
  for (const FieldId& pair : page_.fieldIds)
    Unbind(wxEventTypeTag<wxCommandEvent>(pair.type), &MainFrame::onFieldCommand, this, pair.windowId);
  page_.fieldIds.clear();
}

void MainFrame::onFieldCommand(wxCommandEvent& event) {
  const auto found = std::find_if(page_.fieldIds.begin(), page_.fieldIds.end(),
                                  [&](const FieldId& pair) { return pair.windowId == event.GetId(); });
  if (found != page_.fieldIds.end()) found->field->onControlEvent(event.GetId());
}

bool MainFrame::validateFields(const std::vector<DialogField*>& fields) {
  return installer_ != nullptr && !::validateFields(fields, *installer_);
}

int MainFrame::computeInstallerState() {
  if (installer_ == nullptr) return 0;
  std::vector<DialogField*> all = page_.fields;
  all.insert(all.end(), page_.subFields.begin(), page_.subFields.end());
  // The pass sets the state to 4 while a field is invalid and back to 0
  // when none is.
  validateFields(all);
  return installer_->getInstallerState();
}

// The front-end's side.

void MainFrame::removeFieldIds(const DialogField* field) {
  std::erase_if(page_.fieldIds, [&](const FieldId& pair) {
    if (pair.field != field) return false;
    Unbind(wxEventTypeTag<wxCommandEvent>(pair.type), &MainFrame::onFieldCommand, this, pair.windowId);
    return true;
  });
}

void WxGUI::deleteFields(std::vector<DialogField*>& fields) {
  for (DialogField* field : fields) {
    if (frame_ != nullptr) frame_->removeFieldIds(field);
    field->destroyControls();
    delete field;
  }
  fields.clear();
}

void WxGUI::buildFields(int dialog, int sub, std::vector<DialogField*>& table) {
  deleteFields(table);
  frame_->clearFieldIds();
  InstallExchangeInfo* ex = exchange();
  VariableManager* variables = ex->getVariableManager();
  const wxSize page = frame_->pageSize();
  int y = scaled(65);
  // A sub-dialog's fields take ids above the dialog's.
  int nextId = sub < 0 ? 200 : 250;
  const int count = ex->getDialogFieldCount(dialog, sub);
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<const FieldDescription> description = ex->getDialogField(dialog, i, sub);
    if (description == nullptr) continue;
    const int x = description->x == -1                ? scaled(25)
                  : description->hAlign == kAlignRight ? page.x - scaled(description->x)
                                                       : scaled(description->x);
    if (description->y != -1)
      y = description->vAlign == kAlignBottom ? page.y - scaled(description->y) : scaled(description->y);
    const bool shown = holds(variables, description->condition);
    if (std::unique_ptr<DialogField> field = createField(frame_, description, x, &y, &nextId, i, shown))
      table.push_back(field.release());
  }
}

void WxGUI::refreshFields(int dialog, int sub, const std::unordered_set<std::string>& changed) {
  if (sub < 0) storeDialogValues(dialog);
  std::vector<DialogField*>& fields = sub < 0 ? frame_->page().fields : frame_->page().subFields;
  for (DialogField* field : fields)
    if (changed.count(field->description().variable) == 0) field->storeValue();
  const int pageHeight = frame_->pageHeight();
  int y = scaled(60);
  for (DialogField* field : fields) {
    const FieldDescription& description = field->description();
    if (description.y > 0)
      y = description.vAlign == kAlignBottom ? pageHeight - scaled(description.y) : scaled(description.y);
    field->layout(&y);
  }
  loadDialogValues(dialog, sub);
}

void WxGUI::loadDialogValues(int, int sub) {
  if (frame_ == nullptr || exchange() == nullptr) return;
  VariableManager* variables = exchange()->getVariableManager();
  std::vector<std::vector<DialogField*>*> tables{&frame_->page().fields};
  if (sub >= 0) tables.push_back(&frame_->page().subFields);
  for (std::vector<DialogField*>* table : tables)
    for (DialogField* field : *table) {
      field->loadValue();
      applyEnable(*field, variables);
    }
}

int WxGUI::prepareDialog(int) { return preparePage(kDialogFields); }

int WxGUI::prepareSubdialog(int, int) { return preparePage(kSubDialogFields); }

int WxGUI::preparePage(PageFields which) {
  if (exchange() == nullptr) return -1;
  if (frame_ == nullptr) return 0;
  for (DialogField* field : which == kDialogFields ? frame_->page().fields : frame_->page().subFields)
    field->storeValue();
  frame_->clearFieldIds();
  if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
  frame_->setPressedButton(nullptr);
  frame_->setMnemonicsShown(false);
  frame_->setEnterNavigates(false);
  frame_->setDefaultButtonId(MainFrame::kFirstButtonId);
  return 0;
}

int WxGUI::storeDialogValues(int) {
  if (exchange() == nullptr) return -1;
  if (frame_ == nullptr) return 0;
  for (DialogField* field : frame_->page().fields) field->storeValue();
  recheckMainProgress();
  return 0;
}

int WxGUI::storeSubdialogValues(int dialog, int sub) {
  if (sub < 0) return storeDialogValues(dialog);
  if (exchange() == nullptr) return -1;
  if (frame_ == nullptr) return 0;
  for (DialogField* field : frame_->page().subFields) field->storeValue();
  recheckMainProgress();
  return 0;
}

void WxGUI::destroyDialogFields() {
  if (frame_ == nullptr) return;
  MainFrame::PageTables& page = frame_->page();
  for (const PageControl& control : page.subControls)
    if (control.window != nullptr) {
      control.window->Hide();
      control.window->Destroy();
    }
  page.subControls.clear();
  for (const PageButton& button : page.subButtons)
    if (button.window != nullptr) {
      button.window->Hide();
      button.window->Destroy();
    }
  page.subButtons.clear();
  deleteFields(page.subFields);
}

void WxGUI::updateFieldTexts() {
  for (std::vector<DialogField*>* table : {&frame_->page().fields, &frame_->page().subFields})
    for (DialogField* field : *table) field->updateTexts();
}
