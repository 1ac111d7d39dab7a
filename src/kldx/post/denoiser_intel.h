#pragma once
// The Open Image Denoise back-end of the chain's denoiser interface: the
// "RT" filter with albedo and normal guides on the adapter's GPU device when
// the library offers one (CUDA, HIP or SYCL). A CUDA device shares the
// frame's buffers through the CUDA driver and orders its work by the shared
// fence; the others take the buffers as library shared buffers and run after
// the Direct3D 12 work has finished. It never upscales. No CPU-only mode is
// offered: the library's CPU device is never chosen.
#include <array>
#include <unordered_map>

#include "kldx/post/denoiser.h"
#include "vendor/oidn.h"

namespace kldx {

class DenoiserIntel : public CudaDenoiser {
 public:
  DenoiserIntel() = default;
  ~DenoiserIntel() override;

  bool init(CommandWrapper* commands, D3D12GraphicsWrapper* graphics, bool temporal) override;
  bool isInitialized() const override { return device && filter; }
  bool resize(bool offline, bool upscale, int32_t width, int32_t height, CUdeviceptr sharedScratch,
              uint64_t sharedScratchSize) override;
  void setInputs(const Texture& colour, const Texture& albedo, const Texture& normal, const Texture& flow) override;
  void denoise(Texture& previousOutput, Texture& output, uint32_t sampleCount, int32_t mode) override;
  bool setMode(bool offline, bool upscale) override;

  void releaseBuffers();

  // Samples from which the guides count as noise-free.
  static constexpr uint32_t kCleanAuxSamples = 20;
  // Four half-precision channels.
  static constexpr size_t kPixelStride = 8;

  // The physical device chosen at init, -1 for none.
  int32_t physicalDevice() const { return chosenDevice; }

 private:
  // An input or output image: a CUDA import or a library shared buffer.
  struct Image {
    SharedBuffer cuda;
    OIDNBuffer buffer = nullptr;
    ID3D12Resource* resource() const { return cuda.texture.resource.get(); }
  };
  struct InputSet {
    Image colour, albedo, normal;
  };

  bool usesCuda() const { return cudaLoaded(); }
  bool bind(const Texture& texture, Image& out);
  bool getOidnSharedBuffer(const Texture& texture, Image& out);
  void setImage(const char* name, const Image& image);
  // Notes a pending library error in the error latch.
  void noteError();
  static void onError(void* self, OIDNError code, const char* message);

  OIDNDevice device = nullptr;
  OIDNFilter filter = nullptr;
  int32_t chosenDevice = -1;
  std::array<InputSet, 2> inputs;
  std::unordered_map<ID3D12Resource*, Image> oidnBuffers;
};

}  // namespace kldx
