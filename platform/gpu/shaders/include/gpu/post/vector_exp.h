#pragma once
// Eight single-precision exponentials at once for filters that weigh many
// taps, giving the very bits std::exp gives for floats on this platform, so
// that a kernel taking them keeps its pixels. They run where the processor
// has AVX2 and FMA and a check of the results against std::exp passes once
// a process; elsewhere callers keep to std::exp.

namespace gpu::shaders {

bool vectorExpAvailable();

// std::exp of in[0..7] into out[0..7]; only when vectorExpAvailable().
void vectorExp8(const float* in, float* out);

// Sixteen at once likewise, where the processor also has AVX-512 and the
// same check of these passes.
bool vectorExp16Available();

// std::exp of in[0..15] into out[0..15]; only when vectorExp16Available().
void vectorExp16(const float* in, float* out);

}  // namespace gpu::shaders
