/*
 * Turns a type's mangled name into readable text, leaving out this layer's own namespace.
 */
#include "pxr/base/arch/demangle.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>

PXR_NAMESPACE_OPEN_SCOPE

std::string ArchGetDemangled(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, so free has to release it.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                      &std::free);
    std::string text = status == 0 && name ? name.get() : type.name();
    // Names of this layer's own types read as USD writes them.
    const std::string prefix = "pxr::";
    // Erases every occurrence, template arguments included.
    for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
    return text;
}

PXR_NAMESPACE_CLOSE_SCOPE
