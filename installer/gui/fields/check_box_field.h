#pragma once
// A check box bound to a variable holding "1" or "0".

#include "dialog_field.h"

class wxSettableControl;

class CheckBoxField : public DialogField {
 public:
  using DialogField::DialogField;

  void onControlEvent(int windowId) override;
  void create(int x, int* y, int* nextWindowId, bool shown) override;
  bool updateTexts() override;
  void loadValue() override;
  void storeValue() override;
  void layout(int* y) override;
  bool isValid() override { return true; }
  void setShown(bool shown) override;
  void destroyControls() override;

  wxSettableControl* control() const { return control_; }

 private:
  bool special() const;
  wxSettableControl* control_ = nullptr;
};
