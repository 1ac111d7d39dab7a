/*
 * Stands in for a renderer's scene, post-processing, gizmos and image textures in tests: calls are
 * recorded in fields, and answers come from values a test sets beforehand. With a tracer and a
 * device set, a frame really passes through: beginFrame picks the render set, dispatchRays gives
 * the tracer that set's Rgb output for each device, and the post-processing run reads its Rgb
 * input back, rescales and encodes it, and uploads it as the final image. The scene resources must
 * be created before dispatchRays, and the inputs set before the run; otherwise those calls are
 * recorded but do no GPU work.
 */
#include "core_support.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <stdexcept>
#include <string>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/tables/half_float.h"
#include "kldx/hub/frames/final_image.h"
#include "kldx/tables/color_lut.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {

// Heaps are pushed in the order of the device table, so a heap's index is its device's index. A
// Broken scene still gets its heaps; a HeapLess one leaves the list empty.
LeastScene::LeastScene(const kldx::DeviceTable& devices, Variant variant)
    : broken(variant == Variant::Broken), devices_(devices) {
  if (variant == Variant::HeapLess) return;
  for (kldx::RenderDevice* device : devices) {
    const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 64,
                                          D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, device->nodeMask};
    ComPtr<ID3D12DescriptorHeap> heap;
    if (FAILED(device->device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())))) {
      throw std::runtime_error("least scene: no descriptor heap");
    }
    descriptorHeaps.push_back(std::move(heap));
  }
}

void LeastScene::setResolution(int32_t renderWidth, int32_t renderHeight, int32_t outputWidth, int32_t outputHeight) {
  resolution[0] = renderWidth;
  resolution[1] = renderHeight;
  resolution[2] = outputWidth;
  resolution[3] = outputHeight;
}

void LeastScene::setAutoExposureBuffer(size_t device, ID3D12Resource* buffer) {
  // The list only grows, so devices can be set in any order: setting device 2 first makes three
  // entries, with 0 and 1 still null.
  if (autoExposureBuffers.size() <= device) autoExposureBuffers.resize(device + 1);
  autoExposureBuffers[device] = buffer;
}

KUtils::ErrorCode LeastScene::load(const char* path, int32_t importMask, bool compactBlases,
                                   const kldx::ProgressHook& progress, const kldx::SceneLoadOptions&,
                                   kldx::SceneLoadInfo& info) {
  // A null path is recorded as an empty one.
  loads.push_back({path ? path : "", importMask, compactBlases});
  loaded = true;
  // The hook is called once and its answer kept, even when loadError makes the load fail; info is
  // filled in that case too.
  progressAnswer = progress("Loading", 0, 1);
  info = loadInfo;
  // An empty loadError means success. The text goes through "%s" so that a percent sign in it is
  // not read as a format specifier.
  if (!loadError.empty()) return KUtils::ErrorCode("LeastScene::load", 1, "%s", loadError.c_str());
  return {};
}

KUtils::ErrorCode LeastScene::finalizeBatchLoading(bool, const kldx::ProgressHook*) {
  // Failed finishes are counted as well.
  ++finishes;
  if (!finalizeError.empty()) return KUtils::ErrorCode("LeastScene::finalizeBatchLoading", 2, "%s", finalizeError.c_str());
  return {};
}

bool LeastScene::createSceneResourcesAndDescriptorHeap(const kldx::RenderOutputs& outputs,
                                                       const kldx::SceneResourceParams& params) {
  ++resourceBuilds;
  resourceParams = params;
  // Only the address is kept, so the outputs must live as long as dispatchRays may be called. It
  // is stored even when resourcesFail makes this call return false.
  this->outputs = &outputs;
  return !resourcesFail;
}

std::array<uint64_t, 2> LeastScene::resourceEstimate(int32_t width, int32_t height,
                                                     const kldx::SceneResourceParams& params) const {
  estimateParams = params;
  // Both factors are widened before the product, which would overflow 32 bits at 65536 x 65536. As
  // an example, 1920 x 1080 at 16 bytes per pixel gives 33177600.
  const auto pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  return {pixels * bytesPerPixel, pixels * bytesApartPerPixel};
}

bool LeastPostProcessing::available(kldx::DenoiserBackEnd backEnd) const {
  return std::find(availableBackEnds.begin(), availableBackEnds.end(), backEnd) != availableBackEnds.end();
}

bool LeastPostProcessing::createResources(const kldx::OutputSettings& settings, int32_t& renderWidth,
                                          int32_t& renderHeight, int32_t& descriptorSlot) {
  // The request is recorded before the failure check. A failed creation leaves the caller's sizes
  // and slot, and the sizes and mode kept here, as they were.
  resourceRequests.push_back(settings);
  if (resourcesFail) return false;
  renderWidth = settings.renderWidth;
  renderHeight = settings.renderHeight;
  this->renderWidth = settings.renderWidth;
  this->renderHeight = settings.renderHeight;
  outputWidth = settings.width;
  outputHeight = settings.height;
  mode = settings.denoiserMode;
  // Moves the caller's slot past the descriptors taken here: from slot 10 with a count of 5, the
  // next user starts at 15.
  descriptorSlot += descriptorCount_;
  return true;
}

// Fills a new default-heap texture by way of an upload buffer and replaces the image held before.
// `texels` must hold at least width * height * pixel size bytes.
void LeastPostProcessing::setImage(kldx::RenderDevice& device, bool hdr, DXGI_FORMAT format, uint32_t width,
                                   uint32_t height, std::span<const uint8_t> texels) {
  const uint32_t pixelSize = kldx::getFormatByteSize(format);
  // A copy from a buffer to a texture needs row starts at multiples of 256 bytes, so a 400-byte
  // row of 100 RGBA8 texels takes 512.
  const uint64_t pitch = kldx::copyRowPitch(uint64_t{width} * pixelSize);
  ComPtr<ID3D12Resource>& image = hdr ? hdrImage_ : finalImage_;
  const D3D12_HEAP_PROPERTIES defaultHeap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                          D3D12_MEMORY_POOL_UNKNOWN, device.nodeMask, device.nodeMask};
  const D3D12_HEAP_PROPERTIES uploadHeap{D3D12_HEAP_TYPE_UPLOAD, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                         D3D12_MEMORY_POOL_UNKNOWN, device.nodeMask, device.nodeMask};
  kldx::createTexture2DResource(image, device, width, height, format, D3D12_RESOURCE_FLAG_NONE,
                                D3D12_RESOURCE_STATE_COPY_DEST, defaultHeap, 1);
  ComPtr<ID3D12Resource> upload;
  kldx::createBufferResource(upload, device, pitch * height, D3D12_RESOURCE_FLAG_NONE,
                             D3D12_RESOURCE_STATE_GENERIC_READ, uploadHeap);
  if (!image || !upload) throw std::runtime_error("least post-processing: no image");
  if (!hdr) image->SetName(L"texFinalResult");
  std::vector<uint8_t> padded(pitch * height);
  for (uint32_t y = 0; y < height; ++y) {
    // Row y moves from its packed offset to y * pitch; the padding after it stays zero.
    std::copy_n(texels.begin() + static_cast<ptrdiff_t>(uint64_t{y} * width * pixelSize), width * pixelSize,
                padded.begin() + static_cast<ptrdiff_t>(y * pitch));
  }
  kldx::fillBuffer(upload, padded.data(), padded.size());
  kldx::CommandWrapper& commands = *device.directWrapper;
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = image.get();
  to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = upload.get();
  from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  from.PlacedFootprint = {0, {format, width, height, 1, static_cast<UINT>(pitch)}};
  commands.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  commands.transition(image, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  commands.execute();
  // The upload buffer is released on return, so the GPU must have finished reading it by then.
  commands.waitIdle();
}

void LeastPostProcessing::init(kldx::CommandWrapper& commands, kldx::D3D12GraphicsWrapper& graphics,
                               int32_t& renderWidth, int32_t& renderHeight,
                               int32_t& descriptorSlot) {
  initCommands = &commands;
  initGraphics = &graphics;
  // The incoming render size is the output size, so it is saved before the internal size replaces
  // it. With 1920 x 1080 coming in and an internal 960 x 540, the output stays 1920 x 1080 and the
  // caller gets 960 x 540 back.
  outputWidth = renderWidth;
  outputHeight = renderHeight;
  // Each dimension is replaced on its own; zero or less keeps the caller's value.
  if (internalWidth_ > 0) renderWidth = internalWidth_;
  if (internalHeight_ > 0) renderHeight = internalHeight_;
  this->renderWidth = renderWidth;
  this->renderHeight = renderHeight;
  descriptorSlot += descriptorCount_;
}

int32_t LeastImageTextures::load(const char* path, bool lowRange, int32_t colorSpace,
                                 const kldx::AssetPathResolution* resolver) {
  // Failed loads are recorded too. The path must not be null, since it is turned into a
  // std::string.
  loads.push_back({path, lowRange, colorSpace, resolver});
  const auto found = indices_.find(path);
  if (found == indices_.end()) return -1;
  // Loading a path again gives the same index and one more reference.
  ++references[found->second];
  return found->second;
}

void LeastImageTextures::release(int32_t index) {
  released.push_back(index);
  // An index without an entry starts at zero, so a release too many shows up as -1.
  --references[index];
}

bool LeastImageTextures::size(int32_t index, uint32_t& width, uint32_t& height) const {
  const auto found = sizes.find(index);
  // An unknown index leaves width and height untouched.
  if (found == sizes.end()) return false;
  width = found->second.first;
  height = found->second.second;
  return true;
}

int32_t LeastImageTextures::loadFromMemory(const void* data, int64_t length, const char* format) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  memoryLoads.push_back({{bytes, bytes + length}, format});
  // Counted after the push, so the first memory image gets 99 + 1 = 100 and the second 101.
  const auto index = static_cast<int32_t>(99 + memoryLoads.size());
  sizes[index] = memorySize;
  ++references[index];
  return index;
}

void LeastImageTextures::place(int32_t index, uint32_t width, uint32_t height) {
  sizes[index] = {width, height};
  ++references[index];
}

// Every request gets the same index, whatever the texture or size.
int32_t LeastScene::createImportanceMap(int32_t textureIndex, uint32_t size) {
  importanceMaps.push_back({textureIndex, size});
  return importanceMapIndex;
}

void LeastScene::uploadLUT(const kldx::ColorLUT& lut) { lutUploads.push_back(lut.size()); }

void LeastScene::releaseBroken() {
  ++brokenReleases;
  // The scene then reads as neither broken nor loaded until another load.
  broken = false;
  loaded = false;
}

void LeastScene::beginFrame(int32_t set) {
  ++frames;
  // dispatchRays takes its outputs from this set until the next beginFrame.
  renderSet = set;
}

kldx::SceneUpdate LeastScene::update(const kldx::PostProcessSettings&) {
  ++updates;
  // Hands the prepared update over once; later calls return a default one until a test sets it
  // again.
  return std::exchange(nextUpdate, {});
}

void LeastScene::dispatchRays(const kldx::TraceRecord& record, int32_t kind, uint32_t width, uint32_t height,
                              const kldx::GPULoadBalancer& balancer) {
  dispatches.push_back({kind, width, height, record.sampleIndex});
  // Every dispatch is recorded, but only accumulation reaches the tracer.
  if (kind != kldx::TraceKind::kAccumulate || !tracer || !outputs) return;
  std::vector<ID3D12Resource*> beauty;
  for (size_t d = 0; d < devices_.size(); ++d) {
    beauty.push_back(outputs->output(d, renderSet, static_cast<uint32_t>(kldx::OutputType::Rgb)));
  }
  tracer->trace(record.devices, width, height, record.sampleIndex, beauty, balancer);
}

void LeastGizmos::init(kldx::CommandWrapper& commands, kldx::D3D12GraphicsWrapper& graphics, int32_t width,
                       int32_t height, int32_t& descriptorSlot) {
  initCommands = &commands;
  initGraphics = &graphics;
  // The line names the slot before it is advanced, which is the first one the gizmos take.
  calls_.push_back("gizmos " + std::to_string(width) + "x" + std::to_string(height) + " from slot " +
                   std::to_string(descriptorSlot));
  descriptorSlot += descriptorCount_;
}

bool LeastGizmos::prepare(bool offline, int32_t& descriptorSlot) {
  calls_.push_back(std::string(offline ? "gizmos released" : "gizmos prepared") + " at slot " +
                   std::to_string(descriptorSlot));
  // Going offline takes no descriptors. A failing prepare still advances the slot.
  if (!offline) descriptorSlot += descriptorCount_;
  return !prepareFails;
}

void LeastGizmos::setViewportSize(int32_t width, int32_t height) {
  calls_.push_back("gizmos viewport " + std::to_string(width) + "x" + std::to_string(height));
}

void LeastPostProcessing::setLookUpTable(const kldx::ColorLUT& lut) { lutEntryCounts.push_back(lut.entries().count()); }

void LeastPostProcessing::setInputs(std::span<ID3D12Resource* const> outputs) {
  // At most kOutputTypeCount entries fit. A shorter span leaves the remaining inputs from an
  // earlier call in place.
  std::copy(outputs.begin(), outputs.end(), inputs.begin());
  ++inputSets;
}

void LeastPostProcessing::run(const kldx::PostProcessRun& run) {
  // Recorded first, so a run counts even when it returns early; its beauty then stays empty.
  Run& record = runs.emplace_back(Run{run.samples, run.singleSample, run.frameCounter, {}});
  ID3D12Resource* beauty = inputs[static_cast<uint32_t>(kldx::OutputType::Rgb)];
  if (!device || !beauty || renderWidth <= 0 || renderHeight <= 0) return;
  const auto width = static_cast<uint32_t>(renderWidth);
  const auto height = static_cast<uint32_t>(renderHeight);
  // Eight bytes per pixel are four half floats, in rows without padding.
  const uint64_t bytes = uint64_t{width} * height * 8;
  const D3D12_HEAP_PROPERTIES readbackHeap{D3D12_HEAP_TYPE_READBACK, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                           D3D12_MEMORY_POOL_UNKNOWN, device->nodeMask, device->nodeMask};
  ComPtr<ID3D12Resource> readback;
  kldx::createBufferResource(readback, *device, bytes, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                             readbackHeap);
  // A removed device makes none; the frame then keeps its last image.
  if (!readback) return;
  kldx::CommandWrapper& commands = *device->directWrapper;
  // The beauty buffer must arrive in the unordered-access state, and is put back into it after the
  // copy.
  commands.transition(beauty, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
  commands.list()->CopyBufferRegion(readback.get(), 0, beauty, 0, bytes);
  commands.transition(beauty, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  commands.execute();
  commands.waitIdle();
  std::vector<uint8_t> halves(bytes);
  kldx::readBuffer(halves.data(), readback, bytes);
  record.beauty = halves;

  // Each output pixel takes the nearest render pixel.
  const auto outWidth = static_cast<uint32_t>(outputWidth > 0 ? outputWidth : renderWidth);
  const auto outHeight = static_cast<uint32_t>(outputHeight > 0 ? outputHeight : renderHeight);
  std::vector<uint8_t> texels(uint64_t{outWidth} * outHeight * 4);
  for (uint32_t y = 0; y < outHeight; ++y) {
    for (uint32_t x = 0; x < outWidth; ++x) {
      // The row is rounded down before it is multiplied by the width, so the offset begins at a
      // whole row. From 960 x 540 to 1920 x 1080, output pixel (1001, 11) reads column 500 of row
      // 5: (5 * 960 + 500) * 8 = 42400.
      const uint64_t source = (uint64_t{y} * height / outHeight * width + uint64_t{x} * width / outWidth) * 8;
      uint8_t* out = texels.data() + (uint64_t{y} * outWidth + x) * 4;
      for (size_t c = 0; c < 3; ++c) {
        uint16_t half = 0;
        // Copied bytewise because the byte vector holds no uint16_t objects to point at.
        std::memcpy(&half, halves.data() + source + 2 * c, 2);
        out[c] = kldx::srgbByte(kldx::halfToFloat(half));
      }
      // The fourth half is ignored and the image is opaque.
      out[3] = 255;
    }
  }
  // This makes a new texture, so a pointer taken from finalImage() before the run no longer names
  // the current image.
  setImage(*device, false, DXGI_FORMAT_R8G8B8A8_UNORM, outWidth, outHeight, texels);
}

}  // namespace kldx_test
