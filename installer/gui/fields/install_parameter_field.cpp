/*
 * Shows an install parameter as a name and a readable form of its variable's value, in two text
 * columns. The content attribute, resolved once in the constructor, decides how the raw value is
 * translated. Both create and loadValue pass the raw value to setDisplayValue, which derives the
 * full text, then a version shortened to the column, then the label and tooltips. The full text
 * stays the basis for validation, so setDisplayValue has to run before isValid gives a meaningful
 * answer.
 */
#include "install_parameter_field.h"

#include <wx/stattext.h>

#include "console_fields.h"
#include "installer.h"
#include "variable_manager.h"

namespace {
constexpr int kParameterValueBuffer = 512;
constexpr int kKindInfo = 35;
}  // namespace

// Matching ignores case but needs the whole word. Any other content gives 0.
int installParameterKind(const std::string& content) {
  if (equalsIgnoringCase(content, "RadioButtons")) return FieldDescription::kRadioButtons;
  if (equalsIgnoringCase(content, "Directory")) return FieldDescription::kDirectory;
  if (equalsIgnoringCase(content, "CheckBox")) return FieldDescription::kCheckBox;
  if (equalsIgnoringCase(content, "Info")) return kKindInfo;
  if (equalsIgnoringCase(content, "EditBox")) return FieldDescription::kEditBox;
  return 0;
}

RadioParameterTips radioParameterTips(const std::vector<std::string>& tips, size_t optionCount, long n) {
  RadioParameterTips result;
  if (tips.empty()) return result;
  size_t start = 0;
  // A single tip, or more tips than options, means the first belongs to the name and the option
  // tips start one later. With 3 options and 4 tips, n = 2 picks tips[3]; with 3 tips there is no
  // name tip and n = 2 picks tips[2]. Two tips for 3 options match neither pattern and give
  // nothing.
  if (tips.size() == 1 || tips.size() > optionCount) {
    result.nameTip = tips.front();
    start = 1;
  }
  if (tips.size() >= optionCount && n >= 0 && start + size_t(n) < tips.size())
    result.optionTip = tips[start + size_t(n)];
  return result;
}

// The description is passed to the base as a copy, not moved, because the next initialiser still
// reads its content.
InstallParameterField::InstallParameterField(int index, std::shared_ptr<const FieldDescription> description,
                                             const FieldLayout& layout, int spacing)
    : DialogField(index, description, layout, spacing), parameterKind_(installParameterKind(description->content)) {}

void InstallParameterField::create(int x, int* y, int* nextWindowId, bool shown) {
  if (!frame()) return;
  setShownBit(shown);
  const Columns columns = twoColumns(fieldLayout()[FieldLayout::kWidth], spacing());
  wxWindow* panel = frame()->pagePanel();
  nameText_ = new wxStaticText(panel, (*nextWindowId)++, fromUtf8(description().label), wxPoint(x, *y),
                               wxSize(columns.first, -1), 0, "staticText");
  nameText_->Show(shown);
  std::string value;
  readVariable(kParameterValueBuffer, value);
  // Has to come between the two controls: it sets tooltips on the name text, which must exist, and
  // produces shownValue_, from which the value text is built.
  setDisplayValue(value);
  valueText_ = new wxStaticText(panel, (*nextWindowId)++, fromUtf8(shownValue_),
                                wxPoint(x + columns.first + spacing(), *y), wxSize(columns.second, -1), 0,
                                "staticText");
  valueText_->Show(shown);
  // An option's own tip takes precedence; otherwise a shortened value offers its full text as the
  // tooltip.
  if (!valueToolTip_.empty())
    setExpandedToolTip(valueToolTip_, valueText_);
  else if (shortened_)
    valueText_->SetToolTip(fromUtf8(fullValue_));
  const FieldLayout& l = fieldLayout();
  if (colourTheme() && fieldColourSet(l[FieldLayout::kLabelColour])) {
    applyForeground(nameText_, l[FieldLayout::kLabelColour]);
    applyForeground(valueText_, l[FieldLayout::kLabelColour]);
    if (!isValid()) {
      applyForeground(nameText_, l[FieldLayout::kInvalidText]);
      applyForeground(valueText_, l[FieldLayout::kInvalidText]);
    }
  }
  setHeight(nameText_->GetSize().y + spacing());
  if (shown) *y += height();
}

void InstallParameterField::setDisplayValue(const std::string& value) {
  const FieldDescription& d = description();
  // Cleared on each call, so a tip from a previously chosen option does not outlive a change of
  // value.
  valueToolTip_.clear();
  switch (parameterKind_) {
    case FieldDescription::kDirectory: {
      fullValue_ = value;
      ConsoleInterface::cleanPath(fullValue_);
      setNameToolTip(true);
      break;
    }
    case FieldDescription::kCheckBox:
      // Any non-zero leading number means "Yes". An empty or non-numeric value counts as 0 and
      // shows "No".
      fullValue_ = parseLeadingDecimal(value).value_or(0) != 0 ? "Yes" : "No";
      setNameToolTip(true);
      break;
    case FieldDescription::kRadioButtons: {
      const long n = parseLeadingDecimal(value).value_or(0);
      const std::vector<std::string> options = nonEmptyItems(d.description);
      // With options "A;B;C" a value of 1 shows B, while 7 or -1 has no option and shows the raw
      // value. A text without a leading number counts as 0 and shows the first option.
      fullValue_ = n >= 0 && size_t(n) < options.size() ? options[size_t(n)] : value;
      if (!d.tooltip.empty() && nameText_) {
        const RadioParameterTips tips = radioParameterTips(nonEmptyItems(d.tooltip), options.size(), n);
        if (!tips.nameTip.empty()) setExpandedToolTip(tips.nameTip, nameText_);
        valueToolTip_ = tips.optionTip;
        if (!valueToolTip_.empty() && valueText_) setExpandedToolTip(valueToolTip_, valueText_);
      }
      break;
    }
    case kKindInfo:
      // This kind shows the description text itself and ignores the variable's value.
      fullValue_ = d.description;
      if (!d.tooltip.empty() && nameText_) nameText_->SetToolTip(fromUtf8(d.tooltip));
      break;
    case FieldDescription::kEditBox:
      fullValue_ = value;
      setNameToolTip(true);
      break;
    default:
      fullValue_ = "Error reading parameter!";
      break;
  }
  // The limit is applied before shortening, so the measured text and the tooltip are based on the
  // same string of at most 511 bytes.
  if (fullValue_.size() > size_t(kParameterValueBuffer - 1)) fullValue_.resize(kParameterValueBuffer - 1);
  shortened_ = shortenShownValue();
  if (valueText_) showValue();
}

void InstallParameterField::showValue() {
  valueText_->SetLabel(fromUtf8(shownValue_));
  if (shortened_) valueText_->SetToolTip(fromUtf8(fullValue_));
}

// An explicit tooltip wins over the description, which is the fallback when allowed. With neither,
// the control's tooltip is not touched.
void InstallParameterField::setNameToolTip(bool allowDescription) const {
  if (!nameText_) return;
  const FieldDescription& d = description();
  if (allowDescription && !d.description.empty())
    setExpandedToolTip(!d.tooltip.empty() ? d.tooltip : d.description, nameText_);
  else if (!d.tooltip.empty())
    setExpandedToolTip(d.tooltip, nameText_);
}

// Variable references in the tip are expanded at the time of the call, so a refresh picks up new
// values. An empty result returns early and leaves the existing tooltip in place.
void InstallParameterField::setExpandedToolTip(const std::string& expression, wxWindow* control) const {
  VariableManager* manager = variables();
  if (!manager || !control) return;
  KUtils::CharString expanded;
  manager->expandToString(expression.c_str(), expanded, false);
  std::string text = expanded.ptr() ? expanded.ptr() : "";
  if (text.empty()) return;
  ConsoleInterface::cleanPath(text);
  control->SetToolTip(fromUtf8(text));
}

bool InstallParameterField::shortenShownValue() {
  shownValue_ = fullValue_;
  if (!frame()) return false;
  const wxFont font = frame()->pagePanel()->GetFont();
  const TextWidth measureWidth = [&](const std::string& text) { return measure(fromUtf8(text), font).x; };
  // Matches the second column from twoColumns: width 500 and spacing 10 give 300 - 5 = 295.
  // Changing the split there means changing it here as well.
  const int available = fieldLayout()[FieldLayout::kWidth] * 3 / 5 - spacing() / 2;
  if (available >= measureWidth(fullValue_)) return false;
  // Paths lose components from the middle, so both ends stay readable, while option and edit texts
  // are cut at a blank. The other kinds keep their full text and return false, so they get no
  // full-text tooltip.
  switch (parameterKind_) {
    case FieldDescription::kDirectory:
      shownValue_ = shortenPathToWidth(fullValue_, available, measureWidth);
      if (shownValue_.size() > size_t(kParameterValueBuffer - 1)) shownValue_.resize(kParameterValueBuffer - 1);
      return true;
    case FieldDescription::kRadioButtons:
    case FieldDescription::kEditBox:
      shownValue_ = shortenAtWords(fullValue_, available, measureWidth);
      return true;
    default:
      return false;
  }
}

// A hidden field is not refreshed, so its text can be older than the variable until it is loaded
// again while shown.
void InstallParameterField::loadValue() {
  if (!installer() || !shown() || !valueText_) return;
  std::string value;
  readVariable(kParameterValueBuffer, value);
  setDisplayValue(value);
}

void InstallParameterField::layout(int* y) {
  if (!nameText_) return;
  if (!conditionHolds()) {
    setShownBit(false);
    nameText_->Hide();
    valueText_->Hide();
    return;
  }
  // Set before the isValid call below, which treats a hidden field as valid and would pick the
  // normal colour.
  setShownBit(true);
  const int top = rowTop(y);
  nameText_->Move(nameText_->GetPosition().x, top);
  valueText_->Move(valueText_->GetPosition().x, top);
  nameText_->Show();
  valueText_->Show();
  const FieldLayout& l = fieldLayout();
  // Without an invalid colour there is nothing to switch to, so the colours given at creation
  // remain.
  if (colourTheme() && fieldColourSet(l[FieldLayout::kInvalidText])) {
    const int32_t colour = isValid() ? l[FieldLayout::kLabelColour] : l[FieldLayout::kInvalidText];
    applyForeground(nameText_, colour);
    applyForeground(valueText_, colour);
  }
  *y += height();
}

bool InstallParameterField::isValid() {
  if (!shown() || !enabled() || parameterKind_ != FieldDescription::kDirectory) return true;
  // Checks the full path, not the displayed one, whose dots would name a different folder.
  // Cleaning works on a copy, so validation does not alter the shown state.
  std::string path = fullValue_;
  ConsoleInterface::cleanPath(path);
  return ConsoleInterface::validateDirectoryPath(path.c_str(), description().details);
}

void InstallParameterField::setEnabled(bool enabled) {
  setEnabledBit(enabled);
  enableWindows({nameText_, valueText_}, enabled);
}

void InstallParameterField::raise() {
  if (shown()) raiseWindows({nameText_, valueText_});
}

void InstallParameterField::setShown(bool shown) {
  setShownBit(shown);
  showWindows({nameText_, valueText_}, shown);
}

// Null pointers make layout and loadValue return early until create builds the texts again.
void InstallParameterField::destroyControls() {
  destroyWindows({nameText_, valueText_});
  nameText_ = nullptr;
  valueText_ = nullptr;
}
