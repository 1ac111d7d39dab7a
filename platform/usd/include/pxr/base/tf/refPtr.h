// Reference-counted handles of stages and layers. Here they are shared
// pointers: a handle keeps its object alive, where USD's weak handles would
// not, so a handle never dangles.
#pragma once

#include "pxr/pxr.h"

#include <memory>

PXR_NAMESPACE_OPEN_SCOPE

template <class T>
using TfRefPtr = std::shared_ptr<T>;

template <class T, class... A>
TfRefPtr<T> TfCreateRefPtr(A&&... args) {
    return std::make_shared<T>(std::forward<A>(args)...);
}

PXR_NAMESPACE_CLOSE_SCOPE
