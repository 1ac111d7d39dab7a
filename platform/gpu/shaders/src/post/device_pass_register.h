#pragma once
// How the per-device passes' programs register, one group per source.
namespace gpu::shaders {

void registerPathSpaceKernels();
void registerFramePassKernels();
void registerLightPassKernels();

}  // namespace gpu::shaders
