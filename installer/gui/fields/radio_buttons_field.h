#pragma once
// A group of up to 20 mutually exclusive options whose chosen index is the
// variable's value; each option may carry a tool tip and an enabling
// condition of its own, and the group may be allowed to have no choice.

#include <array>

#include "dialog_field.h"

class wxSettableControl;
class wxRadioButton;
class wxStaticText;

// The flags of a radio field's `Style`: a later "vertical" undoes an
// earlier "horizontal".
struct RadioStyle {
  bool horizontal = false;
  bool allowEmpty = false;
  bool showLabelGui = false;
};
RadioStyle radioStyleFrom(const std::string& style);

class RadioButtonsField : public DialogField {
 public:
  static constexpr int kMaxOptions = 20;

  RadioButtonsField(int index, std::shared_ptr<const FieldDescription> description, const FieldLayout& layout,
                    int spacing);

  void onControlEvent(int windowId) override;
  void create(int x, int* y, int* nextWindowId, bool shown) override;
  void destroyControls() override;
  bool updateTexts() override;
  void setEnabled(bool enabled) override;
  void raise() override;
  void loadValue() override;
  void storeValue() override;
  void layout(int* y) override;
  bool isValid() override { return true; }
  void setShown(bool shown) override;

  wxStaticText* label() const { return label_; }
  wxSettableControl* option(int i) const { return options_[size_t(i)]; }
  bool optionEnabled(int i) const { return optionEnabled_[size_t(i)]; }
  int optionCount() const { return optionCount_; }
  const RadioStyle& style() const { return style_; }

 private:
  bool special() const;
  wxString labelText() const;
  wxFont optionFont() const;
  wxSize specialOptionSize(const wxString& text, const wxFont& font) const;
  // Evaluates the per-option conditions of `Enable` and enables options
  // and label accordingly.
  void applyOptionConditions();
  int createdOptions() const;
  // The option on, all others off.
  void choose(int index);
  template <typename Action>
  void forEachOption(Action action) const;

  wxStaticText* label_ = nullptr;
  std::array<wxSettableControl*, kMaxOptions> options_{};
  bool hasDescriptions_ = false;
  std::array<bool, kMaxOptions> optionEnabled_{};
  int optionCount_ = 0;
  // No option is chosen.
  bool noChoice_ = false;
  // A native group that may have no choice keeps a hidden option first in
  // it: GTK keeps one option of a group on, and this one stands for none.
  wxRadioButton* noneOption_ = nullptr;
  RadioStyle style_;
};

// What `loadValue` chooses for a stored index `n` (already in range): n
// when enabled, else the next enabled option after it, going round; -1 when
// none is.
int nextEnabledOption(int n, const std::vector<bool>& enabled);
