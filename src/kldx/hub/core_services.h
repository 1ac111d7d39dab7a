#pragma once
// The render core's neighbours as narrow roles, and the makers the core
// calls while it is built. The real GPU scene, post-processing chain and
// texture manager implement the roles; tests pass least fakes. The scene's
// and the post-processing chain's roles have headers of their own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>
#include "gpu/d3d12.h"
#include "kldx/hub/core_settings.h"
#include "kldx/hub/core_post_processing.h"
#include "kldx/hub/core_scene_rendering.h"
#include "frame_records.h"
#include "kldx/hub/grid_overlay_block.h"
#include "kldx/hub/light_mesh_table.h"
#include "kldx/hub/tirsel_hub.h"
#include "kldx/lights/gpu_light_records.h"
#include "kldx/livelink/points_of_interest_list.h"
#include "kldx/d3d/memory_manager.h"
#include "kutils/errors/error_code.h"
#include "kutils/maths/vector.h"

namespace kldx {

class GizmoDrawing;
struct CameraRecord;
struct GizmoDisplayState;
struct GizmoFrameInput;
class AssetPathResolution;
class CommandWrapper;
class D3D12GraphicsWrapper;

// What the manipulator readout shows of the first selected object: its
// position, rotation in degrees, scale and pivot (the triples the dragged
// handle does not cover are 0), then whether moves and rotations show their
// change since the drag began (local space) and whether every tool does
// (more than one object selected). The application writes it after each
// drag step; the gizmo layer reads it every frame.
struct GizmoReadoutValues {
  std::array<KUtils::Vector, 4> values{};
  std::array<uint8_t, 2> switches{};
};

// The raster gizmo renderer: light, camera, clipper, manipulator and special
// gizmos drawn into textures of its own and a gizmo id texture.
class GizmoDrawing {
 public:
  virtual ~GizmoDrawing() = default;
  // Makes its resources at `width` × `height`; its shader-visible
  // descriptors start at `descriptorSlot`, which it moves past them.
  virtual void init(CommandWrapper& commands, D3D12GraphicsWrapper& graphics, int32_t width, int32_t height,
                    int32_t& descriptorSlot) = 0;
  // Before a new set of outputs: an offline render releases its buffers;
  // otherwise its descriptors follow at `descriptorSlot` (reallocating when
  // they moved or it has none) and it moves the slot past them. False when
  // its buffers could not be made.
  virtual bool prepare(bool offline, int32_t& descriptorSlot) = 0;
  // Stores a changed viewport size and reallocates for it unless it is busy.
  virtual void setViewportSize(int32_t width, int32_t height) = 0;
  // The id texture the scene's picking reads back; empty while there is
  // none.
  virtual ComPtr<ID3D12Resource> pickIdTexture() const = 0;
  // One gizmo frame through `camera`: the manipulator as `display` shows
  // it and the records of `frame`. A renderer without passes draws nothing.
  virtual void render(const CameraRecord& /*camera*/, const GizmoFrameInput& /*frame*/,
                      const GizmoDisplayState& /*display*/) {}
  // The colour image of the last frame, which the presented image shows
  // over the render; null while there is none.
  virtual ID3D12Resource* image() const { return nullptr; }
  // Where each light kind's shape lies in its light mesh; null: no light
  // gizmos.
  virtual const LightMeshTable* lightMeshes() const { return nullptr; }
  // The readout's font atlas, `width` × `height` RGBA8 texels in tightly
  // packed rows. A renderer without readouts ignores it.
  virtual void uploadFontTexture(const void* /*bytes*/, uint64_t /*byteCount*/, int32_t /*width*/,
                                 int32_t /*height*/) {}
  // The readout values the next frames show.
  virtual void setReadoutValues(const GizmoReadoutValues& /*values*/) {}
};

// Image textures of the hub's texture manager.
class ImageTextures {
 public:
  virtual ~ImageTextures() = default;
  // The texture index of the image file, -1 when it could not be loaded.
  // `colorSpace`: 0 as the file tells, 1 "raw", 2 "lin_srgb", 3 ACEScg.
  // `resolver` (may be null) finds the file a relative path names; a path
  // it cannot find opens as given.
  virtual int32_t load(const char* path, bool lowRange, int32_t colorSpace, const AssetPathResolution* resolver) = 0;
  virtual void release(int32_t index) = 0;
  // One more reference to a texture the store holds.
  virtual void retain(int32_t index) = 0;
  // The size of a texture, read under the store's lock; false for an index
  // the store does not hold.
  virtual bool size(int32_t index, uint32_t& width, uint32_t& height) const = 0;
  // Tells the store's own threads that its textures changed.
  virtual void markChanged() = 0;
  // A texture decoded from an image file's bytes in memory (`format`: the
  // file kind, "png"), at full resolution; -1 when it could not be read.
  virtual int32_t loadFromMemory(const void* data, int64_t length, const char* format) = 0;
  // The texture on device `device`; null until it is resident there.
  virtual ID3D12Resource* resource(int32_t index, size_t device) const = 0;
};

// What the frame driver tells the texture manager's residency pass: the
// renderer options' texture switches and whether this is the first pass
// after a restart of accumulation.
struct TextureResidencyRequest {
  bool firstPass = false;
  bool dynamicTextures = true;
  bool useMinMipThreshold = true;
  bool fastMipUpdates = false;
};

// What the pass reports back: GPU texture memory changed, and finer levels
// became resident so that the image must restart.
struct TextureResidencyOutcome {
  bool memoryChanged = false;
  bool resetWanted = false;
};

struct CoreServices {
  std::function<std::unique_ptr<SceneRendering>(TirselHub::Data&)> makeScene;
  std::function<std::unique_ptr<PostProcessing>(int32_t postProcessFlag)> makePostProcess;
  // May be empty: the core then draws no gizmos or grid.
  std::function<std::unique_ptr<GizmoDrawing>()> makeGizmos;
  // Outlives the core: not owned. May be null: no image loads.
  ImageTextures* textures = nullptr;
  // The hub's texture residency pass, run once per frame; empty: the
  // textures stay where their manager put them.
  std::function<TextureResidencyOutcome(const TextureResidencyRequest&)> updateTextureResidency;
  // Hands one device's feedback read-back to the texture manager (`reset`
  // for the first device of a frame); empty: the feedback is not read.
  std::function<void(bool reset, const TextureFeedbackReadback&)> mergeTextureFeedback;
  // Waits for the textures queued since the scene loaded; empty: none wait.
  std::function<void()> waitForQueuedTextures;
};

}  // namespace kldx
