/*
 * Work flows from plain structures to COM objects: a caller fills a description, and the device
 * hands back an object through an IID and a void** pair. Command lists record into an allocator,
 * are closed and then run on a queue, and a fence tells when the allocator can be reused. Root
 * signatures take a detour, being serialised to a blob before the device builds an object from the
 * bytes. Many structures are tagged unions, where a type, dimension or version field says which
 * member is live. Interfaces form single-inheritance chains, in which several numbered steps add
 * nothing but their own IID.
 */
#pragma once
// Direct3D 12: the enumerations, structures and interfaces the renderer calls,
// with the platform's names and values. Interfaces are abstract classes; the
// software GPU implements them on the CPU.

#include "gpu/blob.h"
#include "gpu/com.h"
#include "gpu/dxgi.h"

using D3D12_GPU_VIRTUAL_ADDRESS = UINT64;

// The values grow with the level, so levels can be compared with < and >=.
enum D3D_FEATURE_LEVEL : int {
  D3D_FEATURE_LEVEL_11_0 = 0xb000,
  D3D_FEATURE_LEVEL_11_1 = 0xb100,
  D3D_FEATURE_LEVEL_12_0 = 0xc000,
  D3D_FEATURE_LEVEL_12_1 = 0xc100,
  D3D_FEATURE_LEVEL_12_2 = 0xc200,
};

// Read states are separate bits and may be combined, while write states such as RENDER_TARGET or
// COPY_DEST stand alone. COMMON and PRESENT are both 0, so a check for either must compare with
// zero and not test a bit.
enum D3D12_RESOURCE_STATES : int {
  D3D12_RESOURCE_STATE_COMMON = 0,
  D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER = 0x1,
  D3D12_RESOURCE_STATE_INDEX_BUFFER = 0x2,
  D3D12_RESOURCE_STATE_RENDER_TARGET = 0x4,
  D3D12_RESOURCE_STATE_UNORDERED_ACCESS = 0x8,
  D3D12_RESOURCE_STATE_DEPTH_WRITE = 0x10,
  D3D12_RESOURCE_STATE_DEPTH_READ = 0x20,
  D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE = 0x40,
  D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE = 0x80,
  D3D12_RESOURCE_STATE_STREAM_OUT = 0x100,
  D3D12_RESOURCE_STATE_INDIRECT_ARGUMENT = 0x200,
  D3D12_RESOURCE_STATE_COPY_DEST = 0x400,
  D3D12_RESOURCE_STATE_COPY_SOURCE = 0x800,
  D3D12_RESOURCE_STATE_RESOLVE_DEST = 0x1000,
  D3D12_RESOURCE_STATE_RESOLVE_SOURCE = 0x2000,
  D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE = 0x400000,
  // The union of six read states: 0x1 | 0x2 | 0x40 | 0x80 | 0x200 | 0x800 = 0xAC3. Upload-heap
  // resources are kept in this state.
  D3D12_RESOURCE_STATE_GENERIC_READ = 0xAC3,
  D3D12_RESOURCE_STATE_PRESENT = 0,
};
// Without these operators, or-ing two enumerators gives an int, which does not convert back to the
// enumeration implicitly.
DEFINE_ENUM_FLAG_OPERATORS(D3D12_RESOURCE_STATES)

enum D3D12_HEAP_TYPE : int {
  // Starts at 1, so a zero-filled D3D12_HEAP_PROPERTIES names no heap type.
  D3D12_HEAP_TYPE_DEFAULT = 1,
  D3D12_HEAP_TYPE_UPLOAD = 2,
  D3D12_HEAP_TYPE_READBACK = 3,
  D3D12_HEAP_TYPE_CUSTOM = 4,
};

// Values other than UNKNOWN go with CUSTOM heaps; the three standard types imply their own page
// property and pool.
enum D3D12_CPU_PAGE_PROPERTY : int {
  D3D12_CPU_PAGE_PROPERTY_UNKNOWN = 0,
  D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE = 1,
  D3D12_CPU_PAGE_PROPERTY_WRITE_COMBINE = 2,
  D3D12_CPU_PAGE_PROPERTY_WRITE_BACK = 3,
};

enum D3D12_MEMORY_POOL : int { D3D12_MEMORY_POOL_UNKNOWN = 0, D3D12_MEMORY_POOL_L0 = 1, D3D12_MEMORY_POOL_L1 = 2 };

// The kinds a heap takes are expressed by denying the others, so the ALLOW_ONLY values are
// combinations: buffers only is 0x40 | 0x80 = 0xC0, and render-target or depth textures only is
// 0x4 | 0x80 = 0x84. Allowing everything is 0, the same as NONE.
enum D3D12_HEAP_FLAGS : int {
  D3D12_HEAP_FLAG_NONE = 0,
  D3D12_HEAP_FLAG_SHARED = 0x1,
  D3D12_HEAP_FLAG_DENY_BUFFERS = 0x4,
  D3D12_HEAP_FLAG_ALLOW_DISPLAY = 0x8,
  D3D12_HEAP_FLAG_SHARED_CROSS_ADAPTER = 0x20,
  D3D12_HEAP_FLAG_DENY_RT_DS_TEXTURES = 0x40,
  D3D12_HEAP_FLAG_DENY_NON_RT_DS_TEXTURES = 0x80,
  D3D12_HEAP_FLAG_ALLOW_ALL_BUFFERS_AND_TEXTURES = 0,
  D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS = 0xC0,
  D3D12_HEAP_FLAG_ALLOW_ONLY_NON_RT_DS_TEXTURES = 0x44,
  D3D12_HEAP_FLAG_ALLOW_ONLY_RT_DS_TEXTURES = 0x84,
};
DEFINE_ENUM_FLAG_OPERATORS(D3D12_HEAP_FLAGS)

enum D3D12_RESOURCE_DIMENSION : int {
  D3D12_RESOURCE_DIMENSION_UNKNOWN = 0,
  D3D12_RESOURCE_DIMENSION_BUFFER = 1,
  D3D12_RESOURCE_DIMENSION_TEXTURE1D = 2,
  D3D12_RESOURCE_DIMENSION_TEXTURE2D = 3,
  D3D12_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

// Buffers use ROW_MAJOR; UNKNOWN leaves the arrangement of a texture to the device, which is why
// texels are moved through placed footprints and not by address arithmetic.
enum D3D12_TEXTURE_LAYOUT : int {
  D3D12_TEXTURE_LAYOUT_UNKNOWN = 0,
  D3D12_TEXTURE_LAYOUT_ROW_MAJOR = 1,
  D3D12_TEXTURE_LAYOUT_64KB_UNDEFINED_SWIZZLE = 2,
  D3D12_TEXTURE_LAYOUT_64KB_STANDARD_SWIZZLE = 3,
};

// Most uses must be asked for when the resource is created, but shader reading is the other way
// round: it is allowed unless DENY_SHADER_RESOURCE is set.
enum D3D12_RESOURCE_FLAGS : int {
  D3D12_RESOURCE_FLAG_NONE = 0,
  D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET = 0x1,
  D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL = 0x2,
  D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS = 0x4,
  D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE = 0x8,
  D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER = 0x10,
  D3D12_RESOURCE_FLAG_ALLOW_SIMULTANEOUS_ACCESS = 0x20,
};
DEFINE_ENUM_FLAG_OPERATORS(D3D12_RESOURCE_FLAGS)

enum D3D12_COMMAND_LIST_TYPE : int {
  D3D12_COMMAND_LIST_TYPE_DIRECT = 0,
  D3D12_COMMAND_LIST_TYPE_BUNDLE = 1,
  D3D12_COMMAND_LIST_TYPE_COMPUTE = 2,
  D3D12_COMMAND_LIST_TYPE_COPY = 3,
};

// Plain numbers and not a bit set; they go into the INT Priority field of the queue description.
enum D3D12_COMMAND_QUEUE_PRIORITY : int {
  D3D12_COMMAND_QUEUE_PRIORITY_NORMAL = 0,
  D3D12_COMMAND_QUEUE_PRIORITY_HIGH = 100,
};

enum D3D12_COMMAND_QUEUE_FLAGS : int { D3D12_COMMAND_QUEUE_FLAG_NONE = 0, D3D12_COMMAND_QUEUE_FLAG_DISABLE_GPU_TIMEOUT = 1 };

enum D3D12_FENCE_FLAGS : int {
  D3D12_FENCE_FLAG_NONE = 0,
  D3D12_FENCE_FLAG_SHARED = 0x1,
  D3D12_FENCE_FLAG_SHARED_CROSS_ADAPTER = 0x2,
};
DEFINE_ENUM_FLAG_OPERATORS(D3D12_FENCE_FLAGS)

enum D3D12_DESCRIPTOR_HEAP_TYPE : int {
  D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV = 0,
  D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER = 1,
  D3D12_DESCRIPTOR_HEAP_TYPE_RTV = 2,
  D3D12_DESCRIPTOR_HEAP_TYPE_DSV = 3,
  D3D12_DESCRIPTOR_HEAP_TYPE_NUM_TYPES = 4,
};

enum D3D12_DESCRIPTOR_HEAP_FLAGS : int {
  D3D12_DESCRIPTOR_HEAP_FLAG_NONE = 0,
  D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE = 1,
};

enum D3D12_RESOURCE_BARRIER_TYPE : int {
  D3D12_RESOURCE_BARRIER_TYPE_TRANSITION = 0,
  D3D12_RESOURCE_BARRIER_TYPE_ALIASING = 1,
  D3D12_RESOURCE_BARRIER_TYPE_UAV = 2,
};

enum D3D12_RESOURCE_BARRIER_FLAGS : int {
  D3D12_RESOURCE_BARRIER_FLAG_NONE = 0,
  D3D12_RESOURCE_BARRIER_FLAG_BEGIN_ONLY = 1,
  D3D12_RESOURCE_BARRIER_FLAG_END_ONLY = 2,
};

// Stands for the whole resource in a barrier, instead of one subresource index.
inline constexpr UINT D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES = 0xFFFFFFFF;
// The identity swizzle: 3 bits for each channel hold 0, 1, 2 and 3, and bit 12 is set so that the
// value differs from zero: 8 + 128 + 1536 + 4096 = 0x1688.
inline constexpr UINT D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING = 0x1688;
// Rows of texture data in a buffer start at multiples of this. A row of 100 four-byte texels is
// 400 bytes and takes 512.
inline constexpr UINT D3D12_TEXTURE_DATA_PITCH_ALIGNMENT = 256;
inline constexpr UINT D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT = 512;
inline constexpr UINT64 D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT = 65536;
// Constant buffers are placed and sized in these steps, so a block of 100 bytes still takes 256.
inline constexpr UINT D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT = 256;
// A full chain for a side of 16384 texels: 16384 is 2 to the 14th, and the 1x1 level makes 15.
inline constexpr UINT D3D12_REQ_MIP_LEVELS = 15;
// The largest finite float, handy as a MaxLOD that limits nothing.
inline constexpr FLOAT D3D12_FLOAT32_MAX = 3.402823466e+38f;

enum D3D12_TEXTURE_COPY_TYPE : int {
  D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX = 0,
  D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT = 1,
};

// The value chosen here decides which D3D12_FEATURE_DATA structure the untyped pointer of
// CheckFeatureSupport refers to; the two must be changed together.
enum D3D12_FEATURE : int {
  D3D12_FEATURE_D3D12_OPTIONS = 0,
  D3D12_FEATURE_ARCHITECTURE = 1,
  D3D12_FEATURE_FEATURE_LEVELS = 2,
  D3D12_FEATURE_ROOT_SIGNATURE = 12,
  D3D12_FEATURE_ARCHITECTURE1 = 16,
  D3D12_FEATURE_D3D12_OPTIONS5 = 27,
};

// The gap before 10 keeps "not supported" below both tiers, so a test such as tier >= 1_0 works.
enum D3D12_RAYTRACING_TIER : int {
  D3D12_RAYTRACING_TIER_NOT_SUPPORTED = 0,
  D3D12_RAYTRACING_TIER_1_0 = 10,
  D3D12_RAYTRACING_TIER_1_1 = 11,
};

enum D3D12_RENDER_PASS_TIER : int { D3D12_RENDER_PASS_TIER_0 = 0, D3D12_RENDER_PASS_TIER_1 = 1, D3D12_RENDER_PASS_TIER_2 = 2 };

// VERSION_1 and VERSION_1_0 are one value, so a switch cannot list both.
enum D3D_ROOT_SIGNATURE_VERSION : int {
  D3D_ROOT_SIGNATURE_VERSION_1 = 0x1,
  D3D_ROOT_SIGNATURE_VERSION_1_0 = 0x1,
  D3D_ROOT_SIGNATURE_VERSION_1_1 = 0x2,
};

// Not interchangeable with D3D12_QUERY_TYPE: a timestamp is 1 as a heap type but 2 as a query
// type.
enum D3D12_QUERY_HEAP_TYPE : int {
  D3D12_QUERY_HEAP_TYPE_OCCLUSION = 0,
  D3D12_QUERY_HEAP_TYPE_TIMESTAMP = 1,
  D3D12_QUERY_HEAP_TYPE_PIPELINE_STATISTICS = 2,
};

enum D3D12_QUERY_TYPE : int {
  D3D12_QUERY_TYPE_OCCLUSION = 0,
  D3D12_QUERY_TYPE_BINARY_OCCLUSION = 1,
  D3D12_QUERY_TYPE_TIMESTAMP = 2,
};

// Each dimension enumeration has its own numbering, so values must not be cast across. A 2D
// texture is 4 in the shader, unordered and render-target views, but 3 in depth views and in
// D3D12_RESOURCE_DIMENSION.
enum D3D12_SRV_DIMENSION : int {
  D3D12_SRV_DIMENSION_UNKNOWN = 0,
  D3D12_SRV_DIMENSION_BUFFER = 1,
  D3D12_SRV_DIMENSION_TEXTURE1D = 2,
  D3D12_SRV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D12_SRV_DIMENSION_TEXTURE2D = 4,
  D3D12_SRV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D12_SRV_DIMENSION_TEXTURE3D = 8,
  D3D12_SRV_DIMENSION_TEXTURECUBE = 9,
  D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE = 11,
};

enum D3D12_UAV_DIMENSION : int {
  D3D12_UAV_DIMENSION_UNKNOWN = 0,
  D3D12_UAV_DIMENSION_BUFFER = 1,
  D3D12_UAV_DIMENSION_TEXTURE1D = 2,
  D3D12_UAV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D12_UAV_DIMENSION_TEXTURE2D = 4,
  D3D12_UAV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D12_UAV_DIMENSION_TEXTURE3D = 8,
};

enum D3D12_RTV_DIMENSION : int {
  D3D12_RTV_DIMENSION_UNKNOWN = 0,
  D3D12_RTV_DIMENSION_BUFFER = 1,
  D3D12_RTV_DIMENSION_TEXTURE1D = 2,
  D3D12_RTV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D12_RTV_DIMENSION_TEXTURE2D = 4,
};

enum D3D12_DSV_DIMENSION : int {
  D3D12_DSV_DIMENSION_UNKNOWN = 0,
  D3D12_DSV_DIMENSION_TEXTURE1D = 1,
  D3D12_DSV_DIMENSION_TEXTURE1DARRAY = 2,
  D3D12_DSV_DIMENSION_TEXTURE2D = 3,
};

// Read-only views let depth or stencil be tested while a shader reads the same texture.
enum D3D12_DSV_FLAGS : int { D3D12_DSV_FLAG_NONE = 0, D3D12_DSV_FLAG_READ_ONLY_DEPTH = 1, D3D12_DSV_FLAG_READ_ONLY_STENCIL = 2 };

enum D3D12_CLEAR_FLAGS : int { D3D12_CLEAR_FLAG_DEPTH = 1, D3D12_CLEAR_FLAG_STENCIL = 2 };
DEFINE_ENUM_FLAG_OPERATORS(D3D12_CLEAR_FLAGS)

enum D3D12_BUFFER_SRV_FLAGS : int { D3D12_BUFFER_SRV_FLAG_NONE = 0, D3D12_BUFFER_SRV_FLAG_RAW = 1 };
enum D3D12_BUFFER_UAV_FLAGS : int { D3D12_BUFFER_UAV_FLAG_NONE = 0, D3D12_BUFFER_UAV_FLAG_RAW = 1 };

// Built from bits: 0x1 is linear between mips, 0x4 linear magnification, 0x10 linear minification
// and 0x40 anisotropic. Hence 0x10 | 0x4 = 0x14 with point mips, and 0x15 with linear ones.
enum D3D12_FILTER : int {
  D3D12_FILTER_MIN_MAG_MIP_POINT = 0,
  D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
  D3D12_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
  D3D12_FILTER_ANISOTROPIC = 0x55,
};

// Zero is no valid mode, so a zero-filled sampler description still needs its three address modes
// set.
enum D3D12_TEXTURE_ADDRESS_MODE : int {
  D3D12_TEXTURE_ADDRESS_MODE_WRAP = 1,
  D3D12_TEXTURE_ADDRESS_MODE_MIRROR = 2,
  D3D12_TEXTURE_ADDRESS_MODE_CLAMP = 3,
  D3D12_TEXTURE_ADDRESS_MODE_BORDER = 4,
  D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE = 5,
};

enum D3D12_COMPARISON_FUNC : int {
  D3D12_COMPARISON_FUNC_NEVER = 1,
  D3D12_COMPARISON_FUNC_LESS = 2,
  D3D12_COMPARISON_FUNC_EQUAL = 3,
  D3D12_COMPARISON_FUNC_LESS_EQUAL = 4,
  D3D12_COMPARISON_FUNC_GREATER = 5,
  D3D12_COMPARISON_FUNC_NOT_EQUAL = 6,
  D3D12_COMPARISON_FUNC_GREATER_EQUAL = 7,
  D3D12_COMPARISON_FUNC_ALWAYS = 8,
};

// The marker modes tie the write to the progress of surrounding work, which lets the values show
// afterwards how far the GPU came.
enum D3D12_WRITEBUFFERIMMEDIATE_MODE : int {
  D3D12_WRITEBUFFERIMMEDIATE_MODE_DEFAULT = 0,
  D3D12_WRITEBUFFERIMMEDIATE_MODE_MARKER_IN = 1,
  D3D12_WRITEBUFFERIMMEDIATE_MODE_MARKER_OUT = 2,
};

// For the standard types the page property and pool stay UNKNOWN. The masks hold one bit per node,
// and the visible mask must include the creation node.
struct D3D12_HEAP_PROPERTIES {
  D3D12_HEAP_TYPE Type;
  D3D12_CPU_PAGE_PROPERTY CPUPageProperty;
  D3D12_MEMORY_POOL MemoryPoolPreference;
  UINT CreationNodeMask;
  UINT VisibleNodeMask;
};

struct D3D12_HEAP_DESC {
  UINT64 SizeInBytes;
  D3D12_HEAP_PROPERTIES Properties;
  // 0 asks for the default of 64 KiB.
  UINT64 Alignment;
  D3D12_HEAP_FLAGS Flags;
};

// A buffer uses the same record: Width is its size in bytes, Height, DepthOrArraySize and
// MipLevels are 1, Format is unknown and Layout is ROW_MAJOR.
struct D3D12_RESOURCE_DESC {
  D3D12_RESOURCE_DIMENSION Dimension;
  UINT64 Alignment;
  UINT64 Width;
  UINT Height;
  // Depth for a 3D texture, otherwise the number of array slices; Dimension decides which.
  UINT16 DepthOrArraySize;
  // 0 asks for the full chain: 1024 x 512 then has 11 levels, down to 1x1.
  UINT16 MipLevels;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D12_TEXTURE_LAYOUT Layout;
  D3D12_RESOURCE_FLAGS Flags;
};

// Half open, so Begin equal to End means no bytes. When mapping, that is different from a null
// range, which stands for the whole subresource.
struct D3D12_RANGE {
  SIZE_T Begin;
  SIZE_T End;
};

// The right, bottom and back edges are exclusive: left 16 and right 48 cover 32 texels. The order
// of the members is the three near edges and then the three far ones.
struct D3D12_BOX {
  UINT left;
  UINT top;
  UINT front;
  UINT right;
  UINT bottom;
  UINT back;
};

// Signed, unlike D3D12_BOX, with right and bottom exclusive as well.
struct D3D12_RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct D3D12_VIEWPORT {
  FLOAT TopLeftX;
  FLOAT TopLeftY;
  FLOAT Width;
  FLOAT Height;
  FLOAT MinDepth;
  FLOAT MaxDepth;
};

// A resource placed in a heap needs an offset that is a multiple of Alignment, with SizeInBytes
// free from there on.
struct D3D12_RESOURCE_ALLOCATION_INFO {
  UINT64 SizeInBytes;
  UINT64 Alignment;
};

struct D3D12_DEPTH_STENCIL_VALUE {
  FLOAT Depth;
  UINT8 Stencil;
};

// Format tells whether the colour or the depth-stencil member is meant. They share storage, so
// setting Color[0] also overwrites Depth.
struct D3D12_CLEAR_VALUE {
  DXGI_FORMAT Format;
  union {
    FLOAT Color[4];
    D3D12_DEPTH_STENCIL_VALUE DepthStencil;
  };
};

// Describes texels laid out row by row in a buffer. RowPitch is the padded distance between rows,
// so a copy by the CPU must step by it and not by the width times the texel size.
struct D3D12_SUBRESOURCE_FOOTPRINT {
  DXGI_FORMAT Format;
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT RowPitch;
};

// The texel (x, y, z) begins at Offset + (z * Height + y) * RowPitch + x * texel size for
// uncompressed formats. Offset itself is a multiple of 512.
struct D3D12_PLACED_SUBRESOURCE_FOOTPRINT {
  UINT64 Offset;
  D3D12_SUBRESOURCE_FOOTPRINT Footprint;
};

// Declared early because the copy and barrier structures hold pointers to it; the class itself
// comes after the structures.
class ID3D12Resource;

// Type picks the union member: a subresource index for a texture, a placed footprint for a buffer
// that holds texels. Setting one while Type names the other makes the index and the low half of
// Offset be mistaken for each other.
struct D3D12_TEXTURE_COPY_LOCATION {
  ID3D12Resource* pResource;
  D3D12_TEXTURE_COPY_TYPE Type;
  union {
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT PlacedFootprint;
    // For single-plane formats this is mip + slice * mip levels: mip 2 of slice 3 in a texture
    // with 10 levels is 32.
    UINT SubresourceIndex;
  };
};

struct D3D12_RESOURCE_TRANSITION_BARRIER {
  ID3D12Resource* pResource;
  UINT Subresource;
  // Must be the state the subresource is really in, as the caller tracks it, and must differ from
  // StateAfter.
  D3D12_RESOURCE_STATES StateBefore;
  D3D12_RESOURCE_STATES StateAfter;
};

// Used when placed resources overlap in one heap; a null pointer leaves that side unspecified.
struct D3D12_RESOURCE_ALIASING_BARRIER {
  ID3D12Resource* pResourceBefore;
  ID3D12Resource* pResourceAfter;
};

// Makes earlier unordered writes visible to later accesses without a change of state. A null
// resource covers unordered accesses in general.
struct D3D12_RESOURCE_UAV_BARRIER {
  ID3D12Resource* pResource;
};

// Type says which union member is read. The pointers inside are plain ones and hold no reference
// on the resource.
struct D3D12_RESOURCE_BARRIER {
  D3D12_RESOURCE_BARRIER_TYPE Type;
  D3D12_RESOURCE_BARRIER_FLAGS Flags;
  union {
    D3D12_RESOURCE_TRANSITION_BARRIER Transition;
    D3D12_RESOURCE_ALIASING_BARRIER Aliasing;
    D3D12_RESOURCE_UAV_BARRIER UAV;
  };
};

struct D3D12_COMMAND_QUEUE_DESC {
  D3D12_COMMAND_LIST_TYPE Type;
  INT Priority;
  D3D12_COMMAND_QUEUE_FLAGS Flags;
  // One bit per node, so node 1 is 0x2; 0 is accepted for a single node. A queue belongs to one
  // node.
  UINT NodeMask;
};

struct D3D12_DESCRIPTOR_HEAP_DESC {
  D3D12_DESCRIPTOR_HEAP_TYPE Type;
  UINT NumDescriptors;
  // Shader visibility applies to the CBV_SRV_UAV and SAMPLER types; render-target and depth views
  // are reached through CPU handles.
  D3D12_DESCRIPTOR_HEAP_FLAGS Flags;
  UINT NodeMask;
};

// Descriptor i lies at ptr + i * GetDescriptorHandleIncrementSize(type). The CPU and GPU handles
// are separate types, so that one cannot be passed for the other.
struct D3D12_CPU_DESCRIPTOR_HANDLE {
  SIZE_T ptr;
};

struct D3D12_GPU_DESCRIPTOR_HANDLE {
  UINT64 ptr;
};

struct D3D12_QUERY_HEAP_DESC {
  D3D12_QUERY_HEAP_TYPE Type;
  UINT Count;
  UINT NodeMask;
};

// Address and size are both multiples of 256; a 260-byte block is described with 512.
struct D3D12_CONSTANT_BUFFER_VIEW_DESC {
  D3D12_GPU_VIRTUAL_ADDRESS BufferLocation;
  UINT SizeInBytes;
};

// Counts in elements and not bytes. For structured data the format is unknown and the stride gives
// the element size: FirstElement 16 with stride 32 starts at byte 512. A typed view leaves the
// stride 0, and a raw view counts 4-byte words.
struct D3D12_BUFFER_SRV {
  UINT64 FirstElement;
  UINT NumElements;
  UINT StructureByteStride;
  D3D12_BUFFER_SRV_FLAGS Flags;
};

struct D3D12_TEX2D_SRV {
  UINT MostDetailedMip;
  // Counted from MostDetailedMip, with 0xFFFFFFFF meaning the rest of the chain.
  UINT MipLevels;
  UINT PlaneSlice;
  FLOAT ResourceMinLODClamp;
};

struct D3D12_TEX3D_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
  FLOAT ResourceMinLODClamp;
};

// The structure is named by address alone, so the view is created with a null resource.
struct D3D12_RAYTRACING_ACCELERATION_STRUCTURE_SRV {
  D3D12_GPU_VIRTUAL_ADDRESS Location;
};

// ViewDimension picks the union member and has to fit the resource.
struct D3D12_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D12_SRV_DIMENSION ViewDimension;
  // Zero is not the identity: it would read the first channel four times. Ordinary views set
  // D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING.
  UINT Shader4ComponentMapping;
  union {
    D3D12_BUFFER_SRV Buffer;
    D3D12_TEX2D_SRV Texture2D;
    D3D12_TEX3D_SRV Texture3D;
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_SRV RaytracingAccelerationStructure;
  };
};

struct D3D12_BUFFER_UAV {
  UINT64 FirstElement;
  UINT NumElements;
  UINT StructureByteStride;
  // Where the hidden counter of an append or consume buffer lies, within the separate counter
  // resource given at creation; 0 when there is none.
  UINT64 CounterOffsetInBytes;
  D3D12_BUFFER_UAV_FLAGS Flags;
};

struct D3D12_TEX2D_UAV {
  UINT MipSlice;
  UINT PlaneSlice;
};

struct D3D12_TEX3D_UAV {
  UINT MipSlice;
  UINT FirstWSlice;
  // The number of depth slices from FirstWSlice on, with 0xFFFFFFFF meaning up to the last one.
  UINT WSize;
};

struct D3D12_UNORDERED_ACCESS_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D12_UAV_DIMENSION ViewDimension;
  union {
    D3D12_BUFFER_UAV Buffer;
    D3D12_TEX2D_UAV Texture2D;
    D3D12_TEX3D_UAV Texture3D;
  };
};

struct D3D12_TEX2D_RTV {
  UINT MipSlice;
  UINT PlaneSlice;
};

struct D3D12_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D12_RTV_DIMENSION ViewDimension;
  // Texture2D is the one member here, although the dimension enumeration names further kinds.
  union {
    D3D12_TEX2D_RTV Texture2D;
  };
};

struct D3D12_TEX2D_DSV {
  UINT MipSlice;
};

// Format is a depth format even where the texture was created typeless so that shaders can read it
// through another view.
struct D3D12_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D12_DSV_DIMENSION ViewDimension;
  D3D12_DSV_FLAGS Flags;
  union {
    D3D12_TEX2D_DSV Texture2D;
  };
};

struct D3D12_SAMPLER_DESC {
  D3D12_FILTER Filter;
  D3D12_TEXTURE_ADDRESS_MODE AddressU;
  D3D12_TEXTURE_ADDRESS_MODE AddressV;
  D3D12_TEXTURE_ADDRESS_MODE AddressW;
  FLOAT MipLODBias;
  // Matters for anisotropic filtering; the point and linear filters ignore it.
  UINT MaxAnisotropy;
  D3D12_COMPARISON_FUNC ComparisonFunc;
  FLOAT BorderColor[4];
  FLOAT MinLOD;
  FLOAT MaxLOD;
};

struct D3D12_WRITEBUFFERIMMEDIATE_PARAMETER {
  D3D12_GPU_VIRTUAL_ADDRESS Dest;
  UINT Value;
};

// Filled by the device on CheckFeatureSupport, for a buffer the caller owns.
struct D3D12_FEATURE_DATA_D3D12_OPTIONS5 {
  BOOL SRVOnlyTiledResourceTier3;
  D3D12_RENDER_PASS_TIER RenderPassesTier;
  D3D12_RAYTRACING_TIER RaytracingTier;
};

struct D3D12_FEATURE_DATA_ROOT_SIGNATURE {
  // Read and written: the caller puts in the highest version it knows, and the query lowers it to
  // what the device takes.
  D3D_ROOT_SIGNATURE_VERSION HighestVersion;
};

struct D3D12_FEATURE_DATA_ARCHITECTURE {
  // An input, unlike the fields after it: the caller chooses the node before the query.
  UINT NodeIndex;
  BOOL TileBasedRenderer;
  BOOL UMA;
  BOOL CacheCoherentUMA;
};

struct D3D12_FEATURE_DATA_ARCHITECTURE1 {
  UINT NodeIndex;
  BOOL TileBasedRenderer;
  BOOL UMA;
  BOOL CacheCoherentUMA;
  BOOL IsolatedMMU;
};

// The first two fields are inputs and the last is the answer, picked from the requested list. A
// level that was left out of the list is therefore not reported, even if the device has it.
struct D3D12_FEATURE_DATA_FEATURE_LEVELS {
  UINT NumFeatureLevels;
  const D3D_FEATURE_LEVEL* pFeatureLevelsRequested;
  D3D_FEATURE_LEVEL MaxSupportedFeatureLevel;
};

// Root signatures.
enum D3D12_DESCRIPTOR_RANGE_TYPE : int {
  // The order differs from D3D12_ROOT_PARAMETER_TYPE, where CBV is 2, SRV 3 and UAV 4, so the two
  // must not be cast into each other.
  D3D12_DESCRIPTOR_RANGE_TYPE_SRV = 0,
  D3D12_DESCRIPTOR_RANGE_TYPE_UAV = 1,
  D3D12_DESCRIPTOR_RANGE_TYPE_CBV = 2,
  D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER = 3,
};

// Promises about when descriptors and the data behind them may change. The data bits have the same
// values in D3D12_ROOT_DESCRIPTOR_FLAGS; the descriptor bits are missing there, because a root
// descriptor sits in no heap.
enum D3D12_DESCRIPTOR_RANGE_FLAGS : int {
  D3D12_DESCRIPTOR_RANGE_FLAG_NONE = 0,
  D3D12_DESCRIPTOR_RANGE_FLAG_DESCRIPTORS_VOLATILE = 0x1,
  D3D12_DESCRIPTOR_RANGE_FLAG_DATA_VOLATILE = 0x2,
  D3D12_DESCRIPTOR_RANGE_FLAG_DATA_STATIC_WHILE_SET_AT_EXECUTE = 0x4,
  D3D12_DESCRIPTOR_RANGE_FLAG_DATA_STATIC = 0x8,
  D3D12_DESCRIPTOR_RANGE_FLAG_DESCRIPTORS_STATIC_KEEPING_BUFFER_BOUNDS_CHECKS = 0x10000,
};
DEFINE_ENUM_FLAG_OPERATORS(D3D12_DESCRIPTOR_RANGE_FLAGS)

enum D3D12_ROOT_DESCRIPTOR_FLAGS : int {
  D3D12_ROOT_DESCRIPTOR_FLAG_NONE = 0,
  D3D12_ROOT_DESCRIPTOR_FLAG_DATA_VOLATILE = 0x2,
  D3D12_ROOT_DESCRIPTOR_FLAG_DATA_STATIC_WHILE_SET_AT_EXECUTE = 0x4,
  D3D12_ROOT_DESCRIPTOR_FLAG_DATA_STATIC = 0x8,
};
DEFINE_ENUM_FLAG_OPERATORS(D3D12_ROOT_DESCRIPTOR_FLAGS)

inline constexpr UINT D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND = 0xFFFFFFFF;

// For the offset, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND puts a range right behind the one before:
// after 3 descriptors at 0 it starts at 3.
struct D3D12_DESCRIPTOR_RANGE {
  D3D12_DESCRIPTOR_RANGE_TYPE RangeType;
  UINT NumDescriptors;
  UINT BaseShaderRegister;
  UINT RegisterSpace;
  UINT OffsetInDescriptorsFromTableStart;
};

// Flags sits before the offset, so this is 24 bytes against 20 and an array of one kind cannot be
// read as the other; converting takes a copy field by field.
struct D3D12_DESCRIPTOR_RANGE1 {
  D3D12_DESCRIPTOR_RANGE_TYPE RangeType;
  UINT NumDescriptors;
  UINT BaseShaderRegister;
  UINT RegisterSpace;
  D3D12_DESCRIPTOR_RANGE_FLAGS Flags;
  UINT OffsetInDescriptorsFromTableStart;
};

struct D3D12_ROOT_DESCRIPTOR_TABLE {
  UINT NumDescriptorRanges;
  // Borrowed memory: the ranges must stay alive until the description has been serialised, after
  // which the blob stands on its own.
  const D3D12_DESCRIPTOR_RANGE* pDescriptorRanges;
};

struct D3D12_ROOT_DESCRIPTOR_TABLE1 {
  UINT NumDescriptorRanges;
  const D3D12_DESCRIPTOR_RANGE1* pDescriptorRanges;
};

// A root signature has room for 64 words of 32 bits. A constant takes one, a root descriptor two
// and a table one, so 16 constants, two descriptors and a table take 21.
struct D3D12_ROOT_CONSTANTS {
  UINT ShaderRegister;
  UINT RegisterSpace;
  UINT Num32BitValues;
};

struct D3D12_ROOT_DESCRIPTOR {
  UINT ShaderRegister;
  UINT RegisterSpace;
};

struct D3D12_ROOT_DESCRIPTOR1 {
  UINT ShaderRegister;
  UINT RegisterSpace;
  D3D12_ROOT_DESCRIPTOR_FLAGS Flags;
};

enum D3D12_ROOT_PARAMETER_TYPE : int {
  D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE = 0,
  D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS = 1,
  D3D12_ROOT_PARAMETER_TYPE_CBV = 2,
  D3D12_ROOT_PARAMETER_TYPE_SRV = 3,
  D3D12_ROOT_PARAMETER_TYPE_UAV = 4,
};

// One stage or ALL, not a set of bits: a parameter needed by two stages has to be ALL. Compute
// signatures use ALL too.
enum D3D12_SHADER_VISIBILITY : int {
  D3D12_SHADER_VISIBILITY_ALL = 0,
  D3D12_SHADER_VISIBILITY_VERTEX = 1,
  D3D12_SHADER_VISIBILITY_HULL = 2,
  D3D12_SHADER_VISIBILITY_DOMAIN = 3,
  D3D12_SHADER_VISIBILITY_GEOMETRY = 4,
  D3D12_SHADER_VISIBILITY_PIXEL = 5,
  D3D12_SHADER_VISIBILITY_AMPLIFICATION = 6,
  D3D12_SHADER_VISIBILITY_MESH = 7,
};

// The CBV, SRV and UAV types share the Descriptor member; tables and constants have one each.
struct D3D12_ROOT_PARAMETER {
  D3D12_ROOT_PARAMETER_TYPE ParameterType;
  union {
    D3D12_ROOT_DESCRIPTOR_TABLE DescriptorTable;
    D3D12_ROOT_CONSTANTS Constants;
    D3D12_ROOT_DESCRIPTOR Descriptor;
  };
  D3D12_SHADER_VISIBILITY ShaderVisibility;
};

struct D3D12_ROOT_PARAMETER1 {
  D3D12_ROOT_PARAMETER_TYPE ParameterType;
  union {
    D3D12_ROOT_DESCRIPTOR_TABLE1 DescriptorTable;
    D3D12_ROOT_CONSTANTS Constants;
    D3D12_ROOT_DESCRIPTOR1 Descriptor;
  };
  D3D12_SHADER_VISIBILITY ShaderVisibility;
};

enum D3D12_STATIC_BORDER_COLOR : int {
  D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK = 0,
  D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK = 1,
  D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE = 2,
};

struct D3D12_STATIC_SAMPLER_DESC {
  D3D12_FILTER Filter;
  D3D12_TEXTURE_ADDRESS_MODE AddressU;
  D3D12_TEXTURE_ADDRESS_MODE AddressV;
  D3D12_TEXTURE_ADDRESS_MODE AddressW;
  FLOAT MipLODBias;
  UINT MaxAnisotropy;
  D3D12_COMPARISON_FUNC ComparisonFunc;
  // One of three fixed colours, where D3D12_SAMPLER_DESC takes four free floats: a static sampler
  // is part of the root signature and uses no heap.
  D3D12_STATIC_BORDER_COLOR BorderColor;
  FLOAT MinLOD;
  FLOAT MaxLOD;
  UINT ShaderRegister;
  UINT RegisterSpace;
  D3D12_SHADER_VISIBILITY ShaderVisibility;
};

// A pipeline with an input layout needs the input-assembler flag. The DENY flags take root access
// away from stages that do not need it, while zero leaves it to them.
enum D3D12_ROOT_SIGNATURE_FLAGS : int {
  D3D12_ROOT_SIGNATURE_FLAG_NONE = 0,
  D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT = 0x1,
  D3D12_ROOT_SIGNATURE_FLAG_DENY_VERTEX_SHADER_ROOT_ACCESS = 0x2,
  D3D12_ROOT_SIGNATURE_FLAG_DENY_HULL_SHADER_ROOT_ACCESS = 0x4,
  D3D12_ROOT_SIGNATURE_FLAG_DENY_DOMAIN_SHADER_ROOT_ACCESS = 0x8,
  D3D12_ROOT_SIGNATURE_FLAG_DENY_GEOMETRY_SHADER_ROOT_ACCESS = 0x10,
  D3D12_ROOT_SIGNATURE_FLAG_DENY_PIXEL_SHADER_ROOT_ACCESS = 0x20,
  D3D12_ROOT_SIGNATURE_FLAG_ALLOW_STREAM_OUTPUT = 0x40,
  D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE = 0x80,
  D3D12_ROOT_SIGNATURE_FLAG_DENY_AMPLIFICATION_SHADER_ROOT_ACCESS = 0x100,
  D3D12_ROOT_SIGNATURE_FLAG_DENY_MESH_SHADER_ROOT_ACCESS = 0x200,
  D3D12_ROOT_SIGNATURE_FLAG_CBV_SRV_UAV_HEAP_DIRECTLY_INDEXED = 0x400,
  D3D12_ROOT_SIGNATURE_FLAG_SAMPLER_HEAP_DIRECTLY_INDEXED = 0x800,
};
DEFINE_ENUM_FLAG_OPERATORS(D3D12_ROOT_SIGNATURE_FLAGS)

struct D3D12_ROOT_SIGNATURE_DESC {
  UINT NumParameters;
  // The position in this array is the rootParameterIndex of the SetCompute and SetGraphics calls,
  // so reordering the parameters means changing those calls as well.
  const D3D12_ROOT_PARAMETER* pParameters;
  UINT NumStaticSamplers;
  const D3D12_STATIC_SAMPLER_DESC* pStaticSamplers;
  D3D12_ROOT_SIGNATURE_FLAGS Flags;
};

struct D3D12_ROOT_SIGNATURE_DESC1 {
  UINT NumParameters;
  const D3D12_ROOT_PARAMETER1* pParameters;
  UINT NumStaticSamplers;
  const D3D12_STATIC_SAMPLER_DESC* pStaticSamplers;
  D3D12_ROOT_SIGNATURE_FLAGS Flags;
};

// Version picks the member: 1 for Desc_1_0 and 2 for Desc_1_1. The parameter records have
// different layouts, so a wrong version misreads the array.
struct D3D12_VERSIONED_ROOT_SIGNATURE_DESC {
  D3D_ROOT_SIGNATURE_VERSION Version;
  union {
    D3D12_ROOT_SIGNATURE_DESC Desc_1_0;
    D3D12_ROOT_SIGNATURE_DESC1 Desc_1_1;
  };
};

// Pipeline states.
struct D3D12_SHADER_BYTECODE {
  // A null pointer with length 0 leaves the stage out.
  const void* pShaderBytecode;
  SIZE_T BytecodeLength;
};

struct D3D12_CACHED_PIPELINE_STATE {
  const void* pCachedBlob;
  SIZE_T CachedBlobSizeInBytes;
};

enum D3D12_PIPELINE_STATE_FLAGS : int { D3D12_PIPELINE_STATE_FLAG_NONE = 0 };

class ID3D12RootSignature;

struct D3D12_COMPUTE_PIPELINE_STATE_DESC {
  ID3D12RootSignature* pRootSignature;
  D3D12_SHADER_BYTECODE CS;
  UINT NodeMask;
  D3D12_CACHED_PIPELINE_STATE CachedPSO;
  D3D12_PIPELINE_STATE_FLAGS Flags;
};

// Starts at 1, so zero is no factor. The alpha factors of a target take the ALPHA, ZERO and ONE
// values and not the COLOR ones.
enum D3D12_BLEND : int {
  D3D12_BLEND_ZERO = 1,
  D3D12_BLEND_ONE = 2,
  D3D12_BLEND_SRC_COLOR = 3,
  D3D12_BLEND_INV_SRC_COLOR = 4,
  D3D12_BLEND_SRC_ALPHA = 5,
  D3D12_BLEND_INV_SRC_ALPHA = 6,
  D3D12_BLEND_DEST_ALPHA = 7,
  D3D12_BLEND_INV_DEST_ALPHA = 8,
  D3D12_BLEND_DEST_COLOR = 9,
  D3D12_BLEND_INV_DEST_COLOR = 10,
};

// MIN and MAX compare the plain source and destination values and ignore the blend factors.
enum D3D12_BLEND_OP : int {
  D3D12_BLEND_OP_ADD = 1,
  D3D12_BLEND_OP_SUBTRACT = 2,
  D3D12_BLEND_OP_REV_SUBTRACT = 3,
  D3D12_BLEND_OP_MIN = 4,
  D3D12_BLEND_OP_MAX = 5,
};

enum D3D12_LOGIC_OP : int { D3D12_LOGIC_OP_CLEAR = 0, D3D12_LOGIC_OP_NOOP = 4 };

enum D3D12_COLOR_WRITE_ENABLE : int {
  D3D12_COLOR_WRITE_ENABLE_RED = 1,
  D3D12_COLOR_WRITE_ENABLE_GREEN = 2,
  D3D12_COLOR_WRITE_ENABLE_BLUE = 4,
  D3D12_COLOR_WRITE_ENABLE_ALPHA = 8,
  D3D12_COLOR_WRITE_ENABLE_ALL = 15,
};

struct D3D12_RENDER_TARGET_BLEND_DESC {
  BOOL BlendEnable;
  BOOL LogicOpEnable;
  D3D12_BLEND SrcBlend;
  D3D12_BLEND DestBlend;
  D3D12_BLEND_OP BlendOp;
  D3D12_BLEND SrcBlendAlpha;
  D3D12_BLEND DestBlendAlpha;
  D3D12_BLEND_OP BlendOpAlpha;
  D3D12_LOGIC_OP LogicOp;
  // Zero writes no channel, so a zero-filled description draws nothing to the target; ALL is 1 + 2
  // + 4 + 8 = 15.
  UINT8 RenderTargetWriteMask;
};

struct D3D12_BLEND_DESC {
  BOOL AlphaToCoverageEnable;
  // While false, entry 0 of RenderTarget applies to all bound targets and the others are ignored.
  BOOL IndependentBlendEnable;
  D3D12_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

enum D3D12_FILL_MODE : int { D3D12_FILL_MODE_WIREFRAME = 2, D3D12_FILL_MODE_SOLID = 3 };
enum D3D12_CULL_MODE : int { D3D12_CULL_MODE_NONE = 1, D3D12_CULL_MODE_FRONT = 2, D3D12_CULL_MODE_BACK = 3 };
enum D3D12_CONSERVATIVE_RASTERIZATION_MODE : int {
  D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF = 0,
  D3D12_CONSERVATIVE_RASTERIZATION_MODE_ON = 1,
};

// Zero is not a usable default here: fill and cull modes start above it, and a false
// DepthClipEnable switches off clipping against the near and far planes.
struct D3D12_RASTERIZER_DESC {
  D3D12_FILL_MODE FillMode;
  D3D12_CULL_MODE CullMode;
  BOOL FrontCounterClockwise;
  INT DepthBias;
  FLOAT DepthBiasClamp;
  FLOAT SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
  UINT ForcedSampleCount;
  D3D12_CONSERVATIVE_RASTERIZATION_MODE ConservativeRaster;
};

enum D3D12_DEPTH_WRITE_MASK : int { D3D12_DEPTH_WRITE_MASK_ZERO = 0, D3D12_DEPTH_WRITE_MASK_ALL = 1 };
enum D3D12_STENCIL_OP : int { D3D12_STENCIL_OP_KEEP = 1 };

struct D3D12_DEPTH_STENCILOP_DESC {
  D3D12_STENCIL_OP StencilFailOp;
  D3D12_STENCIL_OP StencilDepthFailOp;
  D3D12_STENCIL_OP StencilPassOp;
  D3D12_COMPARISON_FUNC StencilFunc;
};

struct D3D12_DEPTH_STENCIL_DESC {
  BOOL DepthEnable;
  // ZERO keeps the depth test but leaves the stored depth alone, as for transparent geometry drawn
  // after solid.
  D3D12_DEPTH_WRITE_MASK DepthWriteMask;
  D3D12_COMPARISON_FUNC DepthFunc;
  BOOL StencilEnable;
  UINT8 StencilReadMask;
  UINT8 StencilWriteMask;
  D3D12_DEPTH_STENCILOP_DESC FrontFace;
  D3D12_DEPTH_STENCILOP_DESC BackFace;
};

enum D3D12_INPUT_CLASSIFICATION : int {
  D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA = 0,
  D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA = 1,
};

inline constexpr UINT D3D12_APPEND_ALIGNED_ELEMENT = 0xFFFFFFFF;

// Ties a vertex shader input to bytes of a vertex buffer. With D3D12_APPEND_ALIGNED_ELEMENT as the
// offset, an element that follows a three-float position in its slot starts at byte 12.
struct D3D12_INPUT_ELEMENT_DESC {
  LPCSTR SemanticName;
  UINT SemanticIndex;
  DXGI_FORMAT Format;
  UINT InputSlot;
  UINT AlignedByteOffset;
  D3D12_INPUT_CLASSIFICATION InputSlotClass;
  // 0 for per-vertex data; for instance data, the number of instances drawn before stepping to the
  // next element.
  UINT InstanceDataStepRate;
};

struct D3D12_INPUT_LAYOUT_DESC {
  const D3D12_INPUT_ELEMENT_DESC* pInputElementDescs;
  UINT NumElements;
};

struct D3D12_STREAM_OUTPUT_DESC {
  const void* pSODeclaration;
  UINT NumEntries;
  const UINT* pBufferStrides;
  UINT NumStrides;
  UINT RasterizedStream;
};

enum D3D12_INDEX_BUFFER_STRIP_CUT_VALUE : int { D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED = 0 };

// The coarse class fixed in the pipeline, while the list sets the exact topology when drawing:
// TRIANGLE here covers both TRIANGLELIST and TRIANGLESTRIP. The numbers do not match, as 3 is a
// triangle here and a line strip there.
enum D3D12_PRIMITIVE_TOPOLOGY_TYPE : int {
  D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED = 0,
  D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT = 1,
  D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE = 2,
  D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE = 3,
};

enum D3D_PRIMITIVE_TOPOLOGY : int {
  D3D_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
  D3D_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
  D3D_PRIMITIVE_TOPOLOGY_LINELIST = 2,
  D3D_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
  D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
  D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};
using D3D12_PRIMITIVE_TOPOLOGY = D3D_PRIMITIVE_TOPOLOGY;

struct D3D12_GRAPHICS_PIPELINE_STATE_DESC {
  ID3D12RootSignature* pRootSignature;
  D3D12_SHADER_BYTECODE VS;
  D3D12_SHADER_BYTECODE PS;
  D3D12_SHADER_BYTECODE DS;
  D3D12_SHADER_BYTECODE HS;
  D3D12_SHADER_BYTECODE GS;
  D3D12_STREAM_OUTPUT_DESC StreamOutput;
  D3D12_BLEND_DESC BlendState;
  // A bit per sample; 0 discards every sample, so ordinary pipelines set 0xFFFFFFFF.
  UINT SampleMask;
  D3D12_RASTERIZER_DESC RasterizerState;
  D3D12_DEPTH_STENCIL_DESC DepthStencilState;
  D3D12_INPUT_LAYOUT_DESC InputLayout;
  D3D12_INDEX_BUFFER_STRIP_CUT_VALUE IBStripCutValue;
  D3D12_PRIMITIVE_TOPOLOGY_TYPE PrimitiveTopologyType;
  // The number of leading entries of RTVFormats in use; the rest stay DXGI_FORMAT_UNKNOWN.
  UINT NumRenderTargets;
  DXGI_FORMAT RTVFormats[8];
  DXGI_FORMAT DSVFormat;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT NodeMask;
  D3D12_CACHED_PIPELINE_STATE CachedPSO;
  D3D12_PIPELINE_STATE_FLAGS Flags;
};

// Size and stride are both in bytes, so 3600 bytes at stride 12 hold 300 vertices.
struct D3D12_VERTEX_BUFFER_VIEW {
  D3D12_GPU_VIRTUAL_ADDRESS BufferLocation;
  UINT SizeInBytes;
  UINT StrideInBytes;
};

struct D3D12_INDEX_BUFFER_VIEW {
  D3D12_GPU_VIRTUAL_ADDRESS BufferLocation;
  UINT SizeInBytes;
  // A 16- or 32-bit unsigned format, which also gives the index count: 600 bytes are 300 indices
  // or 150.
  DXGI_FORMAT Format;
};

// Debug-layer messages.
enum D3D12_MESSAGE_CATEGORY : int {
  D3D12_MESSAGE_CATEGORY_APPLICATION_DEFINED = 0,
  D3D12_MESSAGE_CATEGORY_MISCELLANEOUS = 1,
  D3D12_MESSAGE_CATEGORY_INITIALIZATION = 2,
  D3D12_MESSAGE_CATEGORY_CLEANUP = 3,
  D3D12_MESSAGE_CATEGORY_COMPILATION = 4,
  D3D12_MESSAGE_CATEGORY_STATE_CREATION = 5,
  D3D12_MESSAGE_CATEGORY_STATE_SETTING = 6,
  D3D12_MESSAGE_CATEGORY_STATE_GETTING = 7,
  D3D12_MESSAGE_CATEGORY_RESOURCE_MANIPULATION = 8,
  D3D12_MESSAGE_CATEGORY_EXECUTION = 9,
  D3D12_MESSAGE_CATEGORY_SHADER = 10,
};

// Smaller numbers are worse, so severity <= WARNING selects warnings, errors and corruption.
enum D3D12_MESSAGE_SEVERITY : int {
  D3D12_MESSAGE_SEVERITY_CORRUPTION = 0,
  D3D12_MESSAGE_SEVERITY_ERROR = 1,
  D3D12_MESSAGE_SEVERITY_WARNING = 2,
  D3D12_MESSAGE_SEVERITY_INFO = 3,
  D3D12_MESSAGE_SEVERITY_MESSAGE = 4,
};

// Message ids are plain numbers; the software GPU's own lie in a range of
// their own (see gpu/testing.h).
enum D3D12_MESSAGE_ID : int {};

struct D3D12_MESSAGE {
  D3D12_MESSAGE_CATEGORY Category;
  D3D12_MESSAGE_SEVERITY Severity;
  D3D12_MESSAGE_ID ID;
  // The text lies behind the record in the same buffer, so copying just the structure leaves this
  // pointer tied to the old buffer.
  const char* pDescription;
  SIZE_T DescriptionByteLength;
};

// A count of 0 means that the list sets no condition, not that nothing matches.
struct D3D12_INFO_QUEUE_FILTER_DESC {
  UINT NumCategories;
  D3D12_MESSAGE_CATEGORY* pCategoryList;
  UINT NumSeverities;
  D3D12_MESSAGE_SEVERITY* pSeverityList;
  UINT NumIDs;
  D3D12_MESSAGE_ID* pIDList;
};

struct D3D12_INFO_QUEUE_FILTER {
  D3D12_INFO_QUEUE_FILTER_DESC AllowList;
  D3D12_INFO_QUEUE_FILTER_DESC DenyList;
};

enum D3D12_MESSAGE_CALLBACK_FLAGS : int {
  D3D12_MESSAGE_CALLBACK_FLAG_NONE = 0,
  D3D12_MESSAGE_CALLBACK_IGNORE_FILTERS = 1,
};

using D3D12MessageFunc = void (*)(D3D12_MESSAGE_CATEGORY category, D3D12_MESSAGE_SEVERITY severity,
                                  D3D12_MESSAGE_ID id, LPCSTR description, void* context);

enum D3D12_DRED_ENABLEMENT : int {
  D3D12_DRED_ENABLEMENT_SYSTEM_CONTROLLED = 0,
  D3D12_DRED_ENABLEMENT_FORCED_OFF = 1,
  D3D12_DRED_ENABLEMENT_FORCED_ON = 2,
};

// Interfaces.

class ID3D12Object : public IUnknown {
 public:
  // The IID is what QueryInterface and IID_PPV_ARGS identify an interface by, so its number must
  // be unique among the interfaces and stay fixed once code is built against it.
  static constexpr IID iid = pellornIid(0x200);
  using Base = IUnknown;
  virtual HRESULT SetName(LPCWSTR name) = 0;
};

class ID3D12DeviceChild : public ID3D12Object {
 public:
  static constexpr IID iid = pellornIid(0x201);
  using Base = ID3D12Object;
  // By the COM rule the returned pointer carries a reference that the caller has to release.
  virtual HRESULT GetDevice(REFIID riid, void** device) = 0;
};

class ID3D12Pageable : public ID3D12DeviceChild {
 public:
  static constexpr IID iid = pellornIid(0x202);
  using Base = ID3D12DeviceChild;
};

class ID3D12Heap : public ID3D12Pageable {
 public:
  static constexpr IID iid = pellornIid(0x203);
  using Base = ID3D12Pageable;
  virtual D3D12_HEAP_DESC GetDesc() = 0;
};

class ID3D12Resource : public ID3D12Pageable {
 public:
  static constexpr IID iid = pellornIid(0x204);
  using Base = ID3D12Pageable;
  // `readRange` tells what the CPU is going to read: null means possibly everything, an empty
  // range nothing, as suits an upload buffer.
  virtual HRESULT Map(UINT subresource, const D3D12_RANGE* readRange, void** data) = 0;
  // `writtenRange` is the counterpart: null means that the whole subresource may have been
  // written, an empty range that nothing was.
  virtual void Unmap(UINT subresource, const D3D12_RANGE* writtenRange) = 0;
  virtual D3D12_RESOURCE_DESC GetDesc() = 0;
  // 0 for textures.
  virtual D3D12_GPU_VIRTUAL_ADDRESS GetGPUVirtualAddress() = 0;
  virtual HRESULT GetHeapProperties(D3D12_HEAP_PROPERTIES* properties, D3D12_HEAP_FLAGS* flags) = 0;
};

class ID3D12CommandAllocator : public ID3D12Pageable {
 public:
  static constexpr IID iid = pellornIid(0x205);
  using Base = ID3D12Pageable;
  // Frees the memory behind lists recorded from this allocator, so it must wait until the GPU has
  // finished them; a fence value signalled after their submission tells when.
  virtual HRESULT Reset() = 0;
};

class ID3D12Fence : public ID3D12Pageable {
 public:
  static constexpr IID iid = pellornIid(0x206);
  using Base = ID3D12Pageable;
  virtual UINT64 GetCompletedValue() = 0;
  // Signals `event` once the fence reaches `value`; a null event makes the
  // call itself wait.
  virtual HRESULT SetEventOnCompletion(UINT64 value, HANDLE event) = 0;
  // Sets the value at once from the CPU, whereas ID3D12CommandQueue::Signal does so after the work
  // submitted before it.
  virtual HRESULT Signal(UINT64 value) = 0;
};

class ID3D12DescriptorHeap : public ID3D12Pageable {
 public:
  static constexpr IID iid = pellornIid(0x207);
  using Base = ID3D12Pageable;
  virtual D3D12_DESCRIPTOR_HEAP_DESC GetDesc() = 0;
  virtual D3D12_CPU_DESCRIPTOR_HANDLE GetCPUDescriptorHandleForHeapStart() = 0;
  // Meaningful for shader-visible heaps; for others there is no GPU address to give.
  virtual D3D12_GPU_DESCRIPTOR_HANDLE GetGPUDescriptorHandleForHeapStart() = 0;
};

class ID3D12QueryHeap : public ID3D12Pageable {
 public:
  static constexpr IID iid = pellornIid(0x208);
  using Base = ID3D12Pageable;
};

// Derives from the device child directly and not from ID3D12Pageable, so it cannot be passed where
// a pageable object is wanted.
class ID3D12RootSignature : public ID3D12DeviceChild {
 public:
  static constexpr IID iid = pellornIid(0x20A);
  using Base = ID3D12DeviceChild;
};

class ID3D12PipelineState : public ID3D12Pageable {
 public:
  static constexpr IID iid = pellornIid(0x209);
  using Base = ID3D12Pageable;
};

class ID3D12CommandList : public ID3D12DeviceChild {
 public:
  static constexpr IID iid = pellornIid(0x210);
  using Base = ID3D12DeviceChild;
  virtual D3D12_COMMAND_LIST_TYPE GetType() = 0;
};

class ID3D12GraphicsCommandList : public ID3D12CommandList {
 public:
  static constexpr IID iid = pellornIid(0x211);
  using Base = ID3D12CommandList;
  // Ends recording. The recording methods return void, so a mistake made while recording can first
  // show up as a failure here.
  virtual HRESULT Close() = 0;
  // Reopens a closed list on an allocator, which may be another one than before. The list itself
  // may be reset right after submission; the allocator may not.
  virtual HRESULT Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState* initialState) = 0;
  virtual void CopyBufferRegion(ID3D12Resource* dst, UINT64 dstOffset, ID3D12Resource* src, UINT64 srcOffset,
                                UINT64 numBytes) = 0;
  // `srcBox` limits the source region and null copies the whole subresource; the destination takes
  // a position but no size.
  virtual void CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT dstX, UINT dstY, UINT dstZ,
                                 const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* srcBox) = 0;
  // Needs two resources of the same size and layout, since it takes no region.
  virtual void CopyResource(ID3D12Resource* dst, ID3D12Resource* src) = 0;
  virtual void ResourceBarrier(UINT numBarriers, const D3D12_RESOURCE_BARRIER* barriers) = 0;
  // At most one heap of each shader-visible type can be bound. It comes before the descriptor
  // tables are set, as those point into the bound heaps.
  virtual void SetDescriptorHeaps(UINT numHeaps, ID3D12DescriptorHeap* const* heaps) = 0;
  virtual void RSSetViewports(UINT numViewports, const D3D12_VIEWPORT* viewports) = 0;
  // Scissoring cannot be switched off, so without a rectangle nothing is drawn.
  virtual void RSSetScissorRects(UINT numRects, const D3D12_RECT* rects) = 0;
  // When the flag is true, `renderTargets` points to one handle and the further targets are the
  // descriptors that follow it in the heap; when false, it is an array of handles.
  virtual void OMSetRenderTargets(UINT numRenderTargets, const D3D12_CPU_DESCRIPTOR_HANDLE* renderTargets,
                                  BOOL singleHandleToDescriptorRange,
                                  const D3D12_CPU_DESCRIPTOR_HANDLE* depthStencil) = 0;
  // With no rectangles the whole view is cleared. Both planes are cleared together by passing
  // DEPTH | STENCIL.
  virtual void ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE view, D3D12_CLEAR_FLAGS flags, FLOAT depth,
                                     UINT8 stencil, UINT numRects, const D3D12_RECT* rects) = 0;
  virtual void ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE view, const FLOAT colour[4], UINT numRects,
                                     const D3D12_RECT* rects) = 0;
  // A timestamp has no beginning, so this call alone records it.
  virtual void EndQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) = 0;
  // Queries are opaque until resolved into a buffer. A timestamp is 8 bytes, so query startIndex +
  // i lands at the offset + 8 * i.
  virtual void ResolveQueryData(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT startIndex, UINT numQueries,
                                ID3D12Resource* destination, UINT64 alignedDestinationOffset) = 0;
  virtual void SetPipelineState(ID3D12PipelineState* pipelineState) = 0;
  // Compute and graphics keep separate root signatures and arguments. Changing to a different one
  // drops the arguments set before, so it goes ahead of the SetComputeRoot calls.
  virtual void SetComputeRootSignature(ID3D12RootSignature* rootSignature) = 0;
  virtual void SetGraphicsRootSignature(ID3D12RootSignature* rootSignature) = 0;
  virtual void SetComputeRootDescriptorTable(UINT rootParameterIndex, D3D12_GPU_DESCRIPTOR_HANDLE baseDescriptor) = 0;
  virtual void SetGraphicsRootDescriptorTable(UINT rootParameterIndex, D3D12_GPU_DESCRIPTOR_HANDLE baseDescriptor) = 0;
  // `destOffset` counts 32-bit values and not bytes: 4 is the fifth constant, at byte 16.
  virtual void SetComputeRoot32BitConstant(UINT rootParameterIndex, UINT value, UINT destOffset) = 0;
  virtual void SetGraphicsRoot32BitConstant(UINT rootParameterIndex, UINT value, UINT destOffset) = 0;
  virtual void SetComputeRoot32BitConstants(UINT rootParameterIndex, UINT count, const void* values,
                                            UINT destOffset) = 0;
  virtual void SetGraphicsRoot32BitConstants(UINT rootParameterIndex, UINT count, const void* values,
                                             UINT destOffset) = 0;
  // Passes a bare address without a size or a descriptor; for constant buffers it is a multiple of
  // 256.
  virtual void SetComputeRootConstantBufferView(UINT rootParameterIndex, D3D12_GPU_VIRTUAL_ADDRESS address) = 0;
  virtual void SetGraphicsRootConstantBufferView(UINT rootParameterIndex, D3D12_GPU_VIRTUAL_ADDRESS address) = 0;
  virtual void SetComputeRootShaderResourceView(UINT rootParameterIndex, D3D12_GPU_VIRTUAL_ADDRESS address) = 0;
  virtual void SetGraphicsRootShaderResourceView(UINT rootParameterIndex, D3D12_GPU_VIRTUAL_ADDRESS address) = 0;
  virtual void SetComputeRootUnorderedAccessView(UINT rootParameterIndex, D3D12_GPU_VIRTUAL_ADDRESS address) = 0;
  virtual void SetGraphicsRootUnorderedAccessView(UINT rootParameterIndex, D3D12_GPU_VIRTUAL_ADDRESS address) = 0;
  virtual void IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) = 0;
  virtual void IASetVertexBuffers(UINT startSlot, UINT numViews, const D3D12_VERTEX_BUFFER_VIEW* views) = 0;
  virtual void IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) = 0;
  // Counts thread groups and not threads: with groups of 8 x 8, a 1920 x 1080 image takes 240 x
  // 135 x 1.
  virtual void Dispatch(UINT groupsX, UINT groupsY, UINT groupsZ) = 0;
  virtual void DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex,
                             UINT startInstance) = 0;
  // `baseVertex` is added to each index after it is read and may be negative: index 7 with base
  // 100 fetches vertex 107.
  virtual void DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex,
                                    INT baseVertex, UINT startInstance) = 0;
};

// Adds an IID and no methods, which still lets code ask for this level and hold a pointer of its
// type.
class ID3D12GraphicsCommandList1 : public ID3D12GraphicsCommandList {
 public:
  static constexpr IID iid = pellornIid(0x212);
  using Base = ID3D12GraphicsCommandList;
};

class ID3D12GraphicsCommandList2 : public ID3D12GraphicsCommandList1 {
 public:
  static constexpr IID iid = pellornIid(0x213);
  using Base = ID3D12GraphicsCommandList1;
  // The two arrays run in parallel with `count` entries; null modes mean the default mode for the
  // writes.
  virtual void WriteBufferImmediate(UINT count, const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER* parameters,
                                    const D3D12_WRITEBUFFERIMMEDIATE_MODE* modes) = 0;
};

class ID3D12GraphicsCommandList3 : public ID3D12GraphicsCommandList2 {
 public:
  static constexpr IID iid = pellornIid(0x214);
  using Base = ID3D12GraphicsCommandList2;
};

class ID3D12GraphicsCommandList4 : public ID3D12GraphicsCommandList3 {
 public:
  static constexpr IID iid = pellornIid(0x215);
  using Base = ID3D12GraphicsCommandList3;
};

class ID3D12CommandQueue : public ID3D12Pageable {
 public:
  static constexpr IID iid = pellornIid(0x220);
  using Base = ID3D12Pageable;
  // The lists must be closed. The array holds base-class pointers, so graphics lists are passed
  // through an array of ID3D12CommandList*.
  virtual void ExecuteCommandLists(UINT numLists, ID3D12CommandList* const* lists) = 0;
  virtual HRESULT Signal(ID3D12Fence* fence, UINT64 value) = 0;
  // Later submissions wait on the GPU until `fence` reaches `value`.
  virtual HRESULT Wait(ID3D12Fence* fence, UINT64 value) = 0;
  // Ticks per second, for turning timestamp differences into time: 25,000 ticks at 10 MHz are 2.5
  // ms.
  virtual HRESULT GetTimestampFrequency(UINT64* frequency) = 0;
  virtual D3D12_COMMAND_QUEUE_DESC GetDesc() = 0;
};

class ID3D12Device : public ID3D12Object {
 public:
  static constexpr IID iid = pellornIid(0x230);
  using Base = ID3D12Object;
  // Gives the number of bits that node masks can use: with two nodes, 0x1 and 0x2 name one each
  // and 0x3 both.
  virtual UINT GetNodeCount() = 0;
  virtual HRESULT CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid, void** queue) = 0;
  virtual HRESULT CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid, void** allocator) = 0;
  // The new list is already open for recording, so it has to be closed before its first Reset.
  virtual HRESULT CreateCommandList(UINT nodeMask, D3D12_COMMAND_LIST_TYPE type, ID3D12CommandAllocator* allocator,
                                    ID3D12PipelineState* initialState, REFIID riid, void** list) = 0;
  // `dataSize` must be the size of the structure that belongs to `feature`, since the pointer
  // itself carries no type.
  virtual HRESULT CheckFeatureSupport(D3D12_FEATURE feature, void* data, UINT dataSize) = 0;
  virtual HRESULT CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID riid, void** heap) = 0;
  virtual UINT GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE type) = 0;
  // The view calls write the descriptor at once and return nothing. Overwriting a descriptor that
  // submitted work still reads must be avoided by the caller.
  virtual void CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc,
                                        D3D12_CPU_DESCRIPTOR_HANDLE destination) = 0;
  // A null `desc` takes the view from the resource's own format. A null resource with a
  // description makes a null descriptor, which still needs its dimension.
  virtual void CreateShaderResourceView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                        D3D12_CPU_DESCRIPTOR_HANDLE destination) = 0;
  virtual void CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource* counter,
                                         const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc,
                                         D3D12_CPU_DESCRIPTOR_HANDLE destination) = 0;
  virtual void CreateRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                      D3D12_CPU_DESCRIPTOR_HANDLE destination) = 0;
  virtual void CreateDepthStencilView(ID3D12Resource* resource, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                      D3D12_CPU_DESCRIPTOR_HANDLE destination) = 0;
  virtual void CreateSampler(const D3D12_SAMPLER_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE destination) = 0;
  virtual D3D12_RESOURCE_ALLOCATION_INFO GetResourceAllocationInfo(UINT visibleMask, UINT numDescs,
                                                                   const D3D12_RESOURCE_DESC* descs) = 0;
  // Creates the resource together with a heap of its own. The heap type bounds the first state:
  // upload resources start in GENERIC_READ and readback ones in COPY_DEST. The clear value is null
  // for buffers.
  virtual HRESULT CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heapProperties, D3D12_HEAP_FLAGS heapFlags,
                                          const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES initialState,
                                          const D3D12_CLEAR_VALUE* optimizedClearValue, REFIID riid,
                                          void** resource) = 0;
  virtual HRESULT CreateHeap(const D3D12_HEAP_DESC* desc, REFIID riid, void** heap) = 0;
  // Puts the resource into an existing heap at an aligned offset. Ranges may overlap, and
  // switching between overlapping resources then needs an aliasing barrier.
  virtual HRESULT CreatePlacedResource(ID3D12Heap* heap, UINT64 heapOffset, const D3D12_RESOURCE_DESC* desc,
                                       D3D12_RESOURCE_STATES initialState,
                                       const D3D12_CLEAR_VALUE* optimizedClearValue, REFIID riid,
                                       void** resource) = 0;
  // Shared handles name fences, heaps and committed resources for other
  // devices of the process; a name is only recorded.
  virtual HRESULT CreateSharedHandle(ID3D12DeviceChild* object, const SECURITY_ATTRIBUTES* attributes,
                                     DWORD access, LPCWSTR name, HANDLE* handle) = 0;
  virtual HRESULT OpenSharedHandle(HANDLE handle, REFIID riid, void** object) = 0;
  virtual HRESULT CreateFence(UINT64 initialValue, D3D12_FENCE_FLAGS flags, REFIID riid, void** fence) = 0;
  // S_OK while the device works; after a removal it gives the cause, where other calls just report
  // that the device is gone.
  virtual HRESULT GetDeviceRemovedReason() = 0;
  // Computes how subresources would lie in a buffer, without needing a resource. `rowSizeInBytes`
  // is the unpadded row and the footprint's RowPitch the padded one, for instance 400 against 512,
  // so an upload copies the first and steps by the second.
  virtual void GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT firstSubresource, UINT numSubresources,
                                     UINT64 baseOffset, D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts,
                                     UINT* numRows, UINT64* rowSizeInBytes, UINT64* totalBytes) = 0;
  virtual HRESULT CreateQueryHeap(const D3D12_QUERY_HEAP_DESC* desc, REFIID riid, void** heap) = 0;
  virtual LUID GetAdapterLuid() = 0;
  // From the bytes a serialiser wrote; every node of `nodeMask` may use it.
  virtual HRESULT CreateRootSignature(UINT nodeMask, const void* blob, SIZE_T blobLength, REFIID riid,
                                      void** rootSignature) = 0;
  // The shaders are kernel tokens (gpu/kernels.h); a kernel that is not
  // registered, or a binding of it the root signature lacks, is refused.
  virtual HRESULT CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID riid,
                                             void** pipelineState) = 0;
  virtual HRESULT CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc, REFIID riid,
                                              void** pipelineState) = 0;
};

// This and the numbered devices up to 5 add one IID each on top of the previous step and declare
// no methods.
class ID3D12Device1 : public ID3D12Device {
 public:
  static constexpr IID iid = pellornIid(0x231);
  using Base = ID3D12Device;
};

class ID3D12Device2 : public ID3D12Device1 {
 public:
  static constexpr IID iid = pellornIid(0x232);
  using Base = ID3D12Device1;
};

class ID3D12Device3 : public ID3D12Device2 {
 public:
  static constexpr IID iid = pellornIid(0x233);
  using Base = ID3D12Device2;
};

class ID3D12Device4 : public ID3D12Device3 {
 public:
  static constexpr IID iid = pellornIid(0x234);
  using Base = ID3D12Device3;
};

class ID3D12Device5 : public ID3D12Device4 {
 public:
  static constexpr IID iid = pellornIid(0x235);
  using Base = ID3D12Device4;
};

class ID3D12InfoQueue : public IUnknown {
 public:
  static constexpr IID iid = pellornIid(0x240);
  using Base = IUnknown;
  // Fills `message` (DescriptionByteLength bytes including the text that
  // follows the record) or, with a null record, gives the length needed.
  virtual HRESULT GetMessage(UINT64 index, D3D12_MESSAGE* message, SIZE_T* messageByteLength) = 0;
  // Valid indices for GetMessage run from 0 to one less than this.
  virtual UINT64 GetNumStoredMessages() = 0;
  virtual void ClearStoredMessages() = 0;
  // Extends the filter on top of the stack, while the push calls put a new one over it and
  // PopStorageFilter brings the earlier one back. Pushes and pops should therefore be paired.
  virtual HRESULT AddStorageFilterEntries(const D3D12_INFO_QUEUE_FILTER* filter) = 0;
  virtual HRESULT PushEmptyStorageFilter() = 0;
  virtual HRESULT PushStorageFilter(const D3D12_INFO_QUEUE_FILTER* filter) = 0;
  virtual void PopStorageFilter() = 0;
  virtual UINT GetStorageFilterStackSize() = 0;
  virtual HRESULT SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY severity, BOOL enable) = 0;
  virtual BOOL GetBreakOnSeverity(D3D12_MESSAGE_SEVERITY severity) = 0;
};

class ID3D12InfoQueue1 : public ID3D12InfoQueue {
 public:
  static constexpr IID iid = pellornIid(0x241);
  using Base = ID3D12InfoQueue;
  // `cookie` receives the number that UnregisterMessageCallback takes, and `context` is handed
  // back to the callback, so it must live until then.
  virtual HRESULT RegisterMessageCallback(D3D12MessageFunc callback, D3D12_MESSAGE_CALLBACK_FLAGS flags,
                                          void* context, DWORD* cookie) = 0;
  virtual HRESULT UnregisterMessageCallback(DWORD cookie) = 0;
};

class ID3D12Debug : public IUnknown {
 public:
  static constexpr IID iid = pellornIid(0x250);
  using Base = IUnknown;
  // Takes effect for devices created afterwards, so it is called before D3D12CreateDevice.
  virtual void EnableDebugLayer() = 0;
};

class ID3D12Debug1 : public ID3D12Debug {
 public:
  static constexpr IID iid = pellornIid(0x251);
  using Base = ID3D12Debug;
};

class ID3D12Debug2 : public ID3D12Debug1 {
 public:
  static constexpr IID iid = pellornIid(0x252);
  using Base = ID3D12Debug1;
};

class ID3D12Debug3 : public ID3D12Debug2 {
 public:
  static constexpr IID iid = pellornIid(0x253);
  using Base = ID3D12Debug2;
};

class ID3D12Debug4 : public ID3D12Debug3 {
 public:
  static constexpr IID iid = pellornIid(0x254);
  using Base = ID3D12Debug3;
};

class ID3D12Debug5 : public ID3D12Debug4 {
 public:
  static constexpr IID iid = pellornIid(0x255);
  using Base = ID3D12Debug4;
  virtual void SetEnableAutoName(BOOL enable) = 0;
};

// As with the debug layer, these settings have to be made before the device is created.
class ID3D12DeviceRemovedExtendedDataSettings : public IUnknown {
 public:
  static constexpr IID iid = pellornIid(0x260);
  using Base = IUnknown;
  virtual void SetAutoBreadcrumbsEnablement(D3D12_DRED_ENABLEMENT enablement) = 0;
  virtual void SetPageFaultEnablement(D3D12_DRED_ENABLEMENT enablement) = 0;
  virtual void SetWatsonDumpEnablement(D3D12_DRED_ENABLEMENT enablement) = 0;
};

class ID3D12DeviceRemovedExtendedDataSettings1 : public ID3D12DeviceRemovedExtendedDataSettings {
 public:
  static constexpr IID iid = pellornIid(0x261);
  using Base = ID3D12DeviceRemovedExtendedDataSettings;
  virtual void SetBreadcrumbContextEnablement(D3D12_DRED_ENABLEMENT enablement) = 0;
};

// Device-removed extended data: breadcrumbs of the lists that ran and the
// allocations around a page fault. Operation codes and allocation types are
// numbers passed through as the test set them.
enum D3D12_AUTO_BREADCRUMB_OP : int {};
// No enumerators are needed: with a fixed underlying type, an int value can be cast to it and back
// unchanged.
enum D3D12_DRED_ALLOCATION_TYPE : int {};

struct D3D12_DRED_BREADCRUMB_CONTEXT {
  // Position of the operation in the node's command history that the text belongs to.
  UINT BreadcrumbIndex;
  const wchar_t* pContextString;
};

// One node describes one command list and the queue it ran on; the nodes form a chain through
// pNext that ends at null. Names come in narrow and wide forms, and one may be null while the
// other is set.
struct D3D12_AUTO_BREADCRUMB_NODE1 {
  const char* pCommandListDebugNameA;
  const wchar_t* pCommandListDebugNameW;
  const char* pCommandQueueDebugNameA;
  const wchar_t* pCommandQueueDebugNameW;
  ID3D12GraphicsCommandList* pCommandList;
  ID3D12CommandQueue* pCommandQueue;
  UINT BreadcrumbCount;
  // Counts the operations that finished. With 10 in the history and a value of 7, entries 0 to 6
  // are done and entry 7 is the first suspect; a value equal to BreadcrumbCount means the list
  // completed.
  const UINT* pLastBreadcrumbValue;
  const D3D12_AUTO_BREADCRUMB_OP* pCommandHistory;
  const D3D12_AUTO_BREADCRUMB_NODE1* pNext;
  UINT BreadcrumbContextsCount;
  D3D12_DRED_BREADCRUMB_CONTEXT* pBreadcrumbContexts;
};

struct D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1 {
  const D3D12_AUTO_BREADCRUMB_NODE1* pHeadAutoBreadcrumbNode;
};

struct D3D12_DRED_ALLOCATION_NODE1 {
  const char* ObjectNameA;
  const wchar_t* ObjectNameW;
  D3D12_DRED_ALLOCATION_TYPE AllocationType;
  const D3D12_DRED_ALLOCATION_NODE1* pNext;
  const IUnknown* pObject;
};

// Two chains around the faulting address: objects that still exist and objects freed recently. A
// match in the second points to memory released while the GPU still used it.
struct D3D12_DRED_PAGE_FAULT_OUTPUT1 {
  D3D12_GPU_VIRTUAL_ADDRESS PageFaultVA;
  const D3D12_DRED_ALLOCATION_NODE1* pHeadExistingAllocationNode;
  const D3D12_DRED_ALLOCATION_NODE1* pHeadRecentFreedAllocationNode;
};

class ID3D12DeviceRemovedExtendedData : public IUnknown {
 public:
  static constexpr IID iid = pellornIid(0x270);
  using Base = IUnknown;
};

class ID3D12DeviceRemovedExtendedData1 : public ID3D12DeviceRemovedExtendedData {
 public:
  static constexpr IID iid = pellornIid(0x271);
  using Base = ID3D12DeviceRemovedExtendedData;
  // Both fail with DXGI_ERROR_NOT_CURRENTLY_AVAILABLE while the device is
  // not removed.
  virtual HRESULT GetAutoBreadcrumbsOutput1(D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1* output) = 0;
  virtual HRESULT GetPageFaultAllocationOutput1(D3D12_DRED_PAGE_FAULT_OUTPUT1* output) = 0;
};

// A device on `adapter` (null: the first adapter). With a null `device` only
// tells whether one could be made.
HRESULT D3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL minimumLevel, REFIID riid, void** device);
// ID3D12Debug…ID3D12Debug5 and the DRED settings.
HRESULT D3D12GetDebugInterface(REFIID riid, void** debug);

// The byte form of a root signature, in the given version (1.1 needs a 1.1
// description). On failure E_INVALIDARG and, when asked for, an error blob
// holding a text that names the parameter and range at fault.
HRESULT D3D12SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC* desc, D3D_ROOT_SIGNATURE_VERSION version,
                                    ID3DBlob** blob, ID3DBlob** errorBlob);
// Takes the version from the description itself instead of from a separate argument, so Version
// and the union member filled in have to agree.
HRESULT D3D12SerializeVersionedRootSignature(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc, ID3DBlob** blob,
                                             ID3DBlob** errorBlob);
// Serialises a description of either version in at most `maxVersion`: a 1.1
// description meant for a 1.0 device loses its range and root-descriptor
// flags.
HRESULT D3DX12SerializeVersionedRootSignature(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc,
                                              D3D_ROOT_SIGNATURE_VERSION maxVersion, ID3DBlob** blob,
                                              ID3DBlob** errorBlob);
