// Diagnostics: coding errors, runtime errors and warnings are reported and
// execution continues; fatal errors throw TfFatalError. Where reports go is
// decided in "usd/diagnostics.h".
#pragma once

#include "pxr/base/tf/stringUtils.h"
#include "pxr/pxr.h"

#include <stdexcept>
#include <string>

PXR_NAMESPACE_OPEN_SCOPE

enum class TfDiagnosticType { CodingError, RuntimeError, Warning, Status };

class TF_API TfFatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

TF_API void Tf_PostDiagnostic(TfDiagnosticType type, const char* function, std::string text);
[[noreturn]] TF_API void Tf_PostFatal(const char* function, std::string text);

PXR_NAMESPACE_CLOSE_SCOPE

#define TF_CODING_ERROR(...) \
    ::PXR_NS::Tf_PostDiagnostic(::PXR_NS::TfDiagnosticType::CodingError, __func__, ::PXR_NS::TfStringPrintf(__VA_ARGS__))
#define TF_RUNTIME_ERROR(...) \
    ::PXR_NS::Tf_PostDiagnostic(::PXR_NS::TfDiagnosticType::RuntimeError, __func__, ::PXR_NS::TfStringPrintf(__VA_ARGS__))
#define TF_WARN(...) \
    ::PXR_NS::Tf_PostDiagnostic(::PXR_NS::TfDiagnosticType::Warning, __func__, ::PXR_NS::TfStringPrintf(__VA_ARGS__))
#define TF_STATUS(...) \
    ::PXR_NS::Tf_PostDiagnostic(::PXR_NS::TfDiagnosticType::Status, __func__, ::PXR_NS::TfStringPrintf(__VA_ARGS__))
#define TF_FATAL_ERROR(...) ::PXR_NS::Tf_PostFatal(__func__, ::PXR_NS::TfStringPrintf(__VA_ARGS__))
// True when cond holds; otherwise reports a coding error and answers false.
#define TF_VERIFY(cond) \
    ((cond) ? true : (::PXR_NS::Tf_PostDiagnostic(::PXR_NS::TfDiagnosticType::CodingError, __func__, \
                                                  "Failed verification: ' " #cond " '"), false))
#define TF_AXIOM(cond) \
    ((cond) ? void() : ::PXR_NS::Tf_PostFatal(__func__, "Failed axiom: ' " #cond " '"))
