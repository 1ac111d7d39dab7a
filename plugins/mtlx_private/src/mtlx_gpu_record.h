#pragma once
// The GPU description some textures of this library write: their inputs'
// own descriptions, then one operator record naming what the GPU code does
// with them.

#include <kelo/parameter.h>

#include <initializer_list>

namespace mtlx_private {

// Operator codes of the record.
inline constexpr int kGpuOpSignature = 0;
inline constexpr int kGpuOpRotate2d = 1;
inline constexpr int kGpuOpRotate3d = 2;
inline constexpr int kGpuOpUnpremult = 3;
inline constexpr int kGpuOpSeparate = 4;
inline constexpr int kGpuOpUniformCubic = 5;
inline constexpr int kGpuOpUniformRamp = 6;
inline constexpr int kGpuOpInverseLinear = 7;

// Answers the "MaterialDescriptor" request only: each input's description
// (a zero colour for an input that writes none) closed by a "subtex" line,
// then the record of the
// operator `code` with up to eleven values. 1 when written, 0 otherwise.
int writeOperatorRecord(const char* name, const char* subName, const char* request, KUtils::ShaderSource& source,
                        const KUtils::OCLData& data, std::initializer_list<const PluginInterface*> inputs, int code,
                        std::initializer_list<float> values);

}  // namespace mtlx_private
