// Fixed-size vectors of 2 to 4 components; GfVec3f and the others name them.
#pragma once

#include "pxr/base/gf/half.h"
#include "pxr/pxr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <ostream>

// Provides the fixed-size vector arithmetic that the named vector aliases and the quaternions
// share. Component-wise operators run through the private helpers Map and Zip, which cast each
// result back to T, and the compound assignments reuse the binary operators. Squared lengths are
// summed in double, whereas the dot product accumulates in T. The free functions work on top of
// these members for callers that prefer function syntax.
PXR_NAMESPACE_OPEN_SCOPE

template <class T, std::size_t N>
class GfVecT {
public:
    using ScalarType = T;
    static constexpr std::size_t dimension = N;

    constexpr GfVecT() noexcept : _v{} {}
    constexpr explicit GfVecT(T value) noexcept { _v.fill(value); }
    // Takes exactly N values of possibly mixed types and casts each to T. It is not explicit,
    // which lets GfCross return a braced list.
    template <class... A>
        requires(sizeof...(A) == N && N > 1)
    constexpr GfVecT(A... values) noexcept : _v{static_cast<T>(values)...} {}
    template <class U>
        requires(!std::is_same_v<U, T>)
    constexpr explicit GfVecT(const GfVecT<U, N>& other) noexcept {
        for (std::size_t i = 0; i < N; ++i) _v[i] = static_cast<T>(static_cast<float>(other[i]));
    }
    // The pointer must refer to at least N readable values; the length cannot be checked here.
    template <class U>
    constexpr explicit GfVecT(const U* values) noexcept {
        for (std::size_t i = 0; i < N; ++i) _v[i] = static_cast<T>(values[i]);
    }

    // An index of N or more gives the zero vector, so ZAxis of a two-component vector is (0, 0).
    static constexpr GfVecT Axis(std::size_t i) noexcept {
        GfVecT v;
        if (i < N) v._v[i] = T(1);
        return v;
    }
    static constexpr GfVecT XAxis() noexcept { return Axis(0); }
    static constexpr GfVecT YAxis() noexcept { return Axis(1); }
    static constexpr GfVecT ZAxis() noexcept { return Axis(2); }

    // The index must be below N; it is not checked.
    constexpr T& operator[](std::size_t i) noexcept { return _v[i]; }
    constexpr const T& operator[](std::size_t i) const noexcept { return _v[i]; }
    T* data() noexcept { return _v.data(); }
    const T* data() const noexcept { return _v.data(); }
    const T* GetArray() const noexcept { return _v.data(); }
    static constexpr std::size_t GetDimension() noexcept { return N; }

    GfVecT& Set(const T* values) noexcept {
        std::copy(values, values + N, _v.begin());
        return *this;
    }

    // Widening each component before multiplying keeps large int or GfHalf values from overflowing
    // T in the squares.
    double GetLengthSq() const noexcept {
        double sum = 0;
        for (const T& c : _v) sum += static_cast<double>(c) * static_cast<double>(c);
        return sum;
    }
    // The cast back to T truncates for int vectors: (1, 1) has length 1.
    T GetLength() const noexcept { return static_cast<T>(std::sqrt(GetLengthSq())); }
    GfVecT GetNormalized() const noexcept {
        const double length = std::sqrt(GetLengthSq());
        // A vector no longer than 1e-10, zero included, comes back unchanged, unlike a quaternion,
        // which falls back to the identity.
        return length > 1e-10 ? *this / static_cast<T>(length) : *this;
    }
    T Normalize() noexcept {
        // The length is read before the vector is overwritten, since the caller gets the old one:
        // (3, 4, 0) returns 5 and becomes (0.6, 0.8, 0).
        const T length = GetLength();
        *this = GetNormalized();
        return length;
    }

    GfVecT operator-() const noexcept { return Map([](T a) { return static_cast<T>(-a); }); }
    GfVecT& operator+=(const GfVecT& o) noexcept { return *this = *this + o; }
    GfVecT& operator-=(const GfVecT& o) noexcept { return *this = *this - o; }
    GfVecT& operator*=(double s) noexcept { return *this = *this * s; }
    GfVecT& operator/=(double s) noexcept { return *this = *this / s; }
    friend GfVecT operator+(const GfVecT& a, const GfVecT& b) noexcept { return Zip(a, b, std::plus<>()); }
    friend GfVecT operator-(const GfVecT& a, const GfVecT& b) noexcept { return Zip(a, b, std::minus<>()); }
    friend GfVecT operator*(const GfVecT& a, double s) noexcept {
        // The scaling happens in double and is cast afterwards, so an int component 3 times 0.5
        // gives 1.
        return a.Map([s](T c) { return static_cast<T>(static_cast<double>(c) * s); });
    }
    friend GfVecT operator*(double s, const GfVecT& a) noexcept { return a * s; }
    friend GfVecT operator/(const GfVecT& a, double s) noexcept {
        return a.Map([s](T c) { return static_cast<T>(static_cast<double>(c) / s); });
    }
    // The dot product, as the USD vector types define `*` between vectors.
    friend T operator*(const GfVecT& a, const GfVecT& b) noexcept {
        T sum = T(0);
        // Each partial sum is narrowed to T. The quaternion code converts its vectors to double
        // first to avoid that rounding.
        for (std::size_t i = 0; i < N; ++i) sum = static_cast<T>(sum + a[i] * b[i]);
        return sum;
    }
    friend bool operator==(const GfVecT& a, const GfVecT& b) noexcept { return a._v == b._v; }

    friend std::ostream& operator<<(std::ostream& out, const GfVecT& v) {
        out << '(';
        for (std::size_t i = 0; i < N; ++i) out << (i ? ", " : "") << v._v[i];
        return out << ')';
    }

private:
    template <class F>
    GfVecT Map(F f) const noexcept {
        GfVecT r;
        for (std::size_t i = 0; i < N; ++i) r._v[i] = f(_v[i]);
        return r;
    }
    template <class F>
    static GfVecT Zip(const GfVecT& a, const GfVecT& b, F f) noexcept {
        GfVecT r;
        // The cast is needed because arithmetic on a small type may yield a wider one.
        for (std::size_t i = 0; i < N; ++i) r._v[i] = static_cast<T>(f(a._v[i], b._v[i]));
        return r;
    }

    std::array<T, N> _v;
};

template <class T, std::size_t N>
T GfDot(const GfVecT<T, N>& a, const GfVecT<T, N>& b) noexcept {
    return a * b;
}

template <class T>
GfVecT<T, 3> GfCross(const GfVecT<T, 3>& a, const GfVecT<T, 3>& b) noexcept {
    // Follows the right-hand rule, so the x axis crossed with the y axis gives (0, 0, 1); swapping
    // the arguments negates the result.
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

template <class T, std::size_t N>
T GfGetLength(const GfVecT<T, N>& v) noexcept {
    return v.GetLength();
}

template <class T, std::size_t N>
GfVecT<T, N> GfGetNormalized(const GfVecT<T, N>& v) noexcept {
    return v.GetNormalized();
}

template <class T, std::size_t N>
bool GfIsClose(const GfVecT<T, N>& a, const GfVecT<T, N>& b, double tolerance) noexcept {
    // Compares squared distances, which saves a square root. A distance equal to the tolerance
    // counts as close.
    return (a - b).GetLengthSq() <= tolerance * tolerance;
}

template <class T, std::size_t N>
std::size_t hash_value(const GfVecT<T, N>& v) noexcept {
    std::size_t h = N;
    // Multiplying before mixing in each component makes the hash depend on their order. Components
    // are hashed as float, so double vectors that differ only beyond float precision share a hash,
    // while operator== still tells them apart.
    for (std::size_t i = 0; i < N; ++i) h = h * 1000003u ^ std::hash<float>()(static_cast<float>(v[i]));
    return h;
}

PXR_NAMESPACE_CLOSE_SCOPE
