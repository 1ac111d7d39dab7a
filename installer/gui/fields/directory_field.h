#pragma once
// A folder chosen for a variable: a label, a path box and a browse button
// opening the folder picker; the path is validated by the field's details
// (allowed characters, write access).

#include <array>

#include "dialog_field.h"

class wxButton;
class wxStaticText;
class wxTextCtrl;

class DirectoryField : public DialogField {
 public:
  using DialogField::DialogField;

  void onControlEvent(int windowId) override;
  void create(int x, int* y, int* nextWindowId, bool shown) override;
  void destroyControls() override;
  void setEnabled(bool enabled) override;
  void raise() override;
  void loadValue() override;
  void storeValue() override;
  void layout(int* y) override;
  bool isValid() override;
  void setShown(bool shown) override;

  wxStaticText* label() const { return label_; }
  wxTextCtrl* pathBox() const { return pathBox_; }
  wxWindow* browseButton() const { return browseButton_; }

 protected:
  // Shows the folder picker preset to `start`: the chosen folder, or
  // nothing when the user cancelled.
  virtual std::optional<wxString> pickFolder(const wxString& start);
  // Hides the controls when the condition is false; otherwise the row's top.
  bool beginLayout(int* y, int& top);
  void applyLayoutColours();
  void applyValidityColours(bool valid);
  void bindBoxHandlers();
  void finishCreate(int* y, int* nextWindowId, bool shown);
  std::string initialPath() const;
  void onText(wxCommandEvent& event);
  void onFocus(wxFocusEvent& event);
  virtual void focusChanged(bool) {}

  bool updating_ = false;
  wxStaticText* label_ = nullptr;
  wxTextCtrl* pathBox_ = nullptr;
  wxWindow* browseButton_ = nullptr;
  bool hovering_ = false;
  bool focused_ = false;
  bool valid_ = false;
};

class SpecialDirectoryField : public DirectoryField {
 public:
  using DirectoryField::DirectoryField;
  void create(int x, int* y, int* nextWindowId, bool shown) override;
  void layout(int* y) override;

  // Hover background, focus background, normal background, label colour
  // while focused, label colour otherwise.
  const std::array<wxColour, 5>& colours() const { return colours_; }

 private:
  void focusChanged(bool gained) override;
  void onMouse(wxMouseEvent& event);
  void paint(int box, int label);
  std::array<wxColour, 5> colours_;
};

