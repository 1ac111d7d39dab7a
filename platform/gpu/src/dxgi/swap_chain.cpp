/*
 * Turns presented back buffers into RGBA8 images in memory. Present picks a frame's buffer and
 * number under mutex_ and queues a task; on the queue that task checks the buffer's state,
 * converts the pixels and stores them in the shared screen, from which presented and the sink get
 * them. mutex_ guards the description, buffers, index, count and colour space, while the screen
 * has its own mutex, the only one of the two that a queued task takes. ResizeBuffers and presented
 * wait for the queue before they lock anything.
 */
#include "dxgi/swap_chain.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "device/device.h"
#include "device/queue.h"
#include "device/resource.h"

namespace gpu {
namespace {

Device& deviceOfQueue(ID3D12CommandQueue* queue) {
  ComPtr<ID3D12Device> device;
  queue->GetDevice(IID_PPV_ARGS(device.put()));
  // The queue holds its device, and the chain holds the queue.
  return *dynamic_cast<Device*>(device.get());
}

// Pairs each colour space with the formats that can carry it. Half-float buffers go only with the
// linear G10 space, the 8-bit formats only with G22, and R10G10B10A2 with either G22 or the G2084
// (PQ) space. A space not listed is refused for every format.
bool validColorSpace(DXGI_FORMAT format, DXGI_COLOR_SPACE_TYPE space) {
  switch (space) {
    case DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709:
      return format != DXGI_FORMAT_R16G16B16A16_FLOAT;
    case DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709:
      return format == DXGI_FORMAT_R16G16B16A16_FLOAT;
    case DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020:
      return format == DXGI_FORMAT_R10G10B10A2_UNORM;
  }
  return false;
}

// The back buffer as RGBA8: float formats clamped and sRGB-encoded, the
// others as stored.
std::vector<BYTE> toRgba8(const Resource& buffer) {
  const DXGI_FORMAT format = buffer.desc().Format;
  const SubresourceLayout& l = buffer.layout(0);
  const UINT width = l.placed.Footprint.Width;
  const UINT height = l.placed.Footprint.Height;
  const UINT texel = bytesPerTexel(format);
  const bool linear = isFloatFormat(format);
  // Widened to size_t before multiplying, so the product is not formed in 32 bits. A 1920 x 1080
  // buffer gives 8,294,400 bytes.
  std::vector<BYTE> rgba(size_t{width} * height * 4);
  for (UINT y = 0; y < height; ++y) {
    // Source rows are RowPitch apart, which may be more than the texels fill; output rows are
    // packed. With a width of 100, row 2 is written from byte 800.
    const BYTE* row = buffer.bytes() + l.placed.Offset + UINT64{y} * l.placed.Footprint.RowPitch;
    BYTE* rowOut = &rgba[size_t{y} * width * 4];
    // 8-bit texels come out as they are stored (a byte through its float and
    // back is the same byte), so their rows are copied, B and R swapped for
    // BGRA: the queue's thread does this for every frame shown.
    if (format == DXGI_FORMAT_R8G8B8A8_UNORM) {
      std::memcpy(rowOut, row, size_t{width} * 4);
      continue;
    }
    if (format == DXGI_FORMAT_B8G8R8A8_UNORM) {
      for (UINT x = 0; x < width; ++x) {
        const BYTE* in = row + size_t{x} * 4;
        BYTE* out = rowOut + size_t{x} * 4;
        // BGRA stores blue first, so the bytes 10 20 30 FF come out as 30 20 10 FF.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
      }
      continue;
    }
    for (UINT x = 0; x < width; ++x) {
      float v[4];
      decodeTexel(format, row + UINT64{x} * texel, v);
      BYTE* out = &rgba[(size_t{y} * width + x) * 4];
      // Only colour is sRGB-encoded; alpha is a coverage value and stays linear. R10G10B10A2
      // texels take the plain UNORM path, so PQ values remain PQ values at 8 bits.
      for (int c = 0; c < 3; ++c) out[c] = linear ? encodeSrgb8(v[c]) : encodeUnorm8(v[c]);
      out[3] = encodeUnorm8(v[3]);
    }
  }
  return rgba;
}

}  // namespace

bool isSwapChainFormat(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM ||
         format == DXGI_FORMAT_R16G16B16A16_FLOAT || format == DXGI_FORMAT_R10G10B10A2_UNORM;
}

// Members are initialised in the order the header declares them: queue_ must stay ahead of
// queueImpl_ and device_, which read it and not the parameter it was moved from. The queue must be
// a gpu::Queue, as the cast result is dereferenced at once.
SwapChain::SwapChain(ComPtr<ID3D12CommandQueue> queue, HWND window, const DXGI_SWAP_CHAIN_DESC1& desc)
    : queue_(std::move(queue)),
      queueImpl_(*dynamic_cast<Queue*>(queue_.get())),
      device_(deviceOfQueue(queue_.get())),
      window_(window),
      desc_(desc) {}

HRESULT SwapChain::create(ID3D12CommandQueue* queue, HWND window, const DXGI_SWAP_CHAIN_DESC1& desc,
                          IDXGISwapChain1** out) {
  // The new chain's first reference passes to the caller through `out`. If the buffers cannot be
  // made it is released here instead, and `out` is not written.
  auto* chain = new SwapChain(ComPtr<ID3D12CommandQueue>(queue), window, desc);
  if (const HRESULT hr = chain->makeBuffers(); FAILED(hr)) {
    chain->Release();
    return hr;
  }
  *out = chain;
  return S_OK;
}

HRESULT SwapChain::makeBuffers() {
  const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN,
                                   0, 0};
  const D3D12_RESOURCE_DESC desc{D3D12_RESOURCE_DIMENSION_TEXTURE2D,
                                 0,
                                 desc_.Width,
                                 desc_.Height,
                                 1,
                                 1,
                                 desc_.Format,
                                 {1, 0},
                                 D3D12_TEXTURE_LAYOUT_UNKNOWN,
                                 D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET};
  // The old buffers go before new ones are made, so a resize does not need memory for both sets.
  // After a failure the list is empty, and GetBuffer then refuses every index.
  buffers_.clear();
  for (UINT i = 0; i < desc_.BufferCount; ++i) {
    ComPtr<ID3D12Resource> buffer;
    // PRESENT has the same value as COMMON, so a buffer no list has touched already passes the
    // state check in Present's task.
    const HRESULT hr = device_.CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                       D3D12_RESOURCE_STATE_PRESENT, nullptr,
                                                       IID_PPV_ARGS(buffer.put()));
    if (FAILED(hr)) {
      buffers_.clear();
      // As a real swap chain's debug layer says why the buffers could not
      // be made (too large for a texture, beyond the adapter's memory).
      std::ostringstream text;
      text << "IDXGISwapChain: its " << desc_.BufferCount << " buffers of " << desc_.Width << " x " << desc_.Height
           << " could not be made, result 0x" << std::hex << std::uppercase << static_cast<uint32_t>(hr);
      device_.report(D3D12_MESSAGE_CATEGORY_RESOURCE_MANIPULATION, D3D12_MESSAGE_SEVERITY_ERROR,
                     testing::kMessageCreationFailed, text.str());
      return hr;
    }
    buffer->SetName((L"Swap chain buffer " + std::to_wstring(i)).c_str());
    buffers_.push_back(std::move(buffer));
  }
  // Drawing restarts at buffer 0 after a resize, while presents_ runs on, so frame numbers do not
  // repeat.
  current_ = 0;
  return S_OK;
}

HRESULT SwapChain::Present(UINT, UINT flags) {
  if (device_.removed()) return DXGI_ERROR_DEVICE_REMOVED;
  // A test present returns before the index and count move, so it uses up no frame.
  if (flags & DXGI_PRESENT_TEST) return S_OK;
  // Held until the task is queued, so that frames presented from several threads enter the queue
  // in the order of their numbers.
  std::lock_guard lock(mutex_);
  auto* buffer = implOf<Resource>(buffers_[current_].get());
  const UINT index = current_;
  // With three buffers the index runs 0, 1, 2, 0.
  current_ = (current_ + 1) % desc_.BufferCount;
  const UINT64 frame = ++presents_;
  // The task captures the screen, the colour space and the frame number by value and never `this`,
  // so it does not depend on the chain's lifetime, and a later SetColorSpace1 does not alter a
  // frame already queued.
  queueImpl_.enqueueHostTask(
      [buffer, index, frame, space = colorSpace_, screen = screen_, &device = device_] {
        // Checked when the queue reaches the task, so a barrier to PRESENT submitted before the
        // call has taken effect. A rejected frame keeps its number, and the screen keeps the
        // previous image.
        if (buffer->state(0) != D3D12_RESOURCE_STATE_PRESENT) {
          device.report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageWrongState,
                        "IDXGISwapChain::Present: back buffer " + std::to_string(index) + " is in state " +
                            std::to_string(buffer->state(0)) + ", not the present state; the frame is not shown");
          return;
        }
        PresentedImage image;
        image.width = static_cast<UINT>(buffer->desc().Width);
        image.height = buffer->desc().Height;
        image.format = buffer->desc().Format;
        image.colorSpace = space;
        image.frame = frame;
        image.rgba = toRgba8(*buffer);
        // Taken after the conversion, so readers wait only for the move and the sink. The sink
        // runs with this mutex held and must not call setSink or presented on the same chain.
        std::lock_guard screenLock(screen->mutex);
        screen->image = std::move(image);
        if (screen->sink) screen->sink(screen->image);
      },
      {buffer});
  return S_OK;
}

HRESULT SwapChain::GetBuffer(UINT index, REFIID riid, void** surface) {
  if (!surface) return E_INVALIDARG;
  *surface = nullptr;
  std::lock_guard lock(mutex_);
  if (index >= buffers_.size()) return DXGI_ERROR_INVALID_CALL;
  // The caller owns the reference this adds, and ResizeBuffers fails until it is released.
  return buffers_[index]->QueryInterface(riid, surface);
}

HRESULT SwapChain::SetFullscreenState(BOOL fullscreen, IDXGIOutput*) {
  // A headless chain has no screen to take over.
  return fullscreen ? DXGI_ERROR_NOT_CURRENTLY_AVAILABLE : S_OK;
}

HRESULT SwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* desc) {
  if (!desc) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  *desc = DXGI_SWAP_CHAIN_DESC{};
  // Fields with no counterpart filled in here, such as the refresh rate, stay zero.
  desc->BufferDesc.Width = desc_.Width;
  desc->BufferDesc.Height = desc_.Height;
  desc->BufferDesc.Format = desc_.Format;
  desc->SampleDesc = desc_.SampleDesc;
  desc->BufferUsage = desc_.BufferUsage;
  desc->BufferCount = desc_.BufferCount;
  desc->OutputWindow = window_;
  desc->Windowed = TRUE;
  desc->SwapEffect = desc_.SwapEffect;
  desc->Flags = desc_.Flags;
  return S_OK;
}

HRESULT SwapChain::GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) {
  if (!desc) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  *desc = desc_;
  return S_OK;
}

HRESULT SwapChain::ResizeBuffers(UINT bufferCount, UINT width, UINT height, DXGI_FORMAT format, UINT flags) {
  if (device_.removed()) return DXGI_ERROR_DEVICE_REMOVED;
  // The presents already queued still read the old buffers.
  queueImpl_.waitUntilIdle();
  std::lock_guard lock(mutex_);
  // Every reference to a buffer but the chain's own must be gone first.
  for (const auto& b : buffers_) {
    // Tested before desc_ changes, so a refusal leaves the chain as it was.
    if (implOf<Resource>(b.get())->referenceCount() > 1) return DXGI_ERROR_INVALID_CALL;
  }
  // Kept for rolling back. On a chain of two 1280 x 720 buffers, a call with count 0, width 1920,
  // height 0 and an unknown format asks for two of 1920 x 720 in the old format. The flags have no
  // "keep" value and are always replaced.
  const DXGI_SWAP_CHAIN_DESC1 previous = desc_;
  if (bufferCount != 0) desc_.BufferCount = bufferCount;
  // Zero sizes take the window's; a headless chain keeps its own.
  if (width != 0) desc_.Width = width;
  if (height != 0) desc_.Height = height;
  if (format != DXGI_FORMAT_UNKNOWN) desc_.Format = format;
  desc_.Flags = flags;
  if (desc_.BufferCount < 2 || desc_.BufferCount > 16 || !isSwapChainFormat(desc_.Format)) {
    desc_ = previous;
    return DXGI_ERROR_INVALID_CALL;
  }
  // A colour space the new format cannot carry falls back to that format's default. Going from
  // R10G10B10A2 with PQ to RGBA8 gives G22, and going back later does not bring PQ back.
  if (!validColorSpace(desc_.Format, colorSpace_)) {
    colorSpace_ = desc_.Format == DXGI_FORMAT_R16G16B16A16_FLOAT ? DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709
                                                                 : DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
  }
  // makeBuffers has dropped the old buffers by the time it fails, so a set of the previous
  // description is requested anew. The caller gets the first failure's result.
  if (const HRESULT hr = makeBuffers(); FAILED(hr)) {
    desc_ = previous;
    makeBuffers();
    return hr;
  }
  return S_OK;
}

UINT SwapChain::GetCurrentBackBufferIndex() {
  std::lock_guard lock(mutex_);
  return current_;
}

// The answer holds for the current format and can change with ResizeBuffers.
HRESULT SwapChain::CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE colorSpace, UINT* support) {
  if (!support) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  *support = validColorSpace(desc_.Format, colorSpace) ? UINT{DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT} : 0u;
  return S_OK;
}

HRESULT SwapChain::SetColorSpace1(DXGI_COLOR_SPACE_TYPE colorSpace) {
  std::lock_guard lock(mutex_);
  if (!validColorSpace(desc_.Format, colorSpace)) return E_INVALIDARG;
  colorSpace_ = colorSpace;
  return S_OK;
}

PresentedImage SwapChain::presented() {
  // Waiting comes before locking: a queued task needs the screen's mutex to finish, so waiting
  // with it held could block forever.
  queueImpl_.waitUntilIdle();
  std::lock_guard lock(screen_->mutex);
  return screen_->image;
}

// Counts presents as they are queued, including frames later rejected for their state, so it can
// run ahead of the image shown.
UINT64 SwapChain::presentCount() {
  std::lock_guard lock(mutex_);
  return presents_;
}

// Applies to frames already queued but not yet stored. Since the sink is called under this mutex,
// the old one is no longer running once this returns.
void SwapChain::setSink(PresentSink sink) {
  std::lock_guard lock(screen_->mutex);
  screen_->sink = std::move(sink);
}

PresentedImage presentedImage(IDXGISwapChain* swapChain) {
  auto* chain = dynamic_cast<SwapChain*>(swapChain);
  // The cast gives null for a null pointer as well as for another implementation's chain, so both
  // throw.
  if (!chain) throw ComError(E_INVALIDARG);
  return chain->presented();
}

UINT64 presentCount(IDXGISwapChain* swapChain) {
  auto* chain = dynamic_cast<SwapChain*>(swapChain);
  if (!chain) throw ComError(E_INVALIDARG);
  return chain->presentCount();
}

void setPresentSink(IDXGISwapChain* swapChain, PresentSink sink) {
  auto* chain = dynamic_cast<SwapChain*>(swapChain);
  if (!chain) throw ComError(E_INVALIDARG);
  chain->setSink(std::move(sink));
}

}  // namespace gpu
