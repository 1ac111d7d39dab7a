#pragma once
// The lattice noise kernels of the noise, cell noise and Worley nodes: the
// lookup3 hash of integer cells, gradient (Perlin) noise in two and three
// dimensions with a three-channel form, fractal sums, and the nearest
// feature-point distances of cellular noise. Hashes wrap as unsigned 32-bit
// arithmetic; coordinates far outside the integer range saturate to the
// outermost cell.

#include <array>
#include <cstdint>

namespace mtlx_private {

// The signed cell of a coordinate (floor towards minus infinity), saturated
// to the 32-bit range; NaN is cell 0.
int32_t noiseCell(float x);

uint32_t noiseHash(int32_t x, int32_t y);
uint32_t noiseHash(int32_t x, int32_t y, int32_t z);
uint32_t noiseHash(int32_t x, int32_t y, int32_t z, int32_t w);

float perlinNoise2(float x, float y);
float perlinNoise3(float x, float y, float z);
// Three channels from one hash per corner; channel 0 equals the scalar form.
std::array<float, 3> perlinNoiseVec2(float x, float y);
std::array<float, 3> perlinNoiseVec3(float x, float y, float z);
// Sum of `octaves` octaves; 0 for no octaves.
float fractalNoise3(float x, float y, float z, int octaves, float lacunarity, float diminish);

// The hash of a cell scaled into [0, 1].
float cellNoise2(float x, float y);
std::array<float, 3> cellNoiseVec3(float x, float y, float z);

// The three smallest distances to the jittered feature points of the 27
// cells around p (one point per cell, on the cell's diagonal).
std::array<float, 3> worleyDistances(float x, float y, float z, float jitter);

}  // namespace mtlx_private
