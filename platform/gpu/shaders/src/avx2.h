#pragma once
// Kernels' AVX2 paths: functions compiled for AVX2 and FMA, run only where
// the processor has both (gpu::avx2Available).

#include "gpu/cpu_features.h"

#define GPU_SHADERS_AVX2 __attribute__((target("avx2,fma")))
