// Publication of a process-wide token set: built by whichever thread asks
// first, published with one compare-and-swap, never changed afterwards.
#pragma once

#include "pxr/base/tf/token.h"

#include <atomic>
#include <memory>
#include <vector>

namespace HdKelo {

template <class Set>
class TokenSetSlot {
public:
    // The published set; builds and publishes one when there is none yet.
    // A thread that loses the race frees the set it built and takes the winner's.
    const Set& get() {
        if (const Set* published = _set.load(std::memory_order_acquire)) return *published;
        auto fresh = std::make_unique<const Set>();
        const Set* expected = nullptr;
        if (_set.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel,
                                         std::memory_order_acquire))
            return *fresh.release();
        return *expected;
    }

private:
    // Intentionally never freed: a set lives as long as the library.
    std::atomic<const Set*> _set{nullptr};
};

}  // namespace HdKelo

// A set's record type `<Set>Type` and its accessor `<Set>()`, from a list of
// X(member, text) entries; `HD_KELO_DEFINE_TOKEN_SET` builds both in a source.
#define HD_KELO_TOKEN_MEMBER(name, text) PXR_NS::TfToken name;

#define HD_KELO_DECLARE_TOKEN_SET(Set, LIST)     \
    struct Set##Type {                           \
        Set##Type();                             \
        LIST(HD_KELO_TOKEN_MEMBER)               \
        std::vector<PXR_NS::TfToken> allTokens;  \
    };                                           \
    const Set##Type& Set();

#define HD_KELO_TOKEN_BUILD(name, text)  \
    name = PXR_NS::TfToken(text);        \
    allTokens.push_back(name);

#define HD_KELO_DEFINE_TOKEN_SET(Set, LIST)                     \
    Set##Type::Set##Type() { LIST(HD_KELO_TOKEN_BUILD) }        \
    const Set##Type& Set() {                                    \
        static HdKelo::TokenSetSlot<Set##Type> slot;            \
        return slot.get();                                      \
    }
