/*
 * Turns D3D12 root signature descriptions into a flat byte format and back. The exported entry
 * points funnel into serializeVersioned, which copies the description into a RootSignatureLayout,
 * lowers it to the version the caller accepts, and passes it to serialize for checking and writing
 * into a blob. Going the other way, deserializeRootSignature parses bytes into a layout. Both
 * directions apply rootSignatureProblem, whose empty string means the layout is acceptable. The
 * writer and the reader must agree field for field, so a change to one needs the same change in
 * the other.
 */
#include "pipeline/root_signature.h"

#include <cstring>
#include <sstream>

namespace gpu {
namespace {

constexpr UINT kMaxRootDwords = 64;
constexpr UINT kKnownRootFlags = 0xFFF;
constexpr UINT kKnownRangeFlags = 0xF | 0x10000;
constexpr UINT kKnownDescriptorFlags = 0xE;
// As a descriptor count this means a range without an end. As a Binding's last register it is also
// the highest value a UINT holds, so the overlap test needs no special case for it.
constexpr UINT kUnbounded = 0xFFFFFFFF;
// "PRS" and a format number: bytes from any other source are refused.
constexpr UINT kMagic = 0x31535250;

char registerLetter(D3D12_DESCRIPTOR_RANGE_TYPE type) {
  switch (type) {
    case D3D12_DESCRIPTOR_RANGE_TYPE_SRV: return 't';
    case D3D12_DESCRIPTOR_RANGE_TYPE_UAV: return 'u';
    case D3D12_DESCRIPTOR_RANGE_TYPE_CBV: return 'b';
    case D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER: return 's';
  }
  // rootSignatureProblem refuses range types outside the four above before it stores a binding, so
  // its messages do not reach this fallback.
  return '?';
}

// One register range the signature binds, for the overlap test.
struct Binding {
  D3D12_DESCRIPTOR_RANGE_TYPE kind;
  UINT space;
  UINT first;
  UINT last;
  D3D12_SHADER_VISIBILITY visibility;
  std::string where;
};

// Gives the label followed by the registers, such as "parameter 0, range 1 (t0-t3 space 0)", or
// "(t5 space 0)" for a single register.
std::string describe(const Binding& b) {
  std::ostringstream out;
  out << b.where << " (" << registerLetter(b.kind) << b.first;
  if (b.last != b.first) {
    out << "-";
    if (b.last == kUnbounded) {
      out << "unbounded";
    } else {
      out << registerLetter(b.kind) << b.last;
    }
  }
  out << " space " << b.space << ")";
  return out.str();
}

// ALL meets every stage, while two different single stages never meet. A vertex-only b0 and a
// pixel-only b0 can therefore coexist in one space.
bool visibilitiesMeet(D3D12_SHADER_VISIBILITY a, D3D12_SHADER_VISIBILITY b) {
  return a == D3D12_SHADER_VISIBILITY_ALL || b == D3D12_SHADER_VISIBILITY_ALL || a == b;
}

// Why a range's flags are refused, or empty.
std::string rangeFlagsProblem(D3D12_DESCRIPTOR_RANGE_TYPE type, UINT flags) {
  if (flags & ~kKnownRangeFlags) return "unknown range flags";
  // Bits 1 to 3 are the flags about data volatility. Samplers have no data behind them, so a
  // sampler range may carry descriptor flags but none of these.
  const UINT data = flags & 0xE;
  if (type == D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER && data) return "data flags on a sampler range";
  // Clearing the lowest set bit leaves something only if two or more were set: 0x6 & 0x5 is 0x4
  // and is refused, 0x4 & 0x3 is 0 and passes. Zero passes too, because 0 & anything is 0.
  if (data & (data - 1)) return "more than one data flag";
  if ((flags & D3D12_DESCRIPTOR_RANGE_FLAG_DESCRIPTORS_VOLATILE) &&
      (flags & D3D12_DESCRIPTOR_RANGE_FLAG_DESCRIPTORS_STATIC_KEEPING_BUFFER_BOUNDS_CHECKS)) {
    return "descriptors both volatile and static";
  }
  return {};
}

std::string descriptorFlagsProblem(UINT flags) {
  if (flags & ~kKnownDescriptorFlags) return "unknown root descriptor flags";
  // After the mask test only data flags can remain, so the single-bit test works on the whole
  // value.
  if (flags & (flags - 1)) return "more than one data flag";
  return {};
}

// Appends every field as four bytes in the machine's own byte order, with no padding or tags. The
// position in the stream is the only thing that identifies a field.
class Writer {
 public:
  void u32(UINT v) {
    const auto* p = reinterpret_cast<const BYTE*>(&v);
    bytes_.insert(bytes_.end(), p, p + 4);
  }
  void f32(float v) {
    UINT bits;
    // Copies the bit pattern instead of converting the number, so Reader::f32 gets back exactly
    // the same float.
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  // Moves the buffer out, so this is the last call on a Writer.
  std::vector<BYTE> take() { return std::move(bytes_); }

 private:
  std::vector<BYTE> bytes_;
};

// Walks a byte buffer it does not own; the buffer must outlive the Reader. A read that does not
// fit returns false and leaves both the position and the target unchanged, which lets callers
// chain reads with || and stop at the first failure.
class Reader {
 public:
  Reader(const void* bytes, SIZE_T length) : p_(static_cast<const BYTE*>(bytes)), left_(length) {}
  bool u32(UINT& v) {
    if (left_ < 4) return false;
    // memcpy is used because the caller's buffer need not be aligned for a UINT.
    std::memcpy(&v, p_, 4);
    p_ += 4;
    left_ -= 4;
    return true;
  }
  template <class E>
  bool as(E& v) {
    UINT raw;
    if (!u32(raw)) return false;
    // The cast accepts any number, so a value read here may be no valid enumerator until a later
    // check has looked at it.
    v = static_cast<E>(raw);
    return true;
  }
  bool f32(float& v) {
    UINT bits;
    if (!u32(bits)) return false;
    std::memcpy(&v, &bits, 4);
    return true;
  }
  SIZE_T left() const { return left_; }

 private:
  const BYTE* p_;
  SIZE_T left_;
};

}  // namespace

// Returns the first problem found as text, or an empty string. Each parameter is checked on its
// own while its registers are collected in bindings; the root size and the overlaps follow once
// all parameters are known.
std::string rootSignatureProblem(const RootSignatureLayout& layout) {
  if (static_cast<UINT>(layout.flags) & ~kKnownRootFlags) return "unknown root signature flags";
  std::vector<Binding> bindings;
  UINT dwords = 0;
  for (size_t i = 0; i < layout.parameters.size(); ++i) {
    const RootParameter& p = layout.parameters[i];
    const std::string at = "parameter " + std::to_string(i);
    if (p.visibility < D3D12_SHADER_VISIBILITY_ALL || p.visibility > D3D12_SHADER_VISIBILITY_MESH) {
      return at + ": unknown shader visibility";
    }
    switch (p.type) {
      case D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE: {
        // A table costs one DWORD however many ranges it has, a root constant one per 32-bit
        // value, and a root descriptor two. One table, two root CBVs and 16 constants take 1 + 4 +
        // 16 = 21 of the 64. Static samplers cost nothing.
        dwords += 1;
        if (p.ranges.empty()) return at + ": a descriptor table needs at least one range";
        // The first range decides whether the table holds samplers or views, and the later ones
        // must match it. The emptiness test above has to come first for ranges[0] to exist.
        const bool samplers = p.ranges[0].RangeType == D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
        for (size_t j = 0; j < p.ranges.size(); ++j) {
          const D3D12_DESCRIPTOR_RANGE1& r = p.ranges[j];
          const std::string range = at + ", range " + std::to_string(j);
          if (r.RangeType < D3D12_DESCRIPTOR_RANGE_TYPE_SRV || r.RangeType > D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER) {
            return range + ": unknown range type";
          }
          if ((r.RangeType == D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER) != samplers) {
            return range + ": samplers and views in one descriptor table";
          }
          // Must precede the next test, where NumDescriptors - 1 would wrap for zero.
          if (r.NumDescriptors == 0) return range + ": no descriptors";
          // Compares by subtraction because base plus count could wrap. With 4 descriptors the
          // highest base allowed is 0xFFFFFFFF - 3 = 0xFFFFFFFC, whose last register is exactly
          // 0xFFFFFFFF. Unbounded ranges may start anywhere.
          if (r.NumDescriptors != kUnbounded && r.BaseShaderRegister > kUnbounded - (r.NumDescriptors - 1)) {
            return range + ": registers beyond the last one";
          }
          if (const std::string why = rangeFlagsProblem(r.RangeType, r.Flags); !why.empty()) {
            return range + ": " + why;
          }
          const UINT last = r.NumDescriptors == kUnbounded ? kUnbounded : r.BaseShaderRegister + r.NumDescriptors - 1;
          bindings.push_back({r.RangeType, r.RegisterSpace, r.BaseShaderRegister, last, p.visibility, range});
        }
        break;
      }
      case D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS:
        dwords += p.constants.Num32BitValues;
        // Shaders read root constants through a b register, so they are recorded as a CBV and
        // collide with constant buffers on the same register.
        bindings.push_back({D3D12_DESCRIPTOR_RANGE_TYPE_CBV, p.constants.RegisterSpace, p.constants.ShaderRegister,
                            p.constants.ShaderRegister, p.visibility, at});
        break;
      case D3D12_ROOT_PARAMETER_TYPE_CBV:
      case D3D12_ROOT_PARAMETER_TYPE_SRV:
      case D3D12_ROOT_PARAMETER_TYPE_UAV: {
        dwords += 2;
        if (const std::string why = descriptorFlagsProblem(p.descriptor.Flags); !why.empty()) return at + ": " + why;
        const auto kind = p.type == D3D12_ROOT_PARAMETER_TYPE_CBV   ? D3D12_DESCRIPTOR_RANGE_TYPE_CBV
                          : p.type == D3D12_ROOT_PARAMETER_TYPE_SRV ? D3D12_DESCRIPTOR_RANGE_TYPE_SRV
                                                                    : D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
        bindings.push_back({kind, p.descriptor.RegisterSpace, p.descriptor.ShaderRegister,
                            p.descriptor.ShaderRegister, p.visibility, at});
        break;
      }
      default:
        return at + ": unknown parameter type";
    }
  }
  if (dwords > kMaxRootDwords) {
    return "the parameters take " + std::to_string(dwords) + " root DWORDs, more than " +
           std::to_string(kMaxRootDwords);
  }
  for (size_t k = 0; k < layout.samplers.size(); ++k) {
    const D3D12_STATIC_SAMPLER_DESC& s = layout.samplers[k];
    const std::string at = "static sampler " + std::to_string(k);
    if (s.ShaderVisibility < D3D12_SHADER_VISIBILITY_ALL || s.ShaderVisibility > D3D12_SHADER_VISIBILITY_MESH) {
      return at + ": unknown shader visibility";
    }
    // Recorded with the same kind as sampler ranges in tables, so a static sampler on s0 conflicts
    // with a table that also covers s0 for a shared stage.
    bindings.push_back(
        {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, s.RegisterSpace, s.ShaderRegister, s.ShaderRegister, s.ShaderVisibility, at});
  }
  // Two ranges of one kind in one space, seen by one stage, must not share a
  // register.
  for (size_t a = 0; a < bindings.size(); ++a) {
    for (size_t b = a + 1; b < bindings.size(); ++b) {
      const Binding& x = bindings[a];
      const Binding& y = bindings[b];
      if (x.kind != y.kind || x.space != y.space || !visibilitiesMeet(x.visibility, y.visibility)) continue;
      // Inclusive intervals share a register when the larger start is not past the smaller end.
      // For t0-t3 and t3, max(0, 3) = 3 and min(3, 3) = 3, so they overlap; t4 gives 4 > 3 and
      // does not. The later binding is named first in the message.
      if (std::max(x.first, y.first) <= std::min(x.last, y.last)) return describe(y) + " overlaps " + describe(x);
    }
  }
  return {};
}

// Writes a 20-byte header of five fields, then the parameters, then the samplers. A table with one
// range adds 12 + 24 bytes, so that layout alone takes 56. Nothing is checked here; serialize runs
// rootSignatureProblem beforehand.
std::vector<BYTE> serializeRootSignature(const RootSignatureLayout& layout) {
  Writer w;
  w.u32(kMagic);
  w.u32(layout.version);
  w.u32(layout.flags);
  w.u32(static_cast<UINT>(layout.parameters.size()));
  w.u32(static_cast<UINT>(layout.samplers.size()));
  for (const RootParameter& p : layout.parameters) {
    w.u32(p.type);
    w.u32(p.visibility);
    switch (p.type) {
      case D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE:
        // The range count goes before the ranges because the reader has no other way to know where
        // the table ends.
        w.u32(static_cast<UINT>(p.ranges.size()));
        for (const auto& r : p.ranges) {
          for (UINT v : {static_cast<UINT>(r.RangeType), r.NumDescriptors, r.BaseShaderRegister, r.RegisterSpace,
                         static_cast<UINT>(r.Flags), r.OffsetInDescriptorsFromTableStart}) {
            w.u32(v);
          }
        }
        break;
      case D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS:
        for (UINT v : {p.constants.ShaderRegister, p.constants.RegisterSpace, p.constants.Num32BitValues}) w.u32(v);
        break;
      // The three root descriptor types share one shape. deserializeRootSignature likewise treats
      // whatever is neither a table nor constants as a descriptor.
      default:
        for (UINT v : {p.descriptor.ShaderRegister, p.descriptor.RegisterSpace, static_cast<UINT>(p.descriptor.Flags)}) {
          w.u32(v);
        }
        break;
    }
  }
  for (const auto& s : layout.samplers) {
    for (UINT v : {static_cast<UINT>(s.Filter), static_cast<UINT>(s.AddressU), static_cast<UINT>(s.AddressV),
                   static_cast<UINT>(s.AddressW)}) {
      w.u32(v);
    }
    w.f32(s.MipLODBias);
    for (UINT v : {s.MaxAnisotropy, static_cast<UINT>(s.ComparisonFunc), static_cast<UINT>(s.BorderColor)}) w.u32(v);
    w.f32(s.MinLOD);
    w.f32(s.MaxLOD);
    for (UINT v : {s.ShaderRegister, s.RegisterSpace, static_cast<UINT>(s.ShaderVisibility)}) w.u32(v);
  }
  return w.take();
}

// Builds the result in a local and moves it into layout only at the end, so the caller's layout is
// unchanged when this returns false. Null, truncated, oversized and inconsistent input all give
// false without a reason.
bool deserializeRootSignature(const void* bytes, SIZE_T length, RootSignatureLayout& layout) {
  if (!bytes) return false;
  Reader r(bytes, length);
  UINT magic = 0, parameters = 0, samplers = 0;
  RootSignatureLayout out;
  if (!r.u32(magic) || magic != kMagic || !r.as(out.version) || !r.as(out.flags) || !r.u32(parameters) ||
      !r.u32(samplers)) {
    return false;
  }
  if (out.version != D3D_ROOT_SIGNATURE_VERSION_1_0 && out.version != D3D_ROOT_SIGNATURE_VERSION_1_1) return false;
  // Every parameter takes at least 12 bytes, every sampler 52: counts the
  // bytes cannot hold are refused before anything is reserved.
  if (parameters > r.left() / 12 || samplers > r.left() / 52) return false;
  for (UINT i = 0; i < parameters; ++i) {
    RootParameter p;
    if (!r.as(p.type) || !r.as(p.visibility)) return false;
    if (p.type == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) {
      UINT ranges = 0;
      // A range is six fields of four bytes. Dividing what is left, instead of multiplying the
      // count, avoids overflow and bounds the resize that follows.
      if (!r.u32(ranges) || ranges > r.left() / 24) return false;
      p.ranges.resize(ranges);
      for (auto& range : p.ranges) {
        if (!r.as(range.RangeType) || !r.u32(range.NumDescriptors) || !r.u32(range.BaseShaderRegister) ||
            !r.u32(range.RegisterSpace) || !r.as(range.Flags) || !r.u32(range.OffsetInDescriptorsFromTableStart)) {
          return false;
        }
      }
    } else if (p.type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
      if (!r.u32(p.constants.ShaderRegister) || !r.u32(p.constants.RegisterSpace) ||
          !r.u32(p.constants.Num32BitValues)) {
        return false;
      }
    } else if (!r.u32(p.descriptor.ShaderRegister) || !r.u32(p.descriptor.RegisterSpace) ||
               !r.as(p.descriptor.Flags)) {
      return false;
    }
    out.parameters.push_back(std::move(p));
  }
  for (UINT k = 0; k < samplers; ++k) {
    D3D12_STATIC_SAMPLER_DESC s{};
    if (!r.as(s.Filter) || !r.as(s.AddressU) || !r.as(s.AddressV) || !r.as(s.AddressW) || !r.f32(s.MipLODBias) ||
        !r.u32(s.MaxAnisotropy) || !r.as(s.ComparisonFunc) || !r.as(s.BorderColor) || !r.f32(s.MinLOD) ||
        !r.f32(s.MaxLOD) || !r.u32(s.ShaderRegister) || !r.u32(s.RegisterSpace) || !r.as(s.ShaderVisibility)) {
      return false;
    }
    out.samplers.push_back(s);
  }
  // Leftover bytes mean the counts and the content disagree. The layout check then catches unknown
  // parameter types, visibilities and range types that the casts let through, as well as tables
  // with zero ranges.
  if (r.left() != 0 || !rootSignatureProblem(out).empty()) return false;
  layout = std::move(out);
  return true;
}

}  // namespace gpu

namespace {

using gpu::RootParameter;
using gpu::RootSignatureLayout;

// Returns E_INVALIDARG in every case, so callers can return its result directly. If the blob
// cannot be created, the caller still gets that code, just without text. The extra byte keeps the
// terminating zero, so the buffer can be read as a C string.
HRESULT errorOut(const std::string& text, ID3DBlob** errorBlob) {
  if (errorBlob) {
    *errorBlob = nullptr;
    if (SUCCEEDED(D3DCreateBlob(text.size() + 1, errorBlob))) {
      std::memcpy((*errorBlob)->GetBufferPointer(), text.c_str(), text.size() + 1);
    }
  }
  return E_INVALIDARG;
}

// The layout of a description of either version, or the reason it cannot
// be read (null arrays with counts).
std::string layoutOf(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC& desc, RootSignatureLayout& out) {
  out.version = desc.Version;
  // A generic lambda, because the 1.0 and 1.1 structures differ in type but share almost all field
  // names. The explicit return type lets literals, joined strings and {} all be returned.
  const auto common = [&](const auto& d) -> std::string {
    out.flags = d.Flags;
    if (d.NumParameters && !d.pParameters) return "parameters missing";
    if (d.NumStaticSamplers && !d.pStaticSamplers) return "static samplers missing";
    out.samplers.assign(d.pStaticSamplers, d.pStaticSamplers + d.NumStaticSamplers);
    for (UINT i = 0; i < d.NumParameters; ++i) {
      const auto& p = d.pParameters[i];
      RootParameter q;
      q.type = p.ParameterType;
      q.visibility = p.ShaderVisibility;
      if (p.ParameterType == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) {
        const auto& t = p.DescriptorTable;
        if (t.NumDescriptorRanges && !t.pDescriptorRanges) return "parameter " + std::to_string(i) + ": ranges missing";
        for (UINT j = 0; j < t.NumDescriptorRanges; ++j) {
          const auto& r = t.pDescriptorRanges[j];
          D3D12_DESCRIPTOR_RANGE_FLAGS flags = D3D12_DESCRIPTOR_RANGE_FLAG_NONE;
          // Ranges of version 1.0 have no Flags member. Since the type of r depends on the
          // lambda's argument, the untaken branch is not instantiated and the 1.0 case compiles.
          if constexpr (std::is_same_v<std::decay_t<decltype(r)>, D3D12_DESCRIPTOR_RANGE1>) flags = r.Flags;
          q.ranges.push_back({r.RangeType, r.NumDescriptors, r.BaseShaderRegister, r.RegisterSpace, flags,
                              r.OffsetInDescriptorsFromTableStart});
        }
      } else if (p.ParameterType == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
        q.constants = p.Constants;
      } else {
        q.descriptor.ShaderRegister = p.Descriptor.ShaderRegister;
        q.descriptor.RegisterSpace = p.Descriptor.RegisterSpace;
        if constexpr (std::is_same_v<std::decay_t<decltype(p.Descriptor)>, D3D12_ROOT_DESCRIPTOR1>) {
          q.descriptor.Flags = p.Descriptor.Flags;
        }
      }
      out.parameters.push_back(std::move(q));
    }
    return {};
  };
  if (desc.Version == D3D_ROOT_SIGNATURE_VERSION_1_0) return common(desc.Desc_1_0);
  if (desc.Version == D3D_ROOT_SIGNATURE_VERSION_1_1) return common(desc.Desc_1_1);
  return "unknown root signature version";
}

// Checks the layout before looking at blob, so a bad layout is explained through errorBlob even
// when blob is null. With a valid layout, a null blob gives E_POINTER. On success the caller owns
// the new blob and must release it.
HRESULT serialize(RootSignatureLayout layout, ID3DBlob** blob, ID3DBlob** errorBlob) {
  if (errorBlob) *errorBlob = nullptr;
  if (const std::string why = gpu::rootSignatureProblem(layout); !why.empty()) {
    return errorOut("Root signature: " + why, errorBlob);
  }
  if (!blob) return E_POINTER;
  const std::vector<BYTE> bytes = gpu::serializeRootSignature(layout);
  if (const HRESULT hr = D3DCreateBlob(bytes.size(), blob); FAILED(hr)) return hr;
  std::memcpy((*blob)->GetBufferPointer(), bytes.data(), bytes.size());
  return S_OK;
}

// Clears the output first, so every failure after that leaves *blob null unless blob creation
// itself fails.
HRESULT serializeVersioned(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc, D3D_ROOT_SIGNATURE_VERSION maxVersion,
                           ID3DBlob** blob, ID3DBlob** errorBlob) {
  if (blob) *blob = nullptr;
  if (!desc) return errorOut("Root signature: no description", errorBlob);
  RootSignatureLayout layout;
  if (const std::string why = layoutOf(*desc, layout); !why.empty()) {
    return errorOut("Root signature: " + why, errorBlob);
  }
  // Only lowers the version: a 1.0 description stays 1.0 when 1.1 is allowed. The flags are
  // dropped before serialize, so both the check and the bytes see the lowered form.
  if (layout.version > maxVersion) {
    // The older form has no flags on ranges and root descriptors.
    layout.version = D3D_ROOT_SIGNATURE_VERSION_1_0;
    for (RootParameter& p : layout.parameters) {
      for (auto& r : p.ranges) r.Flags = D3D12_DESCRIPTOR_RANGE_FLAG_NONE;
      p.descriptor.Flags = D3D12_ROOT_DESCRIPTOR_FLAG_NONE;
    }
  }
  return serialize(std::move(layout), blob, errorBlob);
}

}  // namespace

HRESULT D3D12SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC* desc, D3D_ROOT_SIGNATURE_VERSION version,
                                    ID3DBlob** blob, ID3DBlob** errorBlob) {
  if (blob) *blob = nullptr;
  // The unversioned description is the 1.0 one; 1.1 needs the versioned call.
  if (version != D3D_ROOT_SIGNATURE_VERSION_1_0) {
    return errorOut("Root signature: D3D12SerializeRootSignature takes only version 1.0", errorBlob);
  }
  // Has to be tested here because *desc is copied below; the null test in serializeVersioned sees
  // only the address of the local.
  if (!desc) return errorOut("Root signature: no description", errorBlob);
  D3D12_VERSIONED_ROOT_SIGNATURE_DESC versioned{};
  versioned.Version = D3D_ROOT_SIGNATURE_VERSION_1_0;
  // Copies the structure but not the arrays it points to. That is enough, since the local is used
  // only during this call and layoutOf copies the contents.
  versioned.Desc_1_0 = *desc;
  return serializeVersioned(&versioned, D3D_ROOT_SIGNATURE_VERSION_1_0, blob, errorBlob);
}

HRESULT D3D12SerializeVersionedRootSignature(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc, ID3DBlob** blob,
                                             ID3DBlob** errorBlob) {
  // With 1.1 as the limit, a description of either version keeps its own version and flags.
  return serializeVersioned(desc, D3D_ROOT_SIGNATURE_VERSION_1_1, blob, errorBlob);
}

HRESULT D3DX12SerializeVersionedRootSignature(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc,
                                              D3D_ROOT_SIGNATURE_VERSION maxVersion, ID3DBlob** blob,
                                              ID3DBlob** errorBlob) {
  return serializeVersioned(desc, maxVersion, blob, errorBlob);
}
