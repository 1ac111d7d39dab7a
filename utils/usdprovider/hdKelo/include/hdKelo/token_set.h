// Publication of a process-wide token set: built by whichever thread asks
// first, published with one compare-and-swap, never changed afterwards.
#pragma once

#include <atomic>
#include <memory>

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
