// The presentation renderer: system checks, the swap chain and the frame.
#include "kldx/device/app_renderer.h"

#include <algorithm>

#include "kldx/d3d/com/d3d_report.h"
#include "kldx/device/capture/alsa_audio_device.h"
#include "kldx/render_log.h"

namespace {

constexpr const char* kGraphicsDriversKey = "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers";
// From this build on, scheduling by the GPU is on unless switched off.
constexpr int kScheduledByDefaultBuild = 22000;
// The value that stands for "on" in `HwSchMode`; the code below uses 1 for "off" and takes 0 as
// not set.
constexpr uint32_t kHwSchedulingOn = 2;

// Logs whether hardware-accelerated GPU scheduling is on; the value is only
// reported.
void logHardwareScheduling(const Win32::Registry& registry, int buildNumber) {
  if (registry.openKey(Win32::RegistryHive::LocalMachine, kGraphicsDriversKey, false) != Win32::kErrorSuccess) {
    kldx::logDev("Failed to read graphics driver registry options");
    return;
  }
  // A missing value and a stored 0 are treated alike: both leave the decision to the build number.
  uint32_t mode = readMachineDword(registry, kGraphicsDriversKey, "HwSchMode").value_or(0);
  // With nothing set, build 22000 reports ON and build 21999 reports off. An explicit 1 or 2 is
  // kept whatever the build.
  if (mode == 0) mode = buildNumber >= kScheduledByDefaultBuild ? kHwSchedulingOn : 1;
  kldx::logInfo("Hardware accelerated scheduling: %s", mode == kHwSchedulingOn ? "ON" : "off");
}

// The hint about TCC mode is added only when such devices exist, since they explain why a machine
// with a GPU can still end up here. A count of 0 leaves just the first sentence.
KUtils::CharString noDeviceMessage(uint32_t tccCount) {
  KUtils::CharString text("No suitable GPU device found! A DXR-compatible device is required.");
  if (tccCount == 1) {
    text.append(
        "\nA device in TCC mode was detected. Switch it to WDDM to be "
        "able to use it.");
  } else if (tccCount > 1) {
    text.append(
        "\nDevices in TCC mode were detected. Switch them to WDDM to "
        "be able to use them.");
  }
  return text;
}

}  // namespace

// Returns an empty pointer when creation fails, with the reason in `result` if the caller passed
// one. A missing factory or queue is a caller's error and throws instead. The queue takes the
// place of the device because Direct3D 12 swap chains present through a queue.
ComPtr<IDXGISwapChain3> createDxgiSwapChain(ComPtr<IDXGIFactory4> factory, HWND windowHandle, uint32_t width,
                                            uint32_t height, DXGI_FORMAT format, ComPtr<ID3D12CommandQueue> queue,
                                            uint32_t bufferCount, HRESULT* result) {
  if (!factory || !queue) throw ComError(E_POINTER);
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = width;
  desc.Height = height;
  desc.Format = format;
  desc.Stereo = FALSE;
  // Flip-model swap chains do not accept multisampled buffers, so the count has to stay at 1.
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = bufferCount;
  desc.Scaling = DXGI_SCALING_STRETCH;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
  desc.Flags = 0;
  ComPtr<IDXGISwapChain1> swapChain1;
  if (const HRESULT hr =
          factory->CreateSwapChainForHwnd(queue.get(), windowHandle, &desc, nullptr, nullptr, swapChain1.put());
      FAILED(hr)) {
    kldx::reportD3DError(hr, "createDxgiSwapChain", __LINE__);
    if (result) *result = hr;
    return nullptr;
  }
  if (result) *result = S_OK;
  ComPtr<IDXGISwapChain3> swapChain3;
  if (const HRESULT hr = swapChain1->QueryInterface(IID_PPV_ARGS(swapChain3.put())); FAILED(hr))
    kldx::reportD3DError(hr, "createDxgiSwapChain", __LINE__);
  return swapChain3;
}

// Works through the checks in order and stops at the first one that sets `errorMessage`, leaving
// the later members empty, which the destructor allows for. A refused swap chain is different: the
// message stays empty and the refusal is recorded, so a later size change can try again.
AppRenderer::AppRenderer(HWND windowHandle, uint32_t width_, uint32_t height_,
                         const KUtils::Table<int>& deviceSelection, DriverChecks& checks)
    : width(width_),
      height(height_),
      audioDevice(std::make_unique<AlsaAudioDevice>()),
      checks_(checks),
      window_(windowHandle) {
  int buildNumber = 0;
  windowsVersion = checks_.getWindowsVersion(errorMessage, buildNumber, true);
  // Logged before the message is tested, so the report appears even when the Windows version is
  // rejected.
  logHardwareScheduling(checks_.registry(), buildNumber);
  if (errorMessage.length() > 0) return;

  if (const HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(factory_.put())); FAILED(hr))
    kldx::reportD3DError(hr, "AppRenderer::AppRenderer", __LINE__);
  enumerateDevices(false, factory_, devices, deviceSelection, deviceInfos, hdrDisplayFound, checks_);
  if (devices.count() == 0) {
    errorMessage = noDeviceMessage(static_cast<uint32_t>(findTccGpus().handles.size()));
    return;
  }
  // A system can hold both vendors' devices. The AMD check runs only if the NVIDIA check left no
  // message, so the first problem found is the one kept.
  if (hasVendor(GpuVendorNvidia)) checks_.checkNvidiaDriver(errorMessage);
  if (errorMessage.length() == 0 && hasVendor(GpuVendorAmd)) checks_.checkAmdDriver(errorMessage);
  if (errorMessage.length() > 0) return;

  // Presentation runs on the first device; the swap chain is tied to this wrapper's queue, so the
  // wrapper has to exist before the chain.
  commandWrapper = std::make_unique<kldx::CommandWrapper>(devices[0], 0, nullptr, 2, D3D12_COMMAND_LIST_TYPE_DIRECT);
  commandWrapper->list()->SetName(L"Tirsel AppRenderer Command List");
  const auto [chainWidth, chainHeight] = swapChainSize();
  HRESULT result = S_OK;
  swapChain = createDxgiSwapChain(factory_, window_, chainWidth, chainHeight, swapChainFormat,
                                  commandWrapper->commandQueue(), 2, &result);
  if (swapChain)
    createResources();
  else
    refuseSwapChain(result);
}

// Tears down in dependency order and copes with a constructor that returned early, when there may
// be no wrapper or swap chain. The GPU is drained before any texture is released, the back buffers
// go before their swap chain, and the devices go last.
AppRenderer::~AppRenderer() {
  // The owner ends a capture first; one left running would leave its
  // threads writing through this renderer's members.
  if (encodingThread || muxer) endEncoding();
  freeCudaDriver();
  // DXGI does not allow a swap chain to be released while it is full screen.
  if (swapChain) swapChain->SetFullscreenState(FALSE, nullptr);
  if (commandWrapper) {
    commandWrapper->execute();
    commandWrapper->waitIdle();
  }
  encoderError.clear();
  for (ComPtr<ID3D12Resource>& t : captureTextures) t.reset();
  encoder.reset();
  errorMessage.clear();
  deviceInfos.freeMem();
  rtvHeap.reset();
  for (BackBuffer& b : backBuffers) b.resource.reset();
  swapChain.reset();
  commandWrapper.reset();
  devices.freeMem();
}

// Looks at the devices that were enumerated, so it is false for both vendors until
// `enumerateDevices` has filled the list.
bool AppRenderer::hasVendor(GpuVendor vendor) const {
  return std::any_of(deviceInfos.begin(), deviceInfos.end(),
                     [vendor](const DeviceInfo& info) { return info.vendor == vendor; });
}

// Fetches the back buffers and gives each a render target view. Expects `rtvCount` to be 0 and the
// old buffers to be released, because the new heap has room for two views and the count chooses
// the slot.
void AppRenderer::createResources() {
  const ComPtr<ID3D12Device>& device = devices[0];
  const D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  if (const HRESULT hr = device->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(rtvHeap.put())); FAILED(hr))
    kldx::reportD3DError(hr, "AppRenderer::createResources", __LINE__);
  const UINT increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  for (UINT i = 0; i < backBuffers.size(); ++i) {
    BackBuffer& buffer = backBuffers[i];
    if (const HRESULT hr = swapChain->GetBuffer(i, IID_PPV_ARGS(buffer.resource.put())); FAILED(hr))
      kldx::reportD3DError(hr, "AppRenderer::createResources", __LINE__);
    D3D12_CPU_DESCRIPTOR_HANDLE handle = rtvHeap->GetCPUDescriptorHandleForHeapStart();
    // The first buffer takes the heap's start and the second lies one increment further on.
    handle.ptr += static_cast<SIZE_T>(rtvCount) * increment;
    ++rtvCount;
    D3D12_RENDER_TARGET_VIEW_DESC view{};
    view.Format = swapChainFormat;
    view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
    view.Texture2D = {0, 0};
    device->CreateRenderTargetView(buffer.resource.get(), &view, handle);
    buffer.rtv = handle;
  }
}

// Fits the requested size into the largest 2D texture side, 16384, keeping the proportions. A size
// already within the limit is returned unchanged.
std::pair<uint32_t, uint32_t> AppRenderer::swapChainSize() const {
  constexpr uint32_t kLargest = D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION;
  const uint32_t longest = std::max(width, height);
  if (longest <= kLargest) return {width, height};
  const auto scaled = [longest](uint32_t side) {
    // Adding half the divisor rounds to nearest, and the 64-bit product avoids overflow for sides
    // of 262144 and more. A request of 20000 x 10000 becomes 16384 x 8192. In 40000 x 1 the short
    // side would round to 0, which the lower bound lifts to 1.
    return std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t{side} * kLargest + longest / 2) / longest));
  };
  return {std::min(scaled(width), kLargest), std::min(scaled(height), kLargest)};
}

void AppRenderer::refuseSwapChain(HRESULT result) {
  const auto [chainWidth, chainHeight] = swapChainSize();
  // The record keeps the size that was asked for, while the log line gives the scaled size that
  // was actually tried.
  swapChainRefusal = SwapChainRefusal{width, height, swapChainFormat, result};
  kldx::logError("The viewport's swap chain of %u x %u was refused (result 0x%08X%s): no frames are shown until the "
                 "viewport's size changes.",
                 chainWidth, chainHeight, static_cast<unsigned>(result),
                 result == E_OUTOFMEMORY ? ", not enough GPU memory" : "");
}

// Brings the swap chain to the current size, or creates it if an earlier attempt was refused. The
// order matters: finish the GPU work, end a capture that no longer fits, release the buffers,
// resize, then build the views again.
void AppRenderer::updateSwapChain() {
  commandWrapper->execute();
  commandWrapper->waitIdle();
  const auto [chainWidth, chainHeight] = swapChainSize();
  // Capture textures have a fixed size derived from the viewport, so a capture cannot go on once
  // that size differs. One taken at engine resolution does not depend on the viewport and
  // continues.
  if (capturing() && !captureAtEngineResolution) {
    const D3D12_RESOURCE_DESC desc = captureTextures[0]->GetDesc();
    if (desc.Width != viewportCaptureSide(chainWidth) || desc.Height != viewportCaptureSide(chainHeight)) {
      kldx::logWarning("Stopping video capture due to viewport resolution change");
      endEncoding();
    }
  }
  // `ResizeBuffers` fails while any reference to a back buffer is held. Resetting the count makes
  // `createResources` start again at the heap's first slot.
  rtvHeap.reset();
  rtvCount = 0;
  for (BackBuffer& b : backBuffers) b.resource.reset();
  HRESULT result = S_OK;
  if (!swapChain) {
    swapChain = createDxgiSwapChain(factory_, window_, chainWidth, chainHeight, swapChainFormat,
                                    commandWrapper->commandQueue(), 2, &result);
  } else {
    DXGI_SWAP_CHAIN_DESC desc{};
    if (const HRESULT hr = swapChain->GetDesc(&desc); FAILED(hr))
      kldx::reportD3DError(hr, "AppRenderer::updateSwapChain", __LINE__);
    // Passes the chain's existing flags back so that resizing does not change them.
    result = swapChain->ResizeBuffers(2, chainWidth, chainHeight, swapChainFormat, desc.Flags);
    if (FAILED(result)) kldx::reportD3DError(result, "AppRenderer::updateSwapChain", __LINE__);
  }
  // A refused size leaves no buffers to draw into: the frame loop waits
  // for the next size instead of trying again every frame.
  if (FAILED(result)) {
    // Returning here leaves the views unbuilt and `swapChainChanged` untouched.
    refuseSwapChain(result);
    return;
  }
  // Logged only after an earlier refusal, so ordinary resizes stay silent.
  if (swapChainRefusal) kldx::logInfo("The viewport's swap chain of %u x %u was made.", chainWidth, chainHeight);
  swapChainRefusal.reset();
  // Applied after creation as well as after a resize, since a newly made chain starts with the
  // default colour space.
  if (const HRESULT hr = swapChain->SetColorSpace1(colorSpace); FAILED(hr))
    kldx::reportD3DError(hr, "AppRenderer::updateSwapChain", __LINE__);
  createResources();
  swapChainChanged = true;
}

// Draws and presents one frame, and returns what `core` returned, or 0 if it did not run or
// nothing can be presented. Without `core` the last image is shown again, so the overlay can be
// refreshed without rendering.
int AppRenderer::renderFrame(OverlayDrawing* gui, FrameRendering* core, int sampleThreshold, int captureFrame) {
  if (!presentable()) return 0;
  const UINT i = swapChain->GetCurrentBackBufferIndex();
  int result = 0;
  if (core) {
    // A `captureFrame` of 0 means this frame is not recorded, even while a capture is running.
    const bool capture = captureFrame != 0 && capturing();
    result = core->renderFrame(sampleThreshold, backBuffers[i].resource.get(),
                               capture ? captureTextures[i].get() : nullptr);
    // Set only when `core` has rendered, so it names the source for later repeats.
    lastBackBufferIndex = i;
    if (capture) {
      // The wrapper's recorded work has to be finished before the encoder reads the capture
      // texture with this index.
      commandWrapper->execute();
      commandWrapper->waitIdle();
      int slot = -1;
      try {
        encoder->encodeFrame(static_cast<int>(i), slot, captureFrame);
      } catch (const TirselNVENCException& e) {
        onEncoderException(e);
      }
    }
  } else if (i != lastBackBufferIndex) {
    // No new frame: the window shows the last one again.
    copyImage(backBuffers[i].resource.get(), backBuffers[lastBackBufferIndex].resource.get());
  }
  if (gui) {
    // The timer gives milliseconds and the overlay takes seconds: 16 becomes 0.016.
    const float deltaTime = static_cast<float>(frameTimer.sinceLastQuery(KUtils::PreciseTimer::kMilliseconds)) * 0.001f;
    gui->render(devices[0].get(), backBuffers[i].resource.get(), backBuffers[i].rtv, deltaTime);
  }
  // A sync interval of 0 presents without waiting for vertical blank. A failure is reported but
  // does not change the return value.
  if (const HRESULT hr = swapChain->Present(0, 0); FAILED(hr))
    kldx::reportD3DError(hr, "AppRenderer::renderFrame", __LINE__);
  // Cleared only after a frame went through; the early return above leaves it set.
  swapChainChanged = false;
  return result;
}

void AppRenderer::copyImage(ID3D12Resource* destination, ID3D12Resource* source) {
  commandWrapper->list()->CopyResource(destination, source);
  // The copy promotes the destination implicitly from the common state to copy destination. A
  // written texture does not fall back by itself when the list finishes, so it is returned
  // explicitly to the common state, which presenting requires. The source was only read and does
  // fall back.
  commandWrapper->transition(ComPtr<ID3D12Resource>(destination), D3D12_RESOURCE_STATE_COPY_DEST,
                             D3D12_RESOURCE_STATE_COMMON);
  commandWrapper->execute();
  commandWrapper->advanceFrame();
}

// Runs the driver check for its return value and discards the message in a local, so asking for
// the version cannot put an error into `errorMessage`. Empty without an NVIDIA device.
KUtils::CharString AppRenderer::getNvidiaDriverVersion() {
  if (!hasVendor(GpuVendorNvidia)) return {};
  KUtils::CharString ignored;
  return checks_.checkNvidiaDriver(ignored);
}

KUtils::CharString AppRenderer::getAmdDriverVersion() {
  if (!hasVendor(GpuVendorAmd)) return {};
  KUtils::CharString ignored;
  return checks_.checkAmdDriver(ignored);
}
