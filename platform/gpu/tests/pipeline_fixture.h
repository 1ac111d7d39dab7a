/*
 * Each chained call stores its arguments in the builder and appends one sub-object entry pointing
 * at them. create() lays the entries out as one array, points each association at its target
 * inside that array and hands the whole to the device. An association names its target by index,
 * so a caller takes count() just before adding the sub-object it means to associate. Once the
 * pipeline exists, shaderIdentifier() gives the bytes a shader record starts with.
 */
#pragma once
// Ray-tracing state-object descriptions built in a line, for tests. The
// builder owns every string and description the sub-objects point at.

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "gpu/d3d12.h"

namespace gpu_test {

// Storage is in deques because their push_back leaves earlier elements where they are, and
// entries_ holds the addresses of those elements. A copied builder would still point into the
// first one's storage, so pass it by reference.
class PipelineBuilder {
 public:
  LPCWSTR name(const std::string& text) {
    // Null stands for "none": hitGroup() relies on it for a group without an any-hit or
    // intersection shader.
    if (text.empty()) return nullptr;
    // Widens char by char, which is right for ASCII names only.
    strings_.emplace_back(text.begin(), text.end());
    return strings_.back().c_str();
  }

  // Sub-objects are numbered in the order they are added.
  size_t count() const { return entries_.size(); }

  PipelineBuilder& library(const std::string& token, const std::vector<std::string>& exports) {
    tokens_.push_back(token);
    auto& list = exportLists_.emplace_back();
    for (const auto& e : exports) list.push_back({name(e), nullptr, D3D12_EXPORT_FLAG_NONE});
    // The list is complete before data() is taken, since a later push_back could move it. The
    // length counts the token's terminating zero. With no exports named the count is 0, which
    // D3D12 reads as every export of the library.
    libraries_.push_back({{tokens_.back().data(), tokens_.back().size() + 1}, static_cast<UINT>(list.size()),
                          list.data()});
    return add(D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY, &libraries_.back());
  }
  PipelineBuilder& hitGroup(const std::string& group, const std::string& closest, const std::string& any = {},
                            const std::string& intersection = {}) {
    groups_.push_back({name(group),
                       intersection.empty() ? D3D12_HIT_GROUP_TYPE_TRIANGLES : D3D12_HIT_GROUP_TYPE_PROCEDURAL_PRIMITIVE,
                       name(any), name(closest), name(intersection)});
    return add(D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP, &groups_.back());
  }
  PipelineBuilder& shaderConfig(UINT payload, UINT attributes) {
    shaderConfigs_.push_back({payload, attributes});
    return add(D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG, &shaderConfigs_.back());
  }
  PipelineBuilder& pipelineConfig(UINT depth) {
    pipelineConfigs_.push_back({depth});
    return add(D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG, &pipelineConfigs_.back());
  }
  PipelineBuilder& global(ID3D12RootSignature* signature) {
    // Only the pointer is kept, with no reference taken: the signature must live until create()
    // returns.
    globals_.push_back({signature});
    return add(D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE, &globals_.back());
  }
  PipelineBuilder& local(ID3D12RootSignature* signature) {
    locals_.push_back({signature});
    return add(D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &locals_.back());
  }
  PipelineBuilder& associate(size_t subobject, const std::vector<std::string>& exports) {
    auto& list = nameLists_.emplace_back();
    for (const auto& e : exports) list.push_back(name(e));
    associations_.push_back({nullptr, static_cast<UINT>(list.size()), list.data()});
    targets_.push_back(subobject);
    return add(D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &associations_.back());
  }

  HRESULT create(ID3D12Device* device, ComPtr<ID3D12StateObject>& out) {
    ComPtr<ID3D12Device5> d5;
    if (FAILED(device->QueryInterface(IID_PPV_ARGS(d5.put())))) return E_NOINTERFACE;
    std::vector<D3D12_STATE_SUBOBJECT> subobjects(entries_);
    // Targets are resolved only here because entries_ may move while it grows. If count() gave 6
    // before local(), associate(6, ...) ends up at subobjects[6]. The index is not checked, so it
    // must be below count().
    for (size_t i = 0; i < associations_.size(); ++i) associations_[i].pSubobjectToAssociate = &subobjects[targets_[i]];
    const D3D12_STATE_OBJECT_DESC desc{D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE, static_cast<UINT>(subobjects.size()),
                                       subobjects.data()};
    // Drops any earlier pipeline first, so put() fills an empty pointer. Without ID3D12Device5 the
    // return above leaves `out` as it was.
    out.reset();
    return d5->CreateStateObject(&desc, IID_PPV_ARGS(out.put()));
  }

 private:
  PipelineBuilder& add(D3D12_STATE_SUBOBJECT_TYPE type, const void* desc) {
    entries_.push_back({type, desc});
    return *this;
  }

  std::deque<std::wstring> strings_;
  std::deque<std::string> tokens_;
  std::deque<std::vector<D3D12_EXPORT_DESC>> exportLists_;
  std::deque<D3D12_DXIL_LIBRARY_DESC> libraries_;
  std::deque<D3D12_HIT_GROUP_DESC> groups_;
  std::deque<D3D12_RAYTRACING_SHADER_CONFIG> shaderConfigs_;
  std::deque<D3D12_RAYTRACING_PIPELINE_CONFIG> pipelineConfigs_;
  std::deque<D3D12_GLOBAL_ROOT_SIGNATURE> globals_;
  std::deque<D3D12_LOCAL_ROOT_SIGNATURE> locals_;
  std::deque<std::vector<LPCWSTR>> nameLists_;
  std::deque<D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION> associations_;
  // Parallel to associations_: targets_[i] is the sub-object index for associations_[i].
  std::vector<size_t> targets_;
  std::vector<D3D12_STATE_SUBOBJECT> entries_;
};

// The 32-byte identifier of a pipeline's export or hit group.
inline std::vector<BYTE> shaderIdentifier(ID3D12StateObjectProperties* properties, const std::string& name) {
  const std::wstring wide(name.begin(), name.end());
  const void* id = properties->GetShaderIdentifier(wide.c_str());
  // Sized before the lookup, so an unknown name still gives 32 bytes, all zero, and callers can
  // copy a full identifier.
  std::vector<BYTE> bytes(D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES);
  if (id) std::memcpy(bytes.data(), id, bytes.size());
  return bytes;
}

}  // namespace gpu_test
