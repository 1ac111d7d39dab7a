// The shared reference of the preview code: an object and a separately
// allocated use count. The count is a plain int: references are taken and
// dropped on one thread (the preview's caller), never concurrently.
#pragma once

#include <type_traits>
#include <utility>

namespace KUtils {

template <class T>
class CountedRef {
public:
    CountedRef() noexcept = default;
    // Takes ownership of `object` with a count of 1 (empty for null).
    explicit CountedRef(T* object) : _object(object), _count(object ? new int(1) : nullptr) {}
    CountedRef(const CountedRef& other) noexcept : _object(other._object), _count(other._count) { addRef(); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CountedRef(const CountedRef<U>& other) noexcept : _object(other._object), _count(other._count) {
        addRef();
    }
    CountedRef(CountedRef&& other) noexcept
        : _object(std::exchange(other._object, nullptr)), _count(std::exchange(other._count, nullptr)) {}
    CountedRef& operator=(CountedRef other) noexcept {
        std::swap(_object, other._object);
        std::swap(_count, other._count);
        return *this;
    }
    ~CountedRef() { release(); }

    void release() noexcept {
        if (_count && --*_count == 0) {
            delete _object;
            delete _count;
        }
        _object = nullptr;
        _count = nullptr;
    }

    T* get() const noexcept { return _object; }
    T* operator->() const noexcept { return _object; }
    T& operator*() const noexcept { return *_object; }
    explicit operator bool() const noexcept { return _object != nullptr; }
    int useCount() const noexcept { return _count ? *_count : 0; }

private:
    template <class U>
    friend class CountedRef;

    void addRef() noexcept {
        if (_count) ++*_count;
    }

    T* _object = nullptr;
    int* _count = nullptr;
};

}  // namespace KUtils
