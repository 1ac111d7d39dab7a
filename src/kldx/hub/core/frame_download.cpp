/*
 * Delivers finished frames to the CPU in two halves that meet at a fence. On the frame's side,
 * update() drops requests the listener no longer wants, records a texture-to-buffer copy for the
 * others on the first device, submits them and signals the fence with the value that submission
 * returned. The queued task then runs download(), which waits for that value and writes the rows
 * to the table or the listener. Buffers travel with the task as counted references, and both
 * halves compute the row pitch from the same width and pixel size, which has to stay so.
 */
#include "frame_download.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/hub/dalmo_session.h"
#include "kldx/hub/frames/final_image.h"
#include "tirsel_core.h"
#include "kldx/tasks/kldx_task_manager.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "win32/handle.h"

namespace kldx {
namespace {

constexpr int32_t kBgraKind = 3;
constexpr int32_t kUncorrectedKind = 4;

bool isHalfFloatKind(int32_t kind) { return kind == 1 || kind == kUncorrectedKind; }

// Open Image Denoise works on whole tiles of 32 pixels.
bool isIntelDenoiser(int32_t mode) { return mode == 3 || mode == 4; }

// The points the list's last projection placed in the frame.
FramePointsOfInterest shownPoints(const PointsOfInterestList& list) {
  // The two lists are walked in step up to the shorter one, so a point without an id, or an id
  // without a point, is left out.
  const std::vector<PointsOfInterestList::Projected>& projected = list.projected();
  const std::vector<int32_t>& ids = list.projectedIds();
  FramePointsOfInterest points;
  points.reserve(std::min(projected.size(), ids.size()));
  for (size_t i = 0; i < projected.size() && i < ids.size(); ++i)
    points.push_back({ids[i], projected[i].screenX, projected[i].screenY, projected[i].depth});
  return points;
}

}  // namespace

// A positive step goes to the next multiple above count: count 10 with step 4 gives 12, and count
// 8 gives 12 too, since an exact multiple still gains a whole step. Steps 0 and -3 double, -1 adds
// a half, -2 three quarters, and other negative steps a quarter plus 2; these never return less
// than count.
int64_t grownCapacity(int64_t capacity, int64_t count, int32_t step) {
  if (count <= capacity) return capacity;
  if (step > 0) return count + step - count % step;
  if (step == 0 || step == -3) return std::max(2 * capacity, count);
  if (step == -1) return std::max(capacity + capacity / 2, count);
  if (step == -2) return std::max(capacity + capacity / 2 + capacity / 4, count);
  return std::max(capacity + capacity / 4 + 2, count);
}

uint32_t frameKindPixelSize(int32_t kind) { return isHalfFloatKind(kind) ? 8 : 4; }

void FrameBufferDownloader::HandleCloser::operator()(void* handle) const { CloseHandle(handle); }

// The event is auto-reset, so a finished wait leaves it unsignalled for the next download. A fence
// that cannot be created is reported and construction continues.
FrameBufferDownloader::FrameBufferDownloader(TirselCore& core)
    : core_(core),
      tasks_(std::make_unique<AsyncTaskManager>(core.hubData.threadManager.get(), 1)),
      event_(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {
  const HRESULT hr =
      core_.devices.front()->device->CreateFence(0, D3D12_FENCE_FLAG_SHARED, IID_PPV_ARGS(fence_.put()));
  if (FAILED(hr)) reportD3DError(hr, "kldx::FrameBufferDownloader::FrameBufferDownloader", __LINE__);
}

// Queued tasks hold a reference to this object and use its fence and event. Members are destroyed
// in reverse order, event and fence before the task manager, so the wait has to happen here in the
// body.
FrameBufferDownloader::~FrameBufferDownloader() {
  while (tasks_->hasPendingTasks()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void FrameBufferDownloader::requestFormat(int32_t kind) {
  if (kind == 0) return;
  // The kind arrives from a remote peer: only the known ones pick a source.
  if (kind < kFirstFrameKind || kind > kLastFrameKind) {
    logWarning("Frame buffer request in unknown format %d ignored.\n", kind);
    return;
  }
  if (std::any_of(frameBuffers_.begin(), frameBuffers_.end(), [kind](const auto& fb) { return fb->kind == kind; })) {
    return;
  }
  // Step 0 doubles the capacity: a full list of 4 requests reserves 8 for the fifth.
  frameBuffers_.reserve(static_cast<size_t>(grownCapacity(static_cast<int64_t>(frameBuffers_.capacity()),
                                                          static_cast<int64_t>(frameBuffers_.size()) + 1, 0)));
  frameBuffers_.push_back(std::make_shared<FrameBuffer>(FrameBuffer{kind, {}, 0}));
}

// Kinds 1 to 3 share the final image, so its current format decides which of them recordCopy()
// accepts. Null without post-processing.
ID3D12Resource* FrameBufferDownloader::source(int32_t kind) const {
  PostProcessing* post = core_.postProcess.get();
  if (!post) return nullptr;
  if (kind == kUncorrectedKind) return post->denoiserOutput(core_.devices.size() == 1);
  return post->finalImage();
}

void FrameBufferDownloader::update() {
  if (frameBuffers_.empty() || (!listener && !destination) || !core_.scene || !core_.scene->isNormal()) return;
  FrameCopies copies;
  // The index advances only past a request that stays; after an erase the next request has moved
  // into slot i. With a table set, the listener is not asked and no request is dropped.
  for (size_t i = 0; i < frameBuffers_.size();) {
    const std::shared_ptr<FrameBuffer>& frameBuffer = frameBuffers_[i];
    if (destination || !listener || listener->wantsFrames(frameBuffer->kind)) {
      // A failed recording keeps the request, so the next frame tries again.
      if (recordCopy(*frameBuffer)) copies.push_back(*frameBuffer);
      ++i;
    } else {
      frameBuffers_.erase(frameBuffers_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (copies.empty()) return;
  RenderDevice& first = *core_.devices.front();
  const uint64_t value = first.directWrapper->execute();
  // Signalled on the queue after the copies were submitted, so reaching the value means that the
  // GPU has finished writing the read-back buffers.
  first.directWrapper->commandQueue()->Signal(fence_.get(), value);
  FramePointsOfInterest points;
  if (frameReady && core_.dalmoPointsOfInterest) points = shownPoints(*core_.dalmoPointsOfInterest);
  tasks_->submit(new CopyBufferAsyncTask(value, static_cast<uint32_t>(core_.outputWidth),
                                         static_cast<uint32_t>(core_.outputHeight), std::move(copies),
                                         std::move(points), *this),
                 nullptr);
}

bool FrameBufferDownloader::recordCopy(FrameBuffer& frameBuffer) {
  ID3D12Resource* texture = source(frameBuffer.kind);
  if (!texture) return false;
  const auto width = static_cast<uint32_t>(core_.outputWidth);
  const auto height = static_cast<uint32_t>(core_.outputHeight);
  const uint32_t pixelSize = frameKindPixelSize(frameBuffer.kind);
  const uint64_t pitch = copyRowPitch(uint64_t{width} * pixelSize);
  uint64_t size = pitch * height;
  // Reserves room for whole tiles: 32 pixels of 8 bytes make 256 bytes per tile and row. A width
  // of 33 needs 2 tiles, so 512 bytes a row, where the pixels alone fill 264.
  if (frameBuffer.kind == kUncorrectedKind && core_.postProcess && isIntelDenoiser(core_.postProcess->currentMode())) {
    size = std::max<uint64_t>(size, uint64_t{height} * ((width + 31) / 32) * 256);
  }
  RenderDevice& first = *core_.devices.front();
  // A new buffer replaces the old one only once it exists; on failure the request keeps its former
  // buffer and size.
  if (size != frameBuffer.size) {
    const D3D12_HEAP_PROPERTIES readbackHeap{D3D12_HEAP_TYPE_READBACK, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                             D3D12_MEMORY_POOL_UNKNOWN, first.nodeMask, first.nodeMask};
    ComPtr<ID3D12Resource> buffer;
    createBufferResource(buffer, first, size, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST, readbackHeap);
    if (!buffer) return false;
    frameBuffer.readback = std::move(buffer);
    frameBuffer.size = size;
  }
  const D3D12_RESOURCE_DESC desc = texture->GetDesc();
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
  first.device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, nullptr);
  const DXGI_FORMAT expected =
      isHalfFloatKind(frameBuffer.kind) ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_R8G8B8A8_UNORM;
  // Checked before anything is recorded, so a mismatch leaves the texture's state untouched. Kind
  // 3 expects RGBA here as well, because its channels are swapped later on the CPU.
  if (footprint.Footprint.Format != expected) return false;

  CommandWrapper& commands = *first.directWrapper;
  // The texture must arrive in the pixel shader state and is returned to it, so later passes find
  // it unchanged.
  commands.transition(texture, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_COPY_SOURCE);
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = frameBuffer.readback.get();
  to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  to.PlacedFootprint = {0, {expected, width, height, 1, static_cast<UINT>(pitch)}};
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = texture;
  from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  commands.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  commands.transition(texture, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  return true;
}

void FrameBufferDownloader::download(uint64_t fenceValue, uint32_t width, uint32_t height,
                                     const FrameCopies& copies, const FramePointsOfInterest& points) {
  if (fence_->GetCompletedValue() < fenceValue) {
    fence_->SetEventOnCompletion(fenceValue, event_.get());
    WaitForSingleObject(event_.get(), INFINITE);
  }
  for (const FrameBuffer& frameBuffer : copies) {
    const uint32_t pixelSize = frameKindPixelSize(frameBuffer.kind);
    const uint64_t bytes = uint64_t{width} * height * pixelSize;
    uint8_t* out = nullptr;
    // The table is resized and filled from its start for each copy, so after several copies it
    // holds the last one. A listener may refuse a frame by returning null.
    if (destination) {
      destination->setCount(static_cast<int32_t>(bytes));
      out = destination->data();
    } else if (listener) {
      out = listener->frameBuffer(frameBuffer.kind, bytes);
    }
    if (out) copyReadbackBuffer(frameBuffer, out, width, height, pixelSize);
  }
  // Called once per download, even if a listener gave no buffer or a mapping failed.
  if (frameReady) frameReady(static_cast<int32_t>(width), static_cast<int32_t>(height), points);
}

void FrameBufferDownloader::copyReadbackBuffer(const FrameBuffer& frameBuffer, uint8_t* destination, uint32_t width,
                                               uint32_t height, uint32_t pixelSize) {
  void* mapped = nullptr;
  const HRESULT hr = frameBuffer.readback->Map(0, nullptr, &mapped);
  if (FAILED(hr)) {
    // The destination keeps what it held.
    reportD3DError(hr, "kldx::FrameBufferDownloader::copyReadbackBuffer", __LINE__);
    return;
  }
  const uint64_t pitch = copyRowPitch(uint64_t{width} * pixelSize);
  const uint64_t rowBytes = uint64_t{width} * pixelSize;
  // Source rows are pitch bytes apart, destination rows rowBytes. D3D12 wants a pitch in multiples
  // of 256, so a row of 100 four-byte pixels holds 400 bytes but occupies at least 512; one memcpy
  // of the whole image would skew it.
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = destination + y * rowBytes;
    std::memcpy(row, static_cast<const uint8_t*>(mapped) + y * pitch, rowBytes);
    if (pixelSize != 4) continue;
    for (uint8_t* pixel = row; pixel < row + rowBytes; pixel += 4) {
      if (frameBuffer.kind == kBgraKind) std::swap(pixel[0], pixel[2]);
      pixel[3] = 255;
    }
  }
  frameBuffer.readback->Unmap(0, nullptr);
}

}  // namespace kldx
