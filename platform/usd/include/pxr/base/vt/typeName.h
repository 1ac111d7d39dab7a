// The names value types go by ("float", "GfVec3f", "VtArray<TfToken>"):
// USD's names where a type has one, else the demangled C++ name.
#pragma once

#include "pxr/pxr.h"

#include <string>
#include <typeinfo>

PXR_NAMESPACE_OPEN_SCOPE

VT_API std::string Vt_DemangledName(const std::type_info& type);

template <class T>
struct Vt_TypeName {
    static std::string Get() { return Vt_DemangledName(typeid(T)); }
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
