// Square matrices of doubles in the row-vector convention: a point p maps to
// p * M, row k of a transform is the image of axis k and row 3 its offset.
#pragma once

#include "pxr/base/gf/quatT.h"
#include "pxr/base/gf/vecT.h"
#include "pxr/pxr.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <ostream>

// Provides fixed-size square matrices of doubles, with arithmetic, inversion and, for the sizes
// that allow it, transform builders and queries. Elements sit row by row in one nested array,
// which the accessors expose directly. The determinant and the inverse share a single elimination
// routine, Invert. The builders change the matrix in place and return it, so calls can be chained.
PXR_NAMESPACE_OPEN_SCOPE

template <std::size_t N>
class GfMatrixT {
public:
    using ScalarType = double;
    static constexpr std::size_t numRows = N;
    static constexpr std::size_t numColumns = N;

    // The default is the zero matrix, not the identity; pass 1.0 to get the identity.
    GfMatrixT() noexcept : _m{} {}
    explicit GfMatrixT(double diagonal) noexcept : _m{} { SetDiagonal(diagonal); }
    // Takes exactly N * N values, row by row. For N = 4, value 13 lands in row 13 / 4 = 3, column
    // 13 % 4 = 1. The cast lets integers be mixed with doubles.
    template <class... A>
        requires(sizeof...(A) == N * N)
    GfMatrixT(A... values) noexcept {
        const double list[] = {static_cast<double>(values)...};
        for (std::size_t i = 0; i < N * N; ++i) _m[i / N][i % N] = list[i];
    }
    explicit GfMatrixT(const double (&rows)[N][N]) noexcept {
        for (std::size_t r = 0; r < N; ++r)
            for (std::size_t c = 0; c < N; ++c) _m[r][c] = rows[r][c];
    }

    GfMatrixT& SetIdentity() noexcept { return SetDiagonal(1.0); }
    GfMatrixT& SetZero() noexcept { return SetDiagonal(0.0); }
    GfMatrixT& SetDiagonal(double value) noexcept {
        for (std::size_t r = 0; r < N; ++r)
            for (std::size_t c = 0; c < N; ++c) _m[r][c] = r == c ? value : 0.0;
        return *this;
    }

    // Yields a pointer to the row, so m[3][0] reads as a two-dimensional index. Neither index is
    // checked against N.
    double* operator[](std::size_t row) noexcept { return _m[row].data(); }
    const double* operator[](std::size_t row) const noexcept { return _m[row].data(); }
    double* data() noexcept { return _m[0].data(); }
    const double* data() const noexcept { return _m[0].data(); }
    const double* GetArray() const noexcept { return data(); }

    GfVecT<double, N> GetRow(std::size_t r) const noexcept { return GfVecT<double, N>(_m[r].data()); }
    void SetRow(std::size_t r, const GfVecT<double, N>& v) noexcept {
        for (std::size_t c = 0; c < N; ++c) _m[r][c] = v[c];
    }

    GfMatrixT GetTranspose() const noexcept {
        GfMatrixT t;
        for (std::size_t r = 0; r < N; ++r)
            for (std::size_t c = 0; c < N; ++c) t._m[c][r] = _m[r][c];
        return t;
    }

    double GetDeterminant() const noexcept {
        double det = 0;
        // The success flag can be ignored because Invert writes the determinant on each path,
        // including 0 for a singular matrix. The null pointer means that no inverse is stored.
        Invert(&det, 0.0, nullptr);
        return det;
    }

    // The inverse by Gauss-Jordan elimination with partial pivoting. A matrix
    // whose determinant's magnitude is at most eps has no inverse: the answer
    // is then the matrix scaled by FLT_MAX, as the USD types do.
    GfMatrixT GetInverse(double* det = nullptr, double eps = 0.0) const noexcept {
        GfMatrixT inverse;
        double d = 0;
        // On failure Invert leaves the output untouched, so it is filled here: a huge diagonal
        // with zeros elsewhere. The determinant is still reported, so callers can tell the two
        // outcomes apart by comparing its magnitude with eps.
        if (!Invert(&d, eps, &inverse)) {
            inverse.SetDiagonal(3.402823466e38);
        }
        if (det) *det = d;
        return inverse;
    }

    // With row vectors, p * (a * b) equals (p * a) * b, so the left factor is applied first.
    // Swapping the factors changes the result in general.
    friend GfMatrixT operator*(const GfMatrixT& a, const GfMatrixT& b) noexcept {
        GfMatrixT p;
        for (std::size_t r = 0; r < N; ++r)
            for (std::size_t c = 0; c < N; ++c) {
                double sum = 0;
                for (std::size_t k = 0; k < N; ++k) sum += a._m[r][k] * b._m[k][c];
                p._m[r][c] = sum;
            }
        return p;
    }
    // The product is completed in a separate matrix before it is assigned, so m *= m works.
    GfMatrixT& operator*=(const GfMatrixT& b) noexcept { return *this = *this * b; }
    friend GfMatrixT operator*(const GfMatrixT& a, double s) noexcept {
        GfMatrixT p = a;
        for (auto& row : p._m)
            for (double& v : row) v *= s;
        return p;
    }
    friend GfMatrixT operator*(double s, const GfMatrixT& a) noexcept { return a * s; }
    friend GfMatrixT operator+(const GfMatrixT& a, const GfMatrixT& b) noexcept {
        GfMatrixT p = a;
        for (std::size_t r = 0; r < N; ++r)
            for (std::size_t c = 0; c < N; ++c) p._m[r][c] += b._m[r][c];
        return p;
    }
    friend GfMatrixT operator-(const GfMatrixT& a, const GfMatrixT& b) noexcept { return a + b * -1.0; }
    // Row vector times matrix.
    friend GfVecT<double, N> operator*(const GfVecT<double, N>& v, const GfMatrixT& m) noexcept {
        GfVecT<double, N> r;
        for (std::size_t c = 0; c < N; ++c) {
            double sum = 0;
            for (std::size_t k = 0; k < N; ++k) sum += v[k] * m._m[k][c];
            r[c] = sum;
        }
        return r;
    }
    // Compares elements exactly, with no tolerance, so results that differ by rounding are
    // unequal, as is a matrix holding a NaN.
    friend bool operator==(const GfMatrixT& a, const GfMatrixT& b) noexcept { return a._m == b._m; }

    friend std::ostream& operator<<(std::ostream& out, const GfMatrixT& m) {
        out << '(';
        for (std::size_t r = 0; r < N; ++r) {
            out << (r ? ", " : "") << '(';
            for (std::size_t c = 0; c < N; ++c) out << (c ? ", " : "") << m._m[r][c];
            out << ')';
        }
        return out << ')';
    }

    // Transform builders and queries of 4 x 4 matrices.
    GfMatrixT& SetTranslate(const GfVecT<double, 3>& t) noexcept
        requires(N == 4)
    {
        // Clears earlier contents first; done after the offset is written, it would wipe row 3.
        // SetTranslateOnly skips this step and so keeps the existing rotation and scale.
        SetIdentity();
        return SetTranslateOnly(t);
    }
    GfMatrixT& SetTranslateOnly(const GfVecT<double, 3>& t) noexcept
        requires(N == 4)
    {
        for (std::size_t c = 0; c < 3; ++c) _m[3][c] = t[c];
        return *this;
    }
    GfMatrixT& SetScale(const GfVecT<double, 3>& s) noexcept
        requires(N == 4)
    {
        SetIdentity();
        for (std::size_t i = 0; i < 3; ++i) _m[i][i] = s[i];
        return *this;
    }
    GfMatrixT& SetScale(double s) noexcept
        requires(N == 4)
    {
        return SetScale(GfVecT<double, 3>(s));
    }
    // The rotation of a unit quaternion (rows are the rotated axes).
    GfMatrixT& SetRotate(const GfQuatT<double>& q) noexcept
        requires(N == 3 || N == 4)
    {
        SetIdentity();
        const double r = q.GetReal(), x = q.GetImaginary()[0], y = q.GetImaginary()[1], z = q.GetImaginary()[2];
        // For a quarter turn about z, r and z are both about 0.707, so the first row becomes (0,
        // 1, 0): the x axis turns into y. The formulas assume unit length, and a longer or shorter
        // quaternion doesn't give a pure rotation.
        const double rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * r), 2 * (x * z - y * r)},
                                   {2 * (x * y - z * r), 1 - 2 * (x * x + z * z), 2 * (y * z + x * r)},
                                   {2 * (x * z + y * r), 2 * (y * z - x * r), 1 - 2 * (x * x + y * y)}};
        for (std::size_t a = 0; a < 3; ++a)
            for (std::size_t b = 0; b < 3; ++b) _m[a][b] = rows[a][b];
        return *this;
    }
    GfVecT<double, 3> ExtractTranslation() const noexcept
        requires(N == 4)
    {
        return {_m[3][0], _m[3][1], _m[3][2]};
    }
    // A point: the offset applies, and the result is divided by w.
    GfVecT<double, 3> Transform(const GfVecT<double, 3>& p) const noexcept
        requires(N == 4)
    {
        const GfVecT<double, 4> r = GfVecT<double, 4>(p[0], p[1], p[2], 1.0) * *this;
        // For an affine matrix w is 1 and the division changes nothing. A w of 0 is replaced by 1,
        // so the undivided coordinates are returned.
        return GfVecT<double, 3>(r[0], r[1], r[2]) / (r[3] != 0.0 ? r[3] : 1.0);
    }
    GfVecT<double, 3> TransformDir(const GfVecT<double, 3>& d) const noexcept
        requires(N == 4)
    {
        // A fourth component of 0 cancels row 3, so directions ignore the offset. There is no
        // division by w.
        const GfVecT<double, 4> r = GfVecT<double, 4>(d[0], d[1], d[2], 0.0) * *this;
        return {r[0], r[1], r[2]};
    }

private:
    // Reduces a copy of the matrix to the identity while applying the same row steps to an
    // identity matrix, which thereby becomes the inverse. Always writes det, but writes inverse
    // only on success and only if the pointer is not null.
    bool Invert(double* det, double eps, GfMatrixT* inverse) const noexcept {
        std::array<std::array<double, N>, N> a = _m;
        GfMatrixT result(1.0);
        double d = 1.0;
        for (std::size_t col = 0; col < N; ++col) {
            // Picks the row with the largest magnitude left in this column, which limits rounding
            // error and avoids dividing by a zero on the diagonal.
            std::size_t pivot = col;
            for (std::size_t r = col + 1; r < N; ++r)
                if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
            // If even the largest candidate is 0, the column has no usable pivot and the matrix is
            // singular.
            if (a[pivot][col] == 0.0) {
                *det = 0.0;
                return false;
            }
            if (pivot != col) {
                std::swap(a[pivot], a[col]);
                std::swap(result._m[pivot], result._m[col]);
                // Swapping two rows flips the determinant's sign. For rows (0, 2) and (3, 0), one
                // swap gives -1, and the pivots 3 and 2 then make it -6.
                d = -d;
            }
            // Copied because the loop below overwrites this element with 1 and must still divide
            // the rest of the row by the old value.
            const double p = a[col][col];
            d *= p;
            for (std::size_t c = 0; c < N; ++c) {
                a[col][c] /= p;
                result._m[col][c] /= p;
            }
            for (std::size_t r = 0; r < N; ++r) {
                if (r == col || a[r][col] == 0.0) continue;
                // Copied for the same reason: the first subtraction that touches this column turns
                // a[r][col] to 0.
                const double f = a[r][col];
                for (std::size_t c = 0; c < N; ++c) {
                    a[r][c] -= f * a[col][c];
                    result._m[r][c] -= f * result._m[col][c];
                }
            }
        }
        *det = d;
        // Also catches a product of nonzero pivots that has underflowed to 0, even with eps at 0.
        if (std::abs(d) <= eps) return false;
        if (inverse) *inverse = result;
        return true;
    }

    std::array<std::array<double, N>, N> _m;
};

// A hash of the elements; without it a matrix held in a VtValue would hash
// through its conversion back to a VtValue, without end.
template <std::size_t N>
std::size_t hash_value(const GfMatrixT<N>& m) noexcept {
    std::size_t h = 0;
    // The multiplication is done before the XOR, so an element's position affects the hash. 0.0
    // and -0.0 compare equal and std::hash gives them the same value, which keeps the hash
    // consistent with operator==.
    for (std::size_t i = 0; i < N * N; ++i) h = h * 1000003u ^ std::hash<double>()(m.data()[i]);
    return h;
}

PXR_NAMESPACE_CLOSE_SCOPE
