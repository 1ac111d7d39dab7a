#pragma once
// The overlay's vertex and pixel programs as kernels of the software GPU.
// The vertex program maps pixel positions to clip space through the two
// root constants {2 / width, 2 / -height}: clip = (x * c0 - 1, y * c1 + 1).
// The pixel program writes the vertex colour with its alpha multiplied by
// the font atlas's alpha at the texture coordinate.

// The kernel names, registered on first call; tokens for pipeline creation
// come from gpu::kernelToken.
const char* overlayVertexKernel();
const char* overlayPixelKernel();
