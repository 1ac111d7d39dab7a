// Depth-first ranges of prims, with children pruned on request.
#pragma once

#include "pxr/pxr.h"
#include "pxr/usd/usd/prim.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

// A range holds a list of prims that its copies share, and its iterators step through that list by
// index. An iterator has only a plain pointer to the list, so some copy of the range must outlive
// it. Pruning is a mark on one iterator that its next increment acts on, so it must be set before
// advancing.
PXR_NAMESPACE_OPEN_SCOPE

class USD_API UsdPrimRange {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = UsdPrim;
        using difference_type = std::ptrdiff_t;
        using pointer = const UsdPrim*;
        using reference = const UsdPrim&;

        iterator() = default;
        const UsdPrim& operator*() const { return (*_prims)[_index]; }
        const UsdPrim* operator->() const { return &(*_prims)[_index]; }
        iterator& operator++();
        iterator operator++(int) {
            // The copy is taken before the step, so it keeps the old position and a prune mark
            // still pending.
            iterator old = *this;
            ++*this;
            return old;
        }
        // Looks at the index alone, so the result means something only for iterators of the same
        // range.
        bool operator==(const iterator& other) const { return _index == other._index; }
        // The next increment skips the current prim's descendants.
        void PruneChildren() { _prune = true; }

    private:
        friend class UsdPrimRange;
        iterator(const std::vector<UsdPrim>* prims, std::size_t index) : _prims(prims), _index(index) {}
        const std::vector<UsdPrim>* _prims = nullptr;
        std::size_t _index = 0;
        bool _prune = false;
    };
    using const_iterator = iterator;

    UsdPrimRange() = default;
    explicit UsdPrimRange(const UsdPrim& start) : UsdPrimRange(start, UsdPrimDefaultPredicate) {}
    UsdPrimRange(const UsdPrim& start, const Usd_PrimFlagsPredicate& predicate);
    static UsdPrimRange AllPrims(const UsdPrim& start) { return UsdPrimRange(start, UsdPrimAllPrimsPredicate); }
    // The stage's prims below the pseudo-root.
    static UsdPrimRange Stage(const UsdStageRefPtr& stage,
                              const Usd_PrimFlagsPredicate& predicate = UsdPrimDefaultPredicate);

    iterator begin() const { return iterator(_prims.get(), 0); }
    // A default-constructed range has no list; an end index of 0 then equals begin(), and a loop
    // stops before dereferencing the null pointer.
    iterator end() const { return iterator(_prims.get(), _prims ? _prims->size() : 0); }
    bool empty() const { return !_prims || _prims->empty(); }

private:
    std::shared_ptr<const std::vector<UsdPrim>> _prims;
};

PXR_NAMESPACE_CLOSE_SCOPE
