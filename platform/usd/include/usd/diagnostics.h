// Where the USD layer's diagnostics go. A capture collects them (tests read
// what was said); without one, a diagnostic posted inside a scope goes to the
// scope's delegate alone, else to the delegates of TfDiagnosticMgr, and
// without those to standard error.
#pragma once

#include "pxr/base/tf/diagnostic.h"
#include "pxr/base/tf/diagnosticMgr.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pellorn::usd {

struct Diagnostic {
    pxr::TfDiagnosticType type;
    std::string text;
};

// Collects every diagnostic posted, from any thread, while it lives. Captures
// nest: the innermost collects, and the outer one resumes when it ends.
class PXR_API DiagnosticCapture {
public:
    DiagnosticCapture();
    ~DiagnosticCapture();
    DiagnosticCapture(const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

    std::vector<Diagnostic> Take();
    std::size_t Count(pxr::TfDiagnosticType type) const;
    // True when some diagnostic's text contains `fragment`.
    bool Contains(const std::string& fragment) const;

    void Post(Diagnostic diagnostic);

private:
    mutable std::mutex _mutex;
    std::vector<Diagnostic> _seen;
    DiagnosticCapture* _outer;
};

// Sends what the calling thread posts to one delegate while it lives, so
// that two readers of different files at once each hear their own file's
// diagnostics (TfDiagnosticMgr's delegates hear every thread). Scopes nest;
// a scope of no delegate keeps the enclosing one. The scope shares the
// delegate, so work that carries it to another thread never outlives it.
class PXR_API DiagnosticScope {
public:
    explicit DiagnosticScope(std::shared_ptr<pxr::TfDiagnosticMgr::Delegate> delegate);
    ~DiagnosticScope();
    DiagnosticScope(const DiagnosticScope&) = delete;
    DiagnosticScope& operator=(const DiagnosticScope&) = delete;

private:
    std::shared_ptr<pxr::TfDiagnosticMgr::Delegate> _outer;
};

// The delegate of the calling thread's innermost scope, null outside any:
// work handed to other threads opens a scope of it there.
PXR_API std::shared_ptr<pxr::TfDiagnosticMgr::Delegate> CurrentDiagnosticDelegate();

}  // namespace pellorn::usd
