#include "disk_space_field.h"

#include <wx/stattext.h>

#include "install_exchange_info.h"

std::string diskSpaceLine(const DiskSpaceResult& result) {
  return std::string("Free space: ") + formatByteSize(result.free).ptr() +
         ", Required space: " + formatByteSize(result.required).ptr();
}

DiskSpaceField::DiskSpaceField(int index, std::shared_ptr<const FieldDescription> description,
                               const FieldLayout& layout, int spacing)
    : DialogField(index, description, layout, spacing) {
  for (const std::string& name : nonEmptyItems(description->content)) destinations_.emplace_back(name.c_str());
}

void DiskSpaceField::evaluate() {
  results_.clear();
  InstallExchangeInfo* engine = installer();
  DiskSpaceEvaluator* evaluator = engine ? engine->getDiskSpaceTracker() : nullptr;
  if (!evaluator) return;
  KUtils::ErrorCode dropped;
  evaluator->evaluateDiskSpace(dropped, destinations_, results_);
}

void DiskSpaceField::create(int x, int* y, int* nextWindowId, bool shown) {
  if (!frame()) return;
  const Columns columns = twoColumns(fieldLayout()[FieldLayout::kWidth], spacing());
  for (size_t i = 0; i < destinations_.size(); ++i) {
    Row row;
    row.pathText = new wxStaticText(frame()->pagePanel(), (*nextWindowId)++, wxEmptyString, wxPoint(x, *y),
                                    wxSize(columns.first, -1), 0, "staticText");
    row.spaceText =
        new wxStaticText(frame()->pagePanel(), (*nextWindowId)++, wxEmptyString,
                         wxPoint(x + columns.first + spacing(), *y), wxSize(columns.second, -1), 0, "staticText");
    row.pathText->Hide();
    row.spaceText->Hide();
    rows_.push_back(row);
  }
  evaluate();
  setShownBit(shown);
  for (size_t i = 0; i < evaluatedRows(); ++i) {
    Row& row = rows_[i];
    row.shown = shown;
    showResult(i);
    row.pathText->Move(row.pathText->GetPosition().x, *y);
    row.spaceText->Move(row.spaceText->GetPosition().x, *y);
    row.pathText->Show(shown);
    row.spaceText->Show(shown);
    if (colourTheme()) {
      applyForeground(row.pathText, fieldLayout()[FieldLayout::kLabelColour]);
      applyForeground(row.spaceText, fieldLayout()[FieldLayout::kLabelColour]);
    }
    setHeight(spacing() + row.pathText->GetSize().y);
    if (shown) *y += height();
  }
}

void DiskSpaceField::showResult(size_t i) {
  Row& row = rows_[i];
  const int width = twoColumns(fieldLayout()[FieldLayout::kWidth], spacing()).first;
  row.fullPath = results_[i].directory.ptr() ? results_[i].directory.ptr() : "";
  const wxFont font = frame()->pagePanel()->GetFont();
  const TextWidth measureWidth = [&](const std::string& text) { return measure(fromUtf8(text), font).x; };
  row.needsToolTip = measureWidth(row.fullPath) >= width;
  row.shownPath = row.needsToolTip ? shortenPathToWidth(row.fullPath, width, measureWidth) : row.fullPath;
  row.pathText->SetLabel(fromUtf8(row.shownPath));
  if (row.needsToolTip) row.pathText->SetToolTip(fromUtf8(row.fullPath));
  row.spaceLine = diskSpaceLine(results_[i]);
  row.spaceText->SetLabel(fromUtf8(row.spaceLine));
}

void DiskSpaceField::layout(int* y) {
  const bool holds = conditionHolds();
  evaluate();
  for (size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    if (i < results_.size() && holds) {
      row.shown = true;
      row.pathText->Move(row.pathText->GetPosition().x, *y);
      row.spaceText->Move(row.spaceText->GetPosition().x, *y);
      row.pathText->Show();
      row.spaceText->Show();
      if (colourTheme() && fieldColourSet(fieldLayout()[FieldLayout::kInvalidText])) {
        applyForeground(row.pathText, fieldLayout()[FieldLayout::kLabelColour]);
        applyForeground(row.spaceText, fieldLayout()[FieldLayout::kLabelColour]);
      }
      *y += height();
    } else {
      row.shown = false;
      row.pathText->Hide();
      row.spaceText->Hide();
    }
  }
}

void DiskSpaceField::loadValue() {
  if (!installer()) return;
  for (size_t i = 0; i < evaluatedRows(); ++i)
    if (rows_[i].shown) showResult(i);
}

void DiskSpaceField::setEnabled(bool enabled) {
  for (size_t i = 0; i < evaluatedRows(); ++i) {
    rows_[i].pathText->Enable(enabled);
    rows_[i].spaceText->Enable(enabled);
  }
}

void DiskSpaceField::raise() {
  if (!shown()) return;
  for (size_t i = 0; i < evaluatedRows(); ++i) {
    rows_[i].pathText->Raise();
    rows_[i].spaceText->Raise();
  }
}

void DiskSpaceField::setShown(bool shown) {
  for (Row& row : rows_) {
    row.shown = shown;
    row.pathText->Show(shown);
    row.spaceText->Show(shown);
  }
}

void DiskSpaceField::destroyControls() {
  for (Row& row : rows_) {
    row.pathText->Destroy();
    row.spaceText->Destroy();
  }
  rows_.clear();
}
