#pragma once
// The shader records a ray dispatch reads, per device: one per ray-generation
// shader, per callable, per miss shader and per (geometry, ray type) pair,
// laid out in one buffer. The records are written through a CPU-visible copy
// and copied into a GPU-local buffer on the device's direct wrapper.
//
// Layout for c callables and h hit records, 64 bytes per record with the
// 32-byte identifier first:
//   ray generation  at 0               18 records
//   callables       at 1152            c records
//   miss            at 1152 + 64 c     12 records, one per ray type
//   hit groups      at 1920 + 64 c     h records; the geometry's descriptor
//                                      table handle at byte 32
// and one 32-bit word behind them.

#include <cstdint>
#include <vector>

#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "raytracing_pipeline.h"
#include "kutils/storage/table.h"

namespace kldx {

class RenderDevice;
class ShaderBindingTable;

// A bottom-level structure as the table sees it: it owns 12 hit records per
// geometry (one per ray type) from its first hit-record index.
class HitRecordOwner {
 public:
  virtual ~HitRecordOwner() = default;
  virtual int32_t firstHitRecord() const = 0;
  virtual int32_t geometryCount() const = 0;
  // Writes its records for device `deviceIndex` while the table is mapped
  // (normally through ShaderBindingTable::writeHitGroupRecords);
  // `tableStride` is the bytes between two geometries' descriptor tables.
  virtual void writeHitGroupRecords(ShaderBindingTable& table, int32_t deviceIndex, uint64_t tableStride) const = 0;
};

// A top-level structure: the bottom-level structures it lists.
class HitRecordSource {
 public:
  virtual ~HitRecordSource() = default;
  virtual std::vector<const HitRecordOwner*> bottomLevelStructures() const = 0;
};

struct ShaderBindingTableDevice {
  RenderDevice* device = nullptr;
  ShaderIdentifierBlock identifiers;
  ComPtr<ID3D12Resource> cpuBuffer;
  ComPtr<ID3D12Resource> gpuBuffer;
  uint8_t* mapped = nullptr;  // cpuBuffer's bytes while it is mapped
};

class ShaderBindingTable {
 public:
  static constexpr uint32_t kIdentifierSize = 32;
  static constexpr uint32_t kRecordStride = 64;
  // Where a hit record keeps its geometry's descriptor table handle.
  static constexpr uint32_t kTableHandleOffset = 32;

  // Exactly `count` device records; existing ones keep what they hold.
  void resize(int32_t count);

  // Lays the records out for `callableCount` callables and the hit records
  // of every bottom-level structure the sources list, (re)making the buffers
  // when the size changed, writes every record and records the copy to the
  // GPU buffer on each device's direct wrapper (it runs with the device's
  // next submission). False when a buffer could not be made (the next map
  // tries again) or a device's copy could not be mapped (its records are
  // left unwritten); the table is then unusable until a map succeeds.
  bool map(const std::vector<const HitRecordSource*>& sources, int32_t callableCount);

  // For HitRecordOwner::writeHitGroupRecords: records first + 12 g + t of
  // geometry g < geometryCount and ray type t get ray type t's hit group in
  // `slot` and the handle `firstTable` + g × tableStride. Records past the
  // table and devices not mapped are left alone.
  void writeHitGroupRecords(int32_t deviceIndex, int32_t firstRecord, int32_t geometryCount, HitGroupSlot slot,
                            D3D12_GPU_DESCRIPTOR_HANDLE firstTable, uint64_t tableStride);

  // Ray-generation record `index` of a device's GPU buffer. An empty buffer
  // throws ComError(E_POINTER).
  void getRayGenRecord(int32_t deviceIndex, D3D12_GPU_VIRTUAL_ADDRESS_RANGE& range, int32_t index) const;
  // A dispatch of ray-generation shader `rayGenIndex` over the device's
  // tables: ray types index the hit records with a geometry multiplier of
  // 12 (kRayTypeCount).
  D3D12_DISPATCH_RAYS_DESC dispatchDesc(int32_t deviceIndex, int32_t rayGenIndex, UINT width, UINT height,
                                        UINT depth = 1) const;

  KUtils::Table<ShaderBindingTableDevice> devices;
  uint64_t size = 0;
  uint32_t identifierSize = kIdentifierSize;
  uint32_t recordStride = kRecordStride;
  uint64_t callableOffset = 0;
  uint64_t missOffset = 0;
  uint64_t hitGroupOffset = 0;
  uint64_t rayGenSize = 0;
  uint64_t callableSize = 0;
  uint64_t missSize = 0;
  uint64_t hitGroupSize = 0;
  int32_t hitRecordCount = 0;

 private:
  // New buffers of `total` bytes on every device; false when one failed.
  bool createBuffers(uint64_t total);
  // Writes every record of one device; false when its copy cannot be mapped.
  bool writeRecords(int32_t deviceIndex, const std::vector<const HitRecordSource*>& sources, int32_t callableCount);
  void writeIdentifier(int32_t deviceIndex, uint64_t offset, const void* identifier);
};

}  // namespace kldx
