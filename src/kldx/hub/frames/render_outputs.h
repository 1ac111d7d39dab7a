#pragma once
// The render core's per-device outputs: the 27 output kinds with their pixel
// layouts and the mask bits that make them exist, and the tables of GPU
// resources a core renders into, cross-adapter staging included.
#include <cstdint>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/hub/hub_services.h"

namespace kldx {

enum class OutputType : uint32_t {
  NormalDepth,
  SvgfId,
  Velocity,
  Albedo,
  Rgb,
  Additional,
  Overlay,
  CheckerNormalDepth,
  CheckerSvgfId,
  CheckerVelocity,
  CheckerRgb,
  CheckerReflectedAlbedo,
  NoiseLevel,
  Lighting,
  GI,
  Reflection,
  Specular,
  Refraction,
  Atmosphere,
  DiffuseFilter,
  ObjectMask,
  MaterialMask,
  WorldPosition,
  MaterialParams,
  SinglePass,
  KLDepth,
  Background,
};

inline constexpr uint32_t kOverlayOutput = static_cast<uint32_t>(OutputType::Overlay);
inline constexpr uint32_t kOutputTypeCount = 27;

// Bytes per pixel and components; 0 for a kind above 26.
uint32_t getOutputPixelSize(uint32_t kind);
uint32_t getOutputChannelCount(uint32_t kind);
// The resource name of a kind without its set suffix; "" above 26.
const char* outputName(uint32_t kind);
// True when none of the output-mask bits that make the kind exist is set;
// beauty always exists, a kind above 26 never.
bool isOutputUnused(uint32_t kind, uint32_t mask);

// Whether several devices average the kind through running sums of their
// own: the Additional output, the light elements, Background, Diffuse
// Filter and the masks.
inline bool isAveragedElementOutput(uint32_t kind) {
  return kind == static_cast<uint32_t>(OutputType::Additional) || kind == static_cast<uint32_t>(OutputType::Background) ||
         (kind >= static_cast<uint32_t>(OutputType::Lighting) && kind <= static_cast<uint32_t>(OutputType::MaterialMask));
}

// The output-mask bits a denoiser mode needs: the interactive denoiser's
// guides for modes 1, 2 and 4, ray reconstruction's for 5 and 6.
uint32_t denoiserOutputBits(int32_t mode);
// Overlay and noise level, which only interactive rendering shows.
inline constexpr uint32_t kInteractiveOutputBits = 0x03000000;

// What the outputs are made for.
struct OutputLayout {
  int32_t renderWidth = 0;
  int32_t renderHeight = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  uint32_t mask = 0;
  int32_t matteCount = 0;
  // Reservoir resampling keeps a true previous frame of World Position and
  // Material Params.
  bool reservoirResampling = false;
};

// Null entries are outputs that do not exist.
struct RenderOutputs {
  // Index device × 54 + set × 27 + kind.
  ComPtr<ID3D12Resource>& slot(size_t device, int32_t set, uint32_t kind) {
    return outputTextures[device * 2 * kOutputTypeCount + static_cast<size_t>(set) * kOutputTypeCount + kind];
  }
  ID3D12Resource* output(size_t device, int32_t set, uint32_t kind) const {
    return outputTextures[device * 2 * kOutputTypeCount + static_cast<size_t>(set) * kOutputTypeCount + kind].get();
  }
  // Set [1] is its own resource (else it is set [0]'s).
  static bool ownsSecondSet(uint32_t kind, size_t deviceCount, bool reservoirResampling);

  std::vector<ComPtr<ID3D12Resource>> outputTextures;
  // Index device × M + matte.
  std::vector<ComPtr<ID3D12Resource>> matteTextures;
  std::vector<ComPtr<ID3D12Resource>> autoExposureBuffers;

  // Separate adapters only. Each device's view of the staging heap on the
  // first device, through which all kinds pass one after another.
  std::vector<ComPtr<ID3D12Heap>> sharedOutputHeaps;
  // [d]: device d's exposure heap as opened on the first device; [d + N]:
  // the heap itself on device d.
  std::vector<ComPtr<ID3D12Heap>> inverseSharedHeaps;
  // Index device + kind × N.
  std::vector<ComPtr<ID3D12Resource>> sharedOutputTextures;
  // Index device + matte × N.
  std::vector<ComPtr<ID3D12Resource>> sharedMatteTextures;
  std::vector<ComPtr<ID3D12Resource>> sharedSampleCountBuffers;
  // [d]: on the first device, which writes it; [d + N]: on device d.
  std::vector<ComPtr<ID3D12Resource>> sharedAutoExposureBuffers;
};

// Releases and rebuilds every output on every device. False after one
// error-level line when memory runs short or a resource cannot be made; the
// tables are then partly rebuilt.
bool createRenderOutputs(RenderOutputs& outputs, const DeviceTable& devices, const OutputLayout& layout);

}  // namespace kldx
