// The upload of the material tables: composite records with their extra
// data, and BRDF records, copied to every render device.
#include <algorithm>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/materials/material_extra_data.h"
#include "kldx/materials/material_manager.h"
#include "kldx/d3d/render_device.h"
#include "kldx/shading/shading_graph.h"

namespace kldx {

namespace {

// Turns the CPU material and BRDF records into tables on each render device. updateGPUBuffers
// refreshes usage and state first, then has buildExtraData lay out the composites' key tables and
// store their offsets in the records, and only afterwards copies the records, so the offsets
// travel with them. Edge flags, object answers and clay restyling touch copies, while offsets and
// graph starts are written to the CPU records themselves. For each device uploadTable fills an
// upload buffer and issues its copy, and the device's wrapper is executed after the last table.
constexpr uint32_t kIdListFlag = 0x20;

int32_t streamStartOf(const ShadingGraph* graph) { return graph ? graph->streamStart : -1; }

// An upload buffer filled with `bytes` and a GPU buffer receiving its copy on
// the device's wrapper; false when either cannot be made.
bool uploadTable(RenderDevice& device, GPUResourceRef& cpu, GpuTable& gpu, const void* data, int32_t count,
                 int32_t stride, const char* cpuName, const char* gpuName) {
  // Widened before multiplying: 20,000,000 rows of 256 bytes are 5,120,000,000 bytes, more than 32
  // bits hold.
  const uint64_t bytes = uint64_t(count) * uint64_t(stride);
  device.uploadMemory.newBufferResource(cpu, MemoryTier::Forever, bytes, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                        D3D12_RESOURCE_STATE_GENERIC_READ, KUtils::CharString{}, cpuName);
  device.defaultMemory.newBufferResource(gpu.buffer, MemoryTier::Forever, bytes, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                         D3D12_RESOURCE_STATE_GENERIC_READ, KUtils::CharString{}, gpuName);
  if (!cpu || !gpu.buffer) {
    // A count of 0 marks the table as empty after a failure; no data is written and no copy is
    // issued.
    gpu.count = 0;
    return false;
  }
  gpu.count = count;
  gpu.stride = stride;
  fillBuffer(cpu.getResource(), data, static_cast<size_t>(bytes));
  // The wrapper is executed by updateGPUBuffers once all tables of the device are in; until then
  // the caller's reference keeps the upload buffer.
  device.directWrapper->copyBuffer(gpu.buffer, cpu);
  return true;
}

}  // namespace

int32_t appendKeyTable(std::vector<int32_t>& words, std::vector<std::pair<int32_t, int32_t>> entries,
                       int32_t defaultValue) {
  // Taken before anything is appended, and counted in words rather than bytes, so several tables
  // can share one array.
  const auto offset = static_cast<int32_t>(words.size());
  if (entries.empty()) {
    words.push_back(0);
    return offset;
  }
  // The sort must be stable: std::unique keeps the first of equal keys, which is then the first
  // listed. (5,a), (3,b), (5,c) becomes (3,b), (5,a).
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  entries.erase(std::unique(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                entries.end());
  const int32_t first = entries.front().first;
  // Computed in 64 bits, since keys from -2,000,000,000 to 2,000,000,000 span 4,000,000,001
  // values.
  const int64_t range = int64_t{entries.back().first} - first + 1;
  const auto count = static_cast<int64_t>(entries.size());
  // Keys 10, 11, 13 give 2 * 3 >= 4 and the dense words 4, 10, v10, v11, default, v13. Keys 1 and
  // 100 give 4 < 100 and the sparse words -2, 1, 100, v1, v100. Dense thus takes at most one word
  // more than sparse would.
  if (2 * count >= range) {
    words.push_back(static_cast<int32_t>(range));
    words.push_back(first);
    const size_t base = words.size();
    words.resize(base + static_cast<size_t>(range), defaultValue);
    for (const auto& [key, value] : entries) words[base + static_cast<size_t>(int64_t{key} - first)] = value;
    return offset;
  }
  // The default is not stored in this form, nor in the empty one, so a lookup that misses has to
  // get it elsewhere; multi-materials carry theirs in baseId.
  words.push_back(static_cast<int32_t>(-count));
  for (const auto& entry : entries) words.push_back(entry.first);
  for (const auto& entry : entries) words.push_back(entry.second);
  return offset;
}

void MaterialManager::buildExtraData(std::vector<int32_t>& extra) {
  for (int32_t slot = 0; slot < materialCount(); ++slot) {
    HLSLMaterialData& data = materialRecords_[static_cast<size_t>(slot)];
    const MaterialEx& record = materials_.records[static_cast<size_t>(slot)];
    // Offsets of the previous upload mean nothing in the newly built array; kinds without tables
    // keep -1.
    data.extraOffset = -1;
    data.extraOffset2 = -1;
    std::vector<std::pair<int32_t, int32_t>> entries;
    switch (materialKindOf(data)) {
      case MaterialKind::Multi:
        // Bindings by object name replace the id numbers as keys whenever at least one object
        // matched.
        if (!record.objectMaterials.empty()) {
          for (const uint64_t pair : record.objectMaterials) {
            // The low half is the object index, the high half the material id. The casts bring
            // back negative BRDF ids: a high half of 0xFFFFFFFD is -3.
            entries.emplace_back(static_cast<int32_t>(pair & 0xffffffff), static_cast<int32_t>(pair >> 32));
          }
        } else {
          for (const SubMaterialEntry& entry : record.subMaterials) entries.emplace_back(entry.idNumber, entry.materialId);
        }
        data.extraOffset = appendKeyTable(extra, std::move(entries), data.baseId);
        if (data.flags & kIdListFlag) {
          // Read after appendKeyTable has grown the array, so it points at the mask bits, with the
          // mask words right behind them.
          data.extraOffset2 = static_cast<int32_t>(extra.size());
          extra.push_back(record.idMaskBits);
          extra.insert(extra.end(), record.idMaskWords.begin(), record.idMaskWords.end());
        }
        break;
      case MaterialKind::UVWSelect:
        // The same entries yield two tables, one per graph of the generator; -1 stands both for a
        // missing generator source and for keys not listed.
        for (const int which : {0, 1}) {
          entries.clear();
          for (const UVWSelectEntry& entry : record.uvwSelect) {
            const int32_t start = uvwGenerators_ ? uvwGenerators_->graphStart(entry.generator, which) : -1;
            entries.emplace_back(entry.idIndex, start);
          }
          (which == 0 ? data.extraOffset : data.extraOffset2) = appendKeyTable(extra, entries, -1);
        }
        break;
      default:
        break;
    }
  }
}

bool MaterialManager::updateGPUBuffers(bool trackChanges) {
  ++updateCount_;
  // Materials whose users came or went since the last update take their
  // textures' usage with them, which decides the textures' residency.
  updateUsedFlags();
  // Cleared ahead of the work, so a request raised during the steps below stays pending for the
  // next update.
  gpuDirty = false;
  const int32_t materials = materialCount();
  const int32_t brdfs = brdfCount();

  MaterialWalkSets sets(static_cast<size_t>(materials));
  for (int32_t slot = 0; slot < materials; ++slot) updateMaterialState(slot, &sets);
  // Without tracking, the records' dirty flags stay set and a later tracked update still reports
  // them.
  if (trackChanges) {
    // The changes are now on their way to the GPU: the scenes hear of them.
    for (int32_t slot = 0; slot < materials; ++slot) {
      MaterialEx& record = materials_.records[static_cast<size_t>(slot)];
      if (sets.changed[static_cast<size_t>(slot)] || record.dirty || overridesChanged) markMaterialChanged(slot);
      record.dirty = false;
    }
    for (int32_t slot = 0; slot < brdfs; ++slot) {
      MaterialEx& record = brdfs_.records[static_cast<size_t>(slot)];
      // BRDFs are reported by id, the complement of their slot: slot 0 is -1.
      if (record.dirty || overridesChanged) markMaterialChanged(~slot);
      record.dirty = false;
    }
  }
  overridesChanged = false;

  std::vector<int32_t> extra;
  std::vector<HLSLMaterialData> uploaded;
  if (materials > 0) {
    buildExtraData(extra);
    uploaded.assign(materialRecords_.begin(), materialRecords_.begin() + materials);
    // Every material draws the clay's edges while some scene has them.
    if (hasOverrideEdges()) {
      for (HLSLMaterialData& data : uploaded) data.flags |= kOverrideEdgesFlags;
    }
    // Multi-materials picking by object name answer objects 0-9 from their
    // record.
    for (int32_t slot = 0; slot < materials; ++slot) {
      HLSLMaterialData& data = uploaded[static_cast<size_t>(slot)];
      const MaterialEx& record = materials_.records[static_cast<size_t>(slot)];
      if (materialKindOf(data) != MaterialKind::Multi || record.objectMaterials.empty()) continue;
      // Objects without a binding answer with the base material. With pairs for objects 2 and 12,
      // only entry 2 is replaced here; object 12 is found through the key table.
      std::fill(std::begin(data.subIds), std::end(data.subIds), data.baseId);
      for (const uint64_t pair : record.objectMaterials) {
        const uint64_t object = pair & 0xffffffff;
        if (object < 10) data.subIds[object] = static_cast<int32_t>(pair >> 32);
      }
    }
  }
  for (int32_t slot = 0; slot < brdfs; ++slot) {
    HLSLBRDFData& data = brdfRecords_[static_cast<size_t>(slot)];
    const MaterialEx& record = brdfs_.records[static_cast<size_t>(slot)];
    // Stored before the clay copy is taken, so both versions carry the current graph starts; -1
    // means no graph.
    data.graphId = streamStartOf(record.graph);
    data.graph2Id = streamStartOf(record.graph2);
    data.bumpGraphId = streamStartOf(record.bumpGraph);
  }

  // Clay mode restyles a copy; the CPU records stay as converted.
  std::vector<HLSLBRDFData> restyled;
  if (brdfs > 0 && overridesActive()) {
    restyled.assign(brdfRecords_.begin(), brdfRecords_.begin() + brdfs);
    applyOverridesToBRDFs(restyled, brdfs);
  }
  // An empty copy means no override applies, and the CPU records are uploaded directly.
  const HLSLBRDFData* brdfTable = restyled.empty() ? brdfRecords_.data() : restyled.data();

  for (DeviceBuffers& buffers : devices_) {
    RenderDevice& device = *buffers.device;
    if (materials < 1) {
      buffers.materialCpu = {};
      buffers.materialGpu = {};
      buffers.extraCpu = {};
      buffers.extraGpu = {};
    } else {
      // Without composites there are no words, and the old buffers are dropped instead of asking
      // for one of zero bytes.
      if (extra.empty()) {
        buffers.extraCpu = {};
        buffers.extraGpu = {};
      } else if (!uploadTable(device, buffers.extraCpu, buffers.extraGpu, extra.data(),
                              static_cast<int32_t>(extra.size()), 4, "MaterialManager::materials_extra_data::CPU",
                              "MaterialManager::materials_extra_data::GPU")) {
        return false;
      }
      if (!uploadTable(device, buffers.materialCpu, buffers.materialGpu, uploaded.data(), materials,
                       sizeof(HLSLMaterialData), "MaterialManager::HLSLMaterialData::CPU",
                       "MaterialManager::HLSLMaterialData::GPU")) {
        return false;
      }
    }
    if (brdfs < 1) {
      buffers.brdfCpu = {};
      buffers.brdfGpu = {};
    } else if (!uploadTable(device, buffers.brdfCpu, buffers.brdfGpu, brdfTable, brdfs,
                            sizeof(HLSLBRDFData), "MaterialManager::HLSLBRDFData::CPU",
                            "MaterialManager::HLSLBRDFData::GPU")) {
      return false;
    }
    device.directWrapper->execute();
  }
  return true;
}

}  // namespace kldx
