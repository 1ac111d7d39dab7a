#pragma once
// The arithmetic the colour and float operation nodes share.
#include <cstdint>

namespace gpu::shaders::node_kernels {

enum class Op {
  ResultA,
  ResultB,
  Product,
  Sum,
  Difference,
  Power,
  Division,
  Minimum,
  Maximum,
  AbsoluteDifference,
  LowerIntensity,
  GreaterIntensity,
  Sin,
  Cos,
  Abs,
  Ceil,
  Exp,
  Floor,
  Log,
  Log10,
  Sqrt,
  Fmod,
  Average,
  Tan,
  Asin,
  Acos,
  Atan,
  Atan2,
  Red,
  Green,
  Blue,
  Alpha,
  Intensity,
  Unsupported
};

// One channel of the operation; a for the operations of one channel or none.
float apply(Op op, float a, float b);

// Whether x compares with y as `operation` says: 0 equal, 1 not equal,
// 2 greater, 3 greater or equal, 4 less, 5 less or equal; false for any
// other operation.
bool compare(int32_t operation, float x, float y);

}  // namespace gpu::shaders::node_kernels
