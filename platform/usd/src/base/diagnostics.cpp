/*
 * Offers each posted diagnostic to its possible receivers in turn and stops at the first that
 * takes it. Captures form one chain for the whole process, guarded by CaptureMutex; scopes form
 * one chain per thread; the manager's delegates sit in a list under its own mutex. A capture or
 * scope saves the previous head of its chain when built and puts it back when destroyed, so they
 * must end in the reverse order of their creation. Fatal errors take none of these routes and
 * throw instead.
 */
#include "usd/diagnostics.h"

#include "pxr/base/tf/diagnosticMgr.h"

#include <algorithm>
#include <cstdio>
#include <utility>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

// Being a local static, the mutex is built on first use, so a post made during static
// initialization finds it ready.
std::mutex& CaptureMutex() {
    static std::mutex mutex;
    return mutex;
}

pellorn::usd::DiagnosticCapture*& CurrentCapture() {
    static pellorn::usd::DiagnosticCapture* capture = nullptr;
    return capture;
}

// Starts out null on each thread and is touched by its own thread alone, so scopes need no lock.
std::shared_ptr<TfDiagnosticMgr::Delegate>& ThreadDelegate() {
    thread_local std::shared_ptr<TfDiagnosticMgr::Delegate> delegate;
    return delegate;
}

// Coding and runtime errors both arrive through IssueError; the type stored in the TfError tells
// them apart.
void Deliver(TfDiagnosticMgr::Delegate& delegate, TfDiagnosticType type, const char* function,
             const std::string& text) {
    switch (type) {
    case TfDiagnosticType::CodingError:
    case TfDiagnosticType::RuntimeError: delegate.IssueError(TfError(type, function, text)); break;
    case TfDiagnosticType::Warning: delegate.IssueWarning(TfWarning(type, function, text)); break;
    case TfDiagnosticType::Status: delegate.IssueStatus(TfStatus(type, function, text)); break;
    }
}

const char* KindName(TfDiagnosticType type) {
    switch (type) {
    case TfDiagnosticType::CodingError: return "Coding error";
    case TfDiagnosticType::RuntimeError: return "Runtime error";
    case TfDiagnosticType::Warning: return "Warning";
    case TfDiagnosticType::Status: return "Status";
    }
    return "Diagnostic";
}

}  // namespace

void Tf_PostDiagnostic(TfDiagnosticType type, const char* function, std::string text) {
    {
        // Held through Post, so that a capture's destructor, which takes the same mutex, cannot
        // finish while another thread is adding to it. The block releases it before a delegate
        // runs.
        std::lock_guard lock(CaptureMutex());
        if (auto* capture = CurrentCapture()) {
            capture->Post({type, std::move(text)});
            return;
        }
    }
    // A copy: the delegate may close the last scope holding it.
    if (const std::shared_ptr<TfDiagnosticMgr::Delegate> scoped = ThreadDelegate()) {
        Deliver(*scoped, type, function, text);
        return;
    }
    if (TfDiagnosticMgr::GetInstance().Dispatch(type, function, text)) return;
    std::fprintf(stderr, "%s in %s: %s\n", KindName(type), function, text.c_str());
}

TfDiagnosticMgr::Delegate::~Delegate() = default;

TfDiagnosticMgr& TfDiagnosticMgr::GetInstance() {
    static TfDiagnosticMgr manager;
    return manager;
}

void TfDiagnosticMgr::AddDelegate(Delegate* delegate) {
    std::lock_guard lock(_mutex);
    // Null is ignored, and so is a delegate already listed, which therefore hears each diagnostic
    // once.
    if (delegate && std::find(_delegates.begin(), _delegates.end(), delegate) == _delegates.end())
        _delegates.push_back(delegate);
}

void TfDiagnosticMgr::RemoveDelegate(Delegate* delegate) {
    // Waits for a Dispatch under way on another thread, so the caller may destroy the delegate
    // after the return.
    std::lock_guard lock(_mutex);
    std::erase(_delegates, delegate);
}

bool TfDiagnosticMgr::Dispatch(TfDiagnosticType type, const char* function, const std::string& text) {
    // Held while the delegates run, so that none is removed (and destroyed)
    // while it is being called.
    std::lock_guard lock(_mutex);
    // False sends the caller on to standard error.
    if (_delegates.empty()) return false;
    for (Delegate* delegate : _delegates) Deliver(*delegate, type, function, text);
    return true;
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
    // Leaves the list empty, so the next call returns what was posted since this one.
    return std::exchange(_seen, {});
}

std::size_t DiagnosticCapture::Count(pxr::TfDiagnosticType type) const {
    std::lock_guard lock(_mutex);
    std::size_t n = 0;
    for (const Diagnostic& d : _seen) n += d.type == type;
    return n;
}

DiagnosticScope::DiagnosticScope(std::shared_ptr<pxr::TfDiagnosticMgr::Delegate> delegate)
    : _outer(pxr::ThreadDelegate()) {
    // With a null delegate the slot keeps its value, and the destructor puts back that same
    // delegate.
    if (delegate) pxr::ThreadDelegate() = std::move(delegate);
}

// Has to run on the thread that built the scope, since it writes the calling thread's slot.
DiagnosticScope::~DiagnosticScope() { pxr::ThreadDelegate() = std::move(_outer); }

std::shared_ptr<pxr::TfDiagnosticMgr::Delegate> CurrentDiagnosticDelegate() { return pxr::ThreadDelegate(); }

// An empty fragment matches as soon as one diagnostic has been collected.
bool DiagnosticCapture::Contains(const std::string& fragment) const {
    std::lock_guard lock(_mutex);
    for (const Diagnostic& d : _seen)
        if (d.text.find(fragment) != std::string::npos) return true;
    return false;
}

}  // namespace pellorn::usd
