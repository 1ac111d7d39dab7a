// The mip chain of a loaded level 0: uploaded to the first device, reduced
// there by the mip-generation pass, read back into CPU memory and released
// from the GPU again, within the manager's mip-generation memory budget.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/d3d12_texture.h"
#include "kldx/d3d/gpu_resources.h"
#include "texture_load_thread.h"
#include "kldx/tasks/precise_sleep.h"
#include "kldx/d3d/render_device.h"
#include "kutils/system/precise_timer.h"

namespace kldx {

namespace {

// Three channels take the four-float format, which matches buildMipMaps, where a temp channel
// count of 3 is raised to 4.
DXGI_FORMAT floatFormat(uint32_t channels) {
  return channels == 1 ? DXGI_FORMAT_R32_FLOAT : channels == 2 ? DXGI_FORMAT_R32G32_FLOAT
                                                               : DXGI_FORMAT_R32G32B32A32_FLOAT;
}

DXGI_FORMAT twoChannelFormat(uint32_t bitsPerChannel) {
  return bitsPerChannel == 32 ? DXGI_FORMAT_R32G32_FLOAT
         : bitsPerChannel == 16 ? DXGI_FORMAT_R16G16_FLOAT
                                : DXGI_FORMAT_R8G8_UNORM;
}

// Clearing the lowest set bit leaves zero when one bit is set: 64 & 63 is 0, but 96 & 95 is 64.
// Zero is ruled out first because it would pass the same test.
bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

void createUavTexture(D3D12Texture& out, const RenderDevice& device, uint32_t width, uint32_t height,
                      uint16_t levels, DXGI_FORMAT format, uint32_t channels, const char* name) {
  const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                   D3D12_MEMORY_POOL_UNKNOWN, device.nodeMask, device.nodeMask};
  createTexture2DResource(out.resource, device, width, height, format, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                          D3D12_RESOURCE_STATE_UNORDERED_ACCESS, heap, levels);
  // On failure the other fields of `out` stay untouched; the caller detects it by testing
  // out.resource. The state stored below has to equal the creation state above, since later
  // barriers start from it.
  if (!out.resource) return;
  setResourceName(out.resource, KUtils::CharString{}, name);
  out.kind = D3D12Texture::kTexture2D;
  out.format = format;
  out.state = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
  out.width = static_cast<int32_t>(width);
  out.height = static_cast<int32_t>(height);
  out.channels = static_cast<int32_t>(channels);
}

}  // namespace

// Waits until `bytes` fit into the budget, then counts them as in flight. A request that finds
// nothing in flight goes through whatever its size, so a texture larger than the whole budget
// still gets its turn instead of waiting forever. With a budget of 100 and 80 in flight, 20 passes
// at once and 30 waits.
void TextureManagerLoadThread::reserveMipMemory(TextureManager& manager, int64_t bytes, uint64_t& idleNs) {
  KUtils::PreciseTimer timer;
  for (;;) {
    {
      // The lock makes the test and the addition one step; otherwise two threads could both see
      // the same free room and both take it. It is dropped before the sleep so that other threads
      // can get in.
      std::lock_guard guard(manager.mipLock_);
      const int64_t inFlight = manager.mipBytesInFlight_.load();
      if (inFlight == 0 || inFlight + bytes <= manager.mipBudgetBytes_) {
        manager.mipBytesInFlight_.fetch_add(bytes);
        break;
      }
    }
    preciseSleep(0.001);
  }
  idleNs += static_cast<uint64_t>(timer.elapsed(KUtils::PreciseTimer::kNanoseconds));
}

// Fills levels 1 and up of `data` from level 0. Returning true without a chain is normal for
// full-resolution textures, 1x1 textures and setups with no device or pass. Each load thread uses
// its own wrapper and pass, picked by threadIndex.
bool TextureManagerLoadThread::buildMipMaps(TextureData& data, int threadIndex, const TextureOptions& options,
                                            const TextureColorInfo& colorInfo) {
  if (colorInfo.fullResolution) return true;
  const uint32_t width0 = data.widths[0];
  const uint32_t height0 = data.heights[0];
  const uint32_t side = std::max(width0, height0);
  if (side <= 1) return true;
  RenderDevice* device = manager_.firstDevice();
  // Without a device's mip pass there is nothing to generate with; level 0
  // alone serves.
  if (!device || mipPasses_.empty()) return true;
  // Number of levels below level 0, at most 12. A 1920x1080 texture gives floor(10.9) = 10, ending
  // at 1x1; an 8192 wide one would give 13 and is cut to 12, ending 2 wide.
  const uint32_t n = std::min(static_cast<uint32_t>(std::floor(std::log2(static_cast<float>(side)))), 12u);

  if (!manager_.uploadTextureOn(*manager_.loadWrappers_, threadIndex, data, 0, true, true)) return false;
  // uploadTextureOn also returns true when there is no level 0 data, so success doesn't prove that
  // a resource exists; an empty pointer is caught by the check after the textures are created. The
  // format is saved here because the normal map branch changes data.format while the GPU copy
  // keeps the one it was uploaded with.
  const ComPtr<ID3D12Resource> level0 = data.resources.empty() ? ComPtr<ID3D12Resource>{} : data.resources[0];
  const DXGI_FORMAT level0Format = data.format;

  // From here on the CPU side describes the two-channel form held in auxData. Its bytes go into
  // pixels8 even at 16 or 32 bits per channel, and the wider arrays are emptied, because
  // levelBytes takes the first non-empty array and counts pixels8 in plain bytes.
  const bool normalMap = (data.flags & kTexNormalMapXY) != 0;
  if (normalMap) {
    data.channels = 2;
    data.format = twoChannelFormat(data.bitsPerChannel);
    data.rowPitches[0] = data.auxRowPitch;
    data.pixels8 = std::move(data.auxData);
    data.pixels16 = {};
    data.pixels32 = {};
    data.auxData = {};
  }
  const uint32_t w1 = std::max(width0 / 2, 1u);
  const uint32_t h1 = std::max(height0 / 2, 1u);
  DXGI_FORMAT mipFormat = data.format;
  uint32_t mipChannels = data.channels;
  // The output gets a fourth channel, but data.format stays at three: the repacking step at the
  // end recognises this case by it.
  if (mipFormat == DXGI_FORMAT_R32G32B32_FLOAT) {
    mipFormat = DXGI_FORMAT_R32G32B32A32_FLOAT;
    mipChannels = 4;
  }
  const bool floatPath = data.bitsPerChannel > 8 || options.option1 || normalMap;
  const uint32_t tempChannels = data.channels == 3 || normalMap ? 4 : data.channels;
  // Power-of-two textures up to 4096 a side need just a small one-level temp: 4096x2048 gives
  // 64x32. Others get a temp as large as level 1 with a full chain: 1920x1080 gives 960x540 with
  // 10 levels.
  const bool singlePass = isPowerOfTwo(width0) && isPowerOfTwo(height0) && width0 <= 4096 && height0 <= 4096;
  const uint32_t tempWidth = singlePass ? std::max(width0 / 64, 1u) : w1;
  const uint32_t tempHeight = singlePass ? std::max(height0 / 64, 1u) : h1;
  const uint16_t tempLevels = static_cast<uint16_t>(singlePass ? 1 : n);

  // Level 1 in bytes plus a third for the smaller levels, since 1/4 + 1/16 + ... approaches 1/3.
  // For 1024x1024 with four 8-bit channels that is 1048576 + 349525 = 1398101. The temp texture is
  // added at four bytes per channel.
  const int64_t b = int64_t{data.bitsPerChannel / 8} * w1 * h1 * mipChannels;
  int64_t estimate = b + b / 3;
  if (floatPath) {
    const int64_t t = int64_t{tempChannels} * tempWidth * tempHeight * 4;
    estimate += t + (tempLevels > 1 ? t / 3 : 0);
  }
  // Has to come before the textures are created, because the wait is what holds back their
  // allocation.
  reserveMipMemory(manager_, estimate, data.mipIdleTimeNs);
  MipMemoryReservation reservation(manager_, estimate);

  D3D12Texture output;
  createUavTexture(output, *device, w1, h1, static_cast<uint16_t>(n), mipFormat, mipChannels,
                   "Mip map generator - output mips texture");
  D3D12Texture temp;
  if (floatPath) {
    createUavTexture(temp, *device, tempWidth, tempHeight, tempLevels, floatFormat(tempChannels), tempChannels,
                     "Mip map generator - temp float texture");
  }
  if (!level0 || !output.resource || (floatPath && !temp.resource)) {
    data.freeGpuResources();
    return false;
  }

  // Value 3 leaves the choice to the texture's own flag: 2 when it is marked sRGB encoded,
  // otherwise 0. Other values pass through unchanged.
  const int32_t colorSpace =
      colorInfo.colorSpace == 3 ? ((data.flags & kTexSrgbEncoded) ? 2 : 0) : colorInfo.colorSpace;
  D3D12Texture source;
  source.resource = level0;
  source.kind = D3D12Texture::kTexture2D;
  source.format = level0Format;
  source.state = D3D12_RESOURCE_STATE_GENERIC_READ;
  source.width = static_cast<int32_t>(width0);
  source.height = static_cast<int32_t>(height0);
  CommandWrapper& wrapper = *manager_.loadWrapper(threadIndex);
  GenerateMipsPassInstance& pass = *mipPasses_[static_cast<size_t>(threadIndex)];
  pass.generate(wrapper, source, &output, colorSpace, colorInfo.gamma, static_cast<int32_t>(data.flags),
                floatPath ? &temp : nullptr);
  wrapper.transition(output.resource, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);

  data.levelCount = std::min(n + 1, static_cast<uint32_t>(kMaxTextureLevels));
  const uint32_t generated = data.levelCount - 1;
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprints[kMaxTextureLevels];
  UINT rows[kMaxTextureLevels];
  UINT64 rowBytes[kMaxTextureLevels];
  UINT64 total = 0;
  const D3D12_RESOURCE_DESC outputDesc = output.resource->GetDesc();
  device->device->GetCopyableFootprints(&outputDesc, 0, generated, 0, footprints, rows, rowBytes, &total);
  ComPtr<ID3D12Resource> readBack;
  const D3D12_HEAP_PROPERTIES readHeap{D3D12_HEAP_TYPE_READBACK, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                       D3D12_MEMORY_POOL_UNKNOWN, device->nodeMask, device->nodeMask};
  createBufferResource(readBack, *device, total, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST, readHeap);
  if (!readBack) {
    // The recorded commands still refer to the output and temp textures, which are destroyed on
    // return, so the list has to run to its end first.
    wrapper.execute();
    wrapper.waitIdle();
    data.freeGpuResources();
    return false;
  }
  setResourceName(readBack, KUtils::CharString{}, "Mip map generator - read back buffer");
  // The output texture begins at level 1, so its subresource and footprint i - 1 belong to level i
  // of `data`.
  for (uint32_t i = 1; i <= generated; ++i) {
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = readBack.get();
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint = footprints[i - 1];
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = output.resource.get();
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    from.SubresourceIndex = i - 1;
    wrapper.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    data.widths[i] = footprints[i - 1].Footprint.Width;
    data.heights[i] = footprints[i - 1].Footprint.Height;
    data.rowPitches[i] = footprints[i - 1].Footprint.RowPitch;
    data.mipOffsets[i] = footprints[i - 1].Offset;
    // Ends at the first level at most 64 wide: for 1024 the widths run 512, 256, 128, 64 and
    // lastLevel becomes 4. Residency uploads stop at this level, though smaller ones remain in
    // mipData.
    if (data.widths[i - 1] > 64) data.lastLevel = i;
  }
  wrapper.execute();
  // The GPU must be done before the pass's descriptors are reused and the textures dropped. The
  // reservation is given back after that, so that waiting threads don't allocate while this memory
  // is still taken.
  wrapper.waitIdle();
  pass.usedCount = 0;
  pass.nextDescriptor = 0;
  output = {};
  temp = {};
  reservation.release();
  data.freeGpuResources();

  // The array below is sized with an int32_t, which a larger total would not fit.
  if (total > static_cast<UINT64>(INT32_MAX)) return false;
  void* mapped = nullptr;
  const D3D12_RANGE range{0, static_cast<SIZE_T>(total)};
  const HRESULT hr = readBack->Map(0, &range, &mapped);
  if (FAILED(hr)) {
    reportD3DError(hr, "kldx::TextureManagerLoadThread::buildMipMaps", __LINE__);
    // Level 0 stays; the chain is not available.
    data.levelCount = 1;
    data.lastLevel = 0;
    return false;
  }
  KUtils::SharedArray<uint8_t> mips;
  mips.allocate(static_cast<int32_t>(total));
  // A failed allocation shows as a different count. The copy is then skipped, but the buffer is
  // still unmapped before the method falls back to level 0 alone.
  if (static_cast<UINT64>(mips.count()) == total) std::memcpy(mips.data(), mapped, total);
  const D3D12_RANGE nothing{0, 0};
  readBack->Unmap(0, &nothing);
  if (static_cast<UINT64>(mips.count()) != total) {
    data.levelCount = 1;
    data.lastLevel = 0;
    return false;
  }
  data.mipData = std::move(mips);

  if (data.format == DXGI_FORMAT_R32G32B32_FLOAT) {
    // Generated as four floats per texel; stored back with three.
    uint64_t size = 0;
    uint32_t pitches[kMaxTextureLevels] = {};
    for (uint32_t i = 1; i < data.levelCount; ++i) {
      // Rows are padded to the 256-byte pitch that D3D12 requires for texture copies, as
      // uploadTextureOn passes these pitches on unchanged. A width of 100 needs 1200 bytes and
      // gets 1280.
      pitches[i] = (data.widths[i] * 12 + 255) / 256 * 256;
      size += uint64_t{pitches[i]} * data.heights[i];
    }
    KUtils::SharedArray<uint8_t> packed;
    packed.allocate(static_cast<int32_t>(size));
    if (static_cast<uint64_t>(packed.count()) != size) {
      data.mipData = {};
      data.levelCount = 1;
      data.lastLevel = 0;
      return false;
    }
    uint64_t offset = 0;
    for (uint32_t i = 1; i < data.levelCount; ++i) {
      for (uint32_t y = 0; y < data.heights[i]; ++y) {
        const uint8_t* from = data.mipData.data() + data.mipOffsets[i] + uint64_t{data.rowPitches[i]} * y;
        uint8_t* to = packed.data() + offset + uint64_t{pitches[i]} * y;
        for (uint32_t x = 0; x < data.widths[i]; ++x) std::memcpy(to + 12 * x, from + 16 * x, 12);
      }
      // Pitch and offset are replaced only after the level's rows are copied, because the loop
      // above reads the four-channel layout through them.
      data.rowPitches[i] = pitches[i];
      data.mipOffsets[i] = offset;
      offset += uint64_t{pitches[i]} * data.heights[i];
    }
    data.mipData = std::move(packed);
  }
  return true;
}

}  // namespace kldx
