/*
 * Builds the parts of a ray-tracing pipeline description and creates the state object from them.
 * Each subobject holds its own description and copies of its export names, and the wrapper
 * collects them by pointer. Creation first copies the subobject headers into one contiguous array,
 * then points the associations into that array, and finally hands it to Direct3D.
 */
#include "state_subobjects.h"

#include <cwchar>

#include "gpu/shader_library.h"
#include "kldx/d3d/com/d3d_report.h"

namespace kldx {

namespace {
constexpr const char* kCreateStateObject = "kldx::PipelineStateObjectWrapper::createStateObject";
constexpr int kCreateStateObjectLine = 221;

// The length includes the terminating zero. The caller owns the copy and releases it with
// delete[], as freeAll does.
wchar_t* copyOf(const wchar_t* text) {
  const size_t length = std::wcslen(text) + 1;
  auto* copy = new wchar_t[length];
  std::wmemcpy(copy, text, length);
  return copy;
}
void freeAll(KUtils::Table<wchar_t*, 100>& names) {
  for (wchar_t* name : names) delete[] name;
}
}  // namespace

DXILLibraySubObject::DXILLibraySubObject(const wchar_t* const* exports, int32_t count) {
  subobject = {D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY, &desc};
  // Both tables get their final size before their addresses are taken; resizing them later could
  // leave the description pointing at freed storage.
  exportDescs.setCount(count);
  names.setCount(count);
  desc.DXILLibrary = {gpu::shaders::libraryToken().c_str(), kShaderLibraryLength};
  desc.NumExports = static_cast<UINT>(count);
  desc.pExports = exportDescs.data();
  for (int32_t i = 0; i < count; ++i) {
    names[i] = copyOf(exports[i]);
    // A null second name means the export keeps its own name rather than renaming another.
    exportDescs[i] = {names[i], nullptr, D3D12_EXPORT_FLAG_NONE};
  }
}

DXILLibraySubObject::~DXILLibraySubObject() { freeAll(names); }

HitProgramSubObject::HitProgramSubObject() { subobject = {D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP, &desc}; }

ExportAssociationSubObject::ExportAssociationSubObject(int32_t associated, const wchar_t* const* exports,
                                                       int32_t count)
    : index(associated) {
  subobject = {D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &desc};
  // The associated subobject is known only by index here, since its address exists once layOut has
  // built the array.
  needsFixup = true;
  names.setCount(count, true);
  pointers.setCount(count, true);
  for (int32_t i = 0; i < count; ++i) {
    names[i] = copyOf(exports[i]);
    pointers[i] = names[i];
  }
  desc.NumExports = static_cast<UINT>(count);
  desc.pExports = pointers.data();
}

ExportAssociationSubObject::~ExportAssociationSubObject() { freeAll(names); }

PipelineStateObjectWrapper::~PipelineStateObjectWrapper() {
  for (BaseSubObject* subobject : subobjects) delete subobject;
}

void PipelineStateObjectWrapper::layOut(SubobjectArray& array) const {
  array.setCount(subobjects.count());
  for (int32_t i = 0; i < subobjects.count(); ++i) array[i] = subobjects[i]->subobject;
  // The array is not resized from here on, so these pointers stay valid.
  for (BaseSubObject* subobject : subobjects) {
    // The flag is what justifies the cast, so only association subobjects may set it. The array
    // entries hold pointers to the descriptions, not copies, so a target set now is still seen
    // through them. Index 2 becomes the address of array[2], and the index must be below the
    // subobject count.
    if (!subobject->needsFixup) continue;
    auto* association = static_cast<ExportAssociationSubObject*>(subobject);
    association->desc.pSubobjectToAssociate = &array[association->index];
  }
}

void PipelineStateObjectWrapper::createStateObject(ComPtr<ID3D12StateObject>& result,
                                                   ComPtr<ID3D12Device> device) const {
  // Clearing first means a failure never leaves an earlier state object in the result. A device
  // without ray-tracing support in its interface throws, while a refused creation is reported and
  // returns with the result empty.
  result.reset();
  // The array must outlive the creation call, because the description and the associations point
  // into it.
  SubobjectArray array;
  layOut(array);
  const D3D12_STATE_OBJECT_DESC desc{D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE,
                                     static_cast<UINT>(array.count()), array.data()};
  const auto device5 = device.as<ID3D12Device5>();  // an empty device throws too
  if (!device5) throw ComError(E_POINTER);
  const HRESULT hr = device5->CreateStateObject(&desc, IID_PPV_ARGS(result.put()));
  if (FAILED(hr)) {
    result.reset();
    reportD3DError(hr, kCreateStateObject, kCreateStateObjectLine);
  }
}

}  // namespace kldx
