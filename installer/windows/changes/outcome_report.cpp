#include "changes/outcome_report.h"

#include "logs/errors_summary.h"
#include "installer_ui.h"

void reportOutcome(InstallerUI* ui, ErrorsSummary* errors, bool ok, std::string line, size_t maxChars) {
  if (ui == nullptr) return;
  if (line.size() > maxChars) line.resize(maxChars);
  if (!ok && errors != nullptr) errors->add(line.c_str());
  ui->addProgressDetail(line.c_str(), false);
}
