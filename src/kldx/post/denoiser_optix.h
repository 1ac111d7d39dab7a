#pragma once
// The OptiX AI denoiser behind the chain's denoiser interface: the CUDA
// device of the adapter, the OptiX library and its device context, the
// model kind chosen from the switches, user models by kind, the buffers a
// size needs (intensity, state, scratch, two internal guide layers) and the
// two alternating input sets imported into CUDA.
#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kldx/post/denoiser.h"
#include "vendor/optix.h"

namespace kldx {

class DenoiserOptix : public CudaDenoiser {
 public:
  DenoiserOptix() = default;
  ~DenoiserOptix() override;

  bool init(CommandWrapper* commands, D3D12GraphicsWrapper* graphics, bool temporal) override;
  bool isInitialized() const override;
  bool resize(bool offline, bool upscale, int32_t width, int32_t height, CUdeviceptr sharedScratch,
              uint64_t sharedScratchSize) override;
  uint64_t computeMemoryResources(bool upscale, int32_t width, int32_t height, bool scratchShared) override;
  void getSharedBuffers(CUdeviceptr& pointer, uint64_t& size) override;
  void setInputs(const Texture& colour, const Texture& albedo, const Texture& normal, const Texture& flow) override;
  void denoise(Texture& previousOutput, Texture& output, uint32_t sampleCount, int32_t mode) override;
  uint64_t getMemoryUsage() override;
  void getInputResolution(int32_t outputWidth, int32_t outputHeight, int32_t& inputWidth,
                          int32_t& inputHeight) override;
  bool setMode(bool offline, bool upscale) override;

  // Offers a user-model blob for a model kind; false when the driver or the
  // kind's temporality does not fit this denoiser.
  bool setUserModel(const void* data, size_t size, int32_t modelKind);
  // Frees every CUDA buffer and imported resource.
  void releaseBuffers();

  // The model kind the switches choose for a temporal or static denoiser.
  static int32_t modelKindFor(bool temporal, bool upscale, bool offline, bool legacy);

  // Set only by the chain when it switches the OptiX denoiser's mode.
  bool legacy = false;
  int32_t modelKind = -1;
  uint32_t driverMajor = 0;

  // Input records: set 0 and set 1 of colour, albedo, normal and flow.
  struct InputSet {
    SharedBuffer colour, albedo, normal, flow;
  };
  const InputSet& inputSet(int32_t index) const { return inputs[static_cast<size_t>(index)]; }
  int32_t currentInput() const { return inputIndex; }

 private:
  // Loads the library, fills the function table and makes the device
  // context; call with the primary context pushed.
  bool loadOptix();
  void destroyDenoiser();
  bool importInputs(InputSet& set, const Texture& colour, const Texture& albedo, const Texture& normal,
                    const Texture& flow);
  // An OptiX image over an imported buffer: four halves or four floats by
  // the texture's pixel size, two floats for a flow image.
  static OptixImage2D imageOf(const SharedBuffer& buffer, bool flow = false);
  static void logOptix(unsigned int level, const char* tag, const char* message, void* data);

  HMODULE optixLibrary = nullptr;
  OptixDeviceContext deviceContext = nullptr;
  OptixDenoiser denoiser = nullptr;
  CUdeviceptr intensity = 0;
  CUdeviceptr state = 0;
  CUdeviceptr scratch = 0;
  bool scratchBorrowed = false;
  uint64_t stateSize = 0;
  uint64_t scratchSize = 0;
  uint64_t guideLayerPixelSize = 0;
  std::array<CUdeviceptr, 2> guideLayers{};
  int32_t guideIndex = 0;
  std::array<InputSet, 2> inputs;
  std::unordered_map<int32_t, std::shared_ptr<const std::vector<uint8_t>>> userModels;
};

}  // namespace kldx
