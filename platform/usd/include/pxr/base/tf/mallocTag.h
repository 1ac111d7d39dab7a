// Memory tagging: the tags name who allocates in profiles; this build keeps
// no profiles, so the tags only mark the scopes.
#pragma once

#include "pxr/pxr.h"

PXR_NAMESPACE_OPEN_SCOPE

class TfAutoMallocTag {
public:
    explicit TfAutoMallocTag(const char*) noexcept {}
};

class TfAutoMallocTag2 {
public:
    TfAutoMallocTag2(const char*, const char*) noexcept {}
};

PXR_NAMESPACE_CLOSE_SCOPE
