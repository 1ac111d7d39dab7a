// Acceleration-structure commands: arguments checked as they are recorded,
// inputs read from GPU memory when the queue runs them.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "raytracing/accel.h"
#include "pipeline/command_list.h"
#include "device/device.h"
#include "device/work.h"

namespace gpu {
namespace {

// Each recorded call is handled in two phases: the CommandList method checks its arguments and
// copies them into a closure, and the queue later runs that closure against an Execution. GPU
// memory is read or written only in the second phase, through bufferBytes, which checks the range
// and hands back a pointer or null. A build copies its inputs into a new AccelStructure, makes or
// schedules the Embree scene, places the structure in its destination, then writes the requested
// sizes. The device's AccelRegistry is the shared state: builds and copies place structures in it,
// and later commands look them up by address. Bad arguments are refused at recording, while faults
// found at run time are reported and end that command without stopping the list.
constexpr const char* kBuild = "ID3D12GraphicsCommandList4::BuildRaytracingAccelerationStructure";
constexpr const char* kEmit = "ID3D12GraphicsCommandList4::EmitRaytracingAccelerationStructurePostbuildInfo";
constexpr const char* kCopy = "ID3D12GraphicsCommandList4::CopyRaytracingAccelerationStructure";

// Faults found while the queue runs have no caller to return an error to, so they go to the
// device's message stream, tagged with the API call and the list's label.
void report(Execution& e, const char* call, const std::string& what) {
  e.device().report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR,
                    testing::kMessageAccelerationStructure,
                    std::string(call) + ": " + what + " (list " + e.listLabel() + ")");
}

// Reports a command the queue skips.
void skip(Execution& e, const char* call, const std::string& why) {
  report(e, call, why + "; the command is skipped");
}

// Infinities and NaN both fail this test, so one bad element of the twelve rejects the whole
// transform.
bool allFinite(const Transform3x4& m) {
  return std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); });
}

// The inverse of a finite transform, or none where floats hold none: a
// singular block (a scale of 0 hides an instance), or a determinant or an
// inverse beyond their normal range. Embree inverts the transform in floats
// itself, so a determinant that is only subnormal would hand it invalid rays.
std::optional<Transform3x4> inverseOf(const Transform3x4& m) {
  // Inverse of [A | t]: [A^-1 | -A^-1 t].
  const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
  // A, B and C are the signed cofactors of the first row. They give the determinant and are used
  // again as the first column of the inverse, at r[0], r[4] and r[8].
  const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const float det = a * A + b * B + c * C;
  // isnormal turns away zero, subnormal, infinite and NaN determinants in one test. A uniform
  // scale of 1e-13 has a determinant near 1e-39, below the smallest normal float, and a scale of
  // 1e13 overflows to infinity; neither yields an inverse.
  if (!std::isnormal(det)) return std::nullopt;
  const float s = 1.0f / det;
  Transform3x4 r{};
  r[0] = A * s;
  r[1] = -(b * i - c * h) * s;
  r[2] = (b * f - c * e) * s;
  r[4] = B * s;
  r[5] = (a * i - c * g) * s;
  r[6] = -(a * f - c * d) * s;
  r[8] = C * s;
  r[9] = -(a * h - b * g) * s;
  r[10] = (a * e - b * d) * s;
  for (int row = 0; row < 3; ++row) {
    // The translation uses the inverse rows just computed, so it must follow them. With a uniform
    // scale of 2 and an x translation of 10, the determinant is 8, r[0] is 4 / 8 = 0.5 and r[3] is
    // -(0.5 * 10) = -5, which takes world x = 10 back to 0.
    r[row * 4 + 3] = -(r[row * 4] * m[3] + r[row * 4 + 1] * m[7] + r[row * 4 + 2] * m[11]);
  }
  // A normal determinant does not bound the inverse: a scale of 1e-12 passes the test above, but
  // its inverse scale of 1e12 times a translation of 1e30 overflows.
  if (!allFinite(r)) return std::nullopt;
  return r;
}

// Without an index buffer each three consecutive vertices form a triangle, so the vertex count
// decides; otherwise only the index count does. The division is exact for recorded builds because
// checkGeometry refuses counts that are not multiples of 3.
UINT64 triangleCount(const D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC& t) {
  return (t.IndexFormat == DXGI_FORMAT_UNKNOWN ? t.VertexCount : t.IndexCount) / 3;
}

// The bytes `count` elements of `size` bytes, `stride` apart, span; none
// when that does not fit in 64 bits (a count and stride that would wrap).
std::optional<UINT64> spanBytes(UINT64 count, UINT64 stride, UINT64 size) {
  // No elements span no bytes; returning here also keeps count - 1 from wrapping.
  if (count == 0) return 0;
  UINT64 steps = 0;
  // The last element needs only its own size, not a full stride: 3 elements of 24 bytes, 32 apart,
  // span 2 * 32 + 24 = 88 bytes, not 96. A buffer that ends right after the last element is
  // therefore accepted.
  if (__builtin_mul_overflow(count - 1, stride, &steps) || steps > UINT64_MAX - size) return std::nullopt;
  return steps + size;
}

// Reads one geometry; empty on success, else why it could not be read.
std::string readGeometry(Execution& e, const D3D12_RAYTRACING_GEOMETRY_DESC& desc, AccelGeometry& out) {
  // Copies the geometry out of GPU memory into `out`, so the scene can be made later without
  // touching the application's buffers. Boxes are copied as they are; vertices are transformed and
  // indices widened to 32 bits on the way. The vectors can throw std::bad_alloc, which runBuild
  // catches.
  constexpr auto kInput = D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
  out.type = desc.Type;
  out.flags = desc.Flags;
  if (desc.Type == D3D12_RAYTRACING_GEOMETRY_TYPE_PROCEDURAL_PRIMITIVE_AABBS) {
    const auto& a = desc.AABBs;
    if (a.AABBCount == 0) return {};
    const UINT64 stride = a.AABBs.StrideInBytes;
    const auto bytes = spanBytes(a.AABBCount, stride, sizeof(D3D12_RAYTRACING_AABB));
    // A span that overflowed is treated like one outside every buffer, so bufferBytes is never
    // asked for a wrapped, falsely small size.
    const BYTE* p = bytes ? e.bufferBytes(a.AABBs.StartAddress, *bytes, kInput, kBuild) : nullptr;
    if (!p) return "its boxes reach past every buffer";
    out.boxes.resize(a.AABBCount);
    // The stride may exceed the 24 bytes of a box, so boxes are gathered one at a time into a
    // packed array.
    for (UINT64 i = 0; i < a.AABBCount; ++i) std::memcpy(&out.boxes[i], p + i * stride, sizeof(D3D12_RAYTRACING_AABB));
    return {};
  }
  const auto& t = desc.Triangles;
  const UINT64 stride = t.VertexBuffer.StrideInBytes;
  const BYTE* vertices = nullptr;
  if (t.VertexCount) {
    // 12 is the size of three floats, the one vertex format checkGeometry lets through. A stride
    // of 0 is possible here: the span is then 12 bytes and every vertex reads the same position.
    const auto bytes = spanBytes(t.VertexCount, stride, 12);
    vertices = bytes ? e.bufferBytes(t.VertexBuffer.StartAddress, *bytes, kInput, kBuild) : nullptr;
    if (!vertices) return "its vertices reach past every buffer";
  }
  const UINT indexSize = t.IndexFormat == DXGI_FORMAT_R16_UINT ? 2 : 4;
  const BYTE* indices = nullptr;
  if (t.IndexFormat != DXGI_FORMAT_UNKNOWN && t.IndexCount) {
    // The count is widened before the multiplication, since a 32-bit product of a large count and
    // 4 could wrap and pass the range check.
    indices = e.bufferBytes(t.IndexBuffer, UINT64{t.IndexCount} * indexSize, kInput, kBuild);
    if (!indices) return "its indices reach past every buffer";
  }
  // Row-major 3x4 identity, used when the geometry names no transform, so the vertex loop needs no
  // separate case. The fourth element of each row is the translation.
  Transform3x4 transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  if (t.Transform3x4) {
    const BYTE* p = e.bufferBytes(t.Transform3x4, sizeof(transform), kInput, kBuild);
    if (!p) return "its transform lies in no buffer";
    std::memcpy(transform.data(), p, sizeof(transform));
  }
  // Large meshes are read in slices on the thread pool.
  constexpr UINT64 kSlice = 16384;
  // Small inputs run on the calling thread. The slices may run at once without locks because each
  // call writes only the elements of its own range.
  const auto inSlices = [](UINT64 count, UINT64 slice, const auto& read) {
    if (count <= slice) return read(tbb::blocked_range<UINT64>(0, count));
    tbb::parallel_for(tbb::blocked_range<UINT64>(0, count, slice), read);
  };
  // Every element is written below, pads and the spare vertex included.
  out.vertices.resize((UINT64{t.VertexCount} + 1) * 4);
  std::fill_n(out.vertices.end() - 4, 4, 0.0f);
  inSlices(t.VertexCount, kSlice, [&](const tbb::blocked_range<UINT64>& r) {
    for (UINT64 v = r.begin(); v < r.end(); ++v) {
      float x[3];
      std::memcpy(x, vertices + v * stride, sizeof x);
      for (int row = 0; row < 3; ++row) {
        const float* m = &transform[row * 4];
        // Applies the transform with an implied fourth coordinate of 1: a row of {2, 0, 0, 5}
        // takes x = 1 to 2 * 1 + 5 = 7.
        out.vertices[v * 4 + row] = m[0] * x[0] + m[1] * x[1] + m[2] * x[2] + m[3];
      }
      out.vertices[v * 4 + 3] = 0.0f;
    }
  });
  const UINT64 triangles = triangleCount(t);
  out.indices.resize(triangles * 3);
  // Slices are counted in triangles here: 16384 / 3 gives 5461 triangles, or 16383 indices, close
  // to the vertex slice. Splitting by triangle keeps the three indices of one triangle in one
  // slice.
  inSlices(triangles, kSlice / 3, [&](const tbb::blocked_range<UINT64>& r) {
    for (UINT64 tri = r.begin(); tri < r.end(); ++tri) {
      UINT32* idx = &out.indices[tri * 3];
      for (UINT64 i = tri * 3; i < tri * 3 + 3; ++i) {
        // The running position is the index when there is no index buffer: triangle 2 uses
        // vertices 6, 7 and 8.
        UINT32 index = static_cast<UINT32>(i);
        if (indices && indexSize == 2) {
          UINT16 small = 0;
          std::memcpy(&small, indices + i * 2, 2);
          index = small;
        } else if (indices) {
          std::memcpy(&index, indices + i * 4, 4);
        }
        idx[i - tri * 3] = index;
      }
      // A triangle naming a vertex past the end is inactive rather than a
      // read outside the vertices.
      if (idx[0] >= t.VertexCount || idx[1] >= t.VertexCount || idx[2] >= t.VertexCount) idx[0] = idx[1] = idx[2] = 0;
    }
  });
  return {};
}

// Fills the instances of a top level in two passes, so that all the bottom levels are looked up in
// one registry call between them. A faulty instance is left inactive rather than failing the build
// and keeps its position, so instance numbers still match the records. A non-empty result means no
// record could be read.
std::string readInstances(Execution& e, const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& in,
                          AccelStructure& out) {
  if (in.NumDescs == 0) return {};
  const BYTE* p = e.bufferBytes(in.InstanceDescs, UINT64{in.NumDescs} * sizeof(D3D12_RAYTRACING_INSTANCE_DESC),
                                D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE, kBuild);
  if (!p) return "the instance records reach past every buffer";
  auto& instances = out.built->instances;
  instances.resize(in.NumDescs);
  std::vector<D3D12_GPU_VIRTUAL_ADDRESS> named(in.NumDescs);
  for (UINT i = 0; i < in.NumDescs; ++i) {
    D3D12_RAYTRACING_INSTANCE_DESC d;
    std::memcpy(&d, p + UINT64{i} * sizeof d, sizeof d);
    AccelInstance& inst = instances[i];
    inst.id = d.InstanceID;
    inst.mask = d.InstanceMask;
    inst.contribution = d.InstanceContributionToHitGroupIndex;
    inst.flags = d.Flags;
    std::memcpy(inst.objectToWorld.data(), d.Transform, sizeof inst.objectToWorld);
    named[i] = d.AccelerationStructure;
  }
  std::vector<std::shared_ptr<const AccelStructure>> bottoms(in.NumDescs);
  e.device().accel().findEach(named, bottoms);
  for (UINT i = 0; i < in.NumDescs; ++i) {
    if (named[i] == 0) continue;  // an inactive instance
    AccelInstance& inst = instances[i];
    if (!bottoms[i] || bottoms[i]->type != D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL) {
      report(e, kBuild, "instance " + std::to_string(i) + " names " + hexAddress(named[i]) +
                          ", which holds no bottom-level structure; the instance stays inactive");
      continue;
    }
    // The bottom level is attached before the transform is judged, so an instance that cannot
    // carry rays still holds a reference to it.
    inst.bottom = std::move(bottoms[i]);
    // Transforms that are not finite are reported, while finite ones without an inverse are hidden
    // silently below, since a scale of 0 is a legitimate way to hide an instance.
    if (!allFinite(inst.objectToWorld)) {
      report(e, kBuild, "instance " + std::to_string(i) + " has a transform that is not finite; the instance stays inactive");
      continue;
    }
    // One without an inverse is hidden: rays could not be carried into it.
    if (const std::optional<Transform3x4> inverse = inverseOf(inst.objectToWorld)) {
      inst.worldToObject = *inverse;
      inst.carriesRays = true;
    }
  }
  return {};
}

// Whether an update's inputs have the counts of the structure it updates.
bool sameCounts(const AccelStructure& source, const AccelStructure& next) {
  // Both sides are compared as read, after indices were widened and bad triangles collapsed.
  // Vertex positions and box extents may change in an update, so only their counts must match, but
  // the index values must be equal: the same triangles have to join the same vertices.
  const AccelScene &was = *source.built, &now = *next.built;
  if (source.type != next.type || was.geometries.size() != now.geometries.size() ||
      was.instances.size() != now.instances.size()) {
    return false;
  }
  for (size_t i = 0; i < was.geometries.size(); ++i) {
    const AccelGeometry &a = was.geometries[i], &b = now.geometries[i];
    if (a.type != b.type || a.vertices.size() != b.vertices.size() || a.indices != b.indices ||
        a.boxes.size() != b.boxes.size()) {
      return false;
    }
  }
  return true;
}

void writeSize(Execution& e, const char* call, D3D12_GPU_VIRTUAL_ADDRESS dest, UINT64 value) {
  BYTE* p = e.bufferBytes(dest, sizeof value, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, call);
  // The command itself has run: only this size is lost.
  if (!p) return report(e, call, "the destination " + hexAddress(dest) + " lies in no buffer; that size is not written");
  std::memcpy(p, &value, sizeof value);
}

void emitPostbuild(Execution& e, const char* call, const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC& d,
                   UINT64 offset, const AccelStructure& s) {
  const bool compacted = d.InfoType == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_COMPACTED_SIZE;
  // The sizes come from the structure's own fields and not from its scene, so this may run before
  // a bottom level's scene has been made.
  writeSize(e, call, d.DestBuffer + offset, compacted ? s.compactedSize : s.resultSize);
}

// Places a finished structure in its destination range.
bool place(Execution& e, const char* call, D3D12_GPU_VIRTUAL_ADDRESS dest, std::shared_ptr<AccelStructure> s) {
  // The range is checked against resultSize, which a compacting copy sets to the smaller compacted
  // size before it comes here. The serial that bufferBytes fills in is passed on with the address
  // to the registry. On failure the registry is left as it was, and callers must not write sizes
  // or journal the command.
  UINT64 serial = 0;
  BYTE* bytes = e.bufferBytes(dest, s->resultSize, D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE, call, &serial);
  if (!bytes) {
    skip(e, call, "the destination range at " + hexAddress(dest) + " is shorter than the " +
                      std::to_string(s->resultSize) + " bytes the structure needs");
    return false;
  }
  e.device().accel().place(dest, serial, bytes, std::move(s));
  return true;
}

std::string checkPostbuild(const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC& d) {
  // Zero is divisible by 8, so a missing destination needs its own test.
  if (d.DestBuffer == 0 || d.DestBuffer % D3D12_RAYTRACING_POSTBUILD_INFO_BYTE_ALIGNMENT) {
    return "a post-build destination is not 8-byte aligned";
  }
  if (d.InfoType != D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_COMPACTED_SIZE &&
      d.InfoType != D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_CURRENT_SIZE) {
    return "only compacted and current sizes are reported";
  }
  return {};
}

// Returns why a geometry is refused, or an empty string. It sees only the description, so it tests
// formats, counts and alignment; whether the ranges lie in buffers is found by readGeometry.
// Addresses belonging to a count of 0 are not tested, as they are never read.
std::string checkGeometry(const D3D12_RAYTRACING_GEOMETRY_DESC& g) {
  if (g.Type == D3D12_RAYTRACING_GEOMETRY_TYPE_PROCEDURAL_PRIMITIVE_AABBS) {
    if (g.AABBs.AABBCount && (g.AABBs.AABBs.StartAddress % D3D12_RAYTRACING_AABB_BYTE_ALIGNMENT ||
                              g.AABBs.AABBs.StrideInBytes % D3D12_RAYTRACING_AABB_BYTE_ALIGNMENT ||
                              g.AABBs.AABBs.StrideInBytes < sizeof(D3D12_RAYTRACING_AABB))) {
      return "boxes must start and step on 8 bytes, at least 24 apart";
    }
    return {};
  }
  // The type must be settled before the triangle fields are read, because the description keeps
  // triangles and boxes in a union.
  if (g.Type != D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES) return "an unknown geometry type";
  const auto& t = g.Triangles;
  if (t.VertexFormat != DXGI_FORMAT_R32G32B32_FLOAT) return "vertices must be DXGI_FORMAT_R32G32B32_FLOAT";
  if (t.IndexFormat != DXGI_FORMAT_UNKNOWN && t.IndexFormat != DXGI_FORMAT_R32_UINT &&
      t.IndexFormat != DXGI_FORMAT_R16_UINT) {
    return "indices must be DXGI_FORMAT_R32_UINT, DXGI_FORMAT_R16_UINT or none";
  }
  // An unindexed geometry of 10 vertices is refused, but an indexed one may have 10 vertices as
  // long as its index count divides by 3.
  if ((t.IndexFormat == DXGI_FORMAT_UNKNOWN ? t.VertexCount : t.IndexCount) % 3) return "a count not a multiple of 3";
  if (t.VertexCount && (t.VertexBuffer.StartAddress % 4 || t.VertexBuffer.StrideInBytes % 4)) {
    return "vertices must start and step on 4 bytes";
  }
  const UINT indexSize = t.IndexFormat == DXGI_FORMAT_R16_UINT ? 2 : 4;
  if (t.IndexFormat != DXGI_FORMAT_UNKNOWN && t.IndexCount && t.IndexBuffer % indexSize) {
    return "indices are misaligned";
  }
  // An address of 0 means no transform and passes this test.
  if (t.Transform3x4 % D3D12_RAYTRACING_TRANSFORM3X4_BYTE_ALIGNMENT) return "the transform is not 16-byte aligned";
  return {};
}

// What a recorded build owns. The application may free or reuse its description arrays once the
// recording call returns, so the geometries and post-build requests are held by value.
struct BuildCommand {
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc;
  std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries;
  std::vector<D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC> postbuild;
};

// Runs one build or update. The order matters: inputs are read and every check on the source is
// made before anything is placed, so a skipped command leaves the destination as it was. Sizes are
// written only once the structure is in place.
void runBuild(Execution& e, const BuildCommand& c) {
  AccelRegistry& registry = e.device().accel();
  RTCDevice device = registry.embree();
  if (!device) return;
  auto inputs = c.desc.Inputs;
  if (inputs.Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL) {
    inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    // The recorded copy holds no geometry pointer, so it is aimed at the owned array here, on a
    // local copy of the inputs. The layout is forced to match, since the application may have
    // passed an array of pointers.
    inputs.pGeometryDescs = c.geometries.data();
  }
  const bool update = (inputs.Flags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PERFORM_UPDATE) != 0;
  const auto sizes = accelPrebuildInfo(inputs);
  const UINT64 scratch = update ? sizes.UpdateScratchDataSizeInBytes : sizes.ScratchDataSizeInBytes;
  // Only the range is checked and the pointer is dropped.
  if (!e.bufferBytes(c.desc.ScratchAccelerationStructureData, scratch, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                     kBuild)) {
    return skip(e, kBuild, "the scratch range is shorter than the " + std::to_string(scratch) + " bytes it needs");
  }
  auto s = std::make_shared<AccelStructure>();
  s->type = inputs.Type;
  // PERFORM_UPDATE describes this command, not the structure it leaves behind, so it is not kept.
  s->flags = inputs.Flags & ~D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PERFORM_UPDATE;
  s->resultSize = sizes.ResultDataMaxSizeInBytes;
  s->compactedSize = compactedSizeOf(sizes);
  const D3D12_GPU_VIRTUAL_ADDRESS dest = c.desc.DestAccelerationStructureData;
  // The inputs are copied out of GPU memory, as many bytes again as they
  // take: a build that finds no memory for them fails alone.
  try {
    if (inputs.Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL) {
      s->built->geometries.resize(c.geometries.size());
      for (size_t i = 0; i < c.geometries.size(); ++i) {
        if (const std::string why = readGeometry(e, c.geometries[i], s->built->geometries[i]); !why.empty()) {
          return skip(e, kBuild, "geometry " + std::to_string(i) + ": " + why);
        }
      }
    } else if (const std::string why = readInstances(e, inputs, *s); !why.empty()) {
      return skip(e, kBuild, why);
    }
  } catch (const std::bad_alloc&) {
    return registry.outOfMemory(kBuild, dest);
  }
  if (update) {
    const auto source = registry.find(c.desc.SourceAccelerationStructureData);
    if (!source) return skip(e, kBuild, "the update's source holds no acceleration structure");
    if (!(source->flags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE)) {
      return skip(e, kBuild, "the source was built without D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE");
    }
    if (!sameCounts(*source, *s)) return skip(e, kBuild, "an update must keep the source's geometries and counts");
    // The source may be a compacted copy, whose size is below the prebuild estimate. Taking over
    // its sizes lets the updated structure fit a range of the same length.
    s->resultSize = source->resultSize;
    s->compactedSize = source->compactedSize;
    // A bottom level updated where it lies keeps its scene and refits it.
    if (s->type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL &&
        c.desc.DestAccelerationStructureData == c.desc.SourceAccelerationStructureData) {
      // The new structure serves here only as a carrier of the fresh inputs: the refit changes the
      // registered structure itself, so nothing is placed and the sizes reported are the target's.
      // Every other update falls through and makes a new scene.
      const auto target = registry.findForUpdate(c.desc.DestAccelerationStructureData);
      if (!target) return skip(e, kBuild, "the update's source holds no acceleration structure");
      if (registry.embreeFailed(kBuild, refitScene(*target, *s, device))) return;
      for (const auto& d : c.postbuild) emitPostbuild(e, kBuild, d, 0, *target);
      if (e.journaling()) {
        e.journal("RefitRaytracingAccelerationStructure(" + hexAddress(c.desc.DestAccelerationStructureData) + ")");
      }
      return;
    }
  }
  // A geometry's boxes are found through its address; it is fixed from here.
  // It never throws: a bottom level's runs on the thread pool, where an
  // exception would end the program when the registry waits for it. Out of
  // memory, the structure holds nothing (instances naming it stay
  // inactive) and the device goes on.
  const auto commit = [&registry, &scene = *s->built, flags = s->flags, device, dest] {
    try {
      const RTCError error = commitScene(scene, flags, device, registry.buildRoom());
      if (error != RTC_ERROR_OUT_OF_MEMORY) return !registry.embreeFailed(kBuild, error);
      registry.outOfMemory(kBuild, dest);
    } catch (const std::bad_alloc&) {
      registry.outOfMemory(kBuild, dest);
    } catch (const std::exception& error) {
      registry.failed(kBuild, error.what());
    } catch (...) {
      registry.failed(kBuild, "the scene could not be made");
    }
    return false;
  };
  // A bottom level's sizes do not depend on its scene, so the scene is made
  // on the thread pool while the list and later ones go on (lists build
  // many structures one after another, and compact them, before anything
  // traces them). Finding the structure waits for its scene.
  const bool beside = s->type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
  if (beside) {
    s->built->commit = commit;
  } else if (!commit()) {
    return;
  }
  // A second reference is taken because `s` is moved into the registry on the next line, while its
  // sizes and scene are still needed after that.
  const std::shared_ptr<const AccelStructure> placed = s;
  if (!place(e, kBuild, dest, std::move(s))) return;
  for (const auto& d : c.postbuild) emitPostbuild(e, kBuild, d, 0, *placed);
  // Entries are built only for a journal: lists build thousands of structures.
  if (e.journaling()) {
    e.journal("BuildRaytracingAccelerationStructure(" + hexAddress(c.desc.DestAccelerationStructureData) + ")");
  }
  // The commit is handed over last, so a structure that found no place never has its scene
  // scheduled.
  if (beside) e.settleBeside(placed->built);
}

}  // namespace

// Checks everything that can be known without GPU memory and records the build only if all of it
// passes; a refusal adds no command. The inputs are checked again for range when the queue runs
// them.
void CommandList::BuildRaytracingAccelerationStructure(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC* desc, UINT numPostbuildInfoDescs,
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* postbuildInfoDescs) {
  if (!recordable(kBuild)) return;
  const auto refuseBuild = [&](const std::string& why) { refuse(kBuild, testing::kMessageAccelerationStructure, why); };
  if (type_ == D3D12_COMMAND_LIST_TYPE_COPY) return refuseBuild("a copy list cannot build");
  if (!desc) return refuseBuild("no description");
  constexpr UINT kAlign = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BYTE_ALIGNMENT;
  // Zero passes an alignment test, so it is refused separately, here and for the scratch and
  // source addresses.
  if (desc->DestAccelerationStructureData == 0 || desc->DestAccelerationStructureData % kAlign) {
    return refuseBuild("the destination is not 256-byte aligned");
  }
  if (desc->ScratchAccelerationStructureData == 0 || desc->ScratchAccelerationStructureData % kAlign) {
    return refuseBuild("the scratch range is not 256-byte aligned");
  }
  const auto& in = desc->Inputs;
  if ((in.Flags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PERFORM_UPDATE) &&
      (desc->SourceAccelerationStructureData == 0 || desc->SourceAccelerationStructureData % kAlign)) {
    return refuseBuild("an update needs a 256-byte aligned source");
  }
  BuildCommand c{*desc, {}, {}};
  if (in.Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL) {
    // The pointer shares a union with the array-of-pointers form, so this one test covers both
    // layouts.
    if (in.NumDescs && !in.pGeometryDescs) return refuseBuild("no geometry descriptions");
    c.geometries = geometryDescs(in);
    for (size_t i = 0; i < c.geometries.size(); ++i) {
      if (const std::string why = checkGeometry(c.geometries[i]); !why.empty()) {
        return refuseBuild("geometry " + std::to_string(i) + ": " + why);
      }
      // A bottom level holds triangles or boxes, never both.
      if (c.geometries[i].Type != c.geometries[0].Type) {
        return refuseBuild("geometry " + std::to_string(i) + " is of another type than geometry 0");
      }
    }
    c.desc.Inputs.pGeometryDescs = nullptr;  // the copy above is what runs
  } else if (in.Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL) {
    if (in.DescsLayout != D3D12_ELEMENTS_LAYOUT_ARRAY) return refuseBuild("instances must be an array");
    if (in.NumDescs && (in.InstanceDescs == 0 || in.InstanceDescs % D3D12_RAYTRACING_INSTANCE_DESCS_BYTE_ALIGNMENT)) {
      return refuseBuild("the instance records are not 16-byte aligned");
    }
  } else {
    return refuseBuild("an unknown structure type");
  }
  if (numPostbuildInfoDescs && !postbuildInfoDescs) return refuseBuild("no post-build descriptions");
  for (UINT i = 0; i < numPostbuildInfoDescs; ++i) {
    if (const std::string why = checkPostbuild(postbuildInfoDescs[i]); !why.empty()) return refuseBuild(why);
    c.postbuild.push_back(postbuildInfoDescs[i]);
  }
  add([c = std::move(c)](Execution& e) { runBuild(e, c); });
}

void CommandList::EmitRaytracingAccelerationStructurePostbuildInfo(
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* desc, UINT numSources,
    const D3D12_GPU_VIRTUAL_ADDRESS* sources) {
  if (!recordable(kEmit)) return;
  if (!desc || (numSources && !sources)) return refuse(kEmit, testing::kMessageAccelerationStructure, "no description");
  if (const std::string why = checkPostbuild(*desc); !why.empty()) {
    return refuse(kEmit, testing::kMessageAccelerationStructure, why);
  }
  // The source addresses are copied into the closure because the application's array need not
  // outlive this call.
  add([d = *desc, list = std::vector<D3D12_GPU_VIRTUAL_ADDRESS>(sources, sources + numSources)](Execution& e) {
    for (size_t i = 0; i < list.size(); ++i) {
      // Sizes do not wait for the scene.
      const auto s = e.device().accel().placed(list[i]);
      if (!s) return skip(e, kEmit, hexAddress(list[i]) + " holds no acceleration structure");
      // Sizes are packed as 64-bit values in source order: the third source's size lands 16 bytes
      // past the destination.
      emitPostbuild(e, kEmit, d, i * sizeof(UINT64), *s);
    }
  });
}

void CommandList::CopyRaytracingAccelerationStructure(D3D12_GPU_VIRTUAL_ADDRESS dest, D3D12_GPU_VIRTUAL_ADDRESS source,
                                                      D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE mode) {
  if (!recordable(kCopy)) return;
  constexpr UINT kAlign = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BYTE_ALIGNMENT;
  if (dest == 0 || source == 0 || dest % kAlign || source % kAlign) {
    return refuse(kCopy, testing::kMessageAccelerationStructure, "both ranges must be 256-byte aligned");
  }
  if (mode != D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_CLONE &&
      mode != D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_COMPACT) {
    return refuse(kCopy, testing::kMessageAccelerationStructure, "only clones and compacting copies are made");
  }
  add([dest, source, mode](Execution& e) {
    AccelRegistry& registry = e.device().accel();
    // A copy that shares the source's scene need not wait for it; an
    // updatable one is made from a source Embree built.
    auto s = registry.placed(source);
    // The first lookup is enough to read the flags; only when they allow updates is the structure
    // looked up again in the way that waits for its scene.
    if (s && (s->flags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE)) s = registry.find(source);
    if (!s) return skip(e, kCopy, "the source " + hexAddress(source) + " holds no acceleration structure");
    const bool compact = mode == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_COMPACT;
    if (compact && !(s->flags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_COMPACTION)) {
      return skip(e, kCopy, "the source was built without D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_COMPACTION");
    }
    RTCDevice device = registry.embree();
    if (!device) return;
    RTCError error = RTC_ERROR_NONE;
    std::shared_ptr<AccelStructure> copy;
    try {
      copy = copyStructure(*s, device, registry.buildRoom(), error);
    } catch (const std::bad_alloc&) {
      // Running out of host memory is folded into Embree's own error code, so both cases take the
      // same path below.
      error = RTC_ERROR_OUT_OF_MEMORY;
    }
    if (error == RTC_ERROR_OUT_OF_MEMORY) return registry.outOfMemory(kCopy, dest);
    if (registry.embreeFailed(kCopy, error)) return;
    // The compacted size becomes the copy's current size, so place asks for only that many bytes.
    // It must be set before the copy is moved away.
    if (compact) copy->resultSize = s->compactedSize;
    if (place(e, kCopy, dest, std::move(copy)) && e.journaling()) {
      e.journal(std::string(compact ? "Compact" : "Clone") + "RaytracingAccelerationStructure(" + hexAddress(dest) +
                ", " + hexAddress(source) + ")");
    }
  });
}

// Answers with the same accelPrebuildInfo that runBuild uses, so the scratch size an application
// is told is the one its build is later held to.
void Device::GetRaytracingAccelerationStructurePrebuildInfo(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS* desc,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO* info) {
  if (!desc || !info) return;
  // A missing geometry array cannot be sized, so the result is all zeros. With no geometries a
  // null pointer is fine and the normal path is taken.
  if (desc->Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL && desc->NumDescs &&
      !desc->pGeometryDescs) {
    *info = {};
    return;
  }
  *info = accelPrebuildInfo(*desc);
}

}  // namespace gpu
