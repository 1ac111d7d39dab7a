#pragma once
// A parameter chosen on an earlier page shown read-only: its label and its
// value rendered for the parameter's kind (folder, yes/no, chosen option,
// typed text or a fixed text), shortened to the value column.

#include "dialog_field.h"

class wxStaticText;

class InstallParameterField : public DialogField {
 public:
  InstallParameterField(int index, std::shared_ptr<const FieldDescription> description, const FieldLayout& layout,
                        int spacing);

  void onControlEvent(int) override {}
  void create(int x, int* y, int* nextWindowId, bool shown) override;
  void destroyControls() override;
  void setEnabled(bool enabled) override;
  void raise() override;
  void loadValue() override;
  void storeValue() override {}
  void layout(int* y) override;
  bool isValid() override;
  void setShown(bool shown) override;

  int parameterKind() const { return parameterKind_; }
  const std::string& fullValue() const { return fullValue_; }
  const std::string& shownValue() const { return shownValue_; }
  bool shortened() const { return shortened_; }
  wxStaticText* nameText() const { return nameText_; }
  wxStaticText* valueText() const { return valueText_; }

 private:
  void setDisplayValue(const std::string& value);
  void setExpandedToolTip(const std::string& expression, wxWindow* control) const;
  void setNameToolTip(bool allowDescription) const;
  bool shortenShownValue();
  void showValue();

  wxStaticText* nameText_ = nullptr;
  wxStaticText* valueText_ = nullptr;
  std::string fullValue_;
  std::string shownValue_;
  std::string valueToolTip_;
  bool shortened_ = false;
  int parameterKind_;
};

// The kind code of a parameter's `Content`: 30, 31, 32, 35 or 36, else 0.
int installParameterKind(const std::string& content);

// Where the tool tips of the options of a radio-button parameter start in
// the `Tooltip` list (the first entry may belong to the name), and which
// entry (if any) belongs to option `n`.
struct RadioParameterTips {
  std::string nameTip;    // empty: none
  std::string optionTip;  // empty: none
};
RadioParameterTips radioParameterTips(const std::vector<std::string>& tips, size_t optionCount, long n);
