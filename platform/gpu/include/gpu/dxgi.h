/*
 * Declares the plain data types and abstract COM interfaces through which a program finds a GPU
 * and shows frames in a window. Control starts at `CreateDXGIFactory1`: the factory enumerates
 * adapters, an adapter enumerates its outputs, and the factory also builds swap chains, whose
 * buffers are drawn to and then presented. Each interface family grows by single inheritance, so a
 * later version's pointer serves wherever an earlier one is expected, while going from earlier to
 * later takes QueryInterface with the later `iid`. Descriptions are structs the caller owns and
 * the GetDesc calls fill.
 */
#pragma once
// DXGI: formats, the factory and the adapters it enumerates.

#include "gpu/com.h"

// The values are DXGI's own and are written out because they have gaps: 65 is followed by 87, and
// 89 is skipped. Without the initialisers B8G8R8A8_UNORM would become 66 instead of 87. A name
// gives the channels from the lowest bits up with their widths, then how the bits are read;
// TYPELESS leaves that reading to the view.
enum DXGI_FORMAT : int {
  DXGI_FORMAT_UNKNOWN = 0,
  DXGI_FORMAT_R32G32B32A32_TYPELESS = 1,
  DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
  DXGI_FORMAT_R32G32B32A32_UINT = 3,
  DXGI_FORMAT_R32G32B32A32_SINT = 4,
  DXGI_FORMAT_R32G32B32_TYPELESS = 5,
  DXGI_FORMAT_R32G32B32_FLOAT = 6,
  DXGI_FORMAT_R32G32B32_UINT = 7,
  DXGI_FORMAT_R32G32B32_SINT = 8,
  DXGI_FORMAT_R16G16B16A16_TYPELESS = 9,
  DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
  DXGI_FORMAT_R16G16B16A16_UNORM = 11,
  DXGI_FORMAT_R16G16B16A16_UINT = 12,
  DXGI_FORMAT_R16G16B16A16_SNORM = 13,
  DXGI_FORMAT_R16G16B16A16_SINT = 14,
  DXGI_FORMAT_R32G32_TYPELESS = 15,
  DXGI_FORMAT_R32G32_FLOAT = 16,
  DXGI_FORMAT_R32G32_UINT = 17,
  DXGI_FORMAT_R32G32_SINT = 18,
  // 64 bits a texel: 32 of depth, 8 of stencil, 24 unused. Depth-stencil views use 20, while
  // shaders read the depth through 21 and the stencil through 22.
  DXGI_FORMAT_R32G8X24_TYPELESS = 19,
  DXGI_FORMAT_D32_FLOAT_S8X24_UINT = 20,
  DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS = 21,
  DXGI_FORMAT_X32_TYPELESS_G8X24_UINT = 22,
  DXGI_FORMAT_R10G10B10A2_TYPELESS = 23,
  DXGI_FORMAT_R10G10B10A2_UNORM = 24,
  DXGI_FORMAT_R10G10B10A2_UINT = 25,
  // 11 + 11 + 10 bits fill the 32-bit texel, leaving no room for signs or alpha, so negative
  // values cannot be stored.
  DXGI_FORMAT_R11G11B10_FLOAT = 26,
  DXGI_FORMAT_R8G8B8A8_TYPELESS = 27,
  DXGI_FORMAT_R8G8B8A8_UNORM = 28,
  DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29,
  DXGI_FORMAT_R8G8B8A8_UINT = 30,
  DXGI_FORMAT_R8G8B8A8_SNORM = 31,
  DXGI_FORMAT_R8G8B8A8_SINT = 32,
  DXGI_FORMAT_R16G16_TYPELESS = 33,
  DXGI_FORMAT_R16G16_FLOAT = 34,
  DXGI_FORMAT_R16G16_UNORM = 35,
  DXGI_FORMAT_R16G16_UINT = 36,
  DXGI_FORMAT_R16G16_SNORM = 37,
  DXGI_FORMAT_R16G16_SINT = 38,
  DXGI_FORMAT_R32_TYPELESS = 39,
  DXGI_FORMAT_D32_FLOAT = 40,
  DXGI_FORMAT_R32_FLOAT = 41,
  DXGI_FORMAT_R32_UINT = 42,
  DXGI_FORMAT_R32_SINT = 43,
  DXGI_FORMAT_R24G8_TYPELESS = 44,
  DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
  DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
  DXGI_FORMAT_X24_TYPELESS_G8_UINT = 47,
  DXGI_FORMAT_R8G8_TYPELESS = 48,
  DXGI_FORMAT_R8G8_UNORM = 49,
  DXGI_FORMAT_R8G8_UINT = 50,
  DXGI_FORMAT_R8G8_SNORM = 51,
  DXGI_FORMAT_R8G8_SINT = 52,
  DXGI_FORMAT_R16_TYPELESS = 53,
  DXGI_FORMAT_R16_FLOAT = 54,
  DXGI_FORMAT_D16_UNORM = 55,
  DXGI_FORMAT_R16_UNORM = 56,
  DXGI_FORMAT_R16_UINT = 57,
  DXGI_FORMAT_R16_SNORM = 58,
  DXGI_FORMAT_R16_SINT = 59,
  DXGI_FORMAT_R8_TYPELESS = 60,
  DXGI_FORMAT_R8_UNORM = 61,
  DXGI_FORMAT_R8_UINT = 62,
  DXGI_FORMAT_R8_SNORM = 63,
  DXGI_FORMAT_R8_SINT = 64,
  DXGI_FORMAT_A8_UNORM = 65,
  // Blue lies in the lowest byte: opaque red is 00 00 FF FF in memory here, but FF 00 00 FF in
  // R8G8B8A8_UNORM.
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
  DXGI_FORMAT_B8G8R8X8_UNORM = 88,
  DXGI_FORMAT_B8G8R8A8_TYPELESS = 90,
  DXGI_FORMAT_B8G8R8A8_UNORM_SRGB = 91,
  DXGI_FORMAT_B8G8R8X8_TYPELESS = 92,
  DXGI_FORMAT_B8G8R8X8_UNORM_SRGB = 93,
};

// No multisampling is Count 1 and Quality 0. A zero-initialised struct has Count 0, which is not a
// valid sample count, so Count has to be set.
struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
};

// The literals exceed a signed 32-bit integer, hence the casts. The set top bit makes each value
// negative, which is what marks an HRESULT as a failure: 0x887A0002 becomes -2005270526.
inline constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001);
inline constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002);
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004);
inline constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005);
inline constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = static_cast<HRESULT>(0x887A0006);
inline constexpr HRESULT DXGI_ERROR_NOT_CURRENTLY_AVAILABLE = static_cast<HRESULT>(0x887A0022);

// The values are bits to test in DXGI_ADAPTER_DESC1::Flags with `&`; comparing for equality would
// miss an adapter that has several set.
enum DXGI_ADAPTER_FLAG : UINT { DXGI_ADAPTER_FLAG_NONE = 0, DXGI_ADAPTER_FLAG_REMOTE = 1, DXGI_ADAPTER_FLAG_SOFTWARE = 2 };

struct DXGI_ADAPTER_DESC1 {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  // Identifies the adapter on the running system, and is the key EnumAdapterByLuid takes. It does
  // not persist across restarts, so it should not be saved.
  LUID AdapterLuid;
  UINT Flags;
};

enum DXGI_MEMORY_SEGMENT_GROUP : int { DXGI_MEMORY_SEGMENT_GROUP_LOCAL = 0, DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL = 1 };

// Amounts in bytes. Usage can exceed the budget, and the fields are unsigned, so compare before
// subtracting: a budget of 4 less a usage of 5 wraps to 2^64 - 1.
struct DXGI_QUERY_VIDEO_MEMORY_INFO {
  UINT64 Budget;
  UINT64 CurrentUsage;
  UINT64 AvailableForReservation;
  UINT64 CurrentReservation;
};

class IDXGIObject : public IUnknown {
 public:
  // Each interface redeclares `iid` and `Base`, hiding the inherited ones. One that omitted `iid`
  // would silently answer to its parent's, so a new interface needs a number of its own.
  static constexpr IID iid = pellornIid(0x100);
  using Base = IUnknown;
};

// Names give range, transfer curve and primaries: G22 is gamma 2.2, G10 is linear, and G2084 is
// the PQ curve of HDR10, here with the wider P2020 primaries.
enum DXGI_COLOR_SPACE_TYPE : int {
  DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709 = 0,
  DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709 = 1,
  DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020 = 12,
};

enum DXGI_MODE_ROTATION : int { DXGI_MODE_ROTATION_UNSPECIFIED = 0, DXGI_MODE_ROTATION_IDENTITY = 1 };

// The right and bottom edges are exclusive, so width is right - left. Desktop coordinates may be
// negative: a monitor left of the primary can span -1920 to 0 and is 1920 wide.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

using HMONITOR = struct HMONITOR__*;

struct DXGI_OUTPUT_DESC1 {
  WCHAR DeviceName[32];
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  DXGI_MODE_ROTATION Rotation;
  HMONITOR Monitor;
  UINT BitsPerColor;
  DXGI_COLOR_SPACE_TYPE ColorSpace;
  // Primaries and white point are CIE xy chromaticity pairs, x first; the luminances below are in
  // nits.
  FLOAT RedPrimary[2];
  FLOAT GreenPrimary[2];
  FLOAT BluePrimary[2];
  FLOAT WhitePoint[2];
  FLOAT MinLuminance;
  FLOAT MaxLuminance;
  FLOAT MaxFullFrameLuminance;
};

class IDXGIOutput : public IDXGIObject {
 public:
  static constexpr IID iid = pellornIid(0x120);
  using Base = IDXGIObject;
};

class IDXGIOutput1 : public IDXGIOutput {
 public:
  static constexpr IID iid = pellornIid(0x121);
  using Base = IDXGIOutput;
};

class IDXGIOutput2 : public IDXGIOutput1 {
 public:
  static constexpr IID iid = pellornIid(0x122);
  using Base = IDXGIOutput1;
};

class IDXGIOutput3 : public IDXGIOutput2 {
 public:
  static constexpr IID iid = pellornIid(0x123);
  using Base = IDXGIOutput2;
};

class IDXGIOutput4 : public IDXGIOutput3 {
 public:
  static constexpr IID iid = pellornIid(0x124);
  using Base = IDXGIOutput3;
};

class IDXGIOutput5 : public IDXGIOutput4 {
 public:
  static constexpr IID iid = pellornIid(0x125);
  using Base = IDXGIOutput4;
};

// Enumeration hands out a plain IDXGIOutput, so reaching GetDesc1 takes a QueryInterface for this
// version first.
class IDXGIOutput6 : public IDXGIOutput5 {
 public:
  static constexpr IID iid = pellornIid(0x126);
  using Base = IDXGIOutput5;
  virtual HRESULT GetDesc1(DXGI_OUTPUT_DESC1* desc) = 0;
};

class IDXGIAdapter : public IDXGIObject {
 public:
  static constexpr IID iid = pellornIid(0x101);
  using Base = IDXGIObject;
  // The output at `index`, DXGI_ERROR_NOT_FOUND past the last one.
  virtual HRESULT EnumOutputs(UINT index, IDXGIOutput** output) = 0;
};

class IDXGIAdapter1 : public IDXGIAdapter {
 public:
  static constexpr IID iid = pellornIid(0x102);
  using Base = IDXGIAdapter;
  virtual HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) = 0;
};

class IDXGIAdapter2 : public IDXGIAdapter1 {
 public:
  static constexpr IID iid = pellornIid(0x103);
  using Base = IDXGIAdapter1;
};

class IDXGIAdapter3 : public IDXGIAdapter2 {
 public:
  static constexpr IID iid = pellornIid(0x104);
  using Base = IDXGIAdapter2;
  // Budget and usage of one node's memory segment, for this process.
  virtual HRESULT QueryVideoMemoryInfo(UINT nodeIndex, DXGI_MEMORY_SEGMENT_GROUP group,
                                       DXGI_QUERY_VIDEO_MEMORY_INFO* info) = 0;
};

class IDXGIFactory : public IDXGIObject {
 public:
  static constexpr IID iid = pellornIid(0x110);
  using Base = IDXGIObject;
  // Yields the older interface, which has no GetDesc1; EnumAdapters1 saves the extra
  // QueryInterface.
  virtual HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
};

class IDXGIFactory1 : public IDXGIFactory {
 public:
  static constexpr IID iid = pellornIid(0x111);
  using Base = IDXGIFactory;
  // The adapter at `index`, DXGI_ERROR_NOT_FOUND past the last one.
  virtual HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter) = 0;
};

// Swap chains.
inline constexpr UINT DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
// Passed in Present's flags, asks for the status the call would return without showing a frame.
inline constexpr UINT DXGI_PRESENT_TEST = 0x1;

enum DXGI_SCALING : int { DXGI_SCALING_STRETCH = 0, DXGI_SCALING_NONE = 1, DXGI_SCALING_ASPECT_RATIO_STRETCH = 2 };

// The two FLIP effects are the ones Direct3D 12 accepts. Zero is DISCARD, so a zero-initialised
// description does not select a flip model.
enum DXGI_SWAP_EFFECT : int {
  DXGI_SWAP_EFFECT_DISCARD = 0,
  DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
  DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
  DXGI_SWAP_EFFECT_FLIP_DISCARD = 4,
};

enum DXGI_ALPHA_MODE : int {
  DXGI_ALPHA_MODE_UNSPECIFIED = 0,
  DXGI_ALPHA_MODE_PREMULTIPLIED = 1,
  DXGI_ALPHA_MODE_STRAIGHT = 2,
  DXGI_ALPHA_MODE_IGNORE = 3,
};

// Bits combined into a description's UINT Flags; ResizeBuffers takes them again, so a caller
// keeping tearing passes 2048 there too.
enum DXGI_SWAP_CHAIN_FLAG : int {
  DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2,
  DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT = 64,
  DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING = 2048,
};

// A ratio keeps rates exact that a whole number cannot: 60000 / 1001 is about 59.94 Hz.
struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
};

enum DXGI_MODE_SCANLINE_ORDER : int { DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0 };
enum DXGI_MODE_SCALING : int { DXGI_MODE_SCALING_UNSPECIFIED = 0 };

struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
};

struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
};

struct DXGI_SWAP_CHAIN_DESC1 {
  UINT Width;
  UINT Height;
  DXGI_FORMAT Format;
  BOOL Stereo;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT BufferUsage;
  UINT BufferCount;
  DXGI_SCALING Scaling;
  DXGI_SWAP_EFFECT SwapEffect;
  DXGI_ALPHA_MODE AlphaMode;
  UINT Flags;
};

struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
  DXGI_RATIONAL RefreshRate;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
  // TRUE means a window, so a zero-initialised struct asks for full screen.
  BOOL Windowed;
};

enum DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG : UINT { DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT = 1 };

class IDXGIDeviceSubObject : public IDXGIObject {
 public:
  static constexpr IID iid = pellornIid(0x130);
  using Base = IDXGIObject;
};

class IDXGISwapChain : public IDXGIDeviceSubObject {
 public:
  static constexpr IID iid = pellornIid(0x131);
  using Base = IDXGIDeviceSubObject;
  virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
  // `riid` must be the `iid` of the type `surface` points to, since void** hides a mismatch from
  // the compiler. The caller receives a reference and has to release it.
  virtual HRESULT GetBuffer(UINT index, REFIID riid, void** surface) = 0;
  virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
  virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  // References to the chain's buffers must be released first, and buffers fetched again
  // afterwards, as the old ones are replaced.
  virtual HRESULT ResizeBuffers(UINT bufferCount, UINT width, UINT height, DXGI_FORMAT format, UINT flags) = 0;
};

class IDXGISwapChain1 : public IDXGISwapChain {
 public:
  static constexpr IID iid = pellornIid(0x132);
  using Base = IDXGISwapChain;
  virtual HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) = 0;
};

class IDXGISwapChain2 : public IDXGISwapChain1 {
 public:
  static constexpr IID iid = pellornIid(0x133);
  using Base = IDXGISwapChain1;
};

class IDXGISwapChain3 : public IDXGISwapChain2 {
 public:
  static constexpr IID iid = pellornIid(0x134);
  using Base = IDXGISwapChain2;
  // Read it again after each Present instead of counting frames, since ResizeBuffers can also
  // change which buffer is current.
  virtual UINT GetCurrentBackBufferIndex() = 0;
  // `support` is a bit mask: test it for DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT before
  // calling SetColorSpace1, as a successful HRESULT alone does not mean the space can be
  // presented.
  virtual HRESULT CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE colorSpace, UINT* support) = 0;
  virtual HRESULT SetColorSpace1(DXGI_COLOR_SPACE_TYPE colorSpace) = 0;
};

class IDXGIFactory2 : public IDXGIFactory1 {
 public:
  static constexpr IID iid = pellornIid(0x112);
  using Base = IDXGIFactory1;
  // A headless flip-model chain presenting through `device`, a Direct3D 12
  // command queue; the window is kept only as an opaque value.
  virtual HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                         const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                         IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain) = 0;
};

class IDXGIFactory3 : public IDXGIFactory2 {
 public:
  static constexpr IID iid = pellornIid(0x113);
  using Base = IDXGIFactory2;
};

class IDXGIFactory4 : public IDXGIFactory3 {
 public:
  static constexpr IID iid = pellornIid(0x114);
  using Base = IDXGIFactory3;
  virtual HRESULT EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) = 0;
};

// The entry point: `riid` picks the factory version, such as IDXGIFactory4::iid, and `factory`
// must point to a pointer of that same type.
HRESULT CreateDXGIFactory1(REFIID riid, void** factory);
