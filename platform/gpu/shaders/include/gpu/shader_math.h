#pragma once
// The vector and matrix types of the CPU kernels, with HLSL's names and
// meaning, so that a kernel reads like the shader it stands in for:
// componentwise operators, scalars widening to every component, matrices as
// rows (`float3x4` has 3 rows of 4 columns) and `mul` treating a vector on
// the right as a column. Every kernel shares this header.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace gpu::shaders {

// The small maths below are forced inline: in the kernels' large unity
// batches g++ -O2 otherwise leaves many of them as calls (about 5 % of a
// still's path-tracing samples sat in calls of operator*, dot and normalize).
#define PELLORN_SHADER_INLINE [[gnu::always_inline]] inline

// Calls f(0), ..., f(N - 1) one after another, so that each component is
// reached by a constant index and stays in a register.
template <int N, class F>
PELLORN_SHADER_INLINE constexpr void eachComponent(F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) __attribute__((always_inline)) {
    (f(I), ...);
  }(std::make_integer_sequence<int, N>{});
}

template <class T, int N>
struct VectorComponents;
template <class T>
struct VectorComponents<T, 2> {
  T x, y;
};
template <class T>
struct VectorComponents<T, 3> {
  T x, y, z;
};
template <class T>
struct VectorComponents<T, 4> {
  T x, y, z, w;
};

// HLSL's vector<T, N>: components x, y, z, w, also reached by index. Its
// bytes are its N components, so it loads from and stores to GPU memory as
// they do.
template <class T, int N>
struct vector : VectorComponents<T, N> {
  constexpr vector() : VectorComponents<T, N>{} {}
  template <class... A>
    requires(sizeof...(A) == N && N > 1)
  constexpr vector(A... components) : VectorComponents<T, N>{static_cast<T>(components)...} {}
  // Every component `s`, as HLSL widens a scalar.
  constexpr explicit vector(T s) : VectorComponents<T, N>{} { fill(s); }
  // A vector and one more component: float4(p, 1).
  constexpr vector(const vector<T, N - 1>& head, T last)
    requires(N > 2)
      : VectorComponents<T, N>{} {
    eachComponent<N - 1>([&](int i) { (*this)[i] = head[i]; });
    (*this)[N - 1] = last;
  }
  constexpr vector(const std::array<T, N>& a) : VectorComponents<T, N>{} {
    eachComponent<N>([&](int i) { (*this)[i] = a[i]; });
  }
  constexpr operator std::array<T, N>() const {
    std::array<T, N> a{};
    eachComponent<N>([&](int i) { a[i] = (*this)[i]; });
    return a;
  }

  // A constant index folds to the member; past the last, the last.
  constexpr T& operator[](int i) { return component(*this, i); }
  constexpr const T& operator[](int i) const { return component(*this, i); }
  friend constexpr bool operator==(const vector& a, const vector& b) {
    for (int i = 0; i < N; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

 private:
  template <class V>
  static constexpr auto& component(V& v, int i) {
    if constexpr (N == 2) {
      return i == 0 ? v.x : v.y;
    } else if constexpr (N == 3) {
      return i == 0 ? v.x : i == 1 ? v.y : v.z;
    } else {
      return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w;
    }
  }
  constexpr void fill(T s) {
    eachComponent<N>([&](int i) { (*this)[i] = s; });
  }
};
using float2 = vector<float, 2>;
using float3 = vector<float, 3>;
using float4 = vector<float, 4>;
using int2 = vector<int32_t, 2>;
using int3 = vector<int32_t, 3>;
using int4 = vector<int32_t, 4>;
using uint2 = vector<uint32_t, 2>;
using uint3 = vector<uint32_t, 3>;
using uint4 = vector<uint32_t, 4>;

// Componentwise operators; a scalar on either side applies to every component.
template <class T, int N, class Op>
PELLORN_SHADER_INLINE constexpr vector<T, N> componentwise(const vector<T, N>& a, const vector<T, N>& b, Op op) {
  vector<T, N> r;
  eachComponent<N>([&](int i) __attribute__((always_inline)) { r[i] = op(a[i], b[i]); });
  return r;
}
#define PELLORN_SHADER_MATH_OPERATOR(op)                                                                 \
  template <class T, int N>                                                                              \
  PELLORN_SHADER_INLINE constexpr vector<T, N> operator op(const vector<T, N>& a, const vector<T, N>& b) { \
    return componentwise(a, b, [](T x, T y) __attribute__((always_inline)) { return x op y; });         \
  }                                                                                                      \
  template <class T, int N>                                                                              \
  PELLORN_SHADER_INLINE constexpr vector<T, N> operator op(const vector<T, N>& a, std::type_identity_t<T> s) { \
    return a op vector<T, N>(s);                                                                         \
  }                                                                                                      \
  template <class T, int N>                                                                              \
  PELLORN_SHADER_INLINE constexpr vector<T, N> operator op(std::type_identity_t<T> s, const vector<T, N>& a) { \
    return vector<T, N>(s) op a;                                                                         \
  }                                                                                                      \
  template <class T, int N, class B>                                                                     \
  constexpr vector<T, N>& operator op##=(vector<T, N>& a, const B& b) {                                  \
    return a = a op b;                                                                                   \
  }
PELLORN_SHADER_MATH_OPERATOR(+)
PELLORN_SHADER_MATH_OPERATOR(-)
PELLORN_SHADER_MATH_OPERATOR(*)
PELLORN_SHADER_MATH_OPERATOR(/)
#undef PELLORN_SHADER_MATH_OPERATOR

template <class T, int N>
constexpr vector<T, N> operator-(const vector<T, N>& a) {
  return T(0) - a;
}

// HLSL's matrix<T, R, C>: R rows of C columns, row i as m[i].
template <class T, int R, int C>
struct matrix {
  std::array<vector<T, C>, R> rows{};

  constexpr matrix() = default;
  // From R × C values row by row, such as the 3 x 4 transforms of ray
  // tracing (ObjectToWorld3x4).
  constexpr explicit matrix(const std::array<T, R * C>& values) {
    for (int i = 0; i < R; ++i) {
      for (int j = 0; j < C; ++j) rows[i][j] = values[i * C + j];
    }
  }
  constexpr vector<T, C>& operator[](int i) { return rows[i]; }
  constexpr const vector<T, C>& operator[](int i) const { return rows[i]; }
  friend constexpr bool operator==(const matrix&, const matrix&) = default;
};

using float3x3 = matrix<float, 3, 3>;
using float3x4 = matrix<float, 3, 4>;
using float4x3 = matrix<float, 4, 3>;
using float4x4 = matrix<float, 4, 4>;

template <class T, int N>
PELLORN_SHADER_INLINE constexpr T dot(const vector<T, N>& a, const vector<T, N>& b) {
  T sum = 0;
  eachComponent<N>([&](int i) __attribute__((always_inline)) { sum += a[i] * b[i]; });
  return sum;
}

template <class T>
PELLORN_SHADER_INLINE constexpr vector<T, 3> cross(const vector<T, 3>& a, const vector<T, 3>& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <class T, int N>
PELLORN_SHADER_INLINE T length(const vector<T, N>& a) {
  return std::sqrt(dot(a, a));
}

// As in HLSL, a zero vector gives non-finite components.
template <class T, int N>
PELLORN_SHADER_INLINE vector<T, N> normalize(const vector<T, N>& a) {
  return a * (T(1) / length(a));
}

template <class T>
constexpr T lerp(T a, T b, T t) {
  return a + (b - a) * t;
}
template <class T, int N>
constexpr vector<T, N> lerp(const vector<T, N>& a, const vector<T, N>& b, std::type_identity_t<T> t) {
  return a + (b - a) * t;
}
template <class T, int N>
constexpr vector<T, N> lerp(const vector<T, N>& a, const vector<T, N>& b, const vector<T, N>& t) {
  return a + (b - a) * t;
}

template <class T>
constexpr T saturate(T x) {
  return std::clamp(x, T(0), T(1));
}
template <class T, int N>
constexpr vector<T, N> saturate(const vector<T, N>& a) {
  return componentwise(a, a, [](T x, T) { return saturate(x); });
}

template <class T, int N>
constexpr vector<T, N> min(const vector<T, N>& a, const vector<T, N>& b) {
  return componentwise(a, b, [](T x, T y) { return std::min(x, y); });
}
template <class T, int N>
constexpr vector<T, N> max(const vector<T, N>& a, const vector<T, N>& b) {
  return componentwise(a, b, [](T x, T y) { return std::max(x, y); });
}
template <class T, int N>
constexpr vector<T, N> clamp(const vector<T, N>& a, const vector<T, N>& low, const vector<T, N>& high) {
  return min(max(a, low), high);
}
template <class T, int N>
vector<T, N> abs(const vector<T, N>& a) {
  return componentwise(a, a, [](T x, T) { return std::abs(x); });
}

// The reflection of incident direction `i` about normal `n`.
template <class T, int N>
constexpr vector<T, N> reflect(const vector<T, N>& i, const vector<T, N>& n) {
  return i - n * (T(2) * dot(i, n));
}

// A column vector on the right, a row vector on the left.
template <class T, int R, int C>
PELLORN_SHADER_INLINE constexpr vector<T, R> mul(const matrix<T, R, C>& m, const vector<T, C>& v) {
  vector<T, R> r;
  eachComponent<R>([&](int i) { r[i] = dot(m[i], v); });
  return r;
}
template <class T, int R, int C>
PELLORN_SHADER_INLINE constexpr vector<T, C> mul(const vector<T, R>& v, const matrix<T, R, C>& m) {
  vector<T, C> r;
  eachComponent<R>([&](int i) { r += m[i] * v[i]; });
  return r;
}
template <class T, int R, int K, int C>
constexpr matrix<T, R, C> mul(const matrix<T, R, K>& a, const matrix<T, K, C>& b) {
  matrix<T, R, C> r;
  for (int i = 0; i < R; ++i) r[i] = mul(a[i], b);
  return r;
}

template <class T, int R, int C>
constexpr matrix<T, C, R> transpose(const matrix<T, R, C>& m) {
  matrix<T, C, R> r;
  for (int i = 0; i < R; ++i) {
    for (int j = 0; j < C; ++j) r[j][i] = m[i][j];
  }
  return r;
}

// A float3 from the three floats of a plain record field.
inline float3 vec(const float v[3]) { return {v[0], v[1], v[2]}; }

#undef PELLORN_SHADER_INLINE

}  // namespace gpu::shaders
