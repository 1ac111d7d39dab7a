/*
 * Lays out and fills the shader records of a ray dispatch, one upload buffer and one GPU-local
 * buffer per device. The map step computes the region offsets, makes buffers when the total size
 * changes, writes the records of each device through its mapped upload buffer and then records the
 * copies. Hit records are written by the bottom-level structures themselves, which call back into
 * the table while it is mapped. The dispatch functions read the offsets and sizes the last map
 * stored, so a successful map has to come before them.
 */
#include "shader_binding_table.h"

#include <algorithm>
#include <cstring>

#include "geometry_descriptor_table.h"
#include "kldx/d3d/com/d3d_report.h"
#include "gpu_resources.h"
#include "render_device.h"

namespace kldx {

namespace {
constexpr const char* kMap = "kldx::ShaderBindingTable::map";
constexpr int kMapLine = 152;
// One 32-bit word behind the four regions.
constexpr uint64_t kTail = 4;

}  // namespace

void ShaderBindingTable::resize(int32_t count) { devices.setCount(count, true); }

bool ShaderBindingTable::map(const std::vector<const HitRecordSource*>& sources, int32_t callableCount) {
  identifierSize = kIdentifierSize;
  recordStride = kRecordStride;
  hitRecordCount = 0;
  // Within a source the furthest record end counts, so a structure listed twice adds nothing.
  // Structures starting at 0 with 2 geometries and at 24 with 1 end at 24 and 36, which gives 36
  // records. The extents of the sources are then added up.
  for (const HitRecordSource* source : sources) {
    int32_t records = 0;
    for (const HitRecordOwner* owner : source->bottomLevelStructures()) {
      records = std::max(records, owner->firstHitRecord() + kRayTypeCount * owner->geometryCount());
    }
    hitRecordCount += records;
  }
  // Each region starts where the previous one ends, and the sizes are multiples of 64, which keeps
  // the starts on the 64-byte alignment Direct3D demands of shader tables. With 2 callables and 36
  // hit records: callables at 1152, miss at 1280, hit groups at 2048, and a total of 2048 + 2304 +
  // 4 = 4356 bytes.
  rayGenSize = uint64_t{kRecordStride} * kRayGenShaderCount;
  callableOffset = rayGenSize;
  callableSize = uint64_t{kRecordStride} * static_cast<uint64_t>(callableCount);
  missOffset = callableOffset + callableSize;
  missSize = uint64_t{kRecordStride} * kRayTypeCount;
  hitGroupOffset = missOffset + missSize;
  hitGroupSize = uint64_t{kRecordStride} * static_cast<uint64_t>(hitRecordCount);
  const uint64_t total = hitGroupOffset + hitGroupSize + kTail;

  // A size whose buffers could not all be made stays unrecorded, so the
  // next map makes them again.
  if (total != size) size = createBuffers(total) ? total : 0;
  // A failed creation left 0 in the size, which no total can equal because the ray-generation
  // records and the tail always count.
  if (size != total) return false;

  bool written = true;
  std::vector<bool> deviceWritten(devices.count());
  // One device failing to map does not stop the others; its flag only keeps it out of the copy
  // loop below, so its GPU buffer is not overwritten with unwritten records.
  for (int32_t j = 0; j < devices.count(); ++j) {
    deviceWritten[j] = writeRecords(j, sources, callableCount);
    written &= deviceWritten[j];
  }
  for (int32_t j = 0; j < devices.count(); ++j) {
    if (!deviceWritten[j]) continue;
    const ShaderBindingTableDevice& d = devices[j];
    d.device->directWrapper->copyResource(d.gpuBuffer, d.cpuBuffer);
  }
  return written;
}

bool ShaderBindingTable::createBuffers(uint64_t total) {
  bool created = true;
  // The loop goes on after a failure, so every device gets its attempt and the result tells
  // whether all succeeded.
  for (ShaderBindingTableDevice& d : devices) {
    const RenderDevice& device = *d.device;
    // Direct3D requires resources in an upload heap to be created in the generic-read state.
    createBufferResource(d.cpuBuffer, device, total, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                         heapProperties(D3D12_HEAP_TYPE_UPLOAD, device.nodeMask));
    setResourceName(d.cpuBuffer, {}, "Shader Binding Table CPU");
    createBufferResource(d.gpuBuffer, device, total, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                         heapProperties(D3D12_HEAP_TYPE_DEFAULT, device.nodeMask));
    setResourceName(d.gpuBuffer, {}, "Shader Binding Table GPU");
    created &= d.cpuBuffer && d.gpuBuffer;
  }
  return created;
}

bool ShaderBindingTable::writeRecords(int32_t deviceIndex, const std::vector<const HitRecordSource*>& sources,
                                      int32_t callableCount) {
  ShaderBindingTableDevice& d = devices[deviceIndex];
  void* mapped = nullptr;
  // An empty read range tells Direct3D that the CPU will not read the old contents.
  const D3D12_RANGE nothingRead{0, 0};
  const HRESULT hr = d.cpuBuffer->Map(0, &nothingRead, &mapped);
  if (FAILED(hr) || !mapped) {
    reportD3DError(FAILED(hr) ? hr : E_POINTER, kMap, kMapLine);
    return false;
  }
  d.mapped = static_cast<uint8_t*>(mapped);
  using Block = ShaderIdentifierBlock;
  for (int32_t i = 0; i < kRayGenShaderCount; ++i) {
    writeIdentifier(deviceIndex, uint64_t{kRecordStride} * i, d.identifiers.identifiers[Block::kRayGen + i]);
  }
  for (int32_t i = 0; i < callableCount; ++i) {
    // Callables past the identifier block's capacity get a zeroed record instead of a read beyond
    // their slots.
    writeIdentifier(deviceIndex, callableOffset + uint64_t{kRecordStride} * i,
                    i < kMaxCallableCount ? d.identifiers.identifiers[Block::kCallables + i] : nullptr);
  }
  for (int32_t i = 0; i < kRayTypeCount; ++i) {
    writeIdentifier(deviceIndex, missOffset + uint64_t{kRecordStride} * i, d.identifiers.identifiers[Block::kMiss + i]);
  }
  // Descriptor increments differ between devices, so the byte distance between two geometries'
  // tables is worked out per device.
  const uint64_t tableStride = uint64_t(GeometryLocalDescriptorCount) *
                               d.device->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  // This has to run between Map and Unmap: the callback reaches writeHitGroupRecords, which does
  // nothing once the mapped pointer is null.
  for (const HitRecordSource* source : sources) {
    for (const HitRecordOwner* owner : source->bottomLevelStructures()) {
      owner->writeHitGroupRecords(*this, deviceIndex, tableStride);
    }
  }
  const D3D12_RANGE nothingWritten{0, 0};
  d.cpuBuffer->Unmap(0, &nothingWritten);
  d.mapped = nullptr;
  return true;
}

void ShaderBindingTable::writeIdentifier(int32_t deviceIndex, uint64_t offset, const void* identifier) {
  // The caller must have the device mapped and pass an offset inside the buffer; neither is
  // checked here. Only the first 32 bytes of the record are touched.
  uint8_t* record = devices[deviceIndex].mapped + offset;
  // A shader the pipeline lacks gets a record that names none.
  if (identifier) {
    std::memcpy(record, identifier, kIdentifierSize);
  } else {
    std::memset(record, 0, kIdentifierSize);
  }
}

void ShaderBindingTable::writeHitGroupRecords(int32_t deviceIndex, int32_t firstRecord, int32_t geometryCount,
                                              HitGroupSlot slot, D3D12_GPU_DESCRIPTOR_HANDLE firstTable,
                                              uint64_t tableStride) {
  ShaderBindingTableDevice& d = devices[deviceIndex];
  if (!d.mapped || firstRecord < 0) return;
  for (int32_t g = 0; g < geometryCount; ++g) {
    const uint64_t table = firstTable.ptr + tableStride * static_cast<uint64_t>(g);
    for (int32_t type = 0; type < kRayTypeCount; ++type) {
      // For first record 24, geometry 1 and ray type 3 this is 24 + 12 + 3 = 39, placed 39 × 64 =
      // 2496 bytes into the hit-group region. The 64-bit sum cannot wrap before the bound check.
      const int64_t record = int64_t{firstRecord} + int64_t{kRayTypeCount} * g + type;
      // Record numbers only rise through both loops, so the first one past the table ends the
      // work.
      if (record >= hitRecordCount) return;
      const uint64_t offset = hitGroupOffset + uint64_t{kRecordStride} * static_cast<uint64_t>(record);
      writeIdentifier(deviceIndex, offset, d.identifiers.identifiers[ShaderIdentifierBlock::hitGroup(slot, type)]);
      // The 8-byte handle follows the identifier as the record's local root argument, and the ray
      // types of one geometry share it.
      std::memcpy(d.mapped + offset + kTableHandleOffset, &table, sizeof table);
    }
  }
}

void ShaderBindingTable::getRayGenRecord(int32_t deviceIndex, D3D12_GPU_VIRTUAL_ADDRESS_RANGE& range,
                                         int32_t index) const {
  range.StartAddress = devices[deviceIndex].gpuBuffer->GetGPUVirtualAddress() + uint64_t{recordStride} * index;
  range.SizeInBytes = recordStride;
}

D3D12_DISPATCH_RAYS_DESC ShaderBindingTable::dispatchDesc(int32_t deviceIndex, int32_t rayGenIndex, UINT width,
                                                          UINT height, UINT depth) const {
  D3D12_DISPATCH_RAYS_DESC desc{};
  getRayGenRecord(deviceIndex, desc.RayGenerationShaderRecord, rayGenIndex);
  const D3D12_GPU_VIRTUAL_ADDRESS address = devices[deviceIndex].gpuBuffer->GetGPUVirtualAddress();
  // With no callables the callable table has size 0 and the same start address as the miss table.
  desc.MissShaderTable = {address + missOffset, missSize, recordStride};
  desc.HitGroupTable = {address + hitGroupOffset, hitGroupSize, recordStride};
  desc.CallableShaderTable = {address + callableOffset, callableSize, recordStride};
  desc.Width = width;
  desc.Height = height;
  desc.Depth = depth;
  return desc;
}

}  // namespace kldx
