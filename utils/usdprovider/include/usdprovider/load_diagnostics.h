// What the USD library says while the provider reads and translates one
// file: each error and warning reaches the reader's progress callback as a
// warning naming the file (standard error without a callback), and the
// first error is kept as the reason a failed read gives.
#pragma once

#include <kutils/progress_callback.h>

#include "pxr/base/tf/diagnosticMgr.h"

#include <mutex>
#include <string>

class KeloUsdLoadDiagnostics final : public PXR_NS::TfDiagnosticMgr::Delegate {
public:
    // Receives the library's diagnostics from now until destroyed.
    KeloUsdLoadDiagnostics(std::string file, KUtils::ProgressCallback* progress);
    ~KeloUsdLoadDiagnostics() override;
    KeloUsdLoadDiagnostics(const KeloUsdLoadDiagnostics&) = delete;
    KeloUsdLoadDiagnostics& operator=(const KeloUsdLoadDiagnostics&) = delete;

    void IssueError(const PXR_NS::TfError& error) override;
    void IssueWarning(const PXR_NS::TfWarning& warning) override;
    void IssueStatus(const PXR_NS::TfStatus& status) override;

    // The first error's text, empty while there was none.
    std::string firstError() const;

private:
    // The text with the file in front unless it already starts with it.
    std::string named(const std::string& text) const;
    void warn(const std::string& text) const;

    std::string _file;
    KUtils::ProgressCallback* _progress;
    mutable std::mutex _mutex;
    std::string _firstError;
};
