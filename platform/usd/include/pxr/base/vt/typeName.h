// The names value types go by ("float", "GfVec3f", "VtArray<TfToken>"):
// USD's names where a type has one, else the demangled C++ name.
#pragma once

#include "pxr/base/arch/demangle.h"
#include "pxr/pxr.h"

#include <string>
#include <typeinfo>

PXR_NAMESPACE_OPEN_SCOPE

template <class T>
struct Vt_TypeName {
    static std::string Get() { return ArchGetDemangled<T>(); }
};

template <class T>
class VtArray;

template <class T>
struct Vt_TypeName<VtArray<T>> {
    static std::string Get() { return "VtArray<" + Vt_TypeName<T>::Get() + ">"; }
};

#define VT_TYPE_NAME(T, NAME) \
    template <>               \
    struct Vt_TypeName<T> {   \
        static std::string Get() { return NAME; } \
    }

PXR_NAMESPACE_CLOSE_SCOPE
