#pragma once
// The arithmetic the colour and float operation nodes share.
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

}  // namespace gpu::shaders::node_kernels
