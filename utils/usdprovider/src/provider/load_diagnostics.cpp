/*
 * Passes USD's errors, warnings and statuses on to a progress callback, with the file's name in
 * front. A Read puts its callback in force for its lifetime and keeps the first error; outside a
 * Read, warnings go to the program log, or else to stderr, with each line sent once and their
 * number limited. _mutex guards the state they share.
 */
#include "usdprovider/load_diagnostics.h"

#include <atomic>
#include <cstdio>
#include <utility>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

std::atomic<KUtils::ProgressCallback*> programLog{nullptr};

}  // namespace

KUtils::ProgressCallback* keloUsdProgramLog() { return programLog.load(std::memory_order_acquire); }

void setKeloUsdProgramLog(KUtils::ProgressCallback* log) { programLog.store(log, std::memory_order_release); }

KeloUsdDiagnostics::KeloUsdDiagnostics(std::string file) : _file(std::move(file)) {}

std::string KeloUsdDiagnostics::named(const std::string& text) const {
    if (!_file.empty() && text.compare(0, _file.size(), _file) == 0) return text;
    return _file + ": " + text;
}

void KeloUsdDiagnostics::warn(const std::string& text) {
    std::string line = named(text);
    KUtils::ProgressCallback* progress = nullptr;
    {
        std::lock_guard lock(_mutex);
        if (!_progress && _reads == 0) {
            // If the limit were 3, the first three different lines would be logged, the next call
            // would log only the notice, and its empty entry would make the size 4, so later calls
            // return here.
            if (_logged.size() > kMostLoggedLines) return;
            if (_logged.size() == kMostLoggedLines) {
                // Said once; the empty entry marks it said.
                _logged.insert(std::string());
                line = named("its further messages are left out");
            } else if (!_logged.insert(line).second) {
                return;
            }
        }
        progress = _progress ? _progress : keloUsdProgramLog();
    }
    // Runs after the lock is released, so a callback that reports again does not wait on a lock
    // its own thread holds.
    if (progress)
        progress->messageLevel19998("%s", line.c_str());
    else
        std::fprintf(stderr, "Warning: %s\n", line.c_str());
}

void KeloUsdDiagnostics::IssueError(const TfError& error) {
    {
        std::lock_guard lock(_mutex);
        if (_reads > 0 && _firstError.empty()) _firstError = error.GetCommentary();
    }
    warn(error.GetCommentary());
}

void KeloUsdDiagnostics::IssueWarning(const TfWarning& warning) { warn(warning.GetCommentary()); }

void KeloUsdDiagnostics::IssueStatus(const TfStatus& status) {
    KUtils::ProgressCallback* progress = nullptr;
    {
        std::lock_guard lock(_mutex);
        progress = _progress;
    }
    if (progress) progress->messageLevel20000("%s", named(status.GetCommentary()).c_str());
}

KeloUsdDiagnostics::Read::Read(const std::shared_ptr<KeloUsdDiagnostics>& diagnostics,
                               KUtils::ProgressCallback* progress)
    : _diagnostics(*diagnostics), _scope(diagnostics) {
    std::lock_guard lock(_diagnostics._mutex);
    // The outer Read's callback and error are kept here and put back by the destructor, so nested
    // Reads must end in reverse order.
    _outerProgress = std::exchange(_diagnostics._progress, progress);
    ++_diagnostics._reads;
    _outerError = std::exchange(_diagnostics._firstError, {});
}

KeloUsdDiagnostics::Read::~Read() {
    std::lock_guard lock(_diagnostics._mutex);
    _diagnostics._progress = _outerProgress;
    --_diagnostics._reads;
    _diagnostics._firstError = std::move(_outerError);
}

std::string KeloUsdDiagnostics::Read::firstError() const {
    std::lock_guard lock(_diagnostics._mutex);
    return _diagnostics._firstError;
}
