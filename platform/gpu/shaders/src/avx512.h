#pragma once
// Kernels' AVX-512 paths: functions compiled for AVX-512 (foundation, double
// and quad words, bytes and words, 128- and 256-bit lengths) besides AVX2
// and FMA, run only where the processor has all of them (avx512Available).

#include "gpu/cpu_features.h"

#define GPU_SHADERS_AVX512 __attribute__((target("avx2,fma,avx512f,avx512dq,avx512bw,avx512vl")))
