#pragma once
// A folder chosen for a variable: a label, a path box and a browse button
// opening the folder picker; the path is validated by the field's details
// (allowed characters, write access).

#include "dialog_field.h"
#include "box_look.h"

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
  bool valid_ = false;
};

class SpecialDirectoryField : public DirectoryField {
 public:
  using DirectoryField::DirectoryField;
  void create(int x, int* y, int* nextWindowId, bool shown) override;
  void layout(int* y) override;

  const BoxLook& look() const { return look_; }

 private:
  void focusChanged(bool gained) override { look_.focusChanged(gained); }
  BoxLook look_;
};

