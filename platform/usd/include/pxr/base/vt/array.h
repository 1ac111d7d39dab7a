// Copy-on-write arrays: copies share their elements until one of them is
// written through a non-const access, which then takes its own copy.
#pragma once

#include "pxr/pxr.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <utility>

// Keeps the elements in a reference-counted Rep, so copying an array copies one pointer. Calls
// that write make sure first that the Rep has a single owner: element access and pop_back go
// through _Detach, while reserve, resize and push_back call _Reallocate themselves. assign and
// clear leave the old Rep to its other owners. A null Rep and a Rep of size 0 both count as empty.
// Pointers and iterators taken before such a call may refer to the former buffer.
PXR_NAMESPACE_OPEN_SCOPE

template <class T>
class VtArray {
public:
    using value_type = T;
    using ElementType = T;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;
    using size_type = std::size_t;

    VtArray() noexcept = default;
    explicit VtArray(std::size_t n) { resize(n); }
    VtArray(std::size_t n, const T& value) { assign(n, value); }
    VtArray(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    // Without the constraint VtArray<int>(3, 7) would match this overload exactly and use the
    // numbers as iterators; it has to mean three sevens.
    template <class It>
        requires(!std::is_integral_v<It>)
    VtArray(It first, It last) {
        assign(first, last);
    }

    std::size_t size() const noexcept { return _rep ? _rep->size : 0; }
    bool empty() const noexcept { return size() == 0; }
    std::size_t capacity() const noexcept { return _rep ? _rep->capacity : 0; }

    const T* cdata() const noexcept { return _rep ? _rep->elems.get() : nullptr; }
    const T* data() const noexcept { return cdata(); }
    // The constness of the array picks the overload, not the use: reading a[i] or looping over a
    // shared non-const array copies its buffer first. cdata(), cbegin() and cend() avoid that.
    T* data() { return _Detach() ? _rep->elems.get() : nullptr; }
    const T& operator[](std::size_t i) const noexcept { return cdata()[i]; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& front() const noexcept { return cdata()[0]; }
    const T& back() const noexcept { return cdata()[size() - 1]; }

    const_iterator cbegin() const noexcept { return cdata(); }
    const_iterator cend() const noexcept { return cdata() + size(); }
    const_iterator begin() const noexcept { return cbegin(); }
    const_iterator end() const noexcept { return cend(); }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }

    void reserve(std::size_t n) {
        if (n > capacity() || (_rep && _rep.use_count() > 1)) _Reallocate(std::max(n, size()));
    }
    void resize(std::size_t n) {
        if (n > capacity() || (_rep && _rep.use_count() > 1)) _Reallocate(std::max(n, capacity()));
        if (!_rep) return;
        // Slots past the size can hold leftovers of an earlier shrink, so growth resets them: size
        // 5 cut to 2 and grown to 4 gives T() at 2 and 3.
        for (std::size_t i = _rep->size; i < n; ++i) _rep->elems[i] = T();
        _rep->size = n;
    }
    void push_back(const T& value) {
        const std::size_t n = size();
        // Pushing from empty gives capacities 4, 8, 16. For n of 1 or more 2n is at least n + 1,
        // so slot n exists even when a larger shared buffer is replaced.
        if (n == capacity() || _rep.use_count() > 1) _Reallocate(std::max<std::size_t>(n * 2, 4));
        _rep->elems[n] = value;
        _rep->size = n + 1;
    }
    void emplace_back(const T& value) { push_back(value); }
    void pop_back() {
        if (_Detach() && _rep->size) --_rep->size;
    }
    void clear() { _rep.reset(); }
    void assign(std::size_t n, const T& value) {
        _rep = _Make(n);
        std::fill_n(_rep->elems.get(), n, value);
        _rep->size = n;
    }
    template <class It>
    void assign(It first, It last) {
        const auto n = static_cast<std::size_t>(std::distance(first, last));
        _rep = _Make(n);
        std::copy(first, last, _rep->elems.get());
        _rep->size = n;
    }
    void swap(VtArray& other) noexcept { _rep.swap(other._rep); }

    // True when both share one element buffer.
    bool IsIdentical(const VtArray& other) const noexcept { return _rep == other._rep; }

    friend bool operator==(const VtArray& a, const VtArray& b) {
        // A shared buffer counts as equal unread, so an array holding a NaN equals its copy but
        // not a separately filled array of the same numbers.
        return a.IsIdentical(b) || std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    friend std::ostream& operator<<(std::ostream& out, const VtArray& a) {
        out << '[';
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i) out << ", ";
            if constexpr (std::is_same_v<T, bool>)
                out << (a[i] ? "true" : "false");
            else
                out << a[i];
        }
        return out << ']';
    }

private:
    // size never exceeds capacity. Each slot up to capacity is a constructed T, so elements are
    // added by assignment.
    struct Rep {
        std::size_t size = 0;
        std::size_t capacity = 0;
        std::unique_ptr<T[]> elems;
    };

    static std::shared_ptr<Rep> _Make(std::size_t capacity) {
        auto rep = std::make_shared<Rep>();
        rep->capacity = capacity;
        rep->elems = std::make_unique<T[]>(capacity);
        return rep;
    }
    // The capacity must be at least size(). Elements are copied, not moved, because other arrays
    // may still read the old buffer.
    void _Reallocate(std::size_t capacity) {
        auto rep = _Make(capacity);
        if (_rep) std::copy_n(_rep->elems.get(), _rep->size, rep->elems.get());
        rep->size = size();
        _rep = std::move(rep);
    }
    // Takes an own copy when the buffer is shared; false when there is none.
    bool _Detach() {
        if (!_rep) return false;
        if (_rep.use_count() > 1) _Reallocate(_rep->capacity);
        return true;
    }

    std::shared_ptr<Rep> _rep;
};

template <class T>
std::size_t hash_value(const VtArray<T>& a) noexcept {
    // Seeding with the size and multiplying before each xor makes both length and order count.
    std::size_t h = a.size();
    for (const T& e : a) {
        if constexpr (requires { std::hash<T>()(e); })
            h = h * 1000003u ^ std::hash<T>()(e);
        else if constexpr (requires { hash_value(e); })
            h = h * 1000003u ^ hash_value(e);
        else
            h = h * 1000003u ^ std::hash<float>()(static_cast<float>(e));
    }
    return h;
}

PXR_NAMESPACE_CLOSE_SCOPE
