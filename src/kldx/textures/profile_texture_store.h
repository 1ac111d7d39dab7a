#pragma once
// Where baked IES profiles go: textures of one 32-bit float channel that the
// shaders sample, kept by whoever manages the scene's textures.

namespace kldx {

class ProfileTextureStore {
 public:
  virtual ~ProfileTextureStore() = default;
  // A new width x height texture; its slot, or -1 when none could be made.
  virtual int createTexture(int width, int height) = 0;
  // The texture's pixels, rows `rowPitch` bytes apart.
  virtual void uploadPixels(int slot, const float* pixels, int rowPitch) = 0;
  virtual void releaseTexture(int slot) = 0;
};

}  // namespace kldx
