#pragma once
// The render core's neighbours as narrow roles, and the makers the core
// calls while it is built. The real GPU scene, post-processing chain and
// texture manager implement the roles; tests pass least fakes.
#include <cstdint>
#include <functional>
#include <memory>

#include "kldx/hub/tirsel_hub.h"

namespace kldx {

class CameraEditing;
class ColorLUT;
class CommandWrapper;
class PropertyList;

// The GPU scene as the render core drives it.
class SceneRendering {
 public:
  virtual ~SceneRendering() = default;
  virtual void setResolution(int32_t renderWidth, int32_t renderHeight, int32_t outputWidth,
                             int32_t outputHeight) = 0;
  // The core's renderer options; they outlive the scene.
  virtual void setRendererOptions(PropertyList* options) = 0;
  // Refreshes which properties of the scene's sun light are shown, when the
  // scene has one.
  virtual void refreshSunLightProperties() = 0;
  // Frames the scene has rendered since its last reset.
  virtual int32_t frameCounter() const = 0;
  // Places the manipulator gizmo anew unless the user drags it, marks the
  // gizmos for redraw and drops the gizmo-id read-back.
  virtual void refreshGizmos() = 0;

  // Environment and look-up table.
  // Texture index of the sun light's baked sky, baked anew when the sky
  // changed; -1 without a sun.
  virtual int32_t skyTextureIndex() = 0;
  // Drops the sun light's baked sky texture, when there is one.
  virtual void releaseSkyTexture() = 0;
  // The environment bitmap the scene file brought, -1: none.
  virtual int32_t environmentTextureIndex() const = 0;
  // Brings the shader-visible descriptor heaps up to date.
  virtual void ensureDescriptorHeap() = 0;
  // Builds a `size` × `size` importance map of the texture; its texture
  // index, -1 when it could not be built.
  virtual int32_t createImportanceMap(int32_t textureIndex, uint32_t size) = 0;
  // Uploads the table's entries to every device, and drops them.
  virtual void uploadLUT(const ColorLUT& lut) = 0;
  virtual void clearLUT() = 0;

  // Camera tracking.
  // The camera every frame is rendered through; null before a scene has one.
  virtual CameraEditing* renderCamera() = 0;
};

// The post-processing chain with its denoiser back-ends.
class PostProcessing {
 public:
  virtual ~PostProcessing() = default;
  // Prepares the chain on the first device. It may change the render size to
  // the internal size it chooses, and moves `descriptorSlot` past the
  // shader-visible descriptors it takes.
  virtual void init(CommandWrapper& commands, int32_t& renderWidth, int32_t& renderHeight,
                    int32_t& descriptorSlot) = 0;
};

// Image textures of the hub's texture manager.
class ImageTextures {
 public:
  virtual ~ImageTextures() = default;
  // The texture index of the image file, -1 when it could not be loaded.
  // `colorSpace`: 0 as the file tells, 1 "raw", 2 "lin_srgb", 3 ACEScg.
  virtual int32_t load(const char* path, bool lowRange, int32_t colorSpace) = 0;
  virtual void release(int32_t index) = 0;
  // One more reference to a texture the store holds.
  virtual void retain(int32_t index) = 0;
  // The size of a texture, read under the store's lock; false for an index
  // the store does not hold.
  virtual bool size(int32_t index, uint32_t& width, uint32_t& height) = 0;
  // Tells the store's own threads that its textures changed.
  virtual void markChanged() = 0;
};

struct CoreServices {
  std::function<std::unique_ptr<SceneRendering>(TirselHub::Data&)> makeScene;
  std::function<std::unique_ptr<PostProcessing>(int32_t postProcessFlag)> makePostProcess;
  // Not owned; outlives the core. May be null: no image loads.
  ImageTextures* textures = nullptr;
};

}  // namespace kldx
