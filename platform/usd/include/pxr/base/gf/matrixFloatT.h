// Square matrices of floats in the row-vector convention, as Hydra hands
// some transforms: storage and element access, conversion from and to the
// double matrices, equality and a hash.
#pragma once

#include "pxr/base/gf/matrixT.h"
#include "pxr/pxr.h"

#include <array>
#include <cstddef>
#include <functional>
#include <ostream>

PXR_NAMESPACE_OPEN_SCOPE

template <std::size_t N>
class GfMatrixFloatT {
public:
    using ScalarType = float;
    static constexpr std::size_t numRows = N;
    static constexpr std::size_t numColumns = N;

    GfMatrixFloatT() noexcept : _m{} {}
    explicit GfMatrixFloatT(float diagonal) noexcept : _m{} {
        for (std::size_t r = 0; r < N; ++r) _m[r][r] = diagonal;
    }
    template <class... A>
        requires(sizeof...(A) == N * N)
    GfMatrixFloatT(A... values) noexcept {
        const float list[] = {static_cast<float>(values)...};
        for (std::size_t i = 0; i < N * N; ++i) _m[i / N][i % N] = list[i];
    }
    // Each element narrowed to float.
    explicit GfMatrixFloatT(const GfMatrixT<N>& m) noexcept {
        for (std::size_t r = 0; r < N; ++r)
            for (std::size_t c = 0; c < N; ++c) _m[r][c] = static_cast<float>(m[r][c]);
    }
    explicit operator GfMatrixT<N>() const noexcept {
        GfMatrixT<N> out;
        for (std::size_t r = 0; r < N; ++r)
            for (std::size_t c = 0; c < N; ++c) out[r][c] = _m[r][c];
        return out;
    }

    float* operator[](std::size_t row) noexcept { return _m[row].data(); }
    const float* operator[](std::size_t row) const noexcept { return _m[row].data(); }
    float* data() noexcept { return _m[0].data(); }
    const float* data() const noexcept { return _m[0].data(); }
    const float* GetArray() const noexcept { return data(); }

    bool operator==(const GfMatrixFloatT&) const noexcept = default;

    friend std::ostream& operator<<(std::ostream& out, const GfMatrixFloatT& m) {
        out << '(';
        for (std::size_t r = 0; r < N; ++r) {
            out << (r ? ", (" : "(");
            for (std::size_t c = 0; c < N; ++c) out << (c ? ", " : "") << m._m[r][c];
            out << ')';
        }
        return out << ')';
    }

private:
    std::array<std::array<float, N>, N> _m;
};

// A hash of the elements, so a matrix held in a VtValue never hashes
// through a conversion.
template <std::size_t N>
std::size_t hash_value(const GfMatrixFloatT<N>& m) noexcept {
    std::size_t h = 0;
    for (std::size_t i = 0; i < N * N; ++i) h = h * 1000003u ^ std::hash<float>()(m.data()[i]);
    return h;
}

PXR_NAMESPACE_CLOSE_SCOPE
