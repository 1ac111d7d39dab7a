/*
 * Draws the editor gizmos of a frame into a colour target and an id target that it owns. init
 * builds and uploads the fixed meshes, then allocateBuffers creates the passes, textures and views
 * for the current viewport size. Before a frame, prepare claims a range of render target slots
 * again or releases the textures, and render then records the passes. Wire gizmos go straight to
 * the colour target, while the manipulator and the markers go to a separate layer that a smoothing
 * pass merges on top. The readout and the grid overlay follow last.
 */
#include "kldx/gizmos/raster_gizmo_renderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "gpu/kernels.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/gizmos/light_gizmo_shapes.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/lights/gpu_light.h"
#include "kldx/d3d/render_device.h"
#include "kldx/d3d/memory_manager.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

// Alpha 0 is what the smoothing kernel takes as an empty pixel, so the manipulator layer depends
// on this value as well.
constexpr float kClearedGizmoColour[4] = {0, 0, 0, 0};
constexpr float kClearedGizmoIds[4] = {-1, -1, -1, -1};
// The navigation's pivot shows as the special pass's sphere.
constexpr int32_t kNavigationPivotMarker = 1;

// Replaces the contents of `to` but does not touch the GPU: the caller has to upload the mesh
// afterwards for the change to be drawn.
void toPassMesh(const GizmoMesh& from, RenderPassMesh& to) {
  to.vertices.setCount(0);
  to.indices.setCount(0);
  for (const GizmoVertex& v : from.vertices) to.vertices.append({{v.x, v.y, v.z}, {v.a, v.b}});
  for (const uint32_t i : from.indices) to.indices.append(i);
}

KUtils::Table<RenderPass::DrawItem> toDrawItems(const GizmoMeshParts& parts) {
  KUtils::Table<RenderPass::DrawItem> items;
  for (const GizmoMeshPart& p : parts) {
    items.append({p.indexCount, p.firstIndex, static_cast<uint32_t>(p.baseVertex), p.flags, p.reserved});
  }
  return items;
}

// The order of the lists matters. Targets line up with a pass's outputs and the kernels' output
// indices, and constant buffer sizes with constantBuffers[0], [1] and so on.
RenderPassDesc gizmoPassDesc(const char* name, std::initializer_list<DXGI_FORMAT> targets,
                             std::initializer_list<uint32_t> constantBuffers, uint32_t rootConstants) {
  RenderPassDesc d;
  d.name = name;
  for (const DXGI_FORMAT f : targets) d.outputFormats.append(f);
  for (const uint32_t size : constantBuffers) d.constantBufferSizes.append(size);
  d.rootConstantCount = rootConstants;
  return d;
}

}  // namespace

RasterGizmoRenderer::~RasterGizmoRenderer() {
  // The font is reset separately at the end, because releaseTextures frees only the targets that
  // depend on the viewport.
  releaseTextures();
  lightShapes.release();
  cameraMesh.release();
  clipperMesh.release();
  manipulatorMesh.release();
  screenQuad.release();
  placementMesh.release();
  textMesh.release();
  fogMesh.release();
  font = D3D12Texture{};
}

void RasterGizmoRenderer::init(CommandWrapper&, D3D12GraphicsWrapper& graphics, int32_t width, int32_t height,
                               int32_t& rtvCounter) {
  graphics_ = &graphics;
  // One scratch mesh serves all the builders, so each result must be copied out with toPassMesh
  // before the next builder runs.
  GizmoMesh mesh;
  buildLightShapes(mesh, lightMeshTable);
  toPassMesh(mesh, lightShapes);
  lightShapes.upload(graphics);
  GizmoMeshParts cameras, clipper, move, rotate, scale, quad;
  buildCameraGizmoMesh(mesh, cameras);
  toPassMesh(mesh, cameraMesh);
  cameraMesh.upload(graphics);
  cameraItems = toDrawItems(cameras);
  buildClipperGizmoMesh(mesh, clipper);
  toPassMesh(mesh, clipperMesh);
  clipperMesh.upload(graphics);
  clipperItems = toDrawItems(clipper);
  buildManipulatorGizmoMesh(mesh, move, rotate, scale);
  toPassMesh(mesh, manipulatorMesh);
  manipulatorMesh.upload(graphics);
  moveItems = toDrawItems(move);
  rotateItems = toDrawItems(rotate);
  scaleItems = toDrawItems(scale);
  buildFullScrevaRuzu(mesh, quad);
  toPassMesh(mesh, screenQuad);
  screenQuad.upload(graphics);
  quadItems = toDrawItems(quad);
  GizmoMeshParts sphere, disc, arrow;
  buildSpecialGizmoMesh(mesh, sphere, disc, arrow);
  toPassMesh(mesh, placementMesh);
  placementMesh.upload(graphics);
  // The order is the marker kind minus one: 1 sphere, 2 disc, 3 arrow. drawSpecialMarker indexes
  // this array directly.
  placementItems = {toDrawItems(sphere), toDrawItems(disc), toDrawItems(arrow)};

  buffersReleased = false;
  // Existing textures are kept while the slot range is unchanged. If it moved, the views have to
  // be created again at the new slots, which allocateBuffers does along with the textures.
  if (!colour.resource || (rtvBase != rtvCounter && viewportWidth != 0 && viewportHeight != 0)) {
    rtvBase = rtvCounter;
    allocateBuffers();
  }
  // The range is claimed even when nothing was allocated, so that whoever takes slots next does
  // not overlap these views.
  rtvCounter += kRtvCount;
  // The allocation above used the size held before this call. A different size here allocates
  // again, which works only because graphics_ is set and buffersReleased is already false.
  setViewportSize(width, height);
  gridOverlay.buildGuides(graphics);
  gridOverlay.setupPass(viewportWidth, viewportHeight);
}

// An offline frame gives the textures back, and render then returns early until a later call with
// `offline` false allocates them again.
bool RasterGizmoRenderer::prepare(bool offline, int32_t& rtvCounter) { return updateBuffers(offline, rtvCounter); }

// Returns whether the buffers are in the requested state. When releasing, it claims no slots and
// leaves the counter alone; in the other cases the counter moves on by kRtvCount, even if
// allocation fails.
bool RasterGizmoRenderer::updateBuffers(bool release, int32_t& rtvCounter) {
  if (release) {
    buffersReleased = true;
    releaseTextures();
    return true;
  }
  buffersReleased = false;
  // With base 10 and a counter of 10 the textures and views are reused. With a counter of 12 they
  // are made again at 12, unless the viewport has a zero side: then the old ones stay and the
  // result is false.
  if (colour.resource && (rtvCounter == rtvBase || viewportWidth == 0 || viewportHeight == 0)) {
    const bool same = rtvCounter == rtvBase;
    rtvCounter += kRtvCount;
    return same;
  }
  rtvBase = rtvCounter;
  const bool made = allocateBuffers();
  rtvCounter += kRtvCount;
  return made;
}

void RasterGizmoRenderer::setViewportSize(int32_t width, int32_t height) {
  // Without this check, every call with an unchanged size would recreate all the targets.
  if (width == viewportWidth && height == viewportHeight) return;
  viewportWidth = width;
  viewportHeight = height;
  readout.viewportWidth = static_cast<float>(width);
  readout.viewportHeight = static_cast<float>(height);
  // The new size is stored first because allocateBuffers and setUpPass read it from the members.
  // After a release only the size is noted, and updateBuffers allocates when the targets are
  // wanted again.
  if (!buffersReleased && graphics_) allocateBuffers();
  if (gridOverlay.pass) gridOverlay.setupPass(width, height);
}

// Creates the pipeline on the first call only; later calls just refresh the viewport and scissor.
// A changed description has no effect once the pass exists.
void RasterGizmoRenderer::setUpPass(std::optional<RenderPass>& pass, const RasterGizmoKernel& kernels,
                                    const RenderPassMesh& mesh, const RenderPassDesc& description, PassNames names) {
  if (!pass) {
    const std::string vs = gpu::kernelToken(kernels.vertex);
    const std::string ps = gpu::kernelToken(kernels.pixel);
    // The + 1 counts the terminating zero as part of the token. The mesh's views go in by address;
    // the fog and text meshes are uploaded after this and their views are not handed over again,
    // so a mesh must stay in place as long as its pass.
    pass = graphics_->createGraphicsPipeline(vs.data(), vs.size() + 1, ps.data(), ps.size() + 1,
                                             &mesh.vertexBufferView, &mesh.indexBufferView, description);
  }
  if (pass->rootSignature) pass->rootSignature->SetName(names.signature);
  if (pass->pipelineState) pass->pipelineState->SetName(names.pipeline);
  pass->viewport = {0, 0, static_cast<float>(viewportWidth), static_cast<float>(viewportHeight), 0, 1};
  pass->scissor = {0, 0, viewportWidth, viewportHeight};
}

// Runs on every allocation so that all the passes follow the viewport size. Root constant counts,
// buffers and target formats must match what the kernels read and write.
void RasterGizmoRenderer::setUpPasses() {
  RenderPassDesc light = gizmoPassDesc("Light Gizmos", {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R32_SINT}, {288}, 4);
  light.structuredBufferCount = 1;
  light.topology = D3D_PRIMITIVE_TOPOLOGY_LINELIST;
  light.topologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
  setUpPass(lightPass, lightGizmoKernels(), lightShapes, light, {L"lightGizmosPass", L"lightGizmosPipelineState"});
  // The camera and clipper passes reuse the light's description with another name, so a change to
  // the layout above reaches all three.
  light.name = "Camera Gizmos";
  setUpPass(cameraPass, instanceGizmoKernels(), cameraMesh, light, {L"cameraGizmosPass", L"cameraGizmosPipelineState"});
  light.name = "Clipper Gizmos";
  setUpPass(clipperPass, instanceGizmoKernels(), clipperMesh, light,
            {L"clipperGizmosPass", L"clipperGizmosPipelineState"});

  RenderPassDesc fog = gizmoPassDesc("Fog Gizmos", {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R32_SINT}, {288}, 4);
  fog.topology = D3D_PRIMITIVE_TOPOLOGY_LINELIST;
  fog.topologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
  setUpPass(fogPass, fogGizmoKernels(), fogMesh, fog, {L"fogGizmosPass", L"fogGizmosPipelineState"});

  RenderPassDesc manipulation =
      gizmoPassDesc("Manipulation Gizmos", {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R32_SINT}, {288, 64}, 8);
  manipulation.depth = true;
  setUpPass(manipulationPass, manipulationGizmoKernels(), manipulatorMesh, manipulation,
            {L"manipulationGizmosPass", L"manipulationGizmosPipelineState"});

  // A single target: markers write no ids and so cannot be picked.
  RenderPassDesc special = gizmoPassDesc("Special Gizmos", {DXGI_FORMAT_R8G8B8A8_UNORM}, {288, 64}, 2);
  special.depth = true;
  setUpPass(specialPass, specialGizmoKernels(), placementMesh, special,
            {L"specialGizmosPass", L"specialGizmosPipelineState"});

  RenderPassDesc text = gizmoPassDesc("Text Rendering", {DXGI_FORMAT_R8G8B8A8_UNORM}, {}, 0);
  text.srvCount = 1;
  // Point sampling reads atlas texels unblended, so the kernel's alpha cut and frame test see
  // exact values and neighbouring glyphs do not bleed in.
  text.samplers.append({D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
  text.visibility = D3D12_SHADER_VISIBILITY_PIXEL;
  setUpPass(textPass, textRenderingKernels(), textMesh, text,
            {L"textRenderingPass", L"textRenderingPassPipelineState"});

  RenderPassDesc fxaa = gizmoPassDesc("Manip Gizmos FXAA", {DXGI_FORMAT_R8G8B8A8_UNORM}, {}, 2);
  fxaa.srvCount = 1;
  // Clamping makes neighbours beyond the picture's border read the border pixels instead of the
  // opposite side.
  fxaa.samplers.append({D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
  fxaa.visibility = D3D12_SHADER_VISIBILITY_PIXEL;
  setUpPass(fxaaPass, gizmoFxaaKernels(), screenQuad, fxaa,
            {L"manipulationGizmosFxaaPass", L"manipulationGizmosFxaaPassPipelineState"});
}

void RasterGizmoRenderer::releaseTextures() {
  colour = D3D12Texture{};
  ids = D3D12Texture{};
  preFxaa = D3D12Texture{};
  depth = D3D12Texture{};
}

bool RasterGizmoRenderer::allocateBuffers() {
  // Has to come first, since the depth targets below are set through manipulationPass and
  // specialPass, which this call creates.
  setUpPasses();
  D3D12GraphicsWrapper& g = *graphics_;
  constexpr D3D12_RESOURCE_FLAGS kTarget = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  constexpr D3D12_RESOURCE_STATES kTargetState = D3D12_RESOURCE_STATE_RENDER_TARGET;
  colour = g.createTexture(viewportWidth, viewportHeight, 4, 1, 0.0f, 2, kTarget, kTargetState, "texRasterGizmos");
  // The clear value given at creation matches kClearedGizmoIds, the value the frame clears this
  // target to.
  ids = g.createTexture(viewportWidth, viewportHeight, 1, 4, -1.0f, 0, kTarget, kTargetState, "texRasterGizmosIds");
  preFxaa = g.createTexture(viewportWidth, viewportHeight, 4, 1, 0.0f, 2, kTarget, kTargetState,
                            "texPreFxaaManipulationGizmos");
  depth = g.createDepthBuffer(viewportWidth, viewportHeight, "Raster Gizmo Depth Buffer");
  // All or nothing: if one texture is missing, the others are dropped too. render and
  // updateBuffers can then judge the whole set by looking at just one or two of them.
  if (!colour.resource || !ids.resource || !preFxaa.resource || !depth.resource) {
    logError("ERROR: Failed to allocate raster gizmo buffers");
    releaseTextures();
    return false;
  }
  // The passes keep the address of the member, so a reallocated depth texture assigned to it is
  // still the one they point to.
  manipulationPass->depthTarget = &depth;
  specialPass->depthTarget = &depth;
  // Three consecutive slots from rtvBase, so kRtvCount must be at least 3 for the claimed range to
  // cover them.
  g.createRenderTargetView(colour, rtvBase);
  g.createRenderTargetView(ids, rtvBase + 1);
  g.createRenderTargetView(preFxaa, rtvBase + 2);
  g.createDepthStencilView(depth, 0);
  return true;
}

// Call before recording a line pass. It fills words 0 and 3 only; the kernels also read word 1 as
// the record index and word 2 as the draw flags.
void RasterGizmoRenderer::setLinePassConstants(RenderPass& pass, const CameraRecord& camera) {
  // World width per pixel: 20 units over 1000 pixels give 0.02. In perspective the width is 0, the
  // result is 0 too, and that is how the kernels choose the projection.
  const float orthoPerPixel = display.orthographicWidth / static_cast<float>(viewportWidth);
  pass.rootConstants[0] = static_cast<uint32_t>(viewportWidth);
  pass.rootConstants[3] = std::bit_cast<uint32_t>(orthoPerPixel);
  fillBuffer(pass.constantBuffers[0].resource, &camera, sizeof camera);
  pass.outputs[0] = &colour;
  pass.outputs[1] = &ids;
}

// Tests the manipulator's origin alone. Once it leaves the view the manipulator and readout
// disappear, even if a handle would still reach into the picture.
bool RasterGizmoRenderer::originInView(const CameraRecord& camera) const {
  const KUtils::Vector d = display.origin - KUtils::Vector{camera.position[0], camera.position[1], camera.position[2]};
  const float x = KUtils::dot(d, {camera.right[0], camera.right[1], camera.right[2]});
  const float y = KUtils::dot(d, {camera.up[0], camera.up[1], camera.up[2]});
  const float z = KUtils::dot(d, {camera.dir[0], camera.dir[1], camera.dir[2]});
  const float aspect = camera.renderHeight > 0 ? static_cast<float>(camera.renderWidth) / camera.renderHeight : 1.0f;
  if (display.orthographicWidth > 0.0f) {
    const float half = display.orthographicWidth / 2.0f;
    // The width is given, so the vertical limit is divided by the aspect. Depth is not tested, in
    // line with the kernels' orthographic projection.
    return std::abs(x) <= half && std::abs(y) <= half / aspect;
  }
  // Also keeps the limits below positive, as a point behind the camera would make them negative.
  if (z <= 0.0f) return false;
  const float t = std::tan(camera.fov / 2.0f);
  // With a tangent of 1, depth 10 and aspect 2, the origin may lie up to 10 units sideways and 5
  // units up or down.
  return std::abs(x) <= z * t && std::abs(y) <= z * t / aspect;
}

void RasterGizmoRenderer::render(const CameraRecord& camera, const GizmoFrameInput& frame,
                                 const GizmoDisplayState& shown) {
  // readout.shown still holds the previous frame's state here, so this detects the change from
  // idle to dragging. It must run before the assignments below; the flag then stays set until
  // drawReadout uses it.
  if (shown.dragging != 0 && readout.shown.dragging == 0) readoutDragStarted = true;
  display = shown;
  readout.shown = shown;
  // The readout shows the values kept in readoutValues, not those the caller passed in, so they
  // are put back after each copy.
  readout.shown.readoutValues = readoutValues.values;
  readout.shown.readoutSwitches = readoutValues.switches;
  render(camera, frame);
}

void RasterGizmoRenderer::render(const CameraRecord& camera, const GizmoFrameInput& frame) {
  if (!colour.resource || !ids.resource) return;
  const bool drawn = frame.drawGizmos && drawGizmoFrame(camera, frame);
  // Drawn after the gizmos and even when they are switched off; `drawn` tells the overlay whether
  // a gizmo pass was active this frame.
  if (frame.grid) gridOverlay.drawFrame(colour, *frame.grid, drawn);
}

bool RasterGizmoRenderer::drawGizmoFrame(const CameraRecord& camera, const GizmoFrameInput& frame) {
  D3D12GraphicsWrapper& g = *graphics_;
  const bool manipulatorVisible = frame.showManipulator && originInView(camera);
  const int32_t placement = display.placementMarker;
  // The special pass holds one marker's frame: a placement marker wins over
  // the navigation's pivot.
  const bool pivotMarked = placement == 0 && display.navigationMarker != 0;
  // All three targets are cleared even if no pass follows, so ids from an earlier frame cannot
  // linger. The depth buffer is cleared later, by the passes that use it.
  g.clearRenderTarget(colour, kClearedGizmoColour);
  g.clearRenderTarget(preFxaa, kClearedGizmoColour);
  g.clearRenderTarget(ids, kClearedGizmoIds);
  if (frame.showLights && frame.lights && frame.lightItems) {
    setLinePassConstants(*lightPass, camera);
    drawLightGizmos(*frame.lights, *frame.lightItems);
  }
  if (frame.showCameras) {
    setLinePassConstants(*cameraPass, camera);
    drawCameraGizmos(frame.cameras, frame.cameraSelection);
  }
  if (frame.showClippers) {
    setLinePassConstants(*clipperPass, camera);
    drawClipperGizmos(frame.clippers, frame.clipperSelection);
  }
  const bool fogShown = frame.showFogGizmos && !frame.fogGizmos.empty();
  if (fogShown) {
    setLinePassConstants(*fogPass, camera);
    drawFogGizmos(frame.fogGizmos);
  }
  if (manipulatorVisible) {
    // drawManipulator fills only its root constants and the gizmo frame, so the camera has to be
    // written before it is called.
    fillBuffer(manipulationPass->constantBuffers[0].resource, &camera, sizeof camera);
    drawManipulator();
  }
  if (placement != 0) drawSpecialMarker(camera, placement, display.placementPoint, display.placementRotation);
  if (pivotMarked) drawSpecialMarker(camera, kNavigationPivotMarker, display.navigationPivot, KUtils::Matrix::identity());
  // Runs once, after everything that draws into the manipulator layer, and skips the full-screen
  // pass when that layer is empty.
  if (manipulatorVisible || placement != 0 || pivotMarked) smoothManipulator();
  // Comes after smoothing because the text goes straight into the colour target: it stays on top
  // and unblurred.
  if (manipulatorVisible) drawReadout(camera, frame.renderScale);
  const bool lightsDrawn = frame.showLights && frame.lights && frame.lightItems;
  // Reports which kinds were switched on, not whether pixels were covered: showCameras with no
  // cameras still gives true.
  return lightsDrawn || frame.showCameras || frame.showClippers || fogShown || manipulatorVisible || placement != 0 ||
         pivotMarked;
}

void RasterGizmoRenderer::drawFogGizmos(std::span<const gpu::shaders::FogGizmoTriangle> triangles) {
  const auto same = [](const gpu::shaders::FogGizmoTriangle& a, const gpu::shaders::FogGizmoTriangle& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  };
  // The mesh is rebuilt and uploaded only when the triangles differ byte for byte from the last
  // ones. A change from 0.0 to -0.0 counts as a difference and merely costs a rebuild.
  if (!std::equal(triangles.begin(), triangles.end(), fogTriangles.begin(), fogTriangles.end(), same)) {
    fogTriangles.assign(triangles.begin(), triangles.end());
    fogMesh.vertices.setCount(0);
    fogMesh.indices.setCount(0);
    for (const gpu::shaders::FogGizmoTriangle& t : fogTriangles) {
      const auto first = static_cast<uint32_t>(fogMesh.vertices.count());
      for (const gpu::shaders::float3& p : {t.a, t.b, t.c}) fogMesh.vertices.append({{p.x, p.y, p.z}, {0, 0}});
      // Six line indices trace a triangle's three edges. The second triangle starts at vertex 3
      // and gives 3-4, 4-5 and 5-3. An edge shared by two triangles is drawn twice.
      for (const uint32_t k : {0u, 1u, 1u, 2u, 2u, 0u}) fogMesh.indices.append(first + k);
    }
    RenderDevice& device = graphics_->device;
    // Commands already recorded may still read the old buffers, so they are handed to the wrapper
    // to hold before the upload replaces them.
    if (fogMesh.vertexBuffer.buffer) device.directWrapper->holdBuffer(fogMesh.vertexBuffer.buffer, 0);
    if (fogMesh.indexBuffer.buffer) device.directWrapper->holdBuffer(fogMesh.indexBuffer.buffer, 0);
    fogMesh.upload(*graphics_);
  }
  KUtils::Table<RenderPass::DrawItem> items;
  items.append({static_cast<uint32_t>(fogMesh.indices.count()), 0, 0, 0, 0});
  // Recorded every frame, changed mesh or not, because the targets are cleared every frame.
  fogPass->record(items);
}

void RasterGizmoRenderer::drawLightGizmos(const GpuTable& lights, const KUtils::Table<GizmoMeshPart>& items) {
  RenderPass& pass = *lightPass;
  // The element count is the number of items, so the list must have one item per light record, in
  // the same order.
  pass.setStructuredBuffer(lights.buffer, items.count(), sizeof(GPULight));
  KUtils::Table<RenderPass::DrawItem> drawList;
  for (const GizmoMeshPart& p : items) {
    drawList.append({p.indexCount, p.firstIndex, static_cast<uint32_t>(p.baseVertex), p.flags, 0});
  }
  pass.record(drawList);
}

// Expects one draw item for each instance, at the same position, as both callers build them.
void RasterGizmoRenderer::drawInstanceGizmos(RenderPass& pass, GpuTable& buffer,
                                             const std::vector<GizmoInstanceRecord>& instances,
                                             const KUtils::Table<RenderPass::DrawItem>& items, const char* name) {
  // With no instances the old buffer is left alone and nothing is recorded.
  if (instances.empty()) return;
  RenderDevice& device = graphics_->device;
  if (buffer.buffer) device.directWrapper->holdBuffer(buffer.buffer, 0);
  device.uploadBuffer(buffer, instances.data(), static_cast<int32_t>(instances.size()),
                      static_cast<int32_t>(sizeof(GizmoInstanceRecord)), name, "");
  // Bound after the upload, since `buffer` may refer to a different resource by then.
  pass.setStructuredBuffer(buffer.buffer, buffer.count, buffer.stride);
  pass.record(items);
}

void RasterGizmoRenderer::drawCameraGizmos(std::span<const CameraGizmoRecord> cameras,
                                           const KUtils::HashSet<int32_t>* selection) {
  std::vector<GizmoInstanceRecord> instances;
  KUtils::Table<RenderPass::DrawItem> items;
  for (const CameraGizmoRecord& c : cameras) {
    instances.push_back(cameraGizmoInstance(c));
    // Flagged cameras use the second mesh variant if the mesh has one, and otherwise fall back to
    // the first.
    const int32_t variant = c.sceneFlag != 0 && cameraItems.count() > 1 ? 1 : 0;
    // A copy, so the selection flag set below does not stick to the shared item and colour other
    // cameras in later frames.
    RenderPass::DrawItem item = cameraItems[variant];
    // find returns bucketCount() when the id is absent. A null set means that nothing is selected.
    if (selection && selection->find(c.objectId) != selection->bucketCount()) item.flags |= 2;
    items.append(item);
  }
  drawInstanceGizmos(*cameraPass, cameraInstances, instances, items, "Raster Gizmo Cameras");
}

void RasterGizmoRenderer::drawClipperGizmos(std::span<const ClipperGizmoRecord> clippers,
                                            const KUtils::HashSet<int32_t>* selection) {
  std::vector<GizmoInstanceRecord> instances;
  KUtils::Table<RenderPass::DrawItem> items;
  for (const ClipperGizmoRecord& c : clippers) {
    instances.push_back(clipperGizmoInstance(c));
    RenderPass::DrawItem item = clipperItems[0];
    if (selection && selection->find(c.objectId) != selection->bucketCount()) item.flags |= 2;
    // Adds to the selection flag: a clipper that is selected and disabled carries 6, which the
    // pixel kernel shows as selected.
    if (c.enabled == 0) item.flags |= 4;
    items.append(item);
  }
  drawInstanceGizmos(*clipperPass, clipperInstances, instances, items, "Raster Gizmo Clippers");
}

void RasterGizmoRenderer::drawManipulator() {
  RenderPass& pass = *manipulationPass;
  const float orthoPerPixel = display.orthographicWidth / static_cast<float>(viewportWidth);
  // The manipulation kernels read these words by position: 0 is the hovered handle, 1 the viewport
  // width, 2 the drag state and 4 the orthographic width per pixel.
  const uint32_t words[8] = {static_cast<uint32_t>(display.handle), static_cast<uint32_t>(viewportWidth),
                             display.dragging,
                             static_cast<uint32_t>(display.tool),
                             std::bit_cast<uint32_t>(orthoPerPixel),
                             std::bit_cast<uint32_t>(display.arcStart),
                             std::bit_cast<uint32_t>(display.arcEnd),
                             display.turnDirection};
  for (int32_t i = 0; i < 8; ++i) pass.rootConstants[i] = words[i];
  // Rows: the origin, then the axes' x, y and z components.
  const KUtils::Matrix& a = display.axes;
  // Turns the matrix columns into rows, as placeHandleVertex needs for its dot products. For a
  // quarter turn about z, c0 = (0, 1, 0) and c1 = (-1, 0, 0), the rows begin (0, -1, 0) and (1, 0,
  // 0), so local x points along world y. The fourth value fills each row to 16 bytes.
  const float frame[16] = {display.origin.x, display.origin.y, display.origin.z, 1, a.c0.x, a.c1.x, a.c2.x, 1,
                           a.c0.y, a.c1.y, a.c2.y, 1, a.c0.z, a.c1.z, a.c2.z, 1};
  fillBuffer(pass.constantBuffers[1].resource, frame, sizeof frame);
  // Colour goes to the layer awaiting smoothing, but ids go directly to the final target, since
  // averaging ids would produce numbers that belong to no handle.
  pass.outputs[0] = &preFxaa;
  pass.outputs[1] = &ids;
  // Clearing here lets handles hide one another but keeps depth from any earlier use of the buffer
  // out of the test.
  graphics_->clearDepthBuffer(depth, 1.0f);
  switch (display.tool) {
    case kToolMove:
    case kToolMovePivot:
      pass.record(moveItems);
      break;
    case kToolRotate:
      pass.record(rotateItems);
      break;
    case kToolScale:
      pass.record(scaleItems);
      break;
    // Other tools record nothing; the layer then stays empty where no marker is drawn, and
    // smoothing leaves the colour target alone there.
    default:
      break;
  }
}

void RasterGizmoRenderer::smoothManipulator() {
  RenderPass& pass = *fxaaPass;
  pass.rootConstants[0] = static_cast<uint32_t>(viewportWidth);
  pass.rootConstants[1] = static_cast<uint32_t>(viewportHeight);
  pass.inputTextures[0] = &preFxaa;
  // Reads one texture and writes another, because every pixel needs its neighbours' unsmoothed
  // values.
  pass.outputs[0] = &colour;
  pass.record(quadItems);
}

void RasterGizmoRenderer::drawSpecialMarker(const CameraRecord& camera, int32_t kind, const KUtils::Vector& p,
                                            const KUtils::Matrix& r) {
  RenderPass& pass = *specialPass;
  pass.rootConstants[0] = static_cast<uint32_t>(viewportWidth);
  pass.rootConstants[1] = std::bit_cast<uint32_t>(display.orthographicWidth / static_cast<float>(viewportWidth));
  fillBuffer(pass.constantBuffers[0].resource, &camera, sizeof camera);
  // Rows: the point, then the rotation's rows.
  const float frame[16] = {p.x, p.y, p.z, 1, r.c0.x, r.c1.x, r.c2.x, 1, r.c0.y, r.c1.y, r.c2.y, 1,
                           r.c0.z, r.c1.z, r.c2.z, 1};
  fillBuffer(pass.constantBuffers[1].resource, frame, sizeof frame);
  pass.outputs[0] = &preFxaa;
  // Cleared again after the manipulator, so a marker at the same place is drawn over it and not
  // hidden by its depth.
  graphics_->clearDepthBuffer(depth, 1.0f);
  // Kind 2 selects index 1, the disc. A kind outside 1 to 3 draws nothing, which also keeps the
  // index inside the array.
  if (kind >= 1 && kind <= 3) pass.record(placementItems[static_cast<size_t>(kind - 1)]);
}

void RasterGizmoRenderer::drawReadout(const CameraRecord& camera, float renderScale) {
  const std::array<float, 2> anchor = readout.computeAnchor({}, camera);
  // Handled before the early return below, so the drag's starting state is taken even if no font
  // has been loaded yet.
  if (readoutDragStarted) {
    readout.startDrag(anchor, camera, renderScale);
    readoutDragStarted = false;
  }
  if (readout.shown.dragging == 0 || !font.resource) return;
  // The layout comes before the two builders that append its geometry. The panel is appended ahead
  // of the glyphs, and as this pass has no depth buffer, that order puts the text in front.
  readout.layoutText(anchor);
  textMesh.vertices.setCount(0);
  textMesh.indices.setCount(0);
  readout.buildPanel(textMesh);
  readout.buildGlyphs(textMesh);
  textItems.setCount(0);
  // One draw covers panel and glyphs, so the index count can only be read once both have been
  // appended.
  textItems.append({static_cast<uint32_t>(textMesh.indices.count()), 0, 0, 0, 0});
  // The previous frame's buffers stay until the commands that read them ran.
  CommandWrapper& commands = *graphics_->device.directWrapper;
  if (textMesh.vertexBuffer.buffer) commands.holdBuffer(textMesh.vertexBuffer.buffer, 0);
  if (textMesh.indexBuffer.buffer) commands.holdBuffer(textMesh.indexBuffer.buffer, 0);
  textMesh.upload(*graphics_);
  RenderPass& pass = *textPass;
  pass.inputTextures[0] = &font;
  pass.outputs[0] = &colour;
  pass.record(textItems);
}

void RasterGizmoRenderer::uploadFontTexture(const void* bytes, uint64_t byteCount, int32_t width, int32_t height) {
  // The image's rows are tightly packed; the copy reads rows of a 256-byte
  // pitch, so they are laid out again, and an image shorter than its size
  // says is refused rather than read past its end.
  const uint64_t rowBytes = static_cast<uint64_t>(std::max(width, 0)) * 4u;
  // The width is clamped to zero and the sizes are computed in 64 bits, so negative or very large
  // dimensions cannot wrap round and pass this check. A refused image leaves the current font in
  // place.
  if (!bytes || width <= 0 || height <= 0 || byteCount < rowBytes * static_cast<uint64_t>(height)) {
    logError("ERROR: Invalid font texture");
    return;
  }
  font = graphics_->createTexture(width, height, 4, 1, 0.0f, 2, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON,
                                  "fontTexture");
  // `font` has already been replaced, so after a failed creation it is empty and drawReadout skips
  // the text.
  if (!font.resource) return;
  // Rounds up to a multiple of 256: a width of 100 gives 400 bytes and a pitch of 512, while a
  // width of 64 gives exactly 256 and stays there.
  const uint64_t pitch = (rowBytes + 255u) & ~uint64_t{255};
  std::vector<uint8_t> pitched(pitch * static_cast<uint64_t>(height));
  const auto* source = static_cast<const uint8_t*>(bytes);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(&pitched[static_cast<size_t>(pitch * static_cast<uint64_t>(y))],
                source + rowBytes * static_cast<uint64_t>(y), static_cast<size_t>(rowBytes));
  }
  RenderDevice& device = graphics_->device;
  device.uploadTexture(font, pitched.data(), pitched.size());
  if (font.state != D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE) {
    // The text pass samples the font in a pixel kernel and needs this state. The transition is
    // submitted and waited for at once, which blocks the caller, so load fonts outside the frame's
    // drawing.
    graphics_->transitionTexture(font, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    device.directWrapper->execute();
    device.directWrapper->waitIdle();
  }
}

}  // namespace kldx
