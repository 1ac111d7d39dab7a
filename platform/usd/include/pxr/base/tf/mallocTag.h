// Memory tagging: the tags name who allocates in profiles; this build keeps
// no profiles, so the tags only mark the scopes.
#pragma once

#include "pxr/pxr.h"

#include <cstddef>
#include <cstdlib>
#include <new>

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

// Class-wide operators new and delete that allocate with malloc and release
// with free, under the tags; a failed allocation throws std::bad_alloc.
#define TF_MALLOC_TAG_NEW(name1, name2)                                                   \
    static void* operator new(::std::size_t size) {                                       \
        PXR_NS::TfAutoMallocTag2 tag(name1, name2);                                       \
        if (void* p = ::std::malloc(size)) return p;                                      \
        throw ::std::bad_alloc();                                                         \
    }                                                                                     \
    static void* operator new(::std::size_t, void* where) noexcept { return where; }      \
    static void* operator new[](::std::size_t size) {                                     \
        PXR_NS::TfAutoMallocTag2 tag(name1, name2);                                       \
        if (void* p = ::std::malloc(size)) return p;                                      \
        throw ::std::bad_alloc();                                                         \
    }                                                                                     \
    static void* operator new[](::std::size_t, void* where) noexcept { return where; }    \
    static void operator delete(void* p) noexcept { ::std::free(p); }                     \
    static void operator delete(void*, void*) noexcept {}                                 \
    static void operator delete[](void* p) noexcept { ::std::free(p); }                   \
    static void operator delete[](void*, void*) noexcept {}
