#pragma once
// The CPU side of the raster gizmo layer's id texture: reading pixels back
// from the GPU, turning them into object ids and the manipulator handle under
// the cursor, and the draw list of the light gizmo pass.
//
// Id texture values: -1 nothing drawn; 0 or more the object id of a light,
// camera or clipper gizmo; below -1 a manipulator handle h stored as ~h.

#include <cstdint>
#include <span>
#include <vector>

#include "gpu/d3d12.h"
#include "gizmo_mesh.h"
#include "kldx/hub/light_mesh_table.h"
#include "kldx/lights/gpu_light.h"
#include "kldx/d3d/memory_manager.h"
#include "kutils/containers/hash_set.h"
#include "kutils/storage/table.h"

namespace kldx {

class RenderDevice;

// Draw item flags of the light gizmo pass.
inline constexpr uint32_t kLightGizmoDrawn = 1;
inline constexpr uint32_t kLightGizmoSelected = 2;
inline constexpr uint32_t kLightGizmoNotRendered = 4;

class SceneRasterGizmosManager {
 public:
  explicit SceneRasterGizmosManager(std::vector<RenderDevice*> devices);

  // The id texture and the read-back buffer made for its size. A different
  // texture means the layer has not been drawn into it yet.
  void setIdTexture(ComPtr<ID3D12Resource> texture, ComPtr<ID3D12Resource> readback);
  // The gizmo layer's id texture as the render core hands it over: the
  // texture size follows it and a read-back buffer for that size is made on
  // the first device. Empty, or without room for the buffer (an error
  // line): nothing is read.
  void takeIdTexture(ComPtr<ID3D12Resource> texture);
  // The render resolution mouse pixels arrive in.
  void setWindowSize(int32_t width, int32_t height);
  // The id texture's size (the viewport's); the CPU copy is cleared to -1.
  void setTextureSize(int32_t width, int32_t height);
  bool hasLightMeshTable() const { return haveLightMeshTable_; }
  // The scene's content went: no selected, hovered or drawn gizmo is left
  // and the next light list is handed over whatever its generation.
  void forgetScene();
  void setLightMeshTable(const LightMeshTable& table) {
    lightMeshTable_ = table;
    haveLightMeshTable_ = true;
    lightListGeneration = -1;
  }

  // Copies the texture region under window pixels x0..x1 by y0..y1 into
  // `idsCpu`, waiting for the GPU: a single pixel reads the square 10 texels
  // around it, clamped to the texture; a rectangle reads just itself.
  // Throws HrException(E_POINTER) without a read-back buffer or command
  // list; a failed map is reported and leaves `idsCpu` as it was.
  void readRasterGizmoIdsTexture(int32_t x0, int32_t x1, int32_t y0, int32_t y1);
  // Overlays gizmo ids on `out` (window width x height; nothing is written
  // past its end). A single pixel
  // takes the nearest gizmo object within 10 texels and makes the nearest
  // handle the hovered one; a rectangle takes every gizmo object in it.
  void pickRasterGizmoIds(std::span<int32_t> out, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
  // Uploads the lights ("bufRasterGizmoLights", active first) and rebuilds
  // the light gizmo draw list. `forced`: the last active light is the
  // default sun put in when the scene has none, drawn as not rendered.
  void updateLightGizmos(std::span<const GPULight> active, std::span<const GPULight> inactive, uint8_t forced);

  // The highlight of a light, camera or clipper gizmo (object kinds 1, 6
  // and 7): its selection set, and for a light the selected bit of its draw
  // item. False for other kinds.
  bool setGizmoHighlight(int32_t kind, int32_t objectId, bool on);

  const KUtils::Table<GizmoMeshPart>& lightGizmos() const { return lightGizmos_; }
  const GpuTable& lightBuffer() const { return lightBuffer_; }

  KUtils::Table<int32_t, 100> idsCpu;
  int32_t windowWidth = 0;
  int32_t windowHeight = 0;
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
  int32_t hoveredHandle = 0;
  uint8_t gizmosDrawn = 0;
  KUtils::HashSet<int32_t> lightSelection;
  // The light list last handed to updateLightGizmos; -1 for none.
  int64_t lightListGeneration = -1;
  KUtils::HashSet<int32_t> cameraSelection;
  KUtils::HashSet<int32_t> clipperSelection;

 private:
  // Before both sizes are known no pixel maps onto the texture.
  bool hasSizes() const { return windowWidth > 0 && windowHeight > 0 && textureWidth > 0 && textureHeight > 0; }
  // The id texture's value under window pixel (x, y).
  int32_t textureIdAt(int32_t x, int32_t y) const;

  std::vector<RenderDevice*> devices_;
  ComPtr<ID3D12Resource> idTexture_;
  ComPtr<ID3D12Resource> readback_;
  LightMeshTable lightMeshTable_{};
  bool haveLightMeshTable_ = false;
  std::vector<GPULight> lightRecords_;
  GpuTable lightBuffer_;
  KUtils::Table<GizmoMeshPart> lightGizmos_;
};

// The row pitch of the read-back footprint in id values.
constexpr int32_t idReadbackRowValues(int32_t textureWidth) { return (textureWidth + 63) / 64 * 64; }

}  // namespace kldx
