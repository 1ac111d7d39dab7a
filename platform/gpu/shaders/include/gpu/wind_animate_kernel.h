#pragma once
// The wind pass's kernel (32 x 1 x 1 threads per group) with its registers:
// root constants at b0 space 10 (wind, windScroll, wind_speed, time,
// meterScale, assetYUp), the sub-mesh's geometry constants at b1, the wrap
// and mirror samplers s0 and s1, the noise texture t0, triangles t4,
// original vertices t5, eight UV sets from t6, animated vertices u2 and
// velocities u3. Until the geometry constants have a layout of their own
// it moves no vertex: a dispatch is only journalled.

#include <string>

namespace gpu::shaders {

// The kernel's bytecode token; the first call registers the kernel.
const std::string& windAnimateToken();

}  // namespace gpu::shaders
