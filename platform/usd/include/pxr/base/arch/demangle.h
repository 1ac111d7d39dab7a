// Readable names of C++ types, as USD's type registry and value type names
// use them: demangled, with this layer's namespace left out ("GfVec3f").
#pragma once

#include "pxr/pxr.h"

#include <string>
#include <typeinfo>

PXR_NAMESPACE_OPEN_SCOPE

PXR_API std::string ArchGetDemangled(const std::type_info& type);

template <class T>
std::string ArchGetDemangled() {
    return ArchGetDemangled(typeid(T));
}

PXR_NAMESPACE_CLOSE_SCOPE
