#pragma once
// The GPU description some textures of this library write: their inputs'
// own descriptions, then one operator record naming what the GPU code does
// with them.

#include <kelo/parameter.h>

#include <initializer_list>

namespace mtlx_private {

// Operator codes of the record.
inline constexpr int kGpuOpSignature = 0;

// Answers the "MaterialDescriptor" request only: each input's description
// (a zero colour for an input that writes none), then the record of the
// operator `code` with up to eleven values. 1 when written, 0 otherwise.
int writeOperatorRecord(const char* name, const char* subName, const char* request, KUtils::ShaderSource& source,
                        const KUtils::OCLData& data, std::initializer_list<const PluginInterface*> inputs, int code,
                        std::initializer_list<float> values);

}  // namespace mtlx_private
