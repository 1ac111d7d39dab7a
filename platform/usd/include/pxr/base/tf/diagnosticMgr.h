// Delegates that take the diagnostics posted through "diagnostic.h" in place
// of standard error: a program routes the library's errors, warnings and
// status lines into its own log by adding one while it reads USD data.
#pragma once

#include "pxr/base/tf/diagnostic.h"
#include "pxr/pxr.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class TF_API TfDiagnosticBase {
public:
    TfDiagnosticBase(TfDiagnosticType code, std::string function, std::string commentary)
        : _code(code), _function(std::move(function)), _commentary(std::move(commentary)) {}

    TfDiagnosticType GetDiagnosticCode() const { return _code; }
    const std::string& GetSourceFunction() const { return _function; }
    const std::string& GetCommentary() const { return _commentary; }

private:
    TfDiagnosticType _code;
    std::string _function;
    std::string _commentary;
};

// Coding and runtime errors.
class TF_API TfError : public TfDiagnosticBase {
public:
    using TfDiagnosticBase::TfDiagnosticBase;
};

class TF_API TfWarning : public TfDiagnosticBase {
public:
    using TfDiagnosticBase::TfDiagnosticBase;
};

class TF_API TfStatus : public TfDiagnosticBase {
public:
    using TfDiagnosticBase::TfDiagnosticBase;
};

class TF_API TfDiagnosticMgr {
public:
    // Called on the thread that posted, one diagnostic at a time across all
    // delegates; a delegate must not post diagnostics itself.
    class TF_API Delegate {
    public:
        virtual ~Delegate();
        virtual void IssueError(const TfError& error) = 0;
        virtual void IssueWarning(const TfWarning& warning) = 0;
        virtual void IssueStatus(const TfStatus& status) = 0;
    };

    static TfDiagnosticMgr& GetInstance();

    // While any delegate is added, diagnostics go to every delegate and not
    // to standard error. The caller keeps the delegate alive until removed.
    void AddDelegate(Delegate* delegate);
    void RemoveDelegate(Delegate* delegate);

    // Hands a posted diagnostic to the delegates; false when there is none.
    bool Dispatch(TfDiagnosticType type, const char* function, const std::string& text);

private:
    TfDiagnosticMgr() = default;

    std::mutex _mutex;
    std::vector<Delegate*> _delegates;
};

PXR_NAMESPACE_CLOSE_SCOPE
