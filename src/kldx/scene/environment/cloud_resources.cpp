/*
 * Turns a block of raw sky resources into textures and records them in the scene's slots. One slot
 * number picks both the resource and the texture slot, so the two arrays share one order. The PNG
 * maps go to the texture manager as file data, while the noise and the tables are created empty
 * and then given pixels from a copy. Each new texture enters its slot before its pixels are
 * checked, and the texture that was there is released at that moment.
 */
#include "cloud_resources.h"

#include <algorithm>
#include <cstring>

#include "kldx/textures/texture_manager.h"
#include "kldx/render_log.h"
#include "kldx/scene/materials/scene_textures_adapter.h"

namespace kldx {
namespace {

// These values index both CloudResourceBlock and CloudTextureSlots, so their order must stay that
// of the header.
enum CloudSlot : size_t { kShapeNoise = 0, kCurl, kWeather, kCirrus, kTransmittance, kScattering, kIrradiance };

constexpr uint32_t kNoiseSize = 128;
// Rows start on 256-byte boundaries, so that the noise reaches the device
// without another conversion.
constexpr uint32_t kNoiseRowPitch = 256;

// A table of four floats a texel.
struct AtmosphereTable {
  CloudSlot slot;
  uint32_t width, height, depth;
  const char* check;
};
// The sizes decide how many bytes loadTable accepts: transmittance needs 256 * 64 * 1 texels * 4
// floats * 4 bytes = 262144 bytes.
constexpr AtmosphereTable kTables[] = {
    {kTransmittance, 256, 64, 1, "resources.texTransmittance.size == transmittanceData.count() * sizeof(float)"},
    {kScattering, 256, 128, 32, "resources.texScattering.size == scatteringData.count() * sizeof(float)"},
    {kIrradiance, 64, 16, 1, "resources.texIrradiance.size == irradianceData.count() * sizeof(float)"},
};

void reportFailedCheck(const char* check) { logError("Consistency check failed in src/cloud_manager: %s", check); }

class CloudTextureRecord {
 public:
  CloudTextureRecord(CloudTextureSlots& slots, TextureManager& textures) : slots_(slots), textures_(textures) {}

  // The new texture takes the slot's place; the old one is released.
  void replace(CloudSlot slot, const TextureHandle& made) {
    int& kept = slots_[slot];
    // A slot of -1 holds nothing to release. The slot then takes over the new texture's reference
    // without retaining it, so callers must not release that one themselves.
    if (kept != -1) TextureHandle{&textures_, kept, true}.release();
    kept = made.index;
  }

  void loadMap(CloudSlot slot, const CloudResource& resource) {
    const TextureColorInfo colour{true, 0, 1.0f};
    replace(slot, textures_.addTextureFromFileData(resource.data, static_cast<int64_t>(resource.size), "png", colour,
                                                   nullptr));
  }

  // A texture of `channels` x `bits` whose level 0 comes later; its handle,
  // one reference kept by the record.
  TextureHandle create(CloudSlot slot, uint32_t width, uint32_t height, uint32_t depth, uint32_t channels,
                       uint32_t bits) {
    const TextureHandle made = textures_.createTexture(width, height, channels, bits, false, nullptr, false, true, depth);
    replace(slot, made);
    return made;
  }

  void loadNoise(const CloudResource& resource) {
    const TextureHandle noise = create(kShapeNoise, kNoiseSize, kNoiseSize, kNoiseSize, 1, 8);
    const size_t rows = size_t{kNoiseSize} * kNoiseSize;
    // The texture is already in its slot here, so a wrong size leaves it there without pixels and
    // does not bring the old one back.
    if (resource.size != rows * kNoiseSize) {
      reportFailedCheck("resources.texHighResNoise.size == NOISE_RES_HIGH * NOISE_RES_HIGH * NOISE_RES_HIGH");
      return;
    }
    KUtils::SharedArray<uint8_t> pixels;
    pixels.allocate(static_cast<int32_t>(rows * kNoiseRowPitch));
    if (pixels.count() == 0 || noise.index == -1) return;
    // Each copied row fills only the first 128 of its 256 bytes; clearing the array first keeps
    // the padding from holding undefined bytes.
    std::fill_n(pixels.data(), pixels.count(), uint8_t{0});
    // The slices are treated as one long run of 128 * 128 = 16384 rows. Row 129, the second row of
    // the second slice, is read at byte 16512 and written at byte 33024.
    for (size_t row = 0; row < rows; ++row) {
      std::memcpy(pixels.data() + row * kNoiseRowPitch, resource.data + row * kNoiseSize, kNoiseSize);
    }
    // The pixel hand-over gets a reference of its own, apart from the one the slot keeps.
    noise.retain();
    textures_.setTexturePixels(noise, std::move(pixels), kNoiseRowPitch);
  }

  void loadTable(const AtmosphereTable& table, const CloudResource& resource) {
    const TextureHandle made = create(table.slot, table.width, table.height, table.depth, 4, 32);
    const size_t floats = size_t{table.width} * table.height * table.depth * 4;
    if (resource.size != floats * sizeof(float)) {
      reportFailedCheck(table.check);
      return;
    }
    KUtils::SharedArray<float> pixels;
    pixels.allocate(static_cast<int32_t>(floats));
    if (pixels.count() == 0 || made.index == -1) return;
    std::memcpy(pixels.data(), resource.data, resource.size);
    made.retain();
    // The rows are tightly packed, which lets the whole table be copied at once; a 64-texel row is
    // 64 * 16 = 1024 bytes, already a multiple of 256.
    textures_.setTexturePixels(made, std::move(pixels), table.width * 4 * sizeof(float));
  }

 private:
  CloudTextureSlots& slots_;
  TextureManager& textures_;
};

}  // namespace

void loadCloudResources(SceneTextures* textures, CloudTextureSlots& slots, const CloudResourceBlock& resources) {
  TextureManager* manager = textureManagerOf(textures);
  if (!manager) return;
  // Tested before any slot is touched, so one missing resource leaves all seven previous textures
  // in place.
  if (std::any_of(resources.begin(), resources.end(), [](const CloudResource& r) { return r.data == nullptr; })) {
    return;
  }
  CloudTextureRecord record(slots, *manager);
  for (const CloudSlot map : {kCirrus, kWeather, kCurl}) record.loadMap(map, resources[map]);
  record.loadNoise(resources[kShapeNoise]);
  for (const AtmosphereTable& table : kTables) record.loadTable(table, resources[table.slot]);
}

}  // namespace kldx
