// Views written into descriptor heaps. Each record keeps the view's
// description with defaults filled in and names its resource by serial.

#include "pipeline/binding.h"
#include "device/descriptor_heap.h"
#include "device/device.h"
#include "device/resource.h"

namespace gpu {
namespace {

// Turns view requests into descriptor records. Each create method resolves the destination through
// descriptorAt for the heap type it needs, stops on null, checks the request, and assigns the
// whole Descriptor as its last step, so a refused request does not overwrite the slot. The methods
// return nothing, so a problem shows only through refuse. Serial 0 in a record stands for no
// resource, which is how null views are kept. This helper answers false for a null resource, and
// the callers' null tests are built around that.
bool hasFlag(const Resource* r, D3D12_RESOURCE_FLAGS flag) { return r && (r->desc().Flags & flag) != 0; }

// Whether a buffer view's elements lie inside its buffer; a view whose
// elements have no size is left to the use.
template <class BufferDesc>
bool insideBuffer(const Resource& r, const BufferDesc& b, DXGI_FORMAT format) {
  // The division drops a partial element at the end. A 1024-byte buffer with 16-byte elements
  // holds 64: first 60 with count 4 fits, count 5 does not. Subtracting from the total, after
  // checking first, avoids a sum that could wrap.
  const UINT64 element = bufferElementSize(b, format);
  if (element == 0) return true;
  const UINT64 elements = r.byteSize() / element;
  return b.FirstElement <= elements && b.NumElements <= elements - b.FirstElement;
}

std::string pastBuffer(const Resource& r, UINT64 first, UINT count) {
  return "elements " + std::to_string(first) + " to " + std::to_string(first + count) + " reach past the end of " +
         r.label();
}

}  // namespace

void Device::CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc,
                                      D3D12_CPU_DESCRIPTOR_HANDLE destination) {
  constexpr const char* kCall = "ID3D12Device::CreateConstantBufferView";
  Descriptor* d = descriptorAt(destination, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kCall);
  if (!d) return;
  // Refuses a null description first, then any size or address that is not a multiple of 256: a
  // size of 256 or 512 passes, 300 does not.
  if (!desc || desc->SizeInBytes % D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT ||
      desc->BufferLocation % D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT) {
    refuse(kCall, "location and size must be multiples of 256");
    return;
  }
  UINT64 serial = 0;
  // Address 0 asks for a null view and keeps serial 0 without a lookup. For any other address,
  // serial 0 from bufferAt means that no buffer holds the range.
  if (desc->BufferLocation != 0) {
    serial = bufferAt(desc->BufferLocation, desc->SizeInBytes).first;
    if (serial == 0) {
      refuse(kCall, "the range lies outside every buffer of the device");
      return;
    }
  }
  *d = Descriptor{serial, 0, *desc};
}

void Device::CreateShaderResourceView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                      D3D12_CPU_DESCRIPTOR_HANDLE destination) {
  constexpr const char* kCall = "ID3D12Device::CreateShaderResourceView";
  Descriptor* d = descriptorAt(destination, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kCall);
  if (!d) return;
  auto* r = implOf<Resource>(resource);
  // After this test, a missing description implies a resource, which the default branch below
  // relies on when it reads r.
  if (!r && !desc) {
    refuse(kCall, "a null view needs a description");
    return;
  }
  // No separate null test is needed before r->label(), because hasFlag is false for a null
  // resource.
  if (hasFlag(r, D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE)) {
    refuse(kCall, r->label() + " denies shader resource views");
    return;
  }
  D3D12_SHADER_RESOURCE_VIEW_DESC view{};
  if (desc) {
    view = *desc;
    // The range is checked only when there is both a resource and a buffer view; a null buffer
    // view has no size to compare with.
    if (r && view.ViewDimension == D3D12_SRV_DIMENSION_BUFFER && !insideBuffer(*r, view.Buffer, view.Format)) {
      refuse(kCall, pastBuffer(*r, view.Buffer.FirstElement, view.Buffer.NumElements));
      return;
    }
  } else {
    view.Format = r->desc().Format;
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    // A default cannot be derived for a buffer, since the resource alone does not tell the element
    // size or range.
    if (r->isBuffer()) {
      refuse(kCall, "a buffer view needs a description");
      return;
    }
    // The whole resource: every level, and every slice of an array.
    if (r->desc().Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D) {
      view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
      // All ones in MipLevels asks for every level from the most detailed one down, so the count
      // need not be worked out here.
      view.Texture3D.MipLevels = ~0u;
    } else if (arraySizeOf(r->desc()) > 1) {
      view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
      view.Texture2DArray.MipLevels = ~0u;
      view.Texture2DArray.ArraySize = arraySizeOf(r->desc());
    } else {
      view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
      view.Texture2D.MipLevels = ~0u;
    }
  }
  *d = Descriptor{r ? r->serial() : 0, 0, view};
}

void Device::CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource* counter,
                                       const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc,
                                       D3D12_CPU_DESCRIPTOR_HANDLE destination) {
  constexpr const char* kCall = "ID3D12Device::CreateUnorderedAccessView";
  Descriptor* d = descriptorAt(destination, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kCall);
  if (!d) return;
  auto* r = implOf<Resource>(resource);
  auto* c = implOf<Resource>(counter);
  if (!r && !desc) {
    refuse(kCall, "a null view needs a description");
    return;
  }
  // The null test is needed here, unlike for a denied flag: hasFlag is false for a null resource,
  // so its negation alone would refuse null views and read r for the message.
  if (r && !hasFlag(r, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS)) {
    refuse(kCall, r->label() + " was not created with D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS");
    return;
  }
  D3D12_UNORDERED_ACCESS_VIEW_DESC view{};
  if (desc) {
    view = *desc;
    if (r && view.ViewDimension == D3D12_UAV_DIMENSION_BUFFER && !insideBuffer(*r, view.Buffer, view.Format)) {
      refuse(kCall, pastBuffer(*r, view.Buffer.FirstElement, view.Buffer.NumElements));
      return;
    }
  } else if (r->isBuffer()) {
    refuse(kCall, "a buffer view needs a description");
    return;
  } else {
    view.Format = r->desc().Format;
    // Volumes get a 3D view and other textures a 2D one; the mip slice stays 0 from the cleared
    // structure, so the default covers the top level.
    view.ViewDimension = r->desc().Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? D3D12_UAV_DIMENSION_TEXTURE3D
                                                                                    : D3D12_UAV_DIMENSION_TEXTURE2D;
  }
  *d = Descriptor{r ? r->serial() : 0, c ? c->serial() : 0, view};
}

// Needs a slot in an RTV heap and, for a real resource, the flag that allows render targets.
// Without a description, the view takes the resource's format and mip level 0.
void Device::CreateRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                    D3D12_CPU_DESCRIPTOR_HANDLE destination) {
  constexpr const char* kCall = "ID3D12Device::CreateRenderTargetView";
  Descriptor* d = descriptorAt(destination, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, kCall);
  if (!d) return;
  auto* r = implOf<Resource>(resource);
  if (r && !hasFlag(r, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET)) {
    refuse(kCall, r->label() + " was not created with D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET");
    return;
  }
  if (!r && !desc) {
    refuse(kCall, "a null view needs a description");
    return;
  }
  D3D12_RENDER_TARGET_VIEW_DESC view{};
  if (desc) {
    view = *desc;
  } else {
    view.Format = r->desc().Format;
    view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
  }
  // Levels count from 0, so a texture with 5 levels accepts slices 0 to 4. A null view has no
  // levels to compare with and skips the test.
  if (r && view.Texture2D.MipSlice >= mipLevelsOf(r->desc())) {
    refuse(kCall, "the mip slice is out of range for " + r->label());
    return;
  }
  *d = Descriptor{r ? r->serial() : 0, 0, view};
}

// Follows the same steps as the render target view, with a DSV heap slot and the depth-stencil
// flag. The default view again takes the resource's own format and its top level.
void Device::CreateDepthStencilView(ID3D12Resource* resource, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                    D3D12_CPU_DESCRIPTOR_HANDLE destination) {
  constexpr const char* kCall = "ID3D12Device::CreateDepthStencilView";
  Descriptor* d = descriptorAt(destination, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, kCall);
  if (!d) return;
  auto* r = implOf<Resource>(resource);
  if (r && !hasFlag(r, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL)) {
    refuse(kCall, r->label() + " was not created with D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL");
    return;
  }
  if (!r && !desc) {
    refuse(kCall, "a null view needs a description");
    return;
  }
  D3D12_DEPTH_STENCIL_VIEW_DESC view{};
  if (desc) {
    view = *desc;
  } else {
    view.Format = r->desc().Format;
    view.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
  }
  // Runs after the defaults are filled in, so one test serves both cases; a default view has slice
  // 0.
  if (r && view.Texture2D.MipSlice >= mipLevelsOf(r->desc())) {
    refuse(kCall, "the mip slice is out of range for " + r->label());
    return;
  }
  *d = Descriptor{r ? r->serial() : 0, 0, view};
}

// A sampler refers to no resource, so both serials are 0 and the record holds just the
// description. With nothing to derive defaults from, a null description is refused.
void Device::CreateSampler(const D3D12_SAMPLER_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE destination) {
  constexpr const char* kCall = "ID3D12Device::CreateSampler";
  Descriptor* d = descriptorAt(destination, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, kCall);
  if (!d) return;
  if (!desc) {
    refuse(kCall, "no description");
    return;
  }
  *d = Descriptor{0, 0, *desc};
}

}  // namespace gpu
