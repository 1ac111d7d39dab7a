#pragma once
// A drop-down list whose chosen item's index is the variable's value: the
// plain field has its label above the box, the special style beside it on
// one baseline.

#include "dialog_field.h"

class wxComboBox;
class wxStaticText;

class DropdownListField : public DialogField {
 public:
  DropdownListField(int index, std::shared_ptr<const FieldDescription> description, const FieldLayout& layout,
                    int spacing);

  void onControlEvent(int windowId) override;
  void create(int x, int* y, int* nextWindowId, bool shown) override;
  void destroyControls() override;
  void setEnabled(bool enabled) override;
  void raise() override;
  void loadValue() override;
  void storeValue() override;
  void layout(int* y) override;
  bool isValid() override { return true; }
  void setShown(bool shown) override;

  wxStaticText* label() const { return label_; }
  wxComboBox* box() const { return box_; }
  bool allowEmpty() const { return allowEmpty_; }

 protected:
  // Hides label and box when the condition is false; otherwise the top.
  bool beginLayout(int* y, int& top);
  // Selects the stored item, or the first one (storing "0").
  void chooseFirst();

  wxStaticText* label_ = nullptr;
  wxComboBox* box_ = nullptr;
  bool allowEmpty_;
};

class SpecialDropDownField : public DropdownListField {
 public:
  using DropdownListField::DropdownListField;
  void create(int x, int* y, int* nextWindowId, bool shown) override;
  void layout(int* y) override;
};

// The index a stored value chooses at creation: a read that found the
// variable and a text beginning with a number below `count`.
std::optional<int> initialChoice(int readResult, const std::string& value, int count);
