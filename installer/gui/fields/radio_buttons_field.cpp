/*
 * Builds a group of radio options whose chosen index is kept as decimal text in the field's
 * variable. Creation expands the option texts, makes one control per option in one of three looks
 * (special, themed or native), applies the enabling conditions and then picks a start option. User
 * events go through onControlEvent, which writes the index and notifies of the change, while
 * loadValue and storeValue copy between variable and controls. The option array, the enabled flags
 * and noChoice_ tie these paths together, so controls must exist before conditions or a choice are
 * applied.
 */
#include "radio_buttons_field.h"

#include <algorithm>

#include <wx/radiobut.h>
#include <wx/stattext.h>

#include "check_controls.h"
#include "gui_scale.h"
#include "install_exchange_info.h"
#include "native_controls.h"
#include "text_utils.h"
#include "variable_manager.h"

namespace {
// Size passed to each read of the variable; a valid index is at most 19, so two digits are enough.
constexpr int kRadioValueBuffer = 16;
}  // namespace

// Items are compared whole and without regard to case; unknown ones are passed over.
RadioStyle radioStyleFrom(const std::string& style) {
  RadioStyle flags;
  for (const std::string& item : nonEmptyItems(style)) {
    if (equalsIgnoringCase(item, "horizontal")) flags.horizontal = true;
    if (equalsIgnoringCase(item, "vertical")) flags.horizontal = false;
    if (equalsIgnoringCase(item, "allow_empty")) flags.allowEmpty = true;
    if (equalsIgnoringCase(item, "show_label_gui")) flags.showLabelGui = true;
  }
  return flags;
}

// With n = 2 and the flags on, off, off, the search wraps to (2 + 1) % 3 = 0 and returns 0. It
// stops on coming back to n, so a fully disabled group ends with -1 instead of looping.
int nextEnabledOption(int n, const std::vector<bool>& enabled) {
  const int count = static_cast<int>(enabled.size());
  if (n < 0 || n >= count) return -1;
  if (enabled[size_t(n)]) return n;
  for (int i = (n + 1) % count; i != n; i = (i + 1) % count)
    if (enabled[size_t(i)]) return i;
  return -1;
}

RadioButtonsField::RadioButtonsField(int index, std::shared_ptr<const FieldDescription> description,
                                     const FieldLayout& layout, int spacing)
    : DialogField(index, description, layout, spacing), style_(radioStyleFrom(description->style)) {}

bool RadioButtonsField::special() const {
  InstallExchangeInfo* engine = installer();
  const UIConfiguration* configuration = engine ? engine->getUIConfiguration() : nullptr;
  return configuration && configuration->radioButtonVersion == 1;
}

// A special group shows its label only with show_label_gui. Otherwise the label control is still
// made, with empty text, because layout and updateTexts take a null label_ to mean that nothing
// was created.
wxString RadioButtonsField::labelText() const {
  return special() && !style_.showLabelGui ? wxString() : fromUtf8(description().label);
}

wxFont RadioButtonsField::optionFont() const {
  const FieldLayout& l = fieldLayout();
  const int size = l[FieldLayout::kFontSize];
  const int weight = l[FieldLayout::kFontWeight];
  return MakeFont(size == -1 ? 15 : size, weight == 0 ? 1 : weight);
}

// If either dimension is -1, both are computed from the measured text; a single fixed width or
// height is then not kept.
wxSize RadioButtonsField::specialOptionSize(const wxString& text, const wxFont& font) const {
  const FieldLayout& l = fieldLayout();
  wxSize size(l[FieldLayout::kWidth], l[FieldLayout::kHeight]);
  if (size.x == -1 || size.y == -1) {
    const wxSize extent = measure(text, font);
    const Extent option = ::specialOptionSize({extent.x, extent.y}, guiScale());
    size = wxSize(option.width, option.height);
  }
  return size;
}

// Texts beyond kMaxOptions get no control, though optionCount_ still counts them; loops over
// options_ use this limit to stay inside the array.
int RadioButtonsField::createdOptions() const { return std::min(optionCount_, kMaxOptions); }

// Empty slots are skipped, so this does nothing before create and after destroyControls. The
// hidden noneOption_ is not in the array and is never visited.
template <typename Action>
void RadioButtonsField::forEachOption(Action action) const {
  for (int i = 0; i < createdOptions(); ++i)
    if (options_[size_t(i)]) action(i, options_[size_t(i)]->GetWindow());
}

void RadioButtonsField::create(int x, int* y, int* nextWindowId, bool shown) {
  if (!frame()) return;
  const bool isSpecial = special();
  setShownBit(shown);
  wxArrayString texts;
  wxArrayString tips;
  optionCount_ = expandList(description().content.c_str(), texts);
  hasDescriptions_ = expandList(description().description.c_str(), tips) > 0;
  const int s = spacing();
  const int top = *y + s;
  const FieldLayout& l = fieldLayout();
  const bool theme = colourTheme();
  label_ = makeStaticText(*nextWindowId, labelText(), wxPoint(x, top), wxDefaultSize);
  label_->Show(shown);
  if (!description().tooltip.empty()) label_->SetToolTip(fromUtf8(description().tooltip));
  if (theme) applyForeground(label_, l[FieldLayout::kLabelColour]);
  ++*nextWindowId;
  const int width = l[FieldLayout::kWidth];
  const int labelHeight = label_->GetSize().y;
  int firstX = x;
  int step = 0;
  int optionY = top + labelHeight + s;
  if (style_.horizontal) {
    // Horizontal options share the right two thirds of the width. With width 300 and 3 options,
    // the first sits at x + 100 and the step is 200 / 3 = 66, giving x + 100, x + 166 and x + 232.
    firstX = x + width / 3;
    step = optionCount_ > 0 ? ((2 * width) / 3) / optionCount_ : 0;
    optionY = top;
  }
  const wxFont font = optionFont();
  wxWindow* panel = frame()->pagePanel();
  // The hidden button is made first because it has to open the radio group. It takes wxID_ANY, so
  // the running window ids stay those of the label and the visible options.
  if (style_.allowEmpty && !isSpecial && createdOptions() > 0) {
    noneOption_ = new wxRadioButton(panel, wxID_ANY, wxString(), wxPoint(firstX, optionY), wxDefaultSize, wxRB_GROUP);
    noneOption_->Hide();
  }
  for (int i = 0; i < createdOptions(); ++i) {
    const int id = *nextWindowId;
    const wxPoint at(firstX + i * step, optionY);
    // Exactly one button may open the group: the hidden one if present, else option 0. A second
    // wxRB_GROUP would split the group and let two buttons be on together.
    const long group = i == 0 && !noneOption_ ? wxRB_GROUP : 0;
    wxSettableControl* option = nullptr;
    if (isSpecial) {
      const ColourPair normal{uint32_t(l[FieldLayout::kCheckBackground]), uint32_t(l[FieldLayout::kLabelColour])};
      const ColourPair active{uint32_t(l[FieldLayout::kInputBackground]), uint32_t(l[FieldLayout::kInputText])};
      option = new wxSpecialRadioButton(panel, id, texts[size_t(i)], at, specialOptionSize(texts[size_t(i)], font),
                                        &normal, &active, group, 0, &font, uint32_t(l[FieldLayout::kButtonText]),
                                        uint32_t(l[FieldLayout::kButtonBackground]), 17, 11, 6);
    } else if (theme) {
      const int32_t text = l[FieldLayout::kLabelColour];
      option = new wxCustomRadioButton(frame()->pagePanel(), panel, id, texts[size_t(i)], at + wxPoint(s, 0),
                                       wxDefaultSize, group, fieldColourSet(text) ? ColourFromRgb(uint32_t(text)) : wxColour(),
                                       themeColour(kThemeInactiveText));
    } else {
      option = new wxNativeRadioButton(panel, id, texts[size_t(i)], at + wxPoint(s, 0), group);
    }
    options_[size_t(i)] = option;
    wxWindow* window = option->GetWindow();
    window->Show(shown);
    if (theme) applyForeground(window, l[FieldLayout::kLabelColour]);
    // The next row depends on the real height of the control just made, so it is known only after
    // construction.
    if (!style_.horizontal) optionY += window->GetSize().y + s;
    frame()->addFieldId(id, wxEVT_RADIOBUTTON, this);
    ++*nextWindowId;
    if (hasDescriptions_ && size_t(i) < tips.size()) {
      if (auto* custom = dynamic_cast<wxCustomRadioButton*>(option))
        custom->SetToolTips(tips[size_t(i)]);
      else
        window->SetToolTip(tips[size_t(i)]);
    }
    // Enabled is the default: an option with no entry of its own in the condition list stays
    // enabled.
    optionEnabled_[size_t(i)] = true;
  }
  const int bottom = style_.horizontal ? top + labelHeight : optionY;
  // Must follow the loop, since it enables or disables the windows just made, and must precede the
  // choice below, which looks at the resulting flags.
  applyOptionConditions();
  std::string value;
  const int result = readVariable(kRadioValueBuffer, value);
  const std::optional<long> n = result == VariableManager::kNotFound ? std::nullopt : parseLeadingDecimal(value);
  // A stored index counts only if its option exists and is enabled. If option 1 is stored but
  // disabled while 0 and 2 are enabled, creation falls back to 0, or to no choice when that is
  // allowed, whereas loadValue would move on to 2.
  if (n && *n >= 0 && *n < createdOptions() && optionEnabled_[size_t(*n)]) {
    choose(static_cast<int>(*n));
  } else if (style_.allowEmpty) {
    choose(-1);
  } else {
    int first = -1;
    for (int i = 0; i < createdOptions() && first < 0; ++i)
      if (optionEnabled_[size_t(i)]) first = i;
    choose(first);
    // Runs the default through the event path, so that an already stored variable takes the new
    // index and the change is notified. With no enabled option, wxID_NONE matches no control and
    // the stored text becomes empty.
    onControlEvent(first >= 0 ? options_[size_t(first)]->GetWindow()->GetId() : wxID_NONE);
  }
  // Height covers the spacing above and below. With *y = 100, spacing 5, a label 20 high and two
  // vertical options 20 high, the options start at 130 and 155, bottom is 180, the height is 85
  // and the next field starts at 185.
  setHeight(bottom + s - *y);
  if (shown) *y += height();
}

// An index of -1 means no choice: all options go off and the hidden button, if there is one, goes
// on. Here noChoice_ is set as well, which keeps storeValue from writing anything.
void RadioButtonsField::choose(int index) {
  noChoice_ = index < 0;
  forEachOption([&](int i, wxWindow*) { options_[size_t(i)]->SetValue(i == index); });
  if (index >= 0) options_[size_t(index)]->SetValue(true);
  else if (noneOption_) noneOption_->SetValue(true);
}

void RadioButtonsField::applyOptionConditions() {
  if (!installer() || description().enable.empty()) return;
  // Conditions are matched to options by position, separated by '|'. Entries past kMaxOptions are
  // ignored, and options past the last entry keep their earlier flag.
  const std::vector<std::string> conditions = splitText(description().enable, '|');
  for (size_t i = 0; i < conditions.size() && i < size_t(kMaxOptions); ++i)
    optionEnabled_[i] = evaluate(conditions[i]);
  bool any = false;
  forEachOption([&](int i, wxWindow* window) {
    window->Enable(optionEnabled_[size_t(i)]);
    any = any || optionEnabled_[size_t(i)];
  });
  // The label is greyed out only when no option is left enabled.
  if (label_) label_->Enable(any);
}

void RadioButtonsField::onControlEvent(int windowId) {
  if (!frame()) return;
  int found = -1;
  for (int i = createdOptions() - 1; i >= 0 && found < 0; --i)
    if (options_[size_t(i)] && options_[size_t(i)]->GetWindow()->GetId() == windowId) found = i;
  const std::string text = found >= 0 ? std::to_string(found) : std::string();
  if (found >= 0) noChoice_ = false;
  // Special buttons are switched here: the clicked one goes on and the others off.
  if (special() && found >= 0) choose(found);
  // An event that matches no option leaves the variable alone if the group may be empty; otherwise
  // the empty text is treated as the new value.
  if (text.empty() && style_.allowEmpty) return;
  std::string stored;
  // Nothing is written or notified unless the variable is already stored and its text differs, so
  // choosing the same option again has no effect.
  if (!VariableManager::isStored(readVariable(kRadioValueBuffer, stored)) || equalsIgnoringCase(stored, text)) return;
  writeVariable(text);
  notifyChange(0, true, found >= 0 ? options_[size_t(found)]->GetWindow() : nullptr);
}

void RadioButtonsField::loadValue() {
  if (!installer() || !shown()) return;
  applyOptionConditions();
  std::string value;
  readVariable(kRadioValueBuffer, value);
  const std::optional<long> n = parseStrictDecimal(value);
  if (!n || *n < 0 || *n >= optionCount_) return;
  std::vector<bool> enabled;
  for (int i = 0; i < createdOptions(); ++i) enabled.push_back(optionEnabled_[size_t(i)]);
  // Indexes from kMaxOptions up to optionCount_ name options without a control, so the present
  // choice stays.
  if (*n >= createdOptions()) return;
  const int chosen = nextEnabledOption(static_cast<int>(*n), enabled);
  if (chosen >= 0) choose(chosen);
}

void RadioButtonsField::storeValue() {
  // With no choice the variable keeps its old value; it is not cleared.
  if (!installer() || !shown() || noChoice_) return;
  for (int i = createdOptions() - 1; i >= 0; --i) {
    if (options_[size_t(i)] && options_[size_t(i)]->GetValue()) {
      writeVariable(std::to_string(i));
      return;
    }
  }
}

void RadioButtonsField::layout(int* y) {
  if (!label_) return;
  // When the field's condition fails, the controls are hidden and *y is not advanced, so the next
  // field closes the gap.
  if (!conditionHolds()) {
    setShown(false);
    return;
  }
  setShownBit(true);
  const int top = rowTop(y);
  const int s = spacing();
  label_->Move(label_->GetPosition().x, top + s);
  label_->Show();
  // Repeats the vertical arithmetic of create, since the row advances by the height stored there;
  // both must change together.
  int optionY = style_.horizontal ? top + s : top + s + label_->GetSize().y + s;
  forEachOption([&](int, wxWindow* window) {
    window->Move(window->GetPosition().x, optionY);
    window->Show();
    if (!style_.horizontal) optionY += s + window->GetSize().y;
  });
  *y += height();
}

bool RadioButtonsField::updateTexts() {
  if (!DialogField::updateTexts() || !label_) return false;
  label_->SetLabel(labelText());
  if (!description().tooltip.empty()) label_->SetToolTip(fromUtf8(description().tooltip));
  wxArrayString texts;
  wxArrayString tips;
  const int count = expandList(description().content.c_str(), texts);
  expandList(description().description.c_str(), tips);
  const wxFont font = optionFont();
  const bool isSpecial = special();
  // Controls are neither added nor removed here: surplus texts are ignored, and options without a
  // new text keep their old one.
  for (int i = 0; i < std::min(createdOptions(), count); ++i) {
    wxSettableControl* option = options_[size_t(i)];
    if (isSpecial)
      if (auto* radio = dynamic_cast<wxSpecialRadioButton*>(option))
        radio->SetSizeAndRender(specialOptionSize(texts[size_t(i)], font));
    option->GetWindow()->SetLabel(texts[size_t(i)]);
    if (size_t(i) < tips.size()) {
      if (auto* custom = dynamic_cast<wxCustomRadioButton*>(option))
        custom->SetToolTips(tips[size_t(i)]);
      else
        option->GetWindow()->SetToolTip(tips[size_t(i)]);
    }
  }
  return true;
}

void RadioButtonsField::destroyControls() {
  if (label_) label_->Destroy();
  forEachOption([](int, wxWindow* window) { destroyLater(window); });
  if (noneOption_) destroyLater(noneOption_);
  noneOption_ = nullptr;
  label_ = nullptr;
  // Clearing the slots matters because optionCount_ is kept; later loops then find no windows to
  // touch.
  options_.fill(nullptr);
}

void RadioButtonsField::setEnabled(bool enabled) {
  setEnabledBit(enabled);
  if (label_) label_->Enable(enabled);
  // Enabling the field does not override an option's own condition: an option whose flag is false
  // stays disabled.
  forEachOption([&](int i, wxWindow* window) { window->Enable(enabled && optionEnabled_[size_t(i)]); });
}

void RadioButtonsField::raise() {
  if (!shown() || !label_) return;
  label_->Raise();
  forEachOption([](int, wxWindow* window) { window->Raise(); });
}

void RadioButtonsField::setShown(bool shown) {
  setShownBit(shown);
  if (label_) label_->Show(shown);
  forEachOption([&](int, wxWindow* window) { window->Show(shown); });
}
