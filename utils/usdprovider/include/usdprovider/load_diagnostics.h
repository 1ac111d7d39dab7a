// What the USD library says about one file, for as long as anything read
// from the file lives: each error and warning goes as a warning naming the
// file to the progress callback of the read in course (the load, the
// preview's read), and outside reads (a move in time, a render's reads of
// the stage, the dependency listing) to the program's log that the USD
// support was started with, each text once there; standard error only
// without either. Diagnostics reach it only from the threads inside one of
// its scopes (`pellorn::usd::DiagnosticScope`), so two files read at once
// never hear each other's.
#pragma once

#include <kutils/reporting/progress_callback.h>

#include "pxr/base/tf/diagnosticMgr.h"
#include "usd/diagnostics.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>

class KeloUsdDiagnostics final : public PXR_NS::TfDiagnosticMgr::Delegate {
public:
    explicit KeloUsdDiagnostics(std::string file);
    KeloUsdDiagnostics(const KeloUsdDiagnostics&) = delete;
    KeloUsdDiagnostics& operator=(const KeloUsdDiagnostics&) = delete;

    void IssueError(const PXR_NS::TfError& error) override;
    void IssueWarning(const PXR_NS::TfWarning& warning) override;
    void IssueStatus(const PXR_NS::TfStatus& status) override;

    // One read of the file on the calling thread: while it lives the
    // thread's diagnostics come here and go to `progress`, and the first
    // error is kept as the read's reason.
    class Read {
    public:
        Read(const std::shared_ptr<KeloUsdDiagnostics>& diagnostics, KUtils::ProgressCallback* progress);
        ~Read();
        Read(const Read&) = delete;
        Read& operator=(const Read&) = delete;

        // The read's first error, empty while there was none.
        std::string firstError() const;

    private:
        KeloUsdDiagnostics& _diagnostics;
        KUtils::ProgressCallback* _outerProgress;
        std::string _outerError;
        pellorn::usd::DiagnosticScope _scope;
    };

private:
    // The text with the file in front unless it already starts with it.
    std::string named(const std::string& text) const;
    void warn(const std::string& text);

    const std::string _file;
    mutable std::mutex _mutex;
    KUtils::ProgressCallback* _progress = nullptr;
    int _reads = 0;
    std::string _firstError;
    // What went to the program's log outside reads: a render reads the same
    // faulty value at every frame. Bounded, so that a stage of many faulty
    // values does not grow it for as long as it renders.
    static constexpr size_t kMostLoggedLines = 1024;
    std::set<std::string> _logged;
};

// The program's log of USD messages outside reads; null until the USD
// support hands one over (then kept for the life of the process).
KUtils::ProgressCallback* keloUsdProgramLog();
void setKeloUsdProgramLog(KUtils::ProgressCallback* log);

// The diagnostics route of the read that made an object, kept so that the
// object's own later reads (a render's, at other times) report to the same
// file.
class KeloUsdMadeInRead {
public:
    // The route of the calling thread, where the object is being made.
    KeloUsdMadeInRead() : _delegate(pellorn::usd::CurrentDiagnosticDelegate()) {}
    // Routes the calling thread as the making read did, while the result lives.
    pellorn::usd::DiagnosticScope scope() const { return pellorn::usd::DiagnosticScope(_delegate); }

private:
    std::shared_ptr<PXR_NS::TfDiagnosticMgr::Delegate> _delegate;
};
