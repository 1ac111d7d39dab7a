#pragma once
// Free and required space for the installation folders named in the
// field's `Content`, one row each, recomputed by the engine's disk space
// evaluator whenever the page is laid out.

#include <vector>

#include "dialog_field.h"
#include "machine/disk_space_evaluator.h"

class wxStaticText;

class DiskSpaceField : public DialogField {
 public:
  struct Row {
    wxStaticText* pathText = nullptr;
    wxStaticText* spaceText = nullptr;
    std::string spaceLine;
    std::string fullPath;
    std::string shownPath;
    bool needsToolTip = false;
    bool shown = false;
  };

  DiskSpaceField(int index, std::shared_ptr<const FieldDescription> description, const FieldLayout& layout,
                 int spacing);

  void onControlEvent(int) override {}
  void create(int x, int* y, int* nextWindowId, bool shown) override;
  void destroyControls() override;
  void setEnabled(bool enabled) override;
  void raise() override;
  void loadValue() override;
  void storeValue() override {}
  void layout(int* y) override;
  bool isValid() override { return true; }
  void setShown(bool shown) override;

  const std::vector<Row>& rows() const { return rows_; }
  const std::vector<DiskSpaceResult>& results() const { return results_; }

 private:
  void evaluate();
  void showResult(size_t i);
  size_t evaluatedRows() const { return std::min(rows_.size(), results_.size()); }

  std::vector<DiskSpaceResult> results_;
  std::vector<KUtils::CharString> destinations_;
  std::vector<Row> rows_;
};

// "Free space: 1.5 KB, Required space: 3.0 GB".
std::string diskSpaceLine(const DiskSpaceResult& result);
