#include "usdprovider/load_diagnostics.h"

#include <cstdio>
#include <utility>

PXR_NAMESPACE_USING_DIRECTIVE

KeloUsdLoadDiagnostics::KeloUsdLoadDiagnostics(std::string file, KUtils::ProgressCallback* progress)
    : _file(std::move(file)), _progress(progress) {
    TfDiagnosticMgr::GetInstance().AddDelegate(this);
}

KeloUsdLoadDiagnostics::~KeloUsdLoadDiagnostics() { TfDiagnosticMgr::GetInstance().RemoveDelegate(this); }

std::string KeloUsdLoadDiagnostics::named(const std::string& text) const {
    if (!_file.empty() && text.compare(0, _file.size(), _file) == 0) return text;
    return _file + ": " + text;
}

void KeloUsdLoadDiagnostics::warn(const std::string& text) const {
    const std::string line = named(text);
    if (_progress)
        _progress->messageLevel19998("%s", line.c_str());
    else
        std::fprintf(stderr, "Warning: %s\n", line.c_str());
}

void KeloUsdLoadDiagnostics::IssueError(const TfError& error) {
    {
        std::lock_guard lock(_mutex);
        if (_firstError.empty()) _firstError = error.GetCommentary();
    }
    warn(error.GetCommentary());
}

void KeloUsdLoadDiagnostics::IssueWarning(const TfWarning& warning) { warn(warning.GetCommentary()); }

void KeloUsdLoadDiagnostics::IssueStatus(const TfStatus& status) {
    if (_progress) _progress->messageLevel20000("%s", named(status.GetCommentary()).c_str());
}

std::string KeloUsdLoadDiagnostics::firstError() const {
    std::lock_guard lock(_mutex);
    return _firstError;
}
