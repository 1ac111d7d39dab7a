// Quaternions: a real part and an imaginary vector.
#pragma once

#include "pxr/base/gf/vecT.h"
#include "pxr/pxr.h"

#include <cmath>
#include <ostream>

// Stores a rotation or other quaternion as a scalar and a three-component vector, and builds its
// arithmetic on GfVecT. Products, lengths and scaling are computed in double and narrowed to T at
// the end, which matters for float and GfHalf. Transform chains the quaternion product with
// GetInverse, while GfSlerp combines GfDot, scaling, addition and GetNormalized. Values are not
// normalized on construction, so callers that need unit length must ask for it.
PXR_NAMESPACE_OPEN_SCOPE

template <class T>
class GfQuatT {
public:
    using ScalarType = T;
    using ImaginaryType = GfVecT<T, 3>;

    constexpr GfQuatT() noexcept : _real(T(0)) {}
    constexpr explicit GfQuatT(T real) noexcept : _real(real) {}
    constexpr GfQuatT(T real, T i, T j, T k) noexcept : _real(real), _imaginary(i, j, k) {}
    constexpr GfQuatT(T real, const ImaginaryType& imaginary) noexcept : _real(real), _imaginary(imaginary) {}
    template <class U>
        requires(!std::is_same_v<U, T>)
    explicit GfQuatT(const GfQuatT<U>& other) noexcept
        : _real(static_cast<T>(static_cast<float>(other.GetReal()))), _imaginary(other.GetImaginary()) {}

    static GfQuatT GetIdentity() noexcept { return GfQuatT(T(1)); }
    static GfQuatT GetZero() noexcept { return GfQuatT(T(0)); }

    T GetReal() const noexcept { return _real; }
    const ImaginaryType& GetImaginary() const noexcept { return _imaginary; }
    void SetReal(T real) noexcept { _real = real; }
    void SetImaginary(const ImaginaryType& imaginary) noexcept { _imaginary = imaginary; }

    double GetLength() const noexcept {
        const double r = static_cast<double>(_real);
        return std::sqrt(r * r + _imaginary.GetLengthSq());
    }
    // A length of 1e-10 or less, zero included, yields the identity rather than a division by
    // almost nothing, so the result is still usable as a rotation.
    GfQuatT GetNormalized() const noexcept {
        const double length = GetLength();
        return length > 1e-10 ? *this * (1.0 / length) : GetIdentity();
    }
    GfQuatT GetConjugate() const noexcept { return GfQuatT(_real, -_imaginary); }
    // Divides the conjugate by the squared length, so the real quaternion 2 gives 2 * (1/4) = 0.5.
    // The zero quaternion has no inverse and yields zero.
    GfQuatT GetInverse() const noexcept {
        const double lengthSq = GetLength() * GetLength();
        return lengthSq > 0 ? GetConjugate() * (1.0 / lengthSq) : GetZero();
    }
    // Rotates a vector by this (unit) quaternion.
    template <class V>
    V Transform(const V& v) const noexcept {
        // The vector travels as a quaternion with real part 0 through q * p * inverse(q). With q =
        // (0.7071, 0, 0, 0.7071), a quarter turn about z, (1, 0, 0) becomes (0, 1, 0).
        const GfQuatT p(T(0), ImaginaryType(v[0], v[1], v[2]));
        const GfQuatT r = *this * p * GetInverse();
        return V(r._imaginary[0], r._imaginary[1], r._imaginary[2]);
    }

    friend GfQuatT operator*(const GfQuatT& a, const GfQuatT& b) noexcept {
        const double ar = a._real, br = b._real;
        const GfVecT<double, 3> ai(static_cast<double>(a._imaginary[0]), static_cast<double>(a._imaginary[1]),
                                   static_cast<double>(a._imaginary[2]));
        const GfVecT<double, 3> bi(static_cast<double>(b._imaginary[0]), static_cast<double>(b._imaginary[1]),
                                   static_cast<double>(b._imaginary[2]));
        // The cross product makes multiplication depend on order: swapping a and b flips its sign.
        // In Transform's product a * b, b therefore acts first.
        const GfVecT<double, 3> im = bi * ar + ai * br + GfCross(ai, bi);
        return GfQuatT(static_cast<T>(ar * br - ai * bi), static_cast<T>(im[0]), static_cast<T>(im[1]),
                       static_cast<T>(im[2]));
    }
    friend GfQuatT operator*(const GfQuatT& q, double s) noexcept {
        return GfQuatT(static_cast<T>(static_cast<double>(q._real) * s), q._imaginary * s);
    }
    friend GfQuatT operator*(double s, const GfQuatT& q) noexcept { return q * s; }
    friend GfQuatT operator+(const GfQuatT& a, const GfQuatT& b) noexcept {
        return GfQuatT(static_cast<T>(a._real + b._real), a._imaginary + b._imaginary);
    }
    // Exact comparison: q and -q describe the same rotation but are not equal.
    friend bool operator==(const GfQuatT& a, const GfQuatT& b) noexcept {
        return a._real == b._real && a._imaginary == b._imaginary;
    }
    friend std::ostream& operator<<(std::ostream& out, const GfQuatT& q) {
        return out << '(' << q._real << ", " << q._imaginary[0] << ", " << q._imaginary[1] << ", " << q._imaginary[2]
                   << ')';
    }

private:
    T _real;
    ImaginaryType _imaginary;
};

template <class T>
double GfDot(const GfQuatT<T>& a, const GfQuatT<T>& b) noexcept {
    return static_cast<double>(a.GetReal()) * static_cast<double>(b.GetReal()) +
           GfVecT<double, 3>(a.GetImaginary()) * GfVecT<double, 3>(b.GetImaginary());
}

// Spherical linear interpolation along the shorter arc.
template <class T>
GfQuatT<T> GfSlerp(double alpha, const GfQuatT<T>& q0, const GfQuatT<T>& q1) noexcept {
    double cosTheta = GfDot(q0, q1);
    GfQuatT<T> end = q1;
    // q and -q are the same rotation, so a negative dot product means the negated end lies on the
    // shorter arc.
    if (cosTheta < 0) {
        cosTheta = -cosTheta;
        end = q1 * -1.0;
    }
    double s0 = 1.0 - alpha, s1 = alpha;
    // Near-equal inputs keep the linear weights, since sinTheta would be close to 0 as a divisor.
    // This also keeps acos from receiving a cosine above 1 caused by rounding. For a cosine of 0
    // and alpha 0.5, both weights are sin(45°) / sin(90°), about 0.7071.
    if (cosTheta < 0.9999) {
        const double theta = std::acos(cosTheta);
        const double sinTheta = std::sin(theta);
        s0 = std::sin((1.0 - alpha) * theta) / sinTheta;
        s1 = std::sin(alpha * theta) / sinTheta;
    }
    return (q0 * s0 + end * s1).GetNormalized();
}

template <class T>
std::size_t hash_value(const GfQuatT<T>& q) noexcept {
    return hash_value(q.GetImaginary()) * 31 + std::hash<float>()(static_cast<float>(q.GetReal()));
}

PXR_NAMESPACE_CLOSE_SCOPE
