// The kernels' vector and matrix types against HLSL's meaning.
#include "gpu/shader_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

// A named namespace whose own declarations of the shader types come before
// the storage forms (`gpu::float4`) that other test files of a batch bring in.
namespace shader_math_test {

using namespace gpu::shaders;
using gpu::shaders::float3;
using gpu::shaders::float4;

TEST(ShaderMath, VectorsAreTheirComponentsInMemory) {
  static_assert(sizeof(float3) == 12 && sizeof(float4) == 16 && sizeof(uint2) == 8);
  static_assert(std::is_trivially_copyable_v<float3> && std::is_standard_layout_v<float4>);
  const float words[4] = {1, 2, 3, 4};
  float4 v;
  std::memcpy(&v, words, sizeof v);
  EXPECT_EQ(v, float4(1, 2, 3, 4));
  EXPECT_EQ(v.x + v.y * 10 + v.z * 100 + v.w * 1000, 4321);
  v[2] = 7;
  EXPECT_EQ(v.z, 7);
  // Built from a shorter vector and one more component, and to and from
  // std::array.
  EXPECT_EQ(float4(float3(1, 2, 3), 1), float4(1, 2, 3, 1));
  const std::array<float, 3> a = float3(5, 6, 7);
  EXPECT_EQ(float3(a), float3(5, 6, 7));
}

TEST(ShaderMath, OperatorsAreComponentwiseAndScalarsWiden) {
  const float3 a(1, 2, 3), b(4, -5, 6);
  const struct {
    float3 result, expected;
  } cases[] = {
      {a + b, {5, -3, 9}},   {a - b, {-3, 7, -3}},      {a * b, {4, -10, 18}},  {b / a, {4, -2.5f, 2}},
      {a * 2.0f, {2, 4, 6}}, {2.0f * a, {2, 4, 6}},     {a + 1.0f, {2, 3, 4}},  {6.0f / a, {6, 3, 2}},
      {-a, {-1, -2, -3}},    {float3(0.5f), {0.5f, 0.5f, 0.5f}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected);
  float3 c = a;
  c += b;
  c *= 2.0f;
  EXPECT_EQ(c, float3(10, -6, 18));
  EXPECT_EQ(uint2(7, 9) / uint2(2, 4), uint2(3, 2));  // integer division as in HLSL
}

TEST(ShaderMath, Intrinsics) {
  const float3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  EXPECT_EQ(dot(float3(1, 2, 3), float3(4, -5, 6)), 12);
  EXPECT_EQ(cross(x, y), z);
  EXPECT_EQ(cross(y, x), -z);
  EXPECT_EQ(cross(float3(1, 2, 3), float3(4, 5, 6)), float3(-3, 6, -3));
  EXPECT_FLOAT_EQ(length(float3(2, 3, 6)), 7);
  const float3 n = normalize(float3(0, 3, 4));
  EXPECT_FLOAT_EQ(n.y, 0.6f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
  EXPECT_TRUE(std::isnan(normalize(float3(0, 0, 0)).x));
  EXPECT_EQ(lerp(2.0f, 6.0f, 0.25f), 3);
  EXPECT_EQ(lerp(float2(0, 10), float2(4, 20), 0.5f), float2(2, 15));
  EXPECT_EQ(lerp(float2(0, 10), float2(4, 20), float2(0, 1)), float2(0, 20));
  EXPECT_EQ(saturate(-0.5f), 0);
  EXPECT_EQ(saturate(1.5f), 1);
  EXPECT_EQ(saturate(float3(-1, 0.25f, 2)), float3(0, 0.25f, 1));
  EXPECT_EQ(min(float2(1, 5), float2(3, 2)), float2(1, 2));
  EXPECT_EQ(max(float2(1, 5), float2(3, 2)), float2(3, 5));
  EXPECT_EQ(clamp(float3(-2, 0.5f, 9), float3(0), float3(1)), float3(0, 0.5f, 1));
  EXPECT_EQ(abs(int3(-1, 2, -3)), int3(1, 2, 3));
  EXPECT_EQ(reflect(float3(1, -1, 0), y), float3(1, 1, 0));
}

TEST(ShaderMath, MatricesAreRowsAndMulTakesColumnsOnTheRight) {
  // A 3 x 4 object-to-world transform: scale 2, then move by (10, 20, 30).
  const float3x4 m(std::array<float, 12>{2, 0, 0, 10, 0, 2, 0, 20, 0, 0, 2, 30});
  EXPECT_EQ(m[1], float4(0, 2, 0, 20));
  EXPECT_EQ(mul(m, float4(1, 2, 3, 1)), float3(12, 24, 36));  // a point
  EXPECT_EQ(mul(m, float4(1, 2, 3, 0)), float3(2, 4, 6));     // a direction
  // A row vector on the left meets the columns.
  EXPECT_EQ(mul(float3(1, 1, 1), m), float4(2, 2, 2, 60));
  const float3x3 a(std::array<float, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9});
  const float3x3 b(std::array<float, 9>{0, 1, 0, 1, 0, 0, 0, 0, 1});  // swaps x and y
  EXPECT_EQ(mul(a, b), float3x3(std::array<float, 9>{2, 1, 3, 5, 4, 6, 8, 7, 9}));
  EXPECT_EQ(transpose(a), float3x3(std::array<float, 9>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
  EXPECT_EQ(transpose(m)[3], float3(10, 20, 30));
  // mul(v, M) is mul(transpose(M), v).
  const float3 v(0.5f, -1, 2);
  EXPECT_EQ(mul(v, a), mul(transpose(a), v));
}

}  // namespace shader_math_test
