// Reads the input as `.usda` text. What reads must write, and what is
// written must read again.
#include "usdsupport/usda.h"
#include "usd/diagnostics.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    pellorn::usd::DiagnosticCapture quiet;
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    pxr::SdfData data;
    std::string error;
    if (!KeloUsdSupport::readUsda(text, "fuzz.usda", data, &error)) return 0;
    const std::string written = KeloUsdSupport::writeUsda(data, "fuzz");
    pxr::SdfData again;
    if (!KeloUsdSupport::readUsda(written, "written.usda", again, &error)) std::abort();
    if (again.GetSpecPaths() != data.GetSpecPaths()) std::abort();
    return 0;
}
