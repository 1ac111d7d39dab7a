#pragma once
// The interface the post-processing chain drives every denoiser through that
// runs outside Direct3D 12 (OptiX, Open Image Denoise), and what they share:
// the CUDA driver bound at run time, the CUDA device of the Direct3D 12
// adapter with its primary context and stream, the command wrapper's fence
// imported as a CUDA semaphore, and a cache of Direct3D 12 resources
// imported as CUDA buffers. Denoisers never throw: failures are logged with
// their result and step, and become false results.
#include <cstdint>
#include <unordered_map>

#include "gpu/d3d12.h"
#include "kldx/d3d/d3d12_texture.h"
#include "vendor/cuda.h"
#include "vendor/module.h"

namespace kldx {

class CommandWrapper;
class D3D12GraphicsWrapper;

// What a texture record says of its resource, kept with it alive.
struct DenoiserTexture {
  ComPtr<ID3D12Resource> resource;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 0;
};

// A resource imported into CUDA.
struct SharedBuffer {
  DenoiserTexture texture;
  CUexternalMemory memory = nullptr;
  CUdeviceptr pointer = 0;
  uint64_t size = 0;
};

class CudaDenoiser {
 public:
  using Texture = D3D12Texture;

  virtual ~CudaDenoiser();
  CudaDenoiser(const CudaDenoiser&) = delete;
  CudaDenoiser& operator=(const CudaDenoiser&) = delete;

  // The result need not be true for the object to stay usable: the chain
  // asks isInitialized whenever it picks a denoiser.
  virtual bool init(CommandWrapper* commands, D3D12GraphicsWrapper* graphics, bool temporal) = 0;
  virtual bool isInitialized() const = 0;
  // A zero width or height only releases the buffers.
  virtual bool resize(bool offline, bool upscale, int32_t width, int32_t height, CUdeviceptr sharedScratch,
                      uint64_t sharedScratchSize) = 0;
  virtual uint64_t computeMemoryResources(bool upscale, int32_t width, int32_t height, bool scratchShared);
  virtual void getSharedBuffers(CUdeviceptr& pointer, uint64_t& size);
  virtual void setInputs(const Texture& colour, const Texture& albedo, const Texture& normal, const Texture& flow) = 0;
  // Mode 0 starts a sequence, 1 uses the previous data and swaps the
  // internal guide layers, any other uses the previous data.
  virtual void denoise(Texture& previousOutput, Texture& output, uint32_t sampleCount, int32_t mode) = 0;
  virtual uint64_t getMemoryUsage();
  virtual uint64_t getSharedBufferMemory();
  virtual void getInputResolution(int32_t outputWidth, int32_t outputHeight, int32_t& inputWidth,
                                  int32_t& inputHeight);
  virtual bool setMode(bool offline, bool upscale) = 0;

  // The CUDA device bound to the adapter, -1 for none.
  int32_t cudaOrdinal() const { return cudaDevice; }

  bool temporal = false;
  bool upscale = false;
  bool offline = false;

 protected:
  CudaDenoiser() = default;

  // Loads the CUDA driver and binds the CUDA device of the command
  // wrapper's adapter with its primary context and a stream.
  bool loadCuda();
  bool cudaLoaded() const { return cudaModule != nullptr; }
  // The cached import of the texture's resource, made on first use. Call
  // with the primary context pushed.
  bool getSharedBuffer(const Texture& texture, SharedBuffer& out);
  // An NT handle to the resource and the size of its allocation; null
  // (reported as from `where`) when the device cannot share it. The caller
  // closes it.
  HANDLE shareResource(ID3D12Resource* resource, uint64_t& size, const char* where) const;
  // Imports the command wrapper's shared fence as the CUDA semaphore.
  bool importFence();
  // The stream waits on the GPU until the fence reaches `value`.
  void streamWaitsFor(uint64_t value);
  // The stream signals the fence to `value` after its work, and the
  // command wrapper's queue waits for that.
  void signalFence(uint64_t value);
  // Waits for the context's work, then frees every cached import; call with
  // the primary context pushed.
  void releaseSharedBuffers();
  bool pushContext();
  void popContext();
  // Device memory of `bytes`; false (logged as from `step`) when the
  // driver has none.
  bool allocateDeviceMemory(CUdeviceptr& pointer, uint64_t bytes, const char* step);
  // Frees the memory and zeroes the pointer; nothing for a zero pointer.
  void freeDeviceMemory(CUdeviceptr& pointer);
  // Logs "Denoiser CUDA Error #result (step)" and answers false.
  static bool cudaFailed(CUresult result, const char* step);

  CommandWrapper* commands = nullptr;
  D3D12GraphicsWrapper* graphics = nullptr;
  HMODULE cudaModule = nullptr;
  int32_t cudaDevice = -1;
  CUcontext context = nullptr;
  CUstream stream = nullptr;
  CUexternalSemaphore semaphore = nullptr;
  bool errorLatch = false;
  int32_t inputIndex = -1;
  std::unordered_map<ID3D12Resource*, SharedBuffer> sharedBuffers;
};

// The texture record's resource and size.
DenoiserTexture describeTexture(const D3D12Texture& texture);

}  // namespace kldx
