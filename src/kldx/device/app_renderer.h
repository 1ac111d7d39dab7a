#pragma once
// Puts the renderer's frames into the main window: chooses the GPUs, checks
// the system and drivers, and presents through a flip-model swap chain with
// two back buffers, the overlay drawn on top.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "gpu/d3d12.h"
#include "gpu/dxgi.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/device/capture/audio_capture.h"
#include "kldx/device/capture/nvenc_video_encoder.h"
#include "kldx/device/capture/video_muxer.h"
#include "kldx/device/cuda_devices.h"
#include "kldx/device/driver_checks.h"
#include "kldx/device/frame_rendering.h"
#include "kutils/strings/charstring.h"
#include "kutils/system/precise_timer.h"
#include "kutils/storage/table.h"

enum GpuVendor : uint32_t { GpuVendorOther = 0, GpuVendorIntel = 1, GpuVendorAmd = 2, GpuVendorNvidia = 3 };

// The vendor of a PCI vendor id.
GpuVendor gpuVendorOf(uint32_t pciVendorId);

// One instance, owned by the application and used on the GUI thread only.
// When construction fails for a reason the user must see, `errorMessage`
// holds it and nothing else may be used.
class AppRenderer {
 public:
  // What the enumeration found about one adapter.
  struct DeviceInfo {
    uint32_t vendor = GpuVendorOther;
    KUtils::CharString name;
    float memoryGB = 0;
    uint32_t nodeCount = 0;
    bool compatible = false;
    bool used = false;
    bool selected = false;
    bool hiddenFromCuda = false;
    bool integrated = false;
    uint32_t deviceId = 0;
    uint32_t subSysId = 0;
    CudaUuid cudaUuid{};
  };
  using DeviceTable = KUtils::Table<ComPtr<ID3D12Device>, 100>;
  using DeviceInfoTable = KUtils::Table<DeviceInfo, 100>;

  // Walks the factory's adapters, records and logs each, and (unless
  // `listOnly`) appends the chosen devices to `devices`. A null factory
  // raises ComError(E_POINTER).
  static void enumerateDevices(bool listOnly, ComPtr<IDXGIFactory4> factory, DeviceTable& devices,
                               const KUtils::Table<int>& deviceSelection, DeviceInfoTable& deviceInfos,
                               bool& hdrDisplayFound, DriverChecks& checks = DriverChecks::process());

  // `windowHandle` is the viewport's native window, `deviceSelection` the
  // adapter indices the user chose in order (empty: automatic choice).
  AppRenderer(HWND windowHandle, uint32_t width, uint32_t height, const KUtils::Table<int>& deviceSelection,
              DriverChecks& checks = DriverChecks::process());
  ~AppRenderer();
  AppRenderer(const AppRenderer&) = delete;
  AppRenderer& operator=(const AppRenderer&) = delete;

  // (Re)creates the render-target views of the two back buffers.
  void createResources();
  // Applies width, height, swapChainFormat and colorSpace to the swap chain
  // (making it when there is none yet); a size or format the device refuses
  // is logged once and kept in `swapChainRefusal`.
  void updateSwapChain();
  // The swap chain's size for the viewport's `width` x `height`: within the
  // largest texture side a device takes, the viewport's aspect kept; the
  // window shows it stretched to the viewport.
  std::pair<uint32_t, uint32_t> swapChainSize() const;
  // A swap chain with back buffers of the viewport's size to draw into.
  bool presentable() const { return swapChain && !swapChainRefusal; }
  // Has `core` draw into the current back buffer (without a core the last
  // image is shown again), draws `gui` on top and presents. Returns the
  // core's result, 0 without a core. While a capture runs and
  // `captureFrame` is non-zero, the core also draws into the capture
  // texture, which is encoded `captureFrame` times, without the overlay.
  int renderFrame(OverlayDrawing* gui, FrameRendering* core, int sampleThreshold, int captureFrame = 0);
  // Copies the image of `source` into `destination`, both in the common
  // state, where they end, and submits the copy on the presenting queue.
  void copyImage(ID3D12Resource* destination, ID3D12Resource* source);

  // Starts recording into `fileName` (UTF-8; Matroska or MP4 by its name)
  // at `width` x `height`, both 0 for the viewport size (each side made
  // even, see `viewportCaptureSide`), at
  // `frameRateNum` / 1000 frames a second. False with `encoderError` set
  // when the capture cannot start.
  bool startEncoding(const char* fileName, uint32_t width, uint32_t height, int frameRateNum, bool captureAudio,
                     bool useAV1);
  // The side of a viewport-sized capture for a viewport side: the encoder
  // takes even sizes only (its colour planes are halved), so an odd side
  // loses its last row or column, which the present pass scales into the
  // capture; at least 2.
  static uint32_t viewportCaptureSide(uint32_t side) { return side < 2 ? 2 : side & ~1u; }
  // Flushes the encoder and closes the file; false after an encoder failure.
  bool endEncoding();
  // Records an encoder failure for the user and ends the capture.
  void onEncoderException(const TirselNVENCException& e);

  // The vendor's driver version text; empty when no GPU of that vendor
  // was found.
  KUtils::CharString getNvidiaDriverVersion();
  KUtils::CharString getAmdDriverVersion();

  struct BackBuffer {
    ComPtr<ID3D12Resource> resource;
    D3D12_CPU_DESCRIPTOR_HANDLE rtv{};
  };

  DeviceTable devices;
  std::unique_ptr<kldx::CommandWrapper> commandWrapper;
  ComPtr<IDXGISwapChain3> swapChain;
  std::array<BackBuffer, 2> backBuffers;
  ComPtr<ID3D12DescriptorHeap> rtvHeap;
  uint32_t rtvCount = 0;
  KUtils::PreciseTimer frameTimer;
  uint32_t lastBackBufferIndex = 0;
  bool swapChainChanged = true;
  DeviceInfoTable deviceInfos;
  KUtils::CharString errorMessage;
  // The Windows release the start-up check read from the registry, empty
  // when it could not be read.
  KUtils::CharString windowsVersion;
  bool hdrDisplayFound = false;
  bool forceHdr = false;
  DXGI_FORMAT swapChainFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
  DXGI_COLOR_SPACE_TYPE colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
  uint32_t width;
  uint32_t height;
  // The viewport size and format whose swap chain the device refused, and
  // its result; empty while the swap chain fits the viewport.
  struct SwapChainRefusal {
    uint32_t width = 0;
    uint32_t height = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    HRESULT result = S_OK;
  };
  std::optional<SwapChainRefusal> swapChainRefusal;

  std::unique_ptr<NvencVideoEncoder> encoder;
  std::array<ComPtr<ID3D12Resource>, 2> captureTextures;
  std::array<HANDLE, 2> captureSharedHandles{};
  KUtils::CharString encoderError;
  bool captureAtEngineResolution = false;
  std::unique_ptr<VideoMuxer> muxer;
  std::unique_ptr<std::thread> encodingThread;
  std::unique_ptr<AudioCapture> audioCapture;
  // Where captures record their sound from: the system's default device.
  std::unique_ptr<AudioDevice> audioDevice;

 private:
  bool hasVendor(GpuVendor vendor) const;
  bool capturing() const { return encoder && encoder->hasBitstreams(); }
  void closeCaptureHandles();
  void stopSound();
  // Stops the sound, the encoding thread and the file of a capture.
  void stopCaptureWriters();

  // Records the refusal of the swap chain for the current size and format.
  void refuseSwapChain(HRESULT result);

  DriverChecks& checks_;
  ComPtr<IDXGIFactory4> factory_;
  HWND window_ = nullptr;
};

// A flip-model swap chain on `queue` for the window; null when it cannot be
// made, with the factory's result in `result` when given. A null factory or
// queue raises ComError(E_POINTER).
ComPtr<IDXGISwapChain3> createDxgiSwapChain(ComPtr<IDXGIFactory4> factory, HWND windowHandle, uint32_t width,
                                            uint32_t height, DXGI_FORMAT format, ComPtr<ID3D12CommandQueue> queue,
                                            uint32_t bufferCount, HRESULT* result = nullptr);

// The debug layer's message callback: errors and corruption go to the
// renderer log as errors, warnings as warnings; the rest is dropped.
void dxDebugLayerMessageCallback(D3D12_MESSAGE_CATEGORY category, D3D12_MESSAGE_SEVERITY severity, D3D12_MESSAGE_ID id,
                                 const char* description, void* context);

// The index of the adapter that matches a saved device record, or -1.
int getDXDeviceIndex(const AppRenderer::DeviceInfo& info);
