/*
 * Turns the raster gizmo id texture into pick results and keeps the records and draw items of the
 * light gizmos. A texture taken over is paired with a read-back buffer; a read copies one window
 * rectangle of it into `idsCpu`, and a pick then looks only at `idsCpu`, so the read for the same
 * rectangle has to come first. In the ids, -1 means nothing, values from 0 up are object ids and
 * values below -1 are inverted manipulator handles. The selection sets outlive each rebuild of the
 * light items, which take their selected flag from them. GPU work goes through the first device
 * only.
 */
#include "kldx/gizmos/scene_raster_gizmos.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/lights/gpu_light.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

// How far, in texels, a single-pixel pick looks for gizmos.
constexpr int32_t kRasterPickRadius = 10;
constexpr int kIdReadbackMapLine = 251;

// Both ends are inclusive.
struct PixelSpan {
  int32_t first;
  int32_t last;
};

// Clamps each end on its own, so -4..16 becomes 0..16 and a span wholly outside shrinks to the
// nearest edge pixel. `size` must be at least 1, as std::clamp needs ordered bounds.
PixelSpan clampedSpan(int32_t first, int32_t last, int32_t size) {
  return {std::clamp(first, 0, size - 1), std::clamp(last, 0, size - 1)};
}

}  // namespace

SceneRasterGizmosManager::SceneRasterGizmosManager(std::vector<RenderDevice*> devices)
    : devices_(std::move(devices)) {}

void SceneRasterGizmosManager::setIdTexture(ComPtr<ID3D12Resource> texture, ComPtr<ID3D12Resource> readback) {
  // Compared before the move below overwrites the held pointer; only a different texture resets
  // the count.
  if (texture.get() != idTexture_.get()) gizmosDrawn = 0;
  idTexture_ = std::move(texture);
  readback_ = std::move(readback);
}

void SceneRasterGizmosManager::takeIdTexture(ComPtr<ID3D12Resource> texture) {
  if (!texture || devices_.empty()) {
    // Texture and read-back are dropped together; the sizes and `idsCpu` stay as they are.
    setIdTexture({}, {});
    return;
  }
  const D3D12_RESOURCE_DESC desc = texture->GetDesc();
  const auto width = static_cast<int32_t>(desc.Width);
  const auto height = static_cast<int32_t>(desc.Height);
  // The core hands the texture over after every output or denoiser change:
  // the one already held, at its size, keeps its read-back buffer.
  if (texture.get() == idTexture_.get() && readback_ && width == textureWidth && height == textureHeight) return;
  if (width != textureWidth || height != textureHeight) setTextureSize(width, height);
  ComPtr<ID3D12Resource> readback;
  // Times 4 for the bytes of a 32-bit id. D3D12 wants the row pitch of a buffer footprint in
  // multiples of 256 bytes, so a row may hold more values than the texture is wide.
  const uint64_t bytes = static_cast<uint64_t>(idReadbackRowValues(width)) * 4 * static_cast<uint64_t>(height);
  createBufferResource(readback, *devices_.front(), bytes, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                       heapProperties(D3D12_HEAP_TYPE_READBACK));
  if (!readback) {
    // Without its read-back the texture cannot be read: picking keeps the
    // ray-traced ids.
    logError("ERROR: Failed to allocate the raster gizmo id read-back buffer");
    setIdTexture({}, {});
    return;
  }
  setIdTexture(std::move(texture), std::move(readback));
}

void SceneRasterGizmosManager::setWindowSize(int32_t width, int32_t height) {
  windowWidth = width;
  windowHeight = height;
}

void SceneRasterGizmosManager::setTextureSize(int32_t width, int32_t height) {
  textureWidth = width;
  textureHeight = height;
  // The index of a texel depends on the width, so ids read at the old size would be misplaced; all
  // start again as -1.
  idsCpu.setCount(width * height);
  std::fill(idsCpu.begin(), idsCpu.end(), -1);
}

void SceneRasterGizmosManager::readRasterGizmoIdsTexture(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  if (!idTexture_ || !hasSizes()) return;
  const float sx = static_cast<float>(textureWidth) / static_cast<float>(windowWidth);
  const float sy = static_cast<float>(textureHeight) / static_cast<float>(windowHeight);
  PixelSpan xs{static_cast<int32_t>(static_cast<float>(x0) * sx), static_cast<int32_t>(static_cast<float>(x1) * sx)};
  PixelSpan ys{static_cast<int32_t>(static_cast<float>(y0) * sy), static_cast<int32_t>(static_cast<float>(y1) * sy)};
  // A single pixel is widened by the pick radius on the texture side, because the pick searches
  // the surroundings of the cursor and needs their ids fresh too.
  if (x0 == x1 && y0 == y1) {
    xs = clampedSpan(xs.first - kRasterPickRadius, xs.last + kRasterPickRadius, textureWidth);
    ys = clampedSpan(ys.first - kRasterPickRadius, ys.last + kRasterPickRadius, textureHeight);
  }
  CommandWrapper* commands = devices_.empty() ? nullptr : devices_.front()->directWrapper.get();
  if (!readback_ || commands == nullptr) throw HrException(E_POINTER);

  const int32_t rowValues = idReadbackRowValues(textureWidth);
  // The copy expects the texture as a render target and hands it back in that state, ready for the
  // next gizmo frame.
  commands->transition(idTexture_, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = readback_.get();
  to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  to.PlacedFootprint = {0,
                        {DXGI_FORMAT_R32_SINT, static_cast<UINT>(textureWidth), static_cast<UINT>(textureHeight), 1,
                         static_cast<UINT>(rowValues) * 4}};
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = idTexture_.get();
  from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  // The box excludes its right and bottom edges, hence the + 1 on the inclusive spans. The region
  // lands at the same offset in the read-back buffer, so both share texel coordinates.
  const D3D12_BOX box{static_cast<UINT>(xs.first), static_cast<UINT>(ys.first), 0,
                      static_cast<UINT>(xs.last + 1),  static_cast<UINT>(ys.last + 1), 1};
  commands->list()->CopyTextureRegion(&to, static_cast<UINT>(xs.first), static_cast<UINT>(ys.first), 0, &from, &box);
  commands->transition(idTexture_, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
  commands->execute();
  // Blocks until the copy has run; mapping earlier could read ids the GPU has not written yet.
  commands->waitIdle();

  void* mapped = nullptr;
  const HRESULT hr = readback_->Map(0, nullptr, &mapped);
  if (FAILED(hr)) {
    // On failure `idsCpu` keeps the ids of earlier reads.
    reportD3DError(hr, "kldx::SceneRasterGizmosManager::readRasterGizmoIdsTexture", kIdReadbackMapLine);
    return;
  }
  const auto* values = static_cast<const int32_t*>(mapped);
  // The rows have different strides: `rowValues` in the buffer, `textureWidth` in `idsCpu`. Texels
  // outside the rectangle keep what they held.
  for (int32_t y = ys.first; y <= ys.last; ++y) {
    const int32_t* row = values + static_cast<ptrdiff_t>(y) * rowValues;
    std::copy(row + xs.first, row + xs.last + 1, idsCpu.data() + static_cast<ptrdiff_t>(y) * textureWidth + xs.first);
  }
  readback_->Unmap(0, nullptr);
}

// Scales a window pixel to its texel, truncating: with a 1920 wide texture in a 960 wide window, x
// = 100 reads column 200. There is no range check, so the pixel must lie inside the window.
int32_t SceneRasterGizmosManager::textureIdAt(int32_t x, int32_t y) const {
  const float dx = static_cast<float>(textureWidth) / static_cast<float>(windowWidth);
  const float dy = static_cast<float>(textureHeight) / static_cast<float>(windowHeight);
  const auto tx = static_cast<int32_t>(static_cast<float>(x) * dx);
  const auto ty = static_cast<int32_t>(static_cast<float>(y) * dy);
  return idsCpu[ty * textureWidth + tx];
}

// `out` is laid out in rows of `windowWidth`. Only pixels with a gizmo's object id are written;
// the others keep the value the caller put there.
void SceneRasterGizmosManager::pickRasterGizmoIds(std::span<int32_t> out, int32_t x0, int32_t x1, int32_t y0,
                                                  int32_t y1) {
  const auto write = [this, out](int32_t x, int32_t y, int32_t value) {
    const int64_t at = static_cast<int64_t>(y) * windowWidth + x;
    if (at >= 0 && static_cast<size_t>(at) < out.size()) out[static_cast<size_t>(at)] = value;
  };
  // 0 stands for no handle: the inverse of any value below -1 is at least 1.
  int32_t handle = 0;
  if (!hasSizes()) {
    hoveredHandle = 0;
    return;
  }
  if (x0 == x1 && y0 == y1) {
    const float dx = static_cast<float>(textureWidth) / static_cast<float>(windowWidth);
    const float dy = static_cast<float>(textureHeight) / static_cast<float>(windowHeight);
    // The radius counts texels and is turned into window pixels here: 10 texels are 5 pixels at dx
    // = 2 and 20 pixels at dx = 0.5.
    const auto rx = static_cast<int32_t>(static_cast<float>(kRasterPickRadius) / dx);
    const auto ry = static_cast<int32_t>(static_cast<float>(kRasterPickRadius) / dy);
    const PixelSpan xs = clampedSpan(x0 - rx, x1 + rx, windowWidth);
    const PixelSpan ys = clampedSpan(y0 - ry, y1 + ry, windowHeight);
    int64_t bestHandle = INT64_MAX;
    int64_t bestObject = INT64_MAX;
    for (int32_t y = ys.first; y <= ys.last; ++y) {
      for (int32_t x = xs.first; x <= xs.last; ++x) {
        const int32_t value = textureIdAt(x, y);
        const int64_t d = static_cast<int64_t>(x - x0) * (x - x0) + static_cast<int64_t>(y - y0) * (y - y0);
        // Handles and objects are searched separately, so one pick can yield both. Squared
        // distances suffice for the comparison, and the strict test lets the first pixel in row
        // order win a tie. A texel of -5 gives handle 4.
        if (value < -1 && d < bestHandle) {
          bestHandle = d;
          handle = ~value;
        } else if (value >= 0 && d < bestObject) {
          bestObject = d;
          // The nearest object is written at the cursor's pixel, not where it was found.
          write(x0, y0, value);
        }
      }
    }
  } else {
    // A rectangle collects objects only; handles are skipped and the hovered one becomes 0.
    for (int32_t y = y0; y <= y1; ++y) {
      for (int32_t x = x0; x <= x1; ++x) {
        const int32_t value = textureIdAt(x, y);
        if (value >= 0) write(x, y, value);
      }
    }
  }
  hoveredHandle = handle;
}

void SceneRasterGizmosManager::forgetScene() {
  lightSelection.freeMem();
  cameraSelection.freeMem();
  clipperSelection.freeMem();
  hoveredHandle = 0;
  gizmosDrawn = 0;
  lightListGeneration = -1;
  lightRecords_.clear();
  lightGizmos_.setCount(0);
}

void SceneRasterGizmosManager::updateLightGizmos(std::span<const GPULight> active, std::span<const GPULight> inactive,
                                                 uint8_t forced) {
  lightRecords_.assign(active.begin(), active.end());
  lightRecords_.insert(lightRecords_.end(), inactive.begin(), inactive.end());
  if (!devices_.empty()) {
    RenderDevice& first = *devices_.front();
    // Recorded draws may still read the previous lights.
    if (lightBuffer_.buffer) first.directWrapper->holdBuffer(lightBuffer_.buffer, 0);
    first.uploadBuffer(lightBuffer_, lightRecords_.data(), static_cast<int32_t>(lightRecords_.size()),
                                 static_cast<int32_t>(sizeof(GPULight)), "bufRasterGizmoLights", "");
  }

  lightGizmos_.setCount(0);
  if (!haveLightMeshTable_) return;
  // The last `forced` active lights count as not rendered, as do all inactive ones: with 5 active
  // and 2 forced, records 3 and up get the flag. The min keeps the unsigned subtraction from
  // wrapping.
  const size_t firstNotRendered = active.size() - std::min<size_t>(forced, active.size());
  for (size_t k = 0; k < lightRecords_.size(); ++k) {
    const GPULight& light = lightRecords_[k];
    const std::optional<LightMeshRange>& range = lightMeshTable_[light.flags & 0xF];
    // A light without a mesh gets no item though its record was uploaded, so item and record
    // indices can differ.
    if (!range) continue;
    const auto objectId = static_cast<int32_t>(light.objectId);
    uint32_t flags = kLightGizmoDrawn;
    // `find` returns `bucketCount()` for an id that is not in the set.
    if (lightSelection.find(objectId) != lightSelection.bucketCount()) flags |= kLightGizmoSelected;
    if (k >= firstNotRendered) flags |= kLightGizmoNotRendered;
    // The item's last word carries the light's object id.
    lightGizmos_.append(GizmoMeshPart{range->vertexCount, range->firstVertex, 0, flags, light.objectId});
  }
}

// Kinds 1, 6 and 7 select the light, camera and clipper sets; any other kind changes nothing and
// returns false.
bool SceneRasterGizmosManager::setGizmoHighlight(int32_t kind, int32_t objectId, bool on) {
  KUtils::HashSet<int32_t>* set = kind == 1 ? &lightSelection : kind == 6 ? &cameraSelection
                                                : kind == 7 ? &clipperSelection : nullptr;
  if (set == nullptr) return false;
  if (on) {
    set->insert(objectId);
  } else {
    set->erase(objectId);
  }
  // Light items carry their selected flag, so the existing ones are patched here rather than
  // waiting for the next `updateLightGizmos`.
  if (kind == 1) {
    for (GizmoMeshPart& item : lightGizmos_) {
      if (static_cast<int32_t>(item.reserved) != objectId) continue;
      item.flags = on ? item.flags | kLightGizmoSelected : item.flags & ~kLightGizmoSelected;
    }
  }
  return true;
}

}  // namespace kldx
