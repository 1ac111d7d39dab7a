#pragma once
// What the render hub holds of the texture manager: made with the device
// table and the thread manager (starting its load and control threads),
// destroyed at teardown (stopping them). The texture manager implements it;
// tests implement it with fakes.

namespace kldx {

class ProfileTextureStore;
class SceneTextures;

class TextureLibrary {
 public:
  virtual ~TextureLibrary() = default;
  // Where the IES profile table bakes its profiles.
  virtual ProfileTextureStore* profileTextures() = 0;
  // The same textures as the GPU scene reads them; null when the library
  // serves no scene.
  virtual SceneTextures* sceneRole() { return nullptr; }
};

}  // namespace kldx
