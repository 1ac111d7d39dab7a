/*
 * Sends each posted diagnostic to the innermost active capture, or to stderr when there is none,
 * and turns fatal errors into exceptions. Captures form a chain through `_outer` that is shared by
 * all threads, so they must be destroyed in the reverse order of their creation.
 */
#include "usd/diagnostics.h"

#include <cstdio>
#include <utility>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

std::mutex& CaptureMutex() {
    static std::mutex mutex;
    return mutex;
}

pellorn::usd::DiagnosticCapture*& CurrentCapture() {
    static pellorn::usd::DiagnosticCapture* capture = nullptr;
    return capture;
}

const char* KindName(TfDiagnosticType type) {
    switch (type) {
    case TfDiagnosticType::CodingError: return "Coding error";
    case TfDiagnosticType::RuntimeError: return "Runtime error";
    case TfDiagnosticType::Warning: return "Warning";
    case TfDiagnosticType::Status: return "Status";
    }
    // Reached for a value outside the enumerators.
    return "Diagnostic";
}

}  // namespace

void Tf_PostDiagnostic(TfDiagnosticType type, const char* function, std::string text) {
    {
        // Held through Post, so a capture cannot finish its destructor while another thread is
        // adding to it. The order is this mutex first, then the capture's own. Printing happens
        // after it is released.
        std::lock_guard lock(CaptureMutex());
        if (auto* capture = CurrentCapture()) {
            capture->Post({type, std::move(text)});
            return;
        }
    }
    std::fprintf(stderr, "%s in %s: %s\n", KindName(type), function, text.c_str());
}

void Tf_PostFatal(const char* function, std::string text) {
    throw TfFatalError(std::string("Fatal error in ") + function + ": " + text);
}

PXR_NAMESPACE_CLOSE_SCOPE

namespace pellorn::usd {

DiagnosticCapture::DiagnosticCapture() {
    std::lock_guard lock(pxr::CaptureMutex());
    _outer = pxr::CurrentCapture();
    pxr::CurrentCapture() = this;
}

DiagnosticCapture::~DiagnosticCapture() {
    std::lock_guard lock(pxr::CaptureMutex());
    pxr::CurrentCapture() = _outer;
}

void DiagnosticCapture::Post(Diagnostic diagnostic) {
    std::lock_guard lock(_mutex);
    _seen.push_back(std::move(diagnostic));
}

std::vector<Diagnostic> DiagnosticCapture::Take() {
    std::lock_guard lock(_mutex);
    // Hands over what was recorded and leaves the capture empty, so a second call returns just
    // what came in between.
    return std::exchange(_seen, {});
}

std::size_t DiagnosticCapture::Count(pxr::TfDiagnosticType type) const {
    std::lock_guard lock(_mutex);
    std::size_t n = 0;
    for (const Diagnostic& d : _seen) n += d.type == type;
    return n;
}

bool DiagnosticCapture::Contains(const std::string& fragment) const {
    std::lock_guard lock(_mutex);
    for (const Diagnostic& d : _seen)
        if (d.text.find(fragment) != std::string::npos) return true;
    return false;
}

}  // namespace pellorn::usd
