#pragma once
// The outcome line of one machine change: shown through the front-end's
// detail output and, for a failure, kept in the errors summary.

#include <cstddef>
#include <string>

class ErrorsSummary;
class InstallerUI;

// Cuts `line` to `maxChars` characters, adds it to `errors` (when given)
// unless `ok`, and shows it through `ui` without flushing. Nothing happens
// without a front-end.
void reportOutcome(InstallerUI* ui, ErrorsSummary* errors, bool ok, std::string line, size_t maxChars);
