/*
 * Turns the registers a kernel declares into views of the memory behind them. For each binding,
 * resolveBindings finds the place with locateBinding, then a Resolver follows root constants, a
 * root address or a table's descriptor, holds the resource it reaches, checks its state and builds
 * a BoundView. Array registers get a TableArray instead, which does the same work for each element
 * on first use. A failure is reported to the device and leaves a null view, so the remaining
 * bindings are still resolved.
 */
#include "pipeline/binding.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "raytracing/accel.h"
#include "device/descriptor_heap.h"
#include "device/device.h"
#include "pipeline/root_signature.h"

namespace gpu {
namespace {

bool visible(D3D12_SHADER_VISIBILITY parameter, D3D12_SHADER_VISIBILITY stage) {
  return parameter == D3D12_SHADER_VISIBILITY_ALL || parameter == stage;
}

// Called for root descriptors only, since locateBinding handles tables and constants in cases of
// their own; the default therefore stands for a root constant buffer view.
D3D12_DESCRIPTOR_RANGE_TYPE kindOf(D3D12_ROOT_PARAMETER_TYPE type) {
  switch (type) {
    case D3D12_ROOT_PARAMETER_TYPE_SRV: return D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    case D3D12_ROOT_PARAMETER_TYPE_UAV: return D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
    default: return D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
  }
}

D3D12_SAMPLER_DESC samplerOf(const D3D12_STATIC_SAMPLER_DESC& s) {
  D3D12_SAMPLER_DESC d{};
  d.Filter = s.Filter;
  d.AddressU = s.AddressU;
  d.AddressV = s.AddressV;
  d.AddressW = s.AddressW;
  d.MipLODBias = s.MipLODBias;
  d.MaxAnisotropy = s.MaxAnisotropy;
  d.ComparisonFunc = s.ComparisonFunc;
  d.MinLOD = s.MinLOD;
  d.MaxLOD = s.MaxLOD;
  // A static sampler names its border colour, which becomes four floats here: transparent black
  // gives 0, 0, 0, 0, opaque black 0, 0, 0, 1 and opaque white 1, 1, 1, 1.
  const float alpha = s.BorderColor == D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK ? 0.0f : 1.0f;
  const float grey = s.BorderColor == D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE ? 1.0f : 0.0f;
  std::fill_n(d.BorderColor, 3, grey);
  d.BorderColor[3] = alpha;
  return d;
}

// The view of a buffer range starting `offset` bytes into `r`, cut at the
// buffer's end.
BoundView bufferView(Resource& r, UINT64 offset, UINT64 size, UINT elementSize, DXGI_FORMAT format) {
  BoundView v;
  // An offset equal to the size passes and gives a view of zero bytes. A larger one would wrap the
  // unsigned subtraction below, so it gets a null view.
  if (offset > r.byteSize()) return v;
  v.bytes = r.bytes() + offset;
  // For example, 128 bytes asked for at offset 192 of a 256-byte buffer become 64.
  v.size = std::min(size, r.byteSize() - offset);
  v.elementSize = elementSize;
  v.format = format;
  return v;
}

// An acceleration structure is reached by its address when rays are traced.
BoundView structureView(D3D12_GPU_VIRTUAL_ADDRESS address) {
  BoundView v;
  v.structure = address;
  return v;
}

// A t register holding a view of something else traces through `address`,
// where no structure lies, and the trace is reported: only a null structure
// (address 0) lets rays miss silently. A view without an address of its own
// (a texture) takes a marker address and the flag the trace names it by.
BoundView tracedAsNoStructure(BoundView v, D3D12_GPU_VIRTUAL_ADDRESS address) {
  v.textureTraced = address == 0;
  v.structure = v.textureTraced ? kTextureViewTraced : address;
  return v;
}

// The part of a texture a view spans: levels from `mip` and array slices
// from `firstSlice` (counts of ~0u reach the end).
struct TextureRange {
  TextureShape shape = TextureShape::Texture2D;
  UINT mip = 0;
  UINT mipCount = 1;
  UINT firstSlice = 0;
  UINT sliceCount = 1;
  float minLodClamp = 0.0f;  // the view's ResourceMinLODClamp, in the resource's levels
};

TextureRange rangeOf(const D3D12_SHADER_RESOURCE_VIEW_DESC& srv) {
  switch (srv.ViewDimension) {
    case D3D12_SRV_DIMENSION_TEXTURE2DARRAY: {
      const auto& a = srv.Texture2DArray;
      return {TextureShape::Texture2DArray, a.MostDetailedMip, a.MipLevels, a.FirstArraySlice, a.ArraySize,
              a.ResourceMinLODClamp};
    }
    case D3D12_SRV_DIMENSION_TEXTURE3D: {
      const auto& t = srv.Texture3D;
      return {TextureShape::Texture3D, t.MostDetailedMip, t.MipLevels, 0, 1, t.ResourceMinLODClamp};
    }
    default: {
      const auto& t = srv.Texture2D;
      return {TextureShape::Texture2D, t.MostDetailedMip, t.MipLevels, 0, 1, t.ResourceMinLODClamp};
    }
  }
}

// The view of `range` of a texture: its most detailed level (slice 0) for
// typed access, and every level for sampling. A range starting outside the
// texture is a null view; counts past its end stop there, and a count of 0
// is taken as 1.
BoundView textureView(Resource& r, const TextureRange& range, DXGI_FORMAT format) {
  BoundView v;
  const UINT mips = mipLevelsOf(r.desc());
  const UINT slices = arraySizeOf(r.desc());
  if (range.mip >= mips || range.firstSlice >= slices) return v;
  // The test above leaves at least one level and one slice, which std::clamp needs for its upper
  // bound. In a texture of 10 levels viewed from level 3, a count of ~0u becomes 7.
  const UINT levelCount = std::clamp(range.mipCount, 1u, mips - range.mip);
  const UINT sliceCount = std::clamp(range.sliceCount, 1u, slices - range.firstSlice);
  // Subresources run through all levels of slice 0, then those of slice 1, and so on: with 5
  // levels, level 2 of slice 3 is 2 + 3 * 5 = 17.
  const UINT first = range.mip + range.firstSlice * mips;
  const SubresourceLayout& l = r.layout(first);
  v.format = format == DXGI_FORMAT_UNKNOWN ? r.desc().Format : format;
  v.texture = true;
  v.width = l.placed.Footprint.Width;
  v.height = l.placed.Footprint.Height;
  v.rowPitch = l.placed.Footprint.RowPitch;
  v.elementSize = bytesPerTexel(v.format);
  v.bytes = r.bytes() + l.placed.Offset;
  // The last row counts its texels but not its padding: 100 by 4 texels of 4 bytes with a row
  // pitch of 512 take 512 * 3 + 400 = 1936 bytes.
  v.size = UINT64{v.rowPitch} * (v.height - 1) + UINT64{v.width} * v.elementSize;
  v.shape = range.shape;
  // The clamp counts the resource's levels, while the view's levels start at 0: a clamp of 3.5 on
  // a view from level 2 becomes 1.5, and one below the view's first level becomes 0.
  v.minLod = std::max(0.0f, range.minLodClamp - static_cast<float>(range.mip));
  for (UINT k = 0; k < levelCount; ++k) {
    const SubresourceLayout& level = r.layout(first + k);
    const auto& f = level.placed.Footprint;
    TextureLevel t{r.bytes() + level.placed.Offset, f.Width, f.Height, f.Depth, f.RowPitch,
                   UINT64{f.RowPitch} * level.numRows};
    // Slices of an array are whole mip chains apart.
    if (range.shape != TextureShape::Texture3D) {
      t.depth = sliceCount;
      // The pitch is measured to the same level one slice on. With a single slice in view there
      // may be no next one in the resource, so it is not looked up.
      t.slicePitch = sliceCount > 1 ? r.layout(first + k + mips).placed.Offset - level.placed.Offset : 0;
    }
    v.levels.push_back(t);
  }
  return v;
}

// Resolves registers on behalf of one named call. Methods that fail report the reason and return a
// null view, and failed() tells afterwards whether that happened at all.
class Resolver {
 public:
  Resolver(Execution& e, D3D12_RESOURCE_STATES srvState, std::string call)
      : e_(e), srvState_(srvState), call_(std::move(call)) {}

  void problem(const KernelBinding& b, const std::string& why) {
    failed_ = true;
    e_.device().report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR,
                       testing::kMessageDescriptorInvalid,
                       call_ + ": " + bindingName(b) + " " + why + " (list " + e_.listLabel() + ")");
  }
  bool failed() const { return failed_; }
  Execution& execution() const { return e_; }
  D3D12_RESOURCE_STATES shaderResourceState() const { return srvState_; }
  const std::string& call() const { return call_; }

  // The resource named by serial, held until the list ends, with its state
  // checked for the use.
  Resource* resource(UINT64 serial, D3D12_RESOURCE_STATES wanted) {
    Resource* r = held(serial);
    if (r) e_.use(*r, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, wanted, call_.c_str());
    return r;
  }
  // As `resource`, with the state checked on the subresources a texture
  // view spans only: the other levels and slices may be in other states
  // (a mip chain reads one level while it writes the next).
  Resource* texture(UINT64 serial, D3D12_RESOURCE_STATES wanted, const TextureRange& range) {
    Resource* r = held(serial);
    if (!r) return nullptr;
    const UINT mips = mipLevelsOf(r->desc());
    // In a volume, one subresource holds the whole depth of a level, so there is a single slice to
    // check.
    const UINT slices = range.shape == TextureShape::Texture3D ? 1 : arraySizeOf(r->desc());
    // A view starting outside the texture reads nothing: the whole resource
    // is checked, as any view of it would be.
    if (range.mip >= mips || range.firstSlice >= slices) {
      e_.use(*r, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, wanted, call_.c_str());
      return r;
    }
    const UINT levelCount = std::clamp(range.mipCount, 1u, mips - range.mip);
    const UINT sliceCount = std::clamp(range.sliceCount, 1u, slices - range.firstSlice);
    for (UINT slice = range.firstSlice; slice < range.firstSlice + sliceCount; ++slice)
      for (UINT mip = range.mip; mip < range.mip + levelCount; ++mip)
        e_.use(*r, mip + slice * mips, wanted, call_.c_str());
    return r;
  }

  BoundView address(const KernelBinding& b, D3D12_GPU_VIRTUAL_ADDRESS va, UINT64 size) {
    // Looked up first, because the address of an acceleration structure also lies in a buffer and
    // would otherwise become a view of plain bytes.
    if (b.kind == D3D12_DESCRIPTOR_RANGE_TYPE_SRV && e_.device().accel().find(va)) return structureView(va);
    const auto [serial, offset] = e_.device().bufferAt(va, 1);
    // There are two ways to end with null here: no buffer at the address (serial 0), or a serial
    // whose object is already gone. Both give the same message.
    Resource* r = serial ? resource(serial, stateFor(b.kind)) : nullptr;
    if (!r) {
      problem(b, "reaches no live buffer");
      return {};
    }
    const BoundView v = bufferView(*r, offset, size, 0, DXGI_FORMAT_UNKNOWN);
    return b.kind == D3D12_DESCRIPTOR_RANGE_TYPE_SRV ? tracedAsNoStructure(v, va) : v;
  }

  // Samplers, constant buffers and acceleration structures are settled first, since they are
  // reached without d.resource; the test for a null view must come after them.
  BoundView descriptor(const KernelBinding& b, const Descriptor& d) {
    if (const auto* s = std::get_if<D3D12_SAMPLER_DESC>(&d.view)) {
      BoundView v;
      v.sampler = *s;
      return v;
    }
    if (const auto* c = std::get_if<D3D12_CONSTANT_BUFFER_VIEW_DESC>(&d.view)) {
      return c->BufferLocation ? address(b, c->BufferLocation, c->SizeInBytes) : BoundView{};
    }
    if (const auto* srv = std::get_if<D3D12_SHADER_RESOURCE_VIEW_DESC>(&d.view);
        srv && srv->ViewDimension == D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE) {
      return structureView(srv->RaytracingAccelerationStructure.Location);
    }
    if (d.resource == 0) return {};  // a null view reads 0
    const auto* srv = std::get_if<D3D12_SHADER_RESOURCE_VIEW_DESC>(&d.view);
    const auto* uav = std::get_if<D3D12_UNORDERED_ACCESS_VIEW_DESC>(&d.view);
    // A t register needs a shader resource view and a u register an unordered access view, because
    // the code below picks its path by which of the two pointers is set.
    if ((b.kind == D3D12_DESCRIPTOR_RANGE_TYPE_SRV && !srv) || (b.kind == D3D12_DESCRIPTOR_RANGE_TYPE_UAV && !uav)) {
      problem(b, "is bound to a descriptor of another kind");
      return {};
    }
    const bool buffer = srv ? srv->ViewDimension == D3D12_SRV_DIMENSION_BUFFER
                            : uav->ViewDimension == D3D12_UAV_DIMENSION_BUFFER;
    const TextureRange range =
        srv ? rangeOf(*srv) : TextureRange{TextureShape::Texture2D, uav->Texture2D.MipSlice};
    Resource* r = buffer ? resource(d.resource, stateFor(b.kind)) : texture(d.resource, stateFor(b.kind), range);
    if (!r) {
      problem(b, "names a resource that no longer exists");
      return {};
    }
    if (buffer && srv) {
      const UINT e = bufferElementSize(srv->Buffer, srv->Format);
      // Views count in elements and bufferView in bytes: first element 10 with a stride of 16
      // starts at byte 160. The same offset goes into the traced address, so a reported trace
      // names the start of the view.
      const UINT64 offset = srv->Buffer.FirstElement * e;
      return tracedAsNoStructure(bufferView(*r, offset, UINT64{srv->Buffer.NumElements} * e, e, srv->Format),
                                 r->GetGPUVirtualAddress() + offset);
    }
    if (buffer) {
      const UINT e = bufferElementSize(uav->Buffer, uav->Format);
      return bufferView(*r, uav->Buffer.FirstElement * e, UINT64{uav->Buffer.NumElements} * e, e, uav->Format);
    }
    // Address 0 tells tracedAsNoStructure that this is a texture, which gets the marker address
    // and the flag.
    if (srv) return tracedAsNoStructure(textureView(*r, range, srv->Format), 0);
    return textureView(*r, range, uav->Format);
  }

  // The record `offset` descriptors after a table's GPU handle, in the heap
  // the list set that holds the handle; null with the reason when there is
  // none, the record past the heap's end never being read.
  const Descriptor* tableEntry(UINT64 handle, UINT64 offset, std::string& why) {
    for (DescriptorHeap* h : e_.bound.heaps) {
      const UINT64 base = h->GetGPUDescriptorHandleForHeapStart().ptr;
      const UINT64 count = h->GetDesc().NumDescriptors;
      // The handle must name a descriptor of this heap: not before its start, a whole number of
      // increments in, and below its count. Testing against base first keeps the subtractions from
      // wrapping.
      if (handle < base || (handle - base) % kDescriptorIncrement || (handle - base) / kDescriptorIncrement >= count) {
        continue;
      }
      // The handle lies in this heap, but the offset can still lead out of it: descriptor 90 plus
      // offset 20 in a heap of 100 gives 110, which is reported and not read. No other heap is
      // tried then.
      const UINT64 index = (handle - base) / kDescriptorIncrement + offset;
      if (index < count) return &h->at(h->begin() + index * kDescriptorIncrement);
      why = "reads descriptor " + std::to_string(index) + " of a heap of " + std::to_string(count) +
            ", past its end";
      return nullptr;
    }
    why = "has no descriptor table set inside the list's descriptor heaps";
    return nullptr;
  }

 private:
  // The state for t registers comes from the caller, as it depends on the shader stage that reads
  // them.
  D3D12_RESOURCE_STATES stateFor(D3D12_DESCRIPTOR_RANGE_TYPE kind) const {
    switch (kind) {
      case D3D12_DESCRIPTOR_RANGE_TYPE_UAV: return D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
      case D3D12_DESCRIPTOR_RANGE_TYPE_CBV: return D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;
      default: return srvState_;
    }
  }

  // Views carry raw pointers into the resource's memory, so the execution must hold the object for
  // as long as they are used. The serial must name a resource, because the cast does not check it.
  Resource* held(UINT64 serial) {
    TrackedObject* o = TrackedObject::acquire(serial);
    if (!o) return nullptr;
    e_.hold(o);
    return static_cast<Resource*>(o);
  }

  Execution& e_;
  const D3D12_RESOURCE_STATES srvState_;
  const std::string call_;
  bool failed_ = false;
};

// An array register in a descriptor table. Shaders resolve its elements on
// the dispatch's threads, so the execution's state checks and holds are
// taken under its lock; an element once resolved is read without it.
class TableArray final : public ViewArray {
 public:
  // Copies what it needs from the resolver, which is a local of resolveBindings and is gone by the
  // time shaders ask for elements.
  TableArray(const Resolver& r, const KernelBinding& b, UINT64 table, const BindingLocation& at)
      : e_(r.execution()),
        srvState_(r.shaderResourceState()),
        call_(r.call()),
        binding_(b),
        table_(table),
        offset_(at.offset),
        available_(at.available) {}

  // Resolved elements need only the shared lock, so threads can read them side by side. A miss
  // releases it, then takes the execution's lock before the exclusive one; keep that order
  // wherever both are needed. Another thread may have resolved the element in between, which
  // try_emplace reveals.
  const BoundView& element(UINT index) const override {
    {
      std::shared_lock lock(mutex_);
      if (const auto it = views_.find(index); it != views_.end()) return it->second;
    }
    std::lock_guard execution(e_.resolveMutex());
    std::unique_lock lock(mutex_);
    const auto [it, added] = views_.try_emplace(index);
    // A failed element is stored as a null view as well, so its problem is reported once and not
    // on every access.
    if (added) it->second = resolve(index);
    return it->second;
  }

 private:
  BoundView resolve(UINT index) const {
    Resolver r(e_, srvState_, call_);
    KernelBinding element = binding_;
    // Messages name the element's own register: index 4 of an array at t3 is reported as t7.
    element.reg += index;
    element.count = 1;
    // The count starts at the array's first register. A range of 8 from t0 leaves 5 for an array
    // at t3, so index 5 is refused even where the heap goes on.
    if (available_ != kUnboundedRegisters && index >= available_) {
      r.problem(element, "lies past its descriptor range");
      return {};
    }
    std::string why;
    const Descriptor* d = r.tableEntry(table_, UINT64{offset_} + index, why);
    if (!d) {
      r.problem(element, why);
      return {};
    }
    return r.descriptor(element, *d);
  }

  Execution& e_;
  const D3D12_RESOURCE_STATES srvState_;
  const std::string call_;
  const KernelBinding binding_;
  const UINT64 table_;
  const UINT offset_;
  const UINT available_;
  mutable std::shared_mutex mutex_;
  mutable std::map<UINT, BoundView> views_;  // nodes stay put as others are added
};

}  // namespace

std::string bindingName(const KernelBinding& b) {
  // In the order of the range type's values: SRV 0, UAV 1, CBV 2, sampler 3. The mask below keeps
  // the index within the four letters.
  const char letters[] = {'t', 'u', 'b', 's'};
  return letters[b.kind & 3] + std::to_string(b.reg) + " space " + std::to_string(b.space);
}

// Searches the root parameters in order, then the static samplers, and returns the first match;
// nothing is reported here when there is none.
std::optional<BindingLocation> locateBinding(const RootSignatureLayout& layout, const KernelBinding& b,
                                             D3D12_SHADER_VISIBILITY stage) {
  for (UINT p = 0; p < layout.parameters.size(); ++p) {
    const RootParameter& param = layout.parameters[p];
    if (!visible(param.visibility, stage)) continue;
    switch (param.type) {
      case D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE: {
        // Where an appended range begins: after a range of 4 at offset 10, it starts at 14. Ranges
        // that do not match must still advance it.
        UINT next = 0;
        for (const auto& r : param.ranges) {
          const UINT start = r.OffsetInDescriptorsFromTableStart == D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND
                                 ? next
                                 : r.OffsetInDescriptorsFromTableStart;
          // The first comparison keeps the subtraction in the second from wrapping for registers
          // below the range.
          const bool inRange = b.reg >= r.BaseShaderRegister &&
                               (r.NumDescriptors == 0xFFFFFFFF || b.reg - r.BaseShaderRegister < r.NumDescriptors);
          if (r.RangeType == b.kind && r.RegisterSpace == b.space && inRange) {
            // With a range of 8 from t4 at table offset 10, t7 is found at offset 13 with 5
            // registers available, itself included.
            const UINT available = r.NumDescriptors == kUnboundedRegisters
                                       ? kUnboundedRegisters
                                       : r.NumDescriptors - (b.reg - r.BaseShaderRegister);
            return BindingLocation{BindingLocation::Kind::Table, p, start + (b.reg - r.BaseShaderRegister),
                                   available};
          }
          next = start + r.NumDescriptors;
        }
        break;
      }
      case D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS:
        if (b.kind == D3D12_DESCRIPTOR_RANGE_TYPE_CBV && param.constants.ShaderRegister == b.reg &&
            param.constants.RegisterSpace == b.space) {
          return BindingLocation{BindingLocation::Kind::Constants, p, 0};
        }
        break;
      default:
        if (kindOf(param.type) == b.kind && param.descriptor.ShaderRegister == b.reg &&
            param.descriptor.RegisterSpace == b.space) {
          return BindingLocation{BindingLocation::Kind::RootView, p, 0};
        }
        break;
    }
  }
  for (UINT k = 0; k < layout.samplers.size(); ++k) {
    const auto& s = layout.samplers[k];
    if (b.kind == D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER && s.ShaderRegister == b.reg && s.RegisterSpace == b.space &&
        visible(s.ShaderVisibility, stage)) {
      // The index now counts static samplers and not root parameters, so callers must look at the
      // kind before using it.
      return BindingLocation{BindingLocation::Kind::StaticSampler, k, 0};
    }
  }
  return std::nullopt;
}

// Returns one entry for each binding in the order given, failed ones included, so positions match
// those in `bindings`.
std::vector<Bindings::Entry> resolveBindings(Execution& e, const RootArguments& args,
                                             const std::vector<KernelBinding>& bindings,
                                             D3D12_SHADER_VISIBILITY stage,
                                             D3D12_RESOURCE_STATES shaderResourceState, const std::string& call,
                                             bool* complete) {
  Resolver resolver(e, shaderResourceState, call);
  std::vector<Bindings::Entry> out;
  const RootSignatureLayout& layout = args.signature->layout();
  for (const KernelBinding& b : bindings) {
    Bindings::Entry entry{b, {}, nullptr};
    const auto at = locateBinding(layout, b, stage);
    if (!at) {
      resolver.problem(b, "is not in the root signature");
    } else if (b.count != 1) {
      // A count other than 1 marks an array. The kind is tested before args.values is indexed,
      // since a static sampler's index does not refer to a root parameter.
      const UINT64 table = at->kind == BindingLocation::Kind::Table ? args.values[at->index].table : 0;
      if (at->kind != BindingLocation::Kind::Table) {
        resolver.problem(b, "is an array outside a descriptor table");
      } else if (!table) {
        resolver.problem(b, "has no descriptor table set inside the list's descriptor heaps");
      } else {
        // No descriptor is read yet. Copies of the entry share this object, and with it the
        // elements already resolved.
        entry.array = std::make_shared<TableArray>(resolver, b, table, *at);
      }
    } else if (at->kind == BindingLocation::Kind::StaticSampler) {
      entry.view.sampler = samplerOf(layout.samplers[at->index]);
    } else {
      const RootArguments::Value& value = args.values[at->index];
      switch (at->kind) {
        case BindingLocation::Kind::Constants:
          // The view points at the constants inside `args` and does not copy them, so they must
          // stay in place and unchanged while the entry is in use. The cast only fits the view's
          // pointer type.
          entry.view.bytes = reinterpret_cast<BYTE*>(const_cast<UINT32*>(value.constants.data()));
          entry.view.size = value.constants.size() * 4;
          break;
        case BindingLocation::Kind::RootView:
          if (value.address == 0) {
            resolver.problem(b, "has no root view set");
          } else {
            // A root view has an address but no size, so the largest value is passed and
            // bufferView cuts it at the buffer's end.
            entry.view = resolver.address(b, value.address, ~0ull);
          }
          break;
        default:
          // Preset for the case where no table was set and tableEntry is not called; when
          // tableEntry fails, it replaces this with its own reason.
          std::string why = "has no descriptor table set inside the list's descriptor heaps";
          if (const Descriptor* d = value.table ? resolver.tableEntry(value.table, at->offset, why) : nullptr) {
            entry.view = resolver.descriptor(b, *d);
          } else {
            resolver.problem(b, why);
          }
          break;
      }
    }
    out.push_back(std::move(entry));
  }
  // Covers what was resolved in this call; array elements are resolved later by resolvers of their
  // own and do not change it.
  if (complete) *complete = !resolver.failed();
  return out;
}

}  // namespace gpu
