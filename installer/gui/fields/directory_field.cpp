#include "directory_field.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "buttons.h"
#include "colours.h"
#include "console_fields.h"
#include "gui_scale.h"
#include "installer.h"
#include "variable_manager.h"

namespace {

constexpr int kPathBuffer = 512;
constexpr int kDirectoryBuffer = 1560;

std::string normalised(std::string path) {
  ConsoleInterface::cleanPath(path);
  return path;
}

std::string cut(std::string text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

}  // namespace

std::string DirectoryField::initialPath() const {
  std::string value;
  readVariable(kPathBuffer, value);
  return normalised(value);
}

void DirectoryField::bindBoxHandlers() {
  const int id = pathBox_->GetId();
  pathBox_->Bind(wxEVT_TEXT, &DirectoryField::onText, this, id);
  pathBox_->Bind(wxEVT_SET_FOCUS, &DirectoryField::onFocus, this, id);
  pathBox_->Bind(wxEVT_KILL_FOCUS, &DirectoryField::onFocus, this, id);
}

void DirectoryField::create(int x, int* y, int* nextWindowId, bool shown) {
  if (!frame() || !installer()) return;
  const std::string path = initialPath();
  setShownBit(shown);
  const FieldLayout& l = fieldLayout();
  const int width = l[FieldLayout::kWidth];
  const int s = spacing();
  const int buttonWidth = scaled(30);
  int boxX = x + width / 3 + s;
  int boxWidth = (2 * width) / 3 - 2 * s - buttonWidth;
  if (const int align = l[FieldLayout::kAlignPositionX]; align != 0) {
    boxX = align;
    boxWidth = x + width - s - align - buttonWidth;
  }
  wxWindow* panel = frame()->pagePanel();
  pathBox_ = new wxTextCtrl(panel, *nextWindowId, fromUtf8(path), wxPoint(boxX, *y), wxSize(boxWidth, -1), 0,
                            wxDefaultValidator, "text");
  bindBoxHandlers();
  pathBox_->Show(shown);
  ++*nextWindowId;
  const int boxHeight = pathBox_->GetSize().y;
  label_ = makeLabel(*nextWindowId, wxPoint(x, *y + std::max(0, boxHeight - frame()->lineHeight()) / 2),
                     wxSize(width / 3, -1), shown);
  ++*nextWindowId;
  const int buttonId = *nextWindowId;
  const wxPoint buttonAt(x + width - buttonWidth, *y);
  if (colourTheme()) {
    const ColourPair normal{themeColour(kThemeButtonsBackground), themeColour(kThemeInactiveText)};
    const ColourPair active{themeColour(kThemeActiveButtonsBackground), themeColour(kThemeActiveButtonsText)};
    browseButton_ = new wxDialogButton(panel, buttonId, "...", buttonAt, wxSize(buttonWidth, boxHeight), &normal,
                                       &active, 0, 0, nullptr, nullptr);
  } else {
    browseButton_ = new wxButton(panel, buttonId, "...", buttonAt, wxSize(buttonWidth, boxHeight), 0,
                                 wxDefaultValidator, "button");
  }
  browseButton_->Show(shown);
  ++*nextWindowId;
  if (colourTheme()) applyLayoutColours();
  finishCreate(y, nextWindowId, shown);
}

void DirectoryField::applyLayoutColours() {
  const FieldLayout& l = fieldLayout();
  applyForeground(browseButton_, l[FieldLayout::kButtonText]);
  applyBackground(browseButton_, l[FieldLayout::kButtonBackground]);
  applyForeground(pathBox_, l[FieldLayout::kInputText]);
  applyBackground(pathBox_, l[FieldLayout::kInputBackground]);
  applyForeground(label_, l[FieldLayout::kLabelColour]);
  if (!isValid()) {
    applyBackground(pathBox_, l[FieldLayout::kInvalidBackground]);
    applyForeground(pathBox_, l[FieldLayout::kInvalidText]);
  }
}

void DirectoryField::applyValidityColours(bool valid) {
  const FieldLayout& l = fieldLayout();
  applyBackground(pathBox_, valid ? l[FieldLayout::kInputBackground] : l[FieldLayout::kInvalidBackground]);
  applyForeground(pathBox_, valid ? l[FieldLayout::kInputText] : l[FieldLayout::kInvalidText]);
}

void DirectoryField::finishCreate(int* y, int*, bool shown) {
  setHeight(std::max(pathBox_->GetSize().y, label_->GetSize().y) + spacing() * 3 / 2);
  if (shown) *y += height();
  frame()->addFieldId(browseButton_->GetId(), wxEVT_BUTTON, this);
  valid_ = isValid();
}

void DirectoryField::onControlEvent(int) {
  if (!frame() || !pathBox_) return;
  frame()->setPressedButton(browseButton_);
  const std::optional<wxString> picked = pickFolder(pathBox_->GetValue());
  if (!picked) return;
  const std::string chosen = cut(toUtf8(*picked), Installer::kMaxPath);
  writeVariable(chosen);
  pathBox_->SetValue(fromUtf8(chosen));
  valid_ = isValid();
}

std::optional<wxString> DirectoryField::pickFolder(const wxString& start) {
  wxDirDialog picker(frame()->pagePanel(), "Select a directory", wxEmptyString, wxDD_DEFAULT_STYLE,
                     wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
  picker.SetPath(start);
  if (picker.ShowModal() != wxID_OK) return std::nullopt;
  return picker.GetPath();
}

void DirectoryField::onText(wxCommandEvent& event) {
  event.Skip();
  if (!installer() || !shown() || !pathBox_) return;
  updating_ = true;
  const std::string text = normalised(cut(toUtf8(pathBox_->GetValue()), kPathBuffer - 1));
  std::string stored;
  bool validityChanged = false;
  if (VariableManager::isStored(readVariable(kDirectoryBuffer, stored)) && stored != text) {
    const bool valid = isValid();
    validityChanged = valid != valid_ && !description().validationVariable.empty();
    valid_ = valid;
  }
  writeVariable(text);
  notifyChange(validityChanged ? 2 : 0, false, nullptr);
  updating_ = false;
}

void DirectoryField::onFocus(wxFocusEvent& event) {
  const bool gained = event.GetEventType() == wxEVT_SET_FOCUS;
  focusChanged(gained);
  if (frame()) frame()->setEnterNavigates(gained);
  event.Skip();
}

void DirectoryField::loadValue() {
  if (!installer() || !shown() || updating_ || !pathBox_) return;
  std::string value;
  if (!VariableManager::isStored(readVariable(kDirectoryBuffer, value))) return;
  pathBox_->ChangeValue(fromUtf8(normalised(value)));
  valid_ = isValid();
}

void DirectoryField::storeValue() {
  if (!installer() || !shown() || !pathBox_ || !pathBox_->IsModified()) return;
  const std::string text = cut(toUtf8(pathBox_->GetValue()), kPathBuffer - 1);
  pathBox_->DiscardEdits();
  writeVariable(normalised(text));
}

bool DirectoryField::isValid() {
  if (!shown() || !enabled() || !pathBox_) return true;
  const std::string path = normalised(toUtf8(pathBox_->GetValue()));
  return ConsoleInterface::validateDirectoryPath(path.c_str(), description().details);
}

bool DirectoryField::beginLayout(int* y, int& top) {
  if (!pathBox_) return false;
  if (!conditionHolds()) {
    label_->Hide();
    browseButton_->Hide();
    pathBox_->Hide();
    setShownBit(false);
    return false;
  }
  setShownBit(true);
  top = rowTop(y);
  return true;
}

void DirectoryField::layout(int* y) {
  int top = 0;
  if (!beginLayout(y, top)) return;
  const int boxHeight = pathBox_->GetSize().y;
  label_->Move(label_->GetPosition().x, top + std::max(0, boxHeight - frame()->lineHeight()) / 2);
  browseButton_->Move(browseButton_->GetPosition().x, top);
  pathBox_->Move(pathBox_->GetPosition().x, top);
  label_->Show();
  browseButton_->Show();
  pathBox_->Show();
  if (colourTheme()) {
    applyValidityColours(valid_);
    pathBox_->Update();
  }
  *y += height();
}

void DirectoryField::destroyControls() {
  destroyWindows({label_, pathBox_});
  destroyLater(browseButton_);
  label_ = nullptr;
  pathBox_ = nullptr;
  browseButton_ = nullptr;
}

void DirectoryField::setEnabled(bool enabled) {
  setEnabledBit(enabled);
  enableWindows({label_, pathBox_, browseButton_}, enabled);
}

void DirectoryField::raise() {
  if (shown()) raiseWindows({label_, pathBox_, browseButton_});
}

void DirectoryField::setShown(bool shown) {
  setShownBit(shown);
  showWindows({label_, browseButton_, pathBox_}, shown);
}

void SpecialDirectoryField::create(int x, int* y, int* nextWindowId, bool shown) {
  if (!frame() || !installer()) return;
  const std::string path = initialPath();
  setShownBit(shown);
  const FieldLayout& l = fieldLayout();
  const int width = l[FieldLayout::kWidth];
  const int s = spacing();
  const int buttonWidth = scaled(38);
  const wxFont labelFont = MakeFont(15, 2);
  const wxFont boxFont = MakeFont(13, 1);
  int boxX = x + width / 3 + s;
  int boxWidth = width - 2 * s - buttonWidth - width / 3;
  if (const int align = l[FieldLayout::kAlignPositionX]; align != 0) {
    boxX = align;
    boxWidth = x + width - s - buttonWidth - align;
  }
  wxWindow* panel = frame()->pagePanel();
  pathBox_ = look_.createBox(panel, *nextWindowId, fromUtf8(path), wxPoint(boxX, *y), boxWidth, boxFont);
  bindBoxHandlers();
  pathBox_->Show(shown);
  ++*nextWindowId;
  label_ = makeLabel(*nextWindowId, wxPoint(x, *y), wxDefaultSize, shown, &labelFont);
  ++*nextWindowId;
  const ColourPair normal{themeColour(kThemeDefaultButtonBackground), themeColour(kThemeDefaultButtonText)};
  const ColourPair active{themeColour(kThemeDefaultActiveButtonBackground),
                          themeColour(kThemeDefaultActiveButtonText)};
  browseButton_ = new wxBrowseButton(panel, *nextWindowId, "...", wxPoint(x + width - buttonWidth, *y),
                                     wxSize(buttonWidth, pathBox_->GetSize().y), &normal, &active, 0, 0, nullptr,
                                     nullptr);
  browseButton_->Show(shown);
  ++*nextWindowId;
  const BaselineOffsets offsets = bottomAligned(label_->GetSize().y, pathBox_->GetSize().y);
  pathBox_->Move(pathBox_->GetPosition() + wxPoint(0, offsets.box));
  browseButton_->Move(browseButton_->GetPosition() + wxPoint(0, offsets.box));
  label_->Move(label_->GetPosition() + wxPoint(0, offsets.label));
  applyLayoutColours();
  look_.start(label_, specialFieldColours([this](int index) { return themeColour(index); }));
  finishCreate(y, nextWindowId, shown);
}

void SpecialDirectoryField::layout(int* y) {
  int top = 0;
  if (!beginLayout(y, top)) return;
  const BaselineOffsets offsets = bottomAligned(label_->GetSize().y, pathBox_->GetSize().y);
  label_->Move(label_->GetPosition().x, top + offsets.label);
  browseButton_->Move(browseButton_->GetPosition().x, top + offsets.box);
  pathBox_->Move(pathBox_->GetPosition().x, top + offsets.box);
  label_->Show();
  browseButton_->Show();
  pathBox_->Show();
  applyValidityColours(valid_);
  *y += height();
}
