// Where the USD layer's diagnostics go. A capture collects them (tests read
// what was said); without one they go to the delegates of TfDiagnosticMgr,
// and without those to standard error.
#pragma once

#include "pxr/base/tf/diagnostic.h"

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

}  // namespace pellorn::usd
