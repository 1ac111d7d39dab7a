#pragma once
// The raster gizmo layer of the render core: the gizmo meshes, the colour
// texture the final composite lays over the rendered image, the id texture
// picking reads back, and the passes that draw the light, camera and clipper
// gizmos, the manipulator, the placement markers, their smoothing, the
// manipulator readout and the grid overlay into them once a frame on the
// first device.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gpu/path/path_fog.h"
#include "kldx/d3d/d3d12_texture.h"
#include "kldx/device/render_pass.h"
#include "gizmo_mesh.h"
#include "kldx/gizmos/gizmo_instances.h"
#include "kldx/gizmos/gizmo_manager.h"
#include "kldx/gizmos/gizmo_readout.h"
#include "kldx/gizmos/grid_overlay.h"
#include "kldx/gizmos/raster_gizmo_kernels.h"
#include "kldx/gizmos/scene_raster_gizmos.h"
#include "kldx/hub/core_services.h"
#include "kldx/objects/cameras/camera_record.h"
#include "kutils/containers/hash_set.h"

namespace kldx {

class CommandWrapper;
class D3D12GraphicsWrapper;

// What one gizmo frame draws: the light records with their draw items (as
// the scene's raster gizmo manager keeps them), the scene's camera and
// clipper records with their selections, the switches and the grid
// overlay's settings. Without `drawGizmos` the gizmo passes keep what the
// textures hold and only the grid overlay takes its frame.
struct GizmoFrameInput {
  const GpuTable* lights = nullptr;
  const KUtils::Table<GizmoMeshPart>* lightItems = nullptr;
  std::span<const CameraGizmoRecord> cameras;
  std::span<const ClipperGizmoRecord> clippers;
  const KUtils::HashSet<int32_t>* cameraSelection = nullptr;
  const KUtils::HashSet<int32_t>* clipperSelection = nullptr;
  bool showLights = false;
  bool showCameras = false;
  bool showClippers = false;
  bool showManipulator = false;
  // The environment fog's gizmo meshes in world space, drawn as the edges
  // of their triangles while shown.
  std::span<const gpu::shaders::FogGizmoTriangle> fogGizmos;
  bool showFogGizmos = false;
  bool drawGizmos = true;
  // Viewport width over render width.
  float renderScale = 1.0f;
  // Null: the grid overlay is left as it is.
  const GridOverlayBlock* grid = nullptr;
};

class RasterGizmoRenderer final : public GizmoDrawing {
 public:
  RasterGizmoRenderer() = default;
  RasterGizmoRenderer(const RasterGizmoRenderer&) = delete;
  RasterGizmoRenderer& operator=(const RasterGizmoRenderer&) = delete;
  ~RasterGizmoRenderer() override;

  // GizmoDrawing. `rtvCounter` is the next free render-target-view slot
  // of the graphics wrapper; the layer takes three from it.
  void init(CommandWrapper& commands, D3D12GraphicsWrapper& graphics, int32_t width, int32_t height,
            int32_t& rtvCounter) override;
  bool prepare(bool offline, int32_t& rtvCounter) override;
  void setViewportSize(int32_t width, int32_t height) override;
  ComPtr<ID3D12Resource> pickIdTexture() const override { return ids.resource; }
  ID3D12Resource* image() const override { return colour.resource.get(); }
  const LightMeshTable* lightMeshes() const override { return &lightMeshTable; }

  // (Re)creates the passes and the size-dependent textures with their
  // views; false (with an error line, the textures released) when a
  // texture cannot be made.
  bool allocateBuffers();
  // Drops the textures until buffers are prepared again (offline renders).
  bool updateBuffers(bool release, int32_t& rtvCounter);

  // One gizmo frame: clears the colour textures and the id texture to -1,
  // then draws the light, camera and clipper gizmos that are shown and,
  // when shown and in view, the manipulator of `display`, smoothed into the
  // colour texture. Nothing at all without the colour or id texture.
  void render(const CameraRecord& camera, const GizmoFrameInput& frame);
  // GizmoDrawing: the frame above with `shown` as the display state; the
  // readout copies it too, taking its start values when a drag begins.
  void render(const CameraRecord& camera, const GizmoFrameInput& frame, const GizmoDisplayState& shown) override;
  // The font atlas of the readout, `width` x `height` RGBA8 texels; made
  // once, left ready for the pixel shader.
  void uploadFontTexture(const void* bytes, uint64_t byteCount, int32_t width, int32_t height) override;
  // Kept for the readout's copy of every later display state.
  void setReadoutValues(const GizmoReadoutValues& values) override { readoutValues = values; }

  const LightMeshTable& lightTable() const { return lightMeshTable; }
  D3D12Texture& colourTexture() { return colour; }
  D3D12Texture& idTexture() { return ids; }
  D3D12Texture& fontTexture() { return font; }

  // The manipulator's display state, copied in by the render core before
  // every gizmo frame.
  GizmoDisplayState display;
  int32_t viewportWidth = 1280;
  int32_t viewportHeight = 720;
  int32_t rtvBase = -1;
  static constexpr int32_t kRtvCount = 3;
  bool buffersReleased = false;
  GizmoReadout readout;
  // What the readout shows of the selected object, from the render core.
  GizmoReadoutValues readoutValues;
  // Set by a frame whose snapshot starts a drag; the next readout frame
  // takes the anchor offset and the start values.
  bool readoutDragStarted = false;
  GridOverlay gridOverlay;

 private:
  // Each pass is made on its first set-up; every set-up names its root
  // signature and pipeline state for graphics debuggers and sizes it.
  struct PassNames {
    const wchar_t* signature;
    const wchar_t* pipeline;
  };
  void setUpPass(std::optional<RenderPass>& pass, const RasterGizmoKernel& kernels, const RenderPassMesh& mesh,
                 const RenderPassDesc& description, PassNames names);
  void setUpPasses();
  void releaseTextures();
  // Whether the origin lies in front of the camera and inside its view.
  bool originInView(const CameraRecord& camera) const;
  void drawLightGizmos(const GpuTable& lights, const KUtils::Table<GizmoMeshPart>& items);
  // Uploads the instances as `buffer` (the previous one kept until the
  // commands that read it ran) and draws `items` with them.
  void drawInstanceGizmos(RenderPass& pass, GpuTable& buffer, const std::vector<GizmoInstanceRecord>& instances,
                          const KUtils::Table<RenderPass::DrawItem>& items, const char* name);
  void drawCameraGizmos(std::span<const CameraGizmoRecord> cameras, const KUtils::HashSet<int32_t>* selection);
  void drawClipperGizmos(std::span<const ClipperGizmoRecord> clippers, const KUtils::HashSet<int32_t>* selection);
  // The fog gizmos' edges, their mesh made again when the triangles changed
  // (the previous buffers kept until the commands that read them ran).
  void drawFogGizmos(std::span<const gpu::shaders::FogGizmoTriangle> triangles);
  // The pass's root constants 0 and 3 and its camera block.
  void setLinePassConstants(RenderPass& pass, const CameraRecord& camera);
  void drawManipulator();
  // One marker of the special pass: kind 1 (sphere), 2 (disc) or 3
  // (arrow) at `point`, turned by `rotation`.
  void drawSpecialMarker(const CameraRecord& camera, int32_t kind, const KUtils::Vector& point,
                         const KUtils::Matrix& rotation);
  void smoothManipulator();
  // The gizmo passes of a frame; true when any of them drew.
  bool drawGizmoFrame(const CameraRecord& camera, const GizmoFrameInput& frame);
  void drawReadout(const CameraRecord& camera, float renderScale);

  D3D12GraphicsWrapper* graphics_ = nullptr;
  LightMeshTable lightMeshTable{};
  RenderPassMesh lightShapes;
  RenderPassMesh cameraMesh;
  RenderPassMesh clipperMesh;
  RenderPassMesh manipulatorMesh;
  RenderPassMesh screenQuad;
  RenderPassMesh placementMesh;
  RenderPassMesh textMesh;
  // The fog gizmos' edges and the triangles they were made of.
  RenderPassMesh fogMesh;
  std::vector<gpu::shaders::FogGizmoTriangle> fogTriangles;
  // Per camera variant (still, film), the clipper, the manipulator's tools
  // and the screen quad.
  KUtils::Table<RenderPass::DrawItem> cameraItems, clipperItems, moveItems, rotateItems, scaleItems, quadItems;
  // The placement markers by kind 1 (sphere), 2 (disc) and 3 (arrow).
  std::array<KUtils::Table<RenderPass::DrawItem>, 3> placementItems;
  KUtils::Table<RenderPass::DrawItem> textItems;
  std::optional<RenderPass> lightPass, cameraPass, clipperPass, fogPass, manipulationPass, specialPass, textPass,
      fxaaPass;
  GpuTable cameraInstances, clipperInstances;
  D3D12Texture colour, ids, preFxaa, depth, font;
};

}  // namespace kldx
