#pragma once
// Encodes the capture textures with the GPU's hardware encoder: the two
// shared Direct3D 12 textures are opened on a Direct3D 11 device of the same
// adapter and registered once; up to four pictures are in flight, each with
// its own bitstream buffer and completion event. The GUI thread submits,
// the encoding thread collects the outputs into the container.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gpu/d3d11.h"
#include "kldx/device/capture/tirsel_nvenc_exception.h"
#include "vendor/module.h"
#include "vendor/nvenc.h"

class VideoMuxer;
class NvencVideoEncoder;

// One mapping of an input texture, shared by the pictures that read it;
// the last copy to go unmaps it. release() raises when that unmapping
// fails; a copy that merely goes out of scope logs the failure instead.
class MappedInput {
 public:
  MappedInput() = default;
  MappedInput(NvencVideoEncoder& encoder, NV_ENC_INPUT_PTR resource);

  NV_ENC_INPUT_PTR resource() const { return share_ ? share_->resource : nullptr; }
  bool empty() const { return !share_; }
  // Drops this copy's share, unmapping when it was the last.
  void release();

 private:
  struct Share {
    Share(NvencVideoEncoder& encoder_, NV_ENC_INPUT_PTR resource_) : encoder(encoder_), resource(resource_) {}
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    NvencVideoEncoder& encoder;
    const NV_ENC_INPUT_PTR resource;
    bool unmapped = false;
  };
  std::shared_ptr<Share> share_;
};

class NvencVideoEncoder {
 public:
  // Loads the encoder module and its function list; the list stays empty
  // when the module or an entry point is missing.
  NvencVideoEncoder();
  ~NvencVideoEncoder();
  NvencVideoEncoder(const NvencVideoEncoder&) = delete;
  NvencVideoEncoder& operator=(const NvencVideoEncoder&) = delete;

  bool hasFunctions() const { return api->nvEncOpenEncodeSessionEx != nullptr; }
  bool hasBitstreams() const { return !bitstreams.empty(); }

  // Starts a session on the shared textures; false when there are none, when
  // their sizes differ or (for AV1) when the codec is not offered.
  bool initialize(LUID adapterLuid, const HANDLE* sharedHandles, int textureCount, int reserved, int frameRateNum,
                  int frameRateDen, bool useAV1);
  // Submits input `inputIndex` `repeatCount` times; `slotOut` is the last
  // slot used.
  bool encodeFrame(int inputIndex, int& slotOut, int repeatCount);
  // One step of the encoding thread: waits for slot `slot`'s output and
  // writes it; false when the thread is to end.
  bool processOutput(int slot, VideoMuxer& muxer);
  // Ends the stream, waits for outstanding outputs and tears the session
  // down.
  bool finish();
  // The encoder's sequence header (parameter sets or sequence header).
  std::vector<uint8_t> sequenceHeader();

  // Raises TirselNVENCException; without a text, the session's last error.
  [[noreturn]] void raise(int code, int line, const char* text) const;
  // Unmaps one mapped input (a MappedInput's last copy); raises on failure.
  void unmapInput(NV_ENC_INPUT_PTR resource);

  HMODULE library = nullptr;
  std::unique_ptr<NV_ENCODE_API_FUNCTION_LIST> api;
  ComPtr<ID3D11Device1> d3d11Device;
  void* session = nullptr;
  int bufferCount = 4;
  std::vector<ComPtr<ID3D11Texture2D>> inputTextures;
  std::vector<NV_ENC_REGISTERED_PTR> registeredInputs;
  std::vector<MappedInput> mappedInputs;
  std::vector<NV_ENC_OUTPUT_PTR> bitstreams;
  std::vector<HANDLE> completionEvents;
  HANDLE stopEvent = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  int64_t frameDuration = 0;
  std::atomic<int> sentCount{0};
  std::atomic<int> receivedCount{0};
  std::atomic<bool> failed{false};
  std::mutex outputMutex;

  // The waits of the blocking steps, in 10 ms polls; tests shorten them.
  int pollLimit = 2000;
  // The encoding thread's wait for one output, in milliseconds.
  DWORD outputWaitMilliseconds = 20000;

 private:
  // Releases the session's inputs, buffers and events and the session,
  // all of them even when one release fails; then raises the first failure.
  void teardown();
};

// The encoding thread's body: writes the outputs of slots 0, 1, ... in turn
// until the session ends or fails.
void runEncodingThread(NvencVideoEncoder& encoder, VideoMuxer& muxer, int bufferCount);
