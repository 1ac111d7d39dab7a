#pragma once
// The typed parts of a ray-tracing state object, each owning the memory its
// description points into, and the wrapper that lays them out as one array
// and creates the state object from it.

#include <cstdint>

#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "kutils/storage/table.h"

namespace kldx {

class BaseSubObject {
 public:
  BaseSubObject() = default;
  BaseSubObject(const BaseSubObject&) = delete;
  BaseSubObject& operator=(const BaseSubObject&) = delete;
  virtual ~BaseSubObject() = default;

  // Its description points into the derived object itself.
  D3D12_STATE_SUBOBJECT subobject{};
  // Only an export association: its description must point at another entry
  // of the final array.
  bool needsFixup = false;
};

// Length the library's bytecode is declared with.
inline constexpr SIZE_T kShaderLibraryLength = 2116420;

class DXILLibraySubObject : public BaseSubObject {
 public:
  // The program's shader library with `count` named exports.
  DXILLibraySubObject(const wchar_t* const* exports, int32_t count);
  ~DXILLibraySubObject() override;

  D3D12_DXIL_LIBRARY_DESC desc{};
  KUtils::Table<D3D12_EXPORT_DESC, 100> exportDescs;
  KUtils::Table<wchar_t*, 100> names;
  ComPtr<IUnknown> reserved;  // stays empty
};

class HitProgramSubObject : public BaseSubObject {
 public:
  HitProgramSubObject();
  // The strings belong to the caller.
  D3D12_HIT_GROUP_DESC desc{};
};

// A held root signature with its description, global or local.
template <D3D12_STATE_SUBOBJECT_TYPE Type, class Desc>
class RootSignatureSubObject : public BaseSubObject {
 public:
  explicit RootSignatureSubObject(ComPtr<ID3D12RootSignature> signature) : rootSignature(std::move(signature)) {
    subobject = {Type, &desc};
    desc = {rootSignature.get()};
  }
  ComPtr<ID3D12RootSignature> rootSignature;
  Desc desc{};
};
using LocalRootSignatureSubObject =
    RootSignatureSubObject<D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, D3D12_LOCAL_ROOT_SIGNATURE>;
using GlobalRootSignatureSubObject =
    RootSignatureSubObject<D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE, D3D12_GLOBAL_ROOT_SIGNATURE>;

class ExportAssociationSubObject : public BaseSubObject {
 public:
  // Associates `count` exports with the sub-object at `index` of the list.
  ExportAssociationSubObject(int32_t index, const wchar_t* const* exports, int32_t count);
  ~ExportAssociationSubObject() override;

  int32_t index;
  D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION desc{};
  KUtils::Table<wchar_t*, 100> names;
  KUtils::Table<LPCWSTR, 100> pointers;
};

// A plain configuration record.
template <D3D12_STATE_SUBOBJECT_TYPE Type, class Desc>
class ConfigSubObject : public BaseSubObject {
 public:
  ConfigSubObject() { subobject = {Type, &desc}; }
  Desc desc{};
};
using ShaderConfigSubObject =
    ConfigSubObject<D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG, D3D12_RAYTRACING_SHADER_CONFIG>;
using PipelineConfigSubObject =
    ConfigSubObject<D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG, D3D12_RAYTRACING_PIPELINE_CONFIG>;

class PipelineStateObjectWrapper {
 public:
  // The array the sub-objects are laid out in for one creation.
  using SubobjectArray = KUtils::Table<D3D12_STATE_SUBOBJECT, 100>;

  PipelineStateObjectWrapper() = default;
  PipelineStateObjectWrapper(const PipelineStateObjectWrapper&) = delete;
  PipelineStateObjectWrapper& operator=(const PipelineStateObjectWrapper&) = delete;
  ~PipelineStateObjectWrapper();

  // Appends a sub-object, which the wrapper then owns.
  void add(BaseSubObject* subobject) { subobjects.append(subobject); }

  // Lays the sub-objects out (associations pointing at their entries) and
  // creates the pipeline; `result` stays empty on failure, which is reported.
  // A device without ID3D12Device5 throws ComError(E_POINTER).
  void createStateObject(ComPtr<ID3D12StateObject>& result, ComPtr<ID3D12Device> device) const;
  // The array `createStateObject` hands to the device, associations fixed up.
  void layOut(SubobjectArray& array) const;

  KUtils::Table<BaseSubObject*, 100> subobjects;
};

}  // namespace kldx
