#pragma once
// A line of text typed into a variable: the plain edit box, its special
// style (label and box on one baseline, colours on hover and focus) and the
// password box (masked, never trimmed, its variable kept secret).

#include "dialog_field.h"
#include "box_look.h"

class wxStaticText;
class wxTextCtrl;

class EditBoxField : public DialogField {
 public:
  EditBoxField(int index, std::shared_ptr<const FieldDescription> description, const FieldLayout& layout, int spacing,
               bool trimValue = true);

  void onControlEvent(int) override {}
  void create(int x, int* y, int* nextWindowId, bool shown) override;
  void destroyControls() override;
  void setEnabled(bool enabled) override;
  void raise() override;
  void loadValue() override;
  void storeValue() override;
  void layout(int* y) override;
  bool isValid() override;
  void setShown(bool shown) override;
  // Moves label and box to the row starting at `top` and shows both.
  virtual void placeAt(int top);

  wxStaticText* label() const { return label_; }
  wxTextCtrl* textBox() const { return textBox_; }

 protected:
  // The plain builder with the text box's style.
  void createPlain(int x, int* y, int* nextWindowId, bool shown, long boxStyle);
  void bindBoxHandlers();
  void applyCreateColours();
  void finishCreate(int* y, bool shown);
  void onText(wxCommandEvent& event);
  void onFocus(wxFocusEvent& event);
  virtual void focusChanged(bool) {}

  bool updating_ = false;
  wxStaticText* label_ = nullptr;
  wxTextCtrl* textBox_ = nullptr;
  bool trimValue_;
};

class SpecialEditBoxField : public EditBoxField {
 public:
  using EditBoxField::EditBoxField;
  void create(int x, int* y, int* nextWindowId, bool shown) override;
  void placeAt(int top) override;

  const BoxLook& look() const { return look_; }

 private:
  void focusChanged(bool gained) override { look_.focusChanged(gained); }

  BoxLook look_;
};

class PasswordField : public EditBoxField {
 public:
  PasswordField(int index, std::shared_ptr<const FieldDescription> description, const FieldLayout& layout,
                int spacing);
  void create(int x, int* y, int* nextWindowId, bool shown) override;
};

// The plain edit box's columns: label width (2W)/5, the box after the
// label and a spacing, (3W)/5 - 2s wide.
struct EditBoxColumns {
  int labelWidth = 0;
  int boxOffset = 0;
  int boxWidth = 0;
};
EditBoxColumns editBoxColumns(int width, int spacing);
