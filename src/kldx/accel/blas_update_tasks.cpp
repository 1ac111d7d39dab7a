/*
 * Updates vertices, velocities and constants of an existing structure in place, without building
 * it anew. The schedule functions check that an update applies, then queue a task whose execute()
 * writes through mapped upload copies. Vertex updates and constant changes are also recorded as
 * copies into the merged buffers, whereas the velocity task stops at the upload copies. When a
 * task finds its data absent or too small, it asks the structure for a rebuild instead.
 */
#include "kldx/accel/blas_update_tasks.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/tasks/kldx_task_manager.h"
#include "kldx/tables/half_float.h"
#include "kldx/d3d/render_device.h"

namespace kldx {

namespace {

// A mapped upload copy; empty when the buffer is missing or Map failed,
// which is reported.
class MappedUpload {
 public:
  MappedUpload(const GeometryBufferSet& set, size_t device, const char* where) {
    resource_ = set.uploadResource(device);
    if (!resource_) {
      reportD3DError(E_POINTER, where, __LINE__);
      return;
    }
    void* mapped = nullptr;
    const HRESULT hr = resource_->Map(0, nullptr, &mapped);
    if (FAILED(hr)) {
      reportD3DError(hr, where, __LINE__);
      // Cleared together with bytes_ left null, so the object tests false and the destructor does
      // not unmap a resource that was never mapped.
      resource_ = nullptr;
      return;
    }
    bytes_ = static_cast<uint8_t*>(mapped) + set.uploadOffset(device);
    size_ = static_cast<size_t>(set.byteSize);
  }
  MappedUpload(const MappedUpload&) = delete;
  MappedUpload& operator=(const MappedUpload&) = delete;
  ~MappedUpload() {
    if (bytes_) resource_->Unmap(0, nullptr);
  }
  explicit operator bool() const { return bytes_ != nullptr; }
  float* floats() const { return reinterpret_cast<float*>(bytes_); }
  uint16_t* halves() const { return reinterpret_cast<uint16_t*>(bytes_); }
  size_t size() const { return size_; }

 private:
  ID3D12Resource* resource_ = nullptr;
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

// Stores the movement as three half floats, 6 bytes per vertex, which is the size the velocity
// buffers are checked against.
void writeVelocity(uint16_t* out, const float* to, const float* from) {
  for (int i = 0; i < 3; ++i) out[i] = floatToHalf(to[i] - from[i]);
}

void copyIntoMerged(ID3D12GraphicsCommandList* list, const GpuBufferRef& merged, const GeometryBufferSet& set,
                    size_t device) {
  ID3D12Resource* source = set.uploadResource(device);
  // A negative offset means that the set has no place in the merged buffer, so there is nothing to
  // update there.
  if (!merged || !source || set.packedOffset < 0 || set.byteSize == 0) return;
  ID3D12Resource* target = merged->resource.get();
  D3D12_RESOURCE_BARRIER b =
      transitionBarrier(target, D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_COPY_DEST);
  list->ResourceBarrier(1, &b);
  list->CopyBufferRegion(target, static_cast<UINT64>(set.packedOffset), source, set.uploadOffset(device),
                         static_cast<UINT64>(set.byteSize));
  // The same barrier with its states swapped returns the buffer to its readable state, which the
  // next call's first barrier expects.
  std::swap(b.Transition.StateBefore, b.Transition.StateAfter);
  list->ResourceBarrier(1, &b);
}

}  // namespace

// Works on structures with exactly one geometry. The remap table tells, for each stored vertex,
// which entry of the new position list and, with normals, of the new normal list it takes.
void AsyncTask_UpdateBLASVertices::execute() {
  BLASGeometry* g = blas_.geometryCount() == 1 ? blas_.firstGeometry() : nullptr;
  if (!g) return;
  const bool withNormals = g->constants.hasNormal != 0;
  // With normals the table holds pairs, so vertex 5 finds its position index at entry 10 and its
  // normal index at entry 11.
  const size_t remapStride = withNormals ? 2 : 1;
  const auto vertices = static_cast<size_t>(g->vertexCount);
  // Without its remap table the mesh cannot be updated in place.
  if (g->vertexRemap.size() < vertices * remapStride) return blas_.requestRebuild();
  const auto floats = static_cast<size_t>(g->constants.floatsPerVertex);
  const bool withVelocities = g->sets[SlotVelocity].allocationSize != 0;
  for (size_t d = 0; d < blas_.devices().size(); ++d) {
    {
      MappedUpload vertexData(g->sets[SlotVertices], d, "kldx::AsyncTask_UpdateBLASVertices::execute");
      if (!vertexData || vertexData.size() < vertices * floats * sizeof(float)) {
        blas_.requestRebuild();
        continue;
      }
      std::unique_ptr<MappedUpload> velocities;
      if (withVelocities) {
        velocities = std::make_unique<MappedUpload>(g->sets[SlotVelocity], d,
                                                    "kldx::AsyncTask_UpdateBLASVertices::execute");
        if (!*velocities || velocities->size() < vertices * 6) {
          blas_.requestRebuild();
          continue;
        }
      }
      for (size_t v = 0; v < vertices; ++v) {
        float* vertex = vertexData.floats() + v * floats;
        const auto p = static_cast<size_t>(g->vertexRemap[v * remapStride]);
        if (p < static_cast<size_t>(positions_.count())) {
          const KUtils::Vector& to = positions_[static_cast<int32_t>(p)];
          const float next[3] = {to.x, to.y, to.z};
          // The velocity must be taken before the copy below, while the buffer still holds the old
          // position.
          if (velocities) writeVelocity(velocities->halves() + 3 * v, next, vertex);
          std::memcpy(vertex, next, sizeof next);
        }
        // An index beyond the new list leaves the stored values as they are, for normals as for
        // positions.
        if (withNormals && floats >= 6) {
          const auto n = static_cast<size_t>(g->vertexRemap[v * remapStride + 1]);
          if (n < static_cast<size_t>(normals_.count())) {
            const KUtils::Vector& normal = normals_[static_cast<int32_t>(n)];
            const float values[3] = {normal.x, normal.y, normal.z};
            std::memcpy(vertex + 3, values, sizeof values);
          }
        }
      }
    }
    // The mappings have ended with the block above, and the lock is held only while recording, so
    // tasks sharing it can fill their uploads in parallel but do not record into a list at the
    // same time.
    std::lock_guard lock(commandLock_);
    const BLASDeviceData& data = blas_.deviceData(d);
    ID3D12GraphicsCommandList* list = data.device->directWrapper->list();
    copyIntoMerged(list, data.merged[MergedVertices], g->sets[SlotVertices], d);
    if (withVelocities) copyIntoMerged(list, data.merged[MergedVelocities], g->sets[SlotVelocity], d);
  }
}

bool BLASWrapper::scheduleVertexUpdate(const KUtils::KeloPlugin* plugin, AsyncTaskManager& taskManager,
                                       std::mutex& commandLock, win32::Event* completion) {
  if (geometries_.size() != 1 || !isPluginType(plugin, "GeomStaticMesh")) return false;
  const std::string_view pluginText = pluginName(plugin);
  const std::string_view blasText = name_.length() > 0 ? std::string_view(name_.ptr()) : std::string_view();
  // The structure's name must begin with the plugin's name; otherwise the plugin is not taken as
  // its source and the caller gets false.
  if (!blasText.starts_with(pluginText)) return false;
  // The lists are read here, before the task is queued, so execute() does not need the plugin.
  auto* task = new AsyncTask_UpdateBLASVertices(*this, commandLock, readVectorList(paramNamed(plugin, "vertices"), 0.0),
                                                readVectorList(paramNamed(plugin, "normals"), 0.0));
  // Set before submitting, because the task may start running as soon as it is queued.
  task->completionEvent = completion;
  taskManager.submit(task, nullptr);
  return true;
}

bool BLASWrapper::scheduleVelocityUpdate(const BLASWrapper& reference, AsyncTaskManager& taskManager,
                                         win32::Event* completion) {
  if (geometries_.size() != 1 || reference.geometryCount() != 1) return false;
  BLASGeometry& g = *firstGeometry();
  GeometryBufferSet& velocities = g.sets[SlotVelocity];
  // The buffer is made only when its size does not fit: 100 vertices need 600 bytes. It has to
  // exist before the task runs, since the task only maps it.
  if (velocities.allocationSize != int64_t{6} * g.vertexCount) {
    uploadGeometryBuffer(velocities, devices_, nullptr, g.vertexCount, 6, g.name, geometrySlotSuffix(SlotVelocity),
                         false);
  }
  auto* task = new AsyncTask_UpdateBLASVelocities(*this, reference);
  task->completionEvent = completion;
  taskManager.submit(task, nullptr);
  return true;
}

void BLASWrapper::republishConstants(BLASGeometry& g) {
  GeometryBufferSet& set = g.sets[SlotConstants];
  for (size_t d = 0; d < deviceData_.size(); ++d) {
    // A device whose constants could not be rewritten is skipped, and its merged copy keeps the
    // old block.
    if (!rewriteConstants(g, d)) continue;
    const GpuBufferRef& merged = deviceData_[d].merged[MergedConstants];
    CommandWrapper& wrapper = *deviceData_[d].device->directWrapper;
    copyIntoMerged(wrapper.list(), merged, set, d);
    // Both buffers stay until the copy has run.
    if (merged) wrapper.holdBuffer(merged, static_cast<uint64_t>(deviceData_[d].mergedSizes[MergedConstants]));
    wrapper.holdBuffer(set.entries[d].upload, static_cast<uint64_t>(set.allocationSize));
  }
}

void BLASWrapper::setObjectFlag(uint8_t value) {
  for (auto& [id, g] : geometries_) {
    g->constants.objectFlag = value;
    republishConstants(*g);
  }
}

// Gives the geometries consecutive triangle ranges and returns the first free number. Starting at
// 10, geometries of 4 and 6 triangles get 10 and 14, and 20 is returned, ready to pass to the next
// structure.
int32_t BLASWrapper::numberTriangles(int32_t first) {
  for (auto& [id, g] : geometries_) {
    // Geometries with primitives take no numbers and keep their constants.
    if (g->primitiveCount > 0) continue;
    // An unchanged start needs no new upload.
    if (g->constants.firstTriangle != first) {
      g->constants.firstTriangle = first;
      republishConstants(*g);
    }
    first += g->triangleCount;
  }
  return first;
}

// Writes moving minus reference position for each vertex, from the CPU positions when both
// geometries have a full set, else from the mapped vertex uploads.
void AsyncTask_UpdateBLASVelocities::execute() {
  BLASGeometry* a = moving_.geometryCount() == 1 ? moving_.firstGeometry() : nullptr;
  const BLASGeometry* b = reference_.geometryCount() == 1 ? reference_.firstGeometry() : nullptr;
  if (!a || !b) return;
  const auto vertices = static_cast<size_t>(a->vertexCount);
  const bool cpuCopies = a->cpuPositions.size() == vertices && b->cpuPositions.size() == static_cast<size_t>(b->vertexCount);
  const bool sameCount = a->vertexCount == b->vertexCount;
  const char* where = "kldx::AsyncTask_UpdateBLASVelocities::execute";
  for (size_t d = 0; d < moving_.devices().size(); ++d) {
    MappedUpload velocities(a->sets[SlotVelocity], d, where);
    if (!velocities || velocities.size() < vertices * 6) {
      moving_.requestRebuild();
      continue;
    }
    // Vertices cannot be paired when the counts differ, so the velocities are zeroed, which means
    // no movement.
    if (!sameCount) {
      std::memset(velocities.halves(), 0, velocities.size());
      continue;
    }
    if (cpuCopies) {
      for (size_t v = 0; v < vertices; ++v) {
        const KUtils::Vector& pa = a->cpuPositions[v];
        const KUtils::Vector& pb = b->cpuPositions[v];
        const float to[3] = {pa.x, pa.y, pa.z};
        const float from[3] = {pb.x, pb.y, pb.z};
        writeVelocity(velocities.halves() + 3 * v, to, from);
      }
      continue;
    }
    MappedUpload va(a->sets[SlotVertices], d, where);
    MappedUpload vb(b->sets[SlotVertices], d, where);
    const auto fa = static_cast<size_t>(a->constants.floatsPerVertex);
    const auto fb = static_cast<size_t>(b->constants.floatsPerVertex);
    // The two strides are checked separately because the geometries may store different data per
    // vertex; only the first three floats, the position, are read.
    if (!va || !vb || va.size() < vertices * fa * 4 || vb.size() < vertices * fb * 4 || fa < 3 || fb < 3) {
      moving_.requestRebuild();
      continue;
    }
    for (size_t v = 0; v < vertices; ++v) writeVelocity(velocities.halves() + 3 * v, va.floats() + v * fa, vb.floats() + v * fb);
  }
}

}  // namespace kldx
