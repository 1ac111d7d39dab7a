#pragma once
// The scene's fixed binding layout, which the ray-tracing library and the
// scene's compute passes are built against: "Scene GRS" and its mesh-light
// variant, and the geometries' local signature. Range order fixes the descriptor offsets of the scene heap.

#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "root_signature_desc.h"

namespace kldx {

// Descriptors of the scene table before its unbounded texture range.
extern int SceneFixedDescriptorCount;
// One descriptor in each mesh-light table per mesh-light geometry.
extern int MeshLightDescriptorsPerGeometry;

void addSceneDescriptorTable(RootSignatureDescWrapper& description);
void addSceneSamplerTable(RootSignatureDescWrapper& description);

// Empty on failure, which is logged with the wrapper's error record.
ComPtr<ID3D12RootSignature> createSceneGlobalRootSignature(ComPtr<ID3D12Device> device);
ComPtr<ID3D12RootSignature> createSceneMeshLightGlobalRootSignature(ComPtr<ID3D12Device> device);
// "Scene, Geometry LRS": the geometry table every hit group reads.
ComPtr<ID3D12RootSignature> createSceneGeometryLocalRootSignature(ComPtr<ID3D12Device> device);

}  // namespace kldx
