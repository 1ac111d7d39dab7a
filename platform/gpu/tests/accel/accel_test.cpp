/*
 * Tests how acceleration structures are built, refitted, copied, looked up and refused, by
 * recording command lists and then shooting rays at the result. The usual path runs from geometry
 * to a bottom level, from there to instances in a top level, and ends in a trace whose distance
 * and ids show which structure answered. Messages are taken out of the device's log, so a test has
 * to take those it expects before it can show that later steps were silent. Some tests reach
 * behind the D3D12 interface to the AccelRegistry and to Embree's memory monitor, which has to be
 * removed before the state it uses goes away.
 */
#include <sys/resource.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "raytracing/accel.h"
#include "device/device.h"
#include "ray_fixture.h"
#include "raytracing/trace.h"

namespace {

using gpu_test::RayTest;
using gpu_test::translation;
using gpu_test::unitCube;
constexpr auto kAllowUpdate = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE;
constexpr auto kAllowCompaction = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_COMPACTION;
constexpr auto kPerformUpdate = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PERFORM_UPDATE;
constexpr auto kMinimize = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_MINIMIZE_MEMORY;
// The one message id these tests expect; what tells one complaint from another is its text.
constexpr int kAccelMessage = gpu::testing::kMessageAccelerationStructure;

// A grid of `side` x `side` unit quads from the origin in the plane z =
// `z`, two triangles a quad, quad (x, y) holding triangles 2 (y side + x)
// (its half towards the origin) and the one after it.
gpu_test::Mesh gridAt(UINT side, float z) {
  // Vertices run row by row, side + 1 to a row, so vertex (x, y) has index y (side + 1) + x: with
  // side 2, vertex (1, 1) is number 4. Neighbouring quads share vertices.
  gpu_test::Mesh m;
  for (UINT y = 0; y <= side; ++y) {
    for (UINT x = 0; x <= side; ++x) m.vertices.insert(m.vertices.end(), {static_cast<float>(x), static_cast<float>(y), z});
  }
  const auto at = [side](UINT x, UINT y) { return y * (side + 1) + x; };
  for (UINT y = 0; y < side; ++y) {
    for (UINT x = 0; x < side; ++x) {
      // The first triangle holds the points of the quad whose offsets from its corner add up to
      // less than 1. A ray at offset (0.25, 0.25) therefore hits the even-numbered triangle and
      // stays clear of the diagonal.
      m.indices.insert(m.indices.end(), {at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)});
    }
  }
  return m;
}

// Adds helpers for copies, emitted sizes and damaged structures to the ray fixture. They rely on
// `kept`, the fixture's list of the buffers that tests use by address: a buffer lives until its
// entry is reset or removed.
class AccelTest : public RayTest {
 public:
  // Large bottom levels (grids of 672,800 triangles, grid i at z = i and
  // x = 1000 i) built in one list between small ones, the second through a
  // compacting copy: each is hit in its own triangles.
  void expectLargeGridsHit() {
    // 580 x 580 quads of two triangles make the 672,800 triangles of a grid. A grid is 580 wide
    // and the instances stand 1000 apart, so no ray can meet the wrong one.
    constexpr UINT kGrids = 2, kSide = 580;
    auto rec = makeRecorder();
    std::vector<D3D12_RAYTRACING_INSTANCE_DESC> instances;
    for (UINT i = 0; i < kGrids; ++i) {
      // The D3D12 inputs hold a pointer to the geometry descriptions and not a copy, so the vector
      // has a name and stays in scope while `inputs` is used, here also by the compacting copy.
      const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> grid{triangles(gridAt(kSide, static_cast<float>(i)))};
      const auto inputs = bottomInputs(grid, kAllowCompaction);
      D3D12_GPU_VIRTUAL_ADDRESS bottom = recordBuild(rec.list.get(), inputs);
      const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> square{triangles(gpu_test::squareAt(0))};
      recordBuild(rec.list.get(), bottomInputs(square));
      // From here on `bottom` names the copy, so the instance of grid 1 never refers to the
      // structure that was built first.
      if (i == 1) bottom = recordCompactingCopy(rec.list.get(), inputs, bottom);
      // The id is the grid's number and travels with the record. After the reversal below, the
      // instance index no longer equals it, which is why the checks read instanceId.
      instances.push_back(instance(i, bottom, translation(1000.0f * i)));
    }
    // The top level asks for the last grid first: the one handed over
    // last, most likely still being made, or not yet started.
    std::reverse(instances.begin(), instances.end());
    const auto top = recordBuild(rec.list.get(), topInputs(instances));
    submit(rec.list.get());
    // Quads at a corner, inside and at the far corner of each grid.
    for (UINT i = 0; i < kGrids; ++i) {
      // The quads give triangles 0, 2 x (241 x 580 + 377) = 280314 and 2 x (579 x 580 + 579) =
      // 672798, the last but one of the grid. A build that lost or shifted part of the triangles
      // would answer with another number or miss.
      for (const auto& [x, y] : {std::pair<UINT, UINT>{0, 0}, {377, 241}, {kSide - 1, kSide - 1}}) {
        SCOPED_TRACE(::testing::Message() << "grid " << i << " quad " << x << ", " << y);
        const auto hit = trace(top, {1000.0f * i + x + 0.25f, y + 0.25f, 10});
        ASSERT_TRUE(hit.hit);
        EXPECT_EQ(hit.instanceId, i);
        EXPECT_EQ(hit.primitiveIndex, 2 * (y * kSide + x));
        // Grid i lies at z = i and the ray starts at z = 10 going down, so the distances are 10
        // and 9.
        EXPECT_FLOAT_EQ(hit.t, 10.0f - static_cast<float>(i));
      }
    }
    EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
  }

  // Records a compacting copy of the structure at `source`, built from
  // `inputs`, into a range as large as the build's; gives its address.
  D3D12_GPU_VIRTUAL_ADDRESS recordCompactingCopy(ID3D12GraphicsCommandList* list,
                                                 const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs,
                                                 D3D12_GPU_VIRTUAL_ADDRESS source) {
    ComPtr<ID3D12Device5> d5;
    // ASSERT macros return without a value and cannot be used here. The failure is recorded
    // instead, and the source's address lets the caller carry on with a structure that exists.
    if (device->QueryInterface(IID_PPV_ARGS(d5.put())) != S_OK) {
      ADD_FAILURE() << "no ID3D12Device5";
      return source;
    }
    // The compacted size is known to the GPU timeline alone while the list is still being
    // recorded. The prebuild maximum for the same inputs is used as an upper bound for the
    // destination.
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
    d5->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
    const D3D12_GPU_VIRTUAL_ADDRESS compacted = structureBuffer(info.ResultDataMaxSizeInBytes)->GetGPUVirtualAddress();
    list4(list)->CopyRaytracingAccelerationStructure(compacted, source,
                                                     D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_COMPACT);
    return compacted;
  }

  // The unit cube at x = 0 (id 0) and x = 5 (id 1).
  D3D12_GPU_VIRTUAL_ADDRESS twoCubes(D3D12_GPU_VIRTUAL_ADDRESS bottom, UINT secondMask = 0xFF) {
    // The cube reaches 0.5 to each side of its centre, so a ray from z = 10 straight down meets it
    // at t = 9.5. Both instances share one bottom level, so whatever is wrong with that level
    // shows up twice.
    return buildTop({instance(0, bottom, translation(0)), instance(1, bottom, translation(5), secondMask)});
  }

  ID3D12Resource* sizeBuffer() {
    // 256 bytes hold 32 sizes of 8 bytes. The buffer is created in the unordered-access state
    // because that is the state D3D12 wants for the destination of post-build sizes.
    return keep(makeResource(D3D12_HEAP_TYPE_DEFAULT, gpu_test::bufferDesc(256, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                             D3D12_RESOURCE_STATE_UNORDERED_ACCESS));
  }

  // The first `count` sizes a post-build emission wrote.
  std::vector<UINT64> readDeviceSizes(ID3D12Resource* sizes, UINT count) {
    // The readback buffer has 256 bytes as well, so `count` may be at most 32.
    auto back = keep(makeResource(D3D12_HEAP_TYPE_READBACK, gpu_test::bufferDesc(256), D3D12_RESOURCE_STATE_COPY_DEST));
    auto rec = makeRecorder();
    const auto toCopy = gpu_test::transition(sizes, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    rec.list->ResourceBarrier(1, &toCopy);
    rec.list->CopyBufferRegion(back, 0, sizes, 0, 8 * count);
    // Puts the buffer back into the state it came in, so that sizes can be emitted into it or read
    // from it again.
    const auto toUav = gpu_test::transition(sizes, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    rec.list->ResourceBarrier(1, &toUav);
    submit(rec.list.get());
    std::vector<UINT64> out(count);
    std::memcpy(out.data(), readBack(back, 8 * count).data(), 8 * count);
    return out;
  }

  // Writes zeros over the header of the structure at `structure`, at the
  // start of its buffer.
  void overwriteHeader(D3D12_GPU_VIRTUAL_ADDRESS structure) {
    ID3D12Resource* holder = nullptr;
    // freeBuffer leaves empty entries behind, so the pointer is tested before it is asked for its
    // address. The structure must begin exactly where its buffer begins, or no holder is found.
    for (auto& r : kept) {
      if (r && r->GetGPUVirtualAddress() == structure) holder = r.get();
    }
    // A fatal failure ends just this helper and not the test that called it. Callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE so that they stop too.
    ASSERT_NE(holder, nullptr);
    // A vector made from a size alone is filled with zeros; 256 of them cover the start of the
    // buffer.
    auto zeros = upload(std::vector<BYTE>(256));
    auto rec = makeRecorder();
    const auto toCopy = gpu_test::transition(holder, D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE,
                                             D3D12_RESOURCE_STATE_COPY_DEST);
    rec.list->ResourceBarrier(1, &toCopy);
    rec.list->CopyBufferRegion(holder, 0, zeros, 0, 256);
    const auto back = gpu_test::transition(holder, D3D12_RESOURCE_STATE_COPY_DEST,
                                           D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE);
    rec.list->ResourceBarrier(1, &back);
    submit(rec.list.get());
  }

  // Releases the kept buffer that starts at `address`.
  void freeBuffer(D3D12_GPU_VIRTUAL_ADDRESS address) {
    for (auto& r : kept) {
      // The entry is emptied rather than erased, which keeps the loop valid and the order of the
      // other entries unchanged.
      if (r && r->GetGPUVirtualAddress() == address) r.reset();
    }
  }

  // Copies the structure at `source` into `destination`, then frees the
  // source's buffer.
  void copyAndFree(ID3D12Resource* destination, D3D12_GPU_VIRTUAL_ADDRESS source,
                   D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE mode) {
    // The copy is submitted before the source is freed. In the other order the command would name
    // a range whose buffer has already gone.
    auto copy = makeRecorder();
    list4(copy.list.get())->CopyRaytracingAccelerationStructure(destination->GetGPUVirtualAddress(), source, mode);
    submit(copy.list.get());
    freeBuffer(source);
  }
};

TEST_F(AccelTest, CubeInstancesAreHitWhereTheirTransformsPutThem) {
  const auto top = twoCubes(buildBottom({triangles(unitCube())}));
  // The top face of the cube lies at z = 0.5, so t = 10 - 0.5 = 9.5. The second instance differs
  // from the first by its translation alone, so its id shows that the transform was applied.
  const auto far = trace(top, {5, 0, 10});
  ASSERT_TRUE(far.hit);
  EXPECT_EQ(far.instanceId, 1u);
  EXPECT_FLOAT_EQ(far.t, 9.5f);
  const auto near = trace(top, {0, 0, 10});
  ASSERT_TRUE(near.hit);
  EXPECT_EQ(near.instanceId, 0u);
  // The cubes cover x from -0.5 to 0.5 and from 4.5 to 5.5; 2.5 lies in the gap between them.
  EXPECT_FALSE(trace(top, {2.5f, 0, 10}).hit);
  // Sideways through both cubes the nearer one answers.
  const auto side = trace(top, {-10, 0.2f, 0.1f}, {1, 0, 0});
  ASSERT_TRUE(side.hit);
  EXPECT_EQ(side.instanceId, 0u);
  // From x = -10 the near face at -0.5 is 9.5 away, while the second cube would answer with 14.5.
  EXPECT_FLOAT_EQ(side.t, 9.5f);
}

TEST_F(AccelTest, InstanceMaskOutsideTheRayMaskIsNotHit) {
  // An instance takes part when its mask and the ray's share a bit. The second cube has 0x01: with
  // 0x02 the result is 0 and it is missed, with 0x03 it is 1 and it is hit. The first cube has
  // 0xFF, so 0x02 still finds it.
  const auto top = twoCubes(buildBottom({triangles(unitCube())}), 0x01);
  EXPECT_FALSE(trace(top, {5, 0, 10}, {0, 0, -1}, 0x02).hit);
  EXPECT_TRUE(trace(top, {5, 0, 10}, {0, 0, -1}, 0x03).hit);
  EXPECT_TRUE(trace(top, {0, 0, 10}, {0, 0, -1}, 0x02).hit);
}

// An instance whose transform has no inverse, or entries that are not
// finite, is never hit; the others of its structure still are. A scale of
// 0 hides an instance quietly; a transform that is not finite is reported.
TEST_F(AccelTest, AnInstanceWithoutAnInverseTransformIsNotHit) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const auto bottom = buildBottom({triangles(unitCube())});
  // Each row is a 3x4 matrix with the translation in every fourth entry. The first scales all axes
  // to 0 and the second just x, so both are finite with determinant 0. The third has a NaN in its
  // linear part, and the fourth is invertible but for an infinite translation.
  const std::array<std::array<float, 12>, 4> transforms{{{0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0},
                                                          {0, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0},
                                                          {1, 0, 0, 5, 0, nan, 0, 0, 0, 0, 1, 0},
                                                          {1, 0, 0, inf, 0, 1, 0, 0, 0, 0, 1, 0}}};
  for (size_t index = 0; index < transforms.size(); ++index) {
    SCOPED_TRACE(index);
    const std::array<float, 12>& transform = transforms[index];
    const auto top = buildTop({instance(0, bottom, translation(0)), instance(1, bottom, transform)});
    // Along x through where the instance's cube is flattened to (5, 0, 0).
    EXPECT_FALSE(trace(top, {3, 0, 0}, {1, 0, 0}).hit);
    // Shows that the bad instance did not take the good one beside it out of the structure.
    const auto kept = trace(top, {0.2f, 0.1f, 10});
    ASSERT_TRUE(kept.hit);
    EXPECT_EQ(kept.instanceId, 0u);
    // The first two transforms are finite and must stay silent. The other two must give one
    // message each, and it has to name instance 1.
    if (index < 2)
      EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
    else
      expectOneMessage(kAccelMessage, {"instance 1 has a transform that is not finite", "stays inactive"});
  }
}

// Where Embree lacks ray masks, a context filter tests them instead.
TEST_F(AccelTest, SoftwareMasksMatchEmbreesOwn) {
  const auto top = twoCubes(buildBottom({triangles(unitCube())}), 0x01);
  // The registry is asked directly because gpu::traceRay takes the structure itself and not its
  // address. The shared reference keeps the structure alive during the loop.
  const auto structure = dynamic_cast<gpu::Device*>(device.get())->accel().find(top);
  ASSERT_TRUE(structure);
  for (const UINT mask : {0x02u, 0x03u, 0x01u}) {
    const gpu::TraceRequest ray{{5, 0, 10}, 0, {0, 0, -1}, 100, gpu::RAY_FLAG_NONE, mask};
    // Passing false for native masks makes traceRay install its filter, since none of these masks
    // has all eight low bits set. The filter then compares the instance's mask with the ray's for
    // each candidate.
    const auto software = gpu::traceRay(*structure, ray, false, nullptr);
    EXPECT_EQ(software.hit, (mask & 0x01) != 0) << mask;
    // The same ray through the testing interface uses Embree's masks where they are supported, so
    // the two paths have to agree: a miss for 0x02 and a hit for 0x03 and 0x01.
    EXPECT_EQ(software.hit, trace(top, {5, 0, 10}, {0, 0, -1}, mask).hit) << mask;
  }
}

TEST_F(AccelTest, RefitFollowsMovedVertices) {
  const gpu_test::Mesh cube = unitCube();
  const auto geometry = triangles(cube);
  // ALLOW_UPDATE has to be given at the first build already; an update of a structure built
  // without it is refused.
  const auto bottom = buildBottom({geometry}, kAllowUpdate);
  EXPECT_FLOAT_EQ(trace(twoCubes(bottom), {5, 0, 10}).t, 9.5f);

  // The vertices move +1 in z in place; the update reads them again.
  gpu_test::Mesh moved = cube;
  // Vertices are three floats each, so starting at 2 and stepping by 3 touches the z values and
  // nothing else.
  for (size_t i = 2; i < moved.vertices.size(); i += 3) moved.vertices[i] += 1;
  auto updated = geometry;
  // The moved vertices come from a buffer of their own. A DXR update may take new vertex addresses
  // as long as the geometries and their counts stay the same.
  updated.Triangles.VertexBuffer.StartAddress = upload(gpu_test::bytesOf(moved.vertices))->GetGPUVirtualAddress();
  auto rec = makeRecorder();
  // The source's own range is given as the destination, so the structure is refitted where it lies
  // and its address must come back unchanged.
  EXPECT_EQ(recordBuild(rec.list.get(), bottomInputs({updated}, kAllowUpdate | kPerformUpdate), bottom), bottom);
  // Recording starts after the first build and just before the submission, so the journal holds
  // the commands of this one list.
  gpu::testing::recordJournal(device.get(), true);
  submit(rec.list.get());
  const auto journal = gpu::testing::journal(device.get());
  ASSERT_EQ(journal.size(), 1u);
  // rfind with position 0 can match at the start alone, so this asks for a prefix. The entry must
  // be a refit; a full rebuild would trace the same and could not be told apart by the ray.
  EXPECT_EQ(journal[0].rfind("RefitRaytracingAccelerationStructure(", 0), 0u) << journal[0];
  gpu::testing::recordJournal(device.get(), false);
  // The top face moved from z = 0.5 to 1.5, so t falls from 9.5 to 8.5. The check builds a new top
  // level, as DXR requires after a bottom level has changed.
  EXPECT_FLOAT_EQ(trace(twoCubes(bottom), {5, 0, 10}).t, 8.5f);
  // An update into another range builds there and leaves the source as it was.
  auto again = makeRecorder();
  // The update is given the unmoved vertices again, so source and destination end up with
  // different heights, and a write into the wrong one would be seen.
  const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> original{geometry};
  const auto inputs = bottomInputs(original, kAllowUpdate | kPerformUpdate);
  ComPtr<ID3D12Device5> d5;
  ASSERT_EQ(device->QueryInterface(IID_PPV_ARGS(d5.put())), S_OK);
  D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
  d5->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
  // The description is filled in by hand because source and destination differ here. Updates have
  // a scratch size of their own in the prebuild info, and that is the size passed on.
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC d{};
  d.DestAccelerationStructureData = structureBuffer(info.ResultDataMaxSizeInBytes)->GetGPUVirtualAddress();
  d.Inputs = inputs;
  d.SourceAccelerationStructureData = bottom;
  d.ScratchAccelerationStructureData = scratchBuffer(info.UpdateScratchDataSizeInBytes)->GetGPUVirtualAddress();
  list4(again.list.get())->BuildRaytracingAccelerationStructure(&d, 0, nullptr);
  submit(again.list.get());
  // The destination follows the vertices it was given, 10 - 0.5 = 9.5, while the source keeps its
  // refitted height and still answers 8.5.
  EXPECT_FLOAT_EQ(trace(twoCubes(d.DestAccelerationStructureData), {5, 0, 10}).t, 9.5f);
  EXPECT_FLOAT_EQ(trace(twoCubes(bottom), {5, 0, 10}).t, 8.5f);
}

TEST_F(AccelTest, CompactedCopyTracesTheSameAndTheFreedRangeIsRefused) {
  auto sizes = sizeBuffer();
  const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC post{
      sizes->GetGPUVirtualAddress(), D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_COMPACTED_SIZE};
  auto rec = makeRecorder();
  const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries{triangles(unitCube())};
  const auto inputs = bottomInputs(geometries, kAllowCompaction);
  // The compacted size is emitted by the build itself, through its post-build description, and not
  // by a separate command.
  const auto original = recordBuild(rec.list.get(), inputs, 0, 1, &post);
  submit(rec.list.get());
  // The size has to be read back before the copy can be recorded, because the destination is
  // allocated to exactly that many bytes.
  const UINT64 compacted = readDeviceSizes(sizes, 1)[0];
  ComPtr<ID3D12Device5> d5;
  ASSERT_EQ(device->QueryInterface(IID_PPV_ARGS(d5.put())), S_OK);
  D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
  d5->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
  EXPECT_LT(compacted, info.ResultDataMaxSizeInBytes);

  // An emitted size that is too small for the copy would make the copy fail here. The buffer is
  // also made while the original still lives, so the two cannot share an address.
  ID3D12Resource* small = structureBuffer(compacted);
  // Free the original's buffer: its address no longer names a structure.
  copyAndFree(small, original, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_COMPACT);
  // Building over a dead address is no failure of the whole: the top level is made, both instances
  // stay inactive with a message each, and rays go through.
  const auto stale = twoCubes(original);
  const auto messages = gpu::testing::takeMessages(device.get());
  ASSERT_EQ(messages.size(), 2u);  // one per instance
  for (const auto& m : messages) {
    EXPECT_NE(m.text.find("no bottom-level structure; the instance stays inactive"), std::string::npos) << m.text;
  }
  EXPECT_FALSE(trace(stale, {5, 0, 10}).hit);
  // The copy has to work on its own, since the range it was made from is already gone at this
  // point.
  const auto top = twoCubes(small->GetGPUVirtualAddress());
  const auto hit = trace(top, {5, 0, 10});
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.instanceId, 1u);
  EXPECT_FLOAT_EQ(hit.t, 9.5f);
}

TEST_F(AccelTest, ACloneTracesLikeItsSourceAndOutlivesIt) {
  auto rec = makeRecorder();
  const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries{triangles(unitCube())};
  // No flags are given: a clone, unlike a compacting copy, needs no permission from the build.
  const auto inputs = bottomInputs(geometries);
  const auto original = recordBuild(rec.list.get(), inputs);
  submit(rec.list.get());
  ComPtr<ID3D12Device5> d5;
  ASSERT_EQ(device->QueryInterface(IID_PPV_ARGS(d5.put())), S_OK);
  D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
  d5->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
  // A clone is as large as its source, so the destination takes the full prebuild size.
  ID3D12Resource* clone = structureBuffer(info.ResultDataMaxSizeInBytes);
  copyAndFree(clone, original, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_CLONE);
  // The source's buffer was freed by copyAndFree, so a clone that still leaned on the source's
  // range would be missed here.
  const auto hit = trace(twoCubes(clone->GetGPUVirtualAddress()), {5, 0, 10});
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.instanceId, 1u);
  EXPECT_FLOAT_EQ(hit.t, 9.5f);
}

TEST_F(AccelTest, RefittingAnUpdatableStructureLeavesItsCloneAsItWas) {
  const gpu_test::Mesh cube = unitCube();
  const auto geometry = triangles(cube);
  // The source is updatable, so its contents can change after the clone is taken. That makes this
  // case different from cloning a structure that stays fixed.
  const auto source = buildBottom({geometry}, kAllowUpdate);
  const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> original{geometry};
  ComPtr<ID3D12Device5> d5;
  ASSERT_EQ(device->QueryInterface(IID_PPV_ARGS(d5.put())), S_OK);
  D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
  const auto inputs = bottomInputs(original, kAllowUpdate);
  d5->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
  // The address is all that is needed afterwards; the buffer behind it is held by the fixture.
  const D3D12_GPU_VIRTUAL_ADDRESS clone = structureBuffer(info.ResultDataMaxSizeInBytes)->GetGPUVirtualAddress();
  auto copy = makeRecorder();
  list4(copy.list.get())->CopyRaytracingAccelerationStructure(clone, source,
                                                              D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_CLONE);
  submit(copy.list.get());

  // The source's vertices move +1 in z and it is refitted where it lies.
  gpu_test::Mesh moved = cube;
  for (size_t i = 2; i < moved.vertices.size(); i += 3) moved.vertices[i] += 1;
  auto updated = geometry;
  updated.Triangles.VertexBuffer.StartAddress = upload(gpu_test::bytesOf(moved.vertices))->GetGPUVirtualAddress();
  auto refit = makeRecorder();
  // The update names the source alone. The clone is never mentioned again in a command, so a
  // change in it could come just from data the two still share.
  recordBuild(refit.list.get(), bottomInputs({updated}, kAllowUpdate | kPerformUpdate), source);
  submit(refit.list.get());
  // The source answers from its raised face at z = 1.5, with t = 8.5, and the clone from the old
  // one at 0.5, with t = 9.5.
  EXPECT_FLOAT_EQ(trace(twoCubes(source), {5, 0, 10}).t, 8.5f);
  EXPECT_FLOAT_EQ(trace(twoCubes(clone), {5, 0, 10}).t, 9.5f);
  EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
}

TEST_F(AccelTest, PostbuildInfoGivesEachSourcesSizes) {
  const auto one = buildBottom({triangles(unitCube())}, kAllowCompaction);
  // The same cube twice, so that the second structure has to need more bytes than the first in
  // either kind of size.
  const auto two = buildBottom({triangles(unitCube()), triangles(unitCube())}, kAllowCompaction);
  ID3D12Resource* sizes = sizeBuffer();
  const D3D12_GPU_VIRTUAL_ADDRESS sources[] = {one, two};
  auto rec = makeRecorder();
  D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC d{
      sizes->GetGPUVirtualAddress(), D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_COMPACTED_SIZE};
  // One description covers both sources: the sizes are written one after another, 8 bytes each, in
  // the order of the array. The compacted sizes fill bytes 0 to 15, and the second emission starts
  // at byte 16.
  list4(rec.list.get())->EmitRaytracingAccelerationStructurePostbuildInfo(&d, 2, sources);
  d = {sizes->GetGPUVirtualAddress() + 16, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_CURRENT_SIZE};
  list4(rec.list.get())->EmitRaytracingAccelerationStructurePostbuildInfo(&d, 2, sources);
  submit(rec.list.get());
  const auto v = readDeviceSizes(sizes, 4);  // compacted one, two; current one, two
  EXPECT_LT(v[0], v[1]);
  EXPECT_LT(v[2], v[3]);
  // Compacting has to save something for both structures. Comparing sizes with each other keeps
  // the test free of fixed byte counts.
  EXPECT_LT(v[0], v[2]);
  EXPECT_LT(v[1], v[3]);
  // Structure addresses must be multiples of 256, so with a rounded size several compacted
  // structures can be packed one behind another.
  EXPECT_EQ(v[0] % D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BYTE_ALIGNMENT, 0u);
}

TEST_F(AccelTest, OverwrittenHeaderEndsTheStructure) {
  const auto bottom = buildBottom({triangles(unitCube())});
  // The buffer itself stays alive here. The lookup has to notice that the memory at the address no
  // longer holds the structure.
  ASSERT_NO_FATAL_FAILURE(overwriteHeader(bottom));
  // The returned address is not needed: building the top level is what looks up the bottom level
  // and gives the messages.
  twoCubes(bottom);
  const auto messages = gpu::testing::takeMessages(device.get());
  ASSERT_EQ(messages.size(), 2u);  // one per instance
  EXPECT_NE(messages[0].text.find("no bottom-level structure"), std::string::npos) << messages[0].text;
}

TEST_F(AccelTest, PrebuildSizesGrowWithCountsAndShrinkWhenMemoryIsMinimised) {
  ComPtr<ID3D12Device5> d5;
  ASSERT_EQ(device->QueryInterface(IID_PPV_ARGS(d5.put())), S_OK);
  const auto cube = triangles(unitCube());
  // The geometry list is taken by value, so the pointer inside the inputs stays valid until the
  // query has returned. Nothing is built; the sizes follow from the inputs alone.
  const auto sizes = [&](std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> g, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS f) {
    const auto in = bottomInputs(g, f);
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
    d5->GetRaytracingAccelerationStructurePrebuildInfo(&in, &info);
    return info;
  };
  const auto one = sizes({cube}, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_NONE);
  const auto again = sizes({cube}, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_NONE);
  const auto two = sizes({cube, cube}, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_NONE);
  const auto minimal = sizes({cube}, kMinimize);
  // Equal inputs must give equal sizes, because applications allocate from one query and build
  // later.
  EXPECT_EQ(one.ResultDataMaxSizeInBytes, again.ResultDataMaxSizeInBytes);
  EXPECT_GT(two.ResultDataMaxSizeInBytes, one.ResultDataMaxSizeInBytes);
  EXPECT_GT(two.ScratchDataSizeInBytes, one.ScratchDataSizeInBytes);
  // The comparison is with the same single cube, so the flag is the one difference.
  EXPECT_LT(minimal.ResultDataMaxSizeInBytes, one.ResultDataMaxSizeInBytes);
  EXPECT_EQ(one.ResultDataMaxSizeInBytes % D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BYTE_ALIGNMENT, 0u);
}

TEST_F(AccelTest, ShortIndexTransformAndBoxGeometriesAreRead) {
  // R16 indices, a geometry transform moving the cube to z = -2, and a box
  // in a bottom level of its own.
  const gpu_test::Mesh cube = unitCube();
  auto g = triangles(cube);
  // Narrows the cube's indices to 16 bits; its vertex numbers are small enough to survive that.
  // Read as 32-bit values, the pairs would name vertices that do not exist.
  std::vector<UINT16> shortIndices(cube.indices.begin(), cube.indices.end());
  g.Triangles.IndexFormat = DXGI_FORMAT_R16_UINT;
  g.Triangles.IndexBuffer = upload(gpu_test::bytesOf(shortIndices))->GetGPUVirtualAddress();
  // The matrix is stored row by row, so the -2 at the end is the translation in z.
  g.Triangles.Transform3x4 = upload(gpu_test::bytesOf(std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -2}))
                                 ->GetGPUVirtualAddress();
  // The box covers x from 2 to 3 and half a unit to each side of 0 in y and z, clear of the cube
  // in x.
  const auto box = boxes({{2, -0.5f, -0.5f, 3, 0.5f, 0.5f}});
  const auto top =
      buildTop({instance(7, buildBottom({g}), translation(0)), instance(8, buildBottom({box}), translation(0))});
  const auto tri = trace(top, {0, 0, 10});
  ASSERT_TRUE(tri.hit);
  // The cube's top face moves from z = 0.5 to -1.5, so the ray runs 10 + 1.5 = 11.5.
  EXPECT_FLOAT_EQ(tri.t, 11.5f);
  EXPECT_EQ(tri.geometryIndex, 0u);
  const auto boxHit = trace(top, {2.5f, 0, 10});
  ASSERT_TRUE(boxHit.hit);
  EXPECT_EQ(boxHit.geometryIndex, 0u);
  EXPECT_EQ(boxHit.instanceId, 8u);
  // No intersection code is involved, so the box is hit where the ray enters it, at z = 0.5, which
  // gives 10 - 0.5 = 9.5.
  EXPECT_FLOAT_EQ(boxHit.t, 9.5f);
  // A structure of no geometry is built and never hit.
  const auto empty = buildTop({instance(1, buildBottom({}), translation(0))});
  EXPECT_FALSE(trace(empty, {0, 0, 10}).hit);
}

TEST_F(AccelTest, ALargeUnindexedTransformedGeometryIsReadWholeInSlices) {
  // 6,000 separate triangles without an index buffer (18,000 vertices),
  // enough for the read to be sliced; each triangle i lies at x = i in the
  // plane z = 0, which the geometry transform moves to z = -2.
  constexpr UINT kTriangles = 6000;
  std::vector<float> vertices;
  for (UINT i = 0; i < kTriangles; ++i) {
    const float x = static_cast<float>(i);
    // At y = 0 triangle i covers x from i to i + 0.25, half the width of its base. The rays below
    // at i + 0.1 fall inside that.
    vertices.insert(vertices.end(), {x, -0.5f, 0, x + 0.5f, -0.5f, 0, x, 0.5f, 0});
  }
  D3D12_RAYTRACING_GEOMETRY_DESC g{};
  g.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
  g.Flags = D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE;
  // DXGI_FORMAT_UNKNOWN means that there are no indices: vertices 3i to 3i + 2 form triangle i,
  // and the vertex count must be a multiple of 3.
  g.Triangles.IndexFormat = DXGI_FORMAT_UNKNOWN;
  g.Triangles.VertexFormat = DXGI_FORMAT_R32G32B32_FLOAT;
  g.Triangles.VertexCount = kTriangles * 3;
  g.Triangles.VertexBuffer = {upload(gpu_test::bytesOf(vertices))->GetGPUVirtualAddress(), 12};
  g.Triangles.Transform3x4 = upload(gpu_test::bytesOf(std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -2}))
                                 ->GetGPUVirtualAddress();
  const auto top = buildTop({instance(3, buildBottom({g}), translation(0))});
  // The first, a middle and the last triangle. Slices that are joined wrongly would show as a
  // wrong number or a miss away from the start.
  for (const UINT i : {0u, kTriangles / 2, kTriangles - 1}) {
    SCOPED_TRACE(i);
    const auto hit = trace(top, {static_cast<float>(i) + 0.1f, 0, 10});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.primitiveIndex, i);
    // The transform has to reach the later slices too: the plane lies at z = -2 for all three
    // rays, so t = 12.
    EXPECT_FLOAT_EQ(hit.t, 12.0f);
  }
  // Between two triangles nothing is hit.
  EXPECT_FALSE(trace(top, {kTriangles - 1.3f, 0, 10}).hit);
}

// One wrong use of the interface: `record` puts it into a list, and `parts` are the pieces of text
// that its one message must contain.
struct Misuse {
  const char* name;
  // Gets the fixture as an argument because the table's lambdas capture nothing.
  std::function<void(AccelTest&, ID3D12GraphicsCommandList4*)> record;
  std::vector<std::string> parts;
};

TEST_F(AccelTest, MisuseIsReportedAndTheCommandSkipped) {
  const Misuse cases[] = {
      {"misaligned destination",
       [](AccelTest& t, ID3D12GraphicsCommandList4* l) {
         const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries{t.triangles(unitCube())};
         const auto in = bottomInputs(geometries);
         D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC d{};
         // The buffer is large enough, so the offset of 128 is the one thing wrong: structures
         // have to start at a multiple of 256.
         d.DestAccelerationStructureData = t.structureBuffer(65536)->GetGPUVirtualAddress() + 128;
         d.ScratchAccelerationStructureData = t.scratchBuffer(65536)->GetGPUVirtualAddress();
         d.Inputs = in;
         l->BuildRaytracingAccelerationStructure(&d, 0, nullptr);
       },
       {"BuildRaytracingAccelerationStructure", "256-byte aligned", "dropped"}},
      {"short destination",
       [](AccelTest& t, ID3D12GraphicsCommandList4* l) {
         D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC d{};
         // 256 bytes are aligned but too few for a cube's structure, so the size check is the one
         // that answers.
         d.DestAccelerationStructureData = t.structureBuffer(256)->GetGPUVirtualAddress();
         d.ScratchAccelerationStructureData = t.scratchBuffer(65536)->GetGPUVirtualAddress();
         const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries{t.triangles(unitCube())};
         d.Inputs = bottomInputs(geometries);
         l->BuildRaytracingAccelerationStructure(&d, 0, nullptr);
       },
       {"BuildRaytracingAccelerationStructure", "destination range", "skipped"}},
      {"short vertex buffer",
       [](AccelTest& t, ID3D12GraphicsCommandList4* l) {
         auto g = t.triangles(unitCube());
         // Claims 1000 vertices where the buffer holds just those of a cube, so the span to be
         // read runs past its end.
         g.Triangles.VertexCount = 1000;
         t.recordBuild(l, bottomInputs({g}));
       },
       {"geometry 0", "vertices reach past every buffer", "skipped"}},
      {"triangles and boxes in one bottom level",
       [](AccelTest& t, ID3D12GraphicsCommandList4* l) {
         // DXR lets a bottom level hold triangles or boxes, not both. The type of geometry 0 sets
         // the rule, and geometry 1 is the one reported.
         t.recordBuild(l, bottomInputs({t.triangles(unitCube()), t.boxes({{0, 0, 0, 1, 1, 1}})}));
       },
       {"BuildRaytracingAccelerationStructure", "geometry 1 is of another type", "dropped"}},
      {"update without ALLOW_UPDATE",
       [](AccelTest& t, ID3D12GraphicsCommandList4* l) {
         const auto g = t.triangles(unitCube());
         // The first build is correct and must stay silent; the one message belongs to the update
         // that follows it.
         const auto first = t.recordBuild(l, bottomInputs({g}));
         t.recordBuild(l, bottomInputs({g}, kPerformUpdate), first);
       },
       {"BuildRaytracingAccelerationStructure", "without", "ALLOW_UPDATE", "skipped"}},
      {"update with other counts",
       [](AccelTest& t, ID3D12GraphicsCommandList4* l) {
         const auto g = t.triangles(unitCube());
         const auto first = t.recordBuild(l, bottomInputs({g}, kAllowUpdate));
         // The source has one geometry and the update lists two. ALLOW_UPDATE is given in both, so
         // the count is what gets it refused.
         t.recordBuild(l, bottomInputs({g, g}, kAllowUpdate | kPerformUpdate), first);
       },
       {"update must keep the source's geometries and counts", "skipped"}},
      {"compaction without ALLOW_COMPACTION",
       [](AccelTest& t, ID3D12GraphicsCommandList4* l) {
         const auto first = t.recordBuild(l, bottomInputs({t.triangles(unitCube())}));
         // The destination is large and aligned, which leaves the missing build flag as the reason
         // for the refusal.
         l->CopyRaytracingAccelerationStructure(t.structureBuffer(65536)->GetGPUVirtualAddress(), first,
                                                D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_COMPACT);
       },
       {"CopyRaytracingAccelerationStructure", "ALLOW_COMPACTION", "skipped"}},
      {"misaligned instances",
       [](AccelTest& t, ID3D12GraphicsCommandList4* l) {
         auto in = t.topInputs({instance(0, 0, translation(0))});
         // Instance records must start at a multiple of 16; 8 bytes further on they do not.
         in.InstanceDescs += 8;
         t.recordBuild(l, in);
       },
       {"instance records are not 16-byte aligned"}},
      // Spans whose byte counts wrap past 2^64 to a few bytes.
      {"vertices whose stride wraps their span",
       [](AccelTest& t, ID3D12GraphicsCommandList4* l) {
         auto g = t.triangles(unitCube());
         g.Triangles.VertexCount = 3;
         // The third vertex starts at 2 x 2^63 = 2^64, which is 0 in 64 bits. A plain product
         // would make the span look like 12 bytes, which fit in the buffer.
         g.Triangles.VertexBuffer.StrideInBytes = UINT64{1} << 63;
         t.recordBuild(l, bottomInputs({g}));
       },
       {"geometry 0", "vertices reach past every buffer", "skipped"}},
      // Sizes that would wrap to a few bytes are held at the largest, which
      // no scratch range holds.
      {"boxes whose count wraps their sizes",
       [](AccelTest& t, ID3D12GraphicsCommandList4* l) {
         auto g = t.boxes({{0, 0, 0, 1, 1, 1}});
         // (2^61 + 1) boxes of 32 bytes are 2^66 + 32 bytes, which wrap to 32. The expected text
         // names 2^64 - 256 instead, the largest 64-bit multiple of 256.
         g.AABBs.AABBCount = (UINT64{1} << 61) + 1;
         g.AABBs.AABBs.StrideInBytes = 32;
         const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries{g};
         D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC d{};
         d.DestAccelerationStructureData = t.structureBuffer(65536)->GetGPUVirtualAddress();
         d.ScratchAccelerationStructureData = t.scratchBuffer(65536)->GetGPUVirtualAddress();
         d.Inputs = bottomInputs(geometries);
         l->BuildRaytracingAccelerationStructure(&d, 0, nullptr);
       },
       {"scratch range is shorter than the 18446744073709551360 bytes", "skipped"}},
      {"unsupported vertex format",
       [](AccelTest& t, ID3D12GraphicsCommandList4* l) {
         auto g = t.triangles(unitCube());
         // D3D12 knows this format, so the refusal comes from the check of vertex formats, whose
         // message names the one it accepts.
         g.Triangles.VertexFormat = DXGI_FORMAT_R16G16B16A16_FLOAT;
         t.recordBuild(l, bottomInputs({g}));
       },
       {"geometry 0", "R32G32B32_FLOAT"}},
  };
  for (const Misuse& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a list of its own and must leave exactly one message. A skipped command that
    // caused further complaints, or messages left over from the case before, would fail the check.
    auto rec = makeRecorder();
    c.record(*this, list4(rec.list.get()));
    submit(rec.list.get());
    expectOneMessage(kAccelMessage, c.parts);
  }
}

// Each bottom level of one list in a row of squares, instance i at
// x = 3i with its square at z = i / 8; the odd ones through compacting
// copies made in the same list.
TEST_F(AccelTest, TheTopLevelSeesEveryBottomLevelOfItsListWhoseScenesWereMadeBesideIt) {
  // All bottom levels and the top level are in one list, so the top level is reached while scenes
  // for earlier builds may still be in the making.
  constexpr UINT kSquares = 48;
  auto rec = makeRecorder();
  std::vector<D3D12_RAYTRACING_INSTANCE_DESC> instances;
  for (UINT i = 0; i < kSquares; ++i) {
    const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> square{triangles(gpu_test::squareAt(i / 8.0f))};
    const auto inputs = bottomInputs(square, kAllowCompaction);
    D3D12_GPU_VIRTUAL_ADDRESS bottom = recordBuild(rec.list.get(), inputs);
    // Even squares are named by their build and odd ones by their copy, so both kinds lie side by
    // side in one top level.
    if (i % 2) bottom = recordCompactingCopy(rec.list.get(), inputs, bottom);
    instances.push_back(instance(i, bottom, translation(3.0f * i)));
  }
  const auto top = recordBuild(rec.list.get(), topInputs(instances));
  submit(rec.list.get());
  for (UINT i = 0; i < kSquares; ++i) {
    SCOPED_TRACE(i);
    const auto hit = trace(top, {3.0f * i, 0.5f, 10});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.instanceId, i);
    // Different heights show whether an instance got its own scene: square 8 lies at z = 1 and
    // answers 9, square 47 at 5.875 and answers 4.125. Eighths are exact in a float.
    EXPECT_FLOAT_EQ(hit.t, 10 - i / 8.0f);
  }
}

// Structures looked up together are found as one at a time finds each:
// live ones (also named twice or out of order), and none where nothing
// lives, where the buffer was freed or where the header was overwritten.
TEST_F(AccelTest, StructuresFoundTogetherAreThoseFoundOneAtATime) {
  // The registry is used directly, because findEach has no counterpart in the D3D12 interface.
  gpu::AccelRegistry& registry = dynamic_cast<gpu::Device*>(device.get())->accel();
  const auto one = buildBottom({triangles(unitCube())});
  const auto two = buildBottom({triangles(gpu_test::squareAt(0))});
  const auto freed = buildBottom({triangles(unitCube())});
  const auto overwritten = buildBottom({triangles(unitCube())});
  freeBuffer(freed);
  ASSERT_NO_FATAL_FAILURE(overwriteHeader(overwritten));

  // In turn: two live structures out of build order, a freed buffer, the null address, an
  // overwritten header, an aligned address past the start of a structure, and both live ones
  // again.
  const std::vector<D3D12_GPU_VIRTUAL_ADDRESS> addresses{two, one, freed, 0, overwritten, one + 256, two, one};
  std::vector<std::shared_ptr<const gpu::AccelStructure>> found(addresses.size());
  registry.findEach(addresses, found);
  const bool live[] = {true, true, false, false, false, false, true, true};
  for (size_t i = 0; i < addresses.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(found[i] != nullptr, live[i]);
    // Compares the pointers, not just whether something was found: both lookups must give the very
    // same structure, and a repeated address must give it again.
    EXPECT_EQ(found[i], registry.find(addresses[i]));
  }
  // Guards against a lookup that answers all live addresses with one structure.
  EXPECT_NE(found[0], found[1]);
}

// Instance geometries are made in groups side by side: over several groups,
// with inactive instances among them, each active instance is hit with its
// own id, and a non-opaque instance in a later group makes the whole
// structure need per-hit code.
TEST_F(AccelTest, ManyInstancesAreEachHitWithTheirOwnIdsWhateverGroupTheyAreMadeIn) {
  // Of 700 instances, 100 have no structure and 100 have mask 0, which leaves 500 to be hit.
  constexpr UINT kInstances = 700;
  const auto bottom = buildBottom({triangles(gpu_test::squareAt(0), D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE)});
  std::vector<D3D12_RAYTRACING_INSTANCE_DESC> instances;
  for (UINT i = 0; i < kInstances; ++i) {
    // Every seventh is inactive: without a structure, or with mask 0.
    const D3D12_GPU_VIRTUAL_ADDRESS named = i % 7 == 3 ? 0 : bottom;
    // Ids start at 1000 so that an id cannot be mistaken for the instance's index.
    instances.push_back(instance(1000 + i, named, translation(3.0f * i), i % 7 == 5 ? 0 : 0xFF));
  }
  const auto opaque = buildTop(instances);
  // 650 leaves remainder 6 when divided by 7, so this instance is active; the flag on an inactive
  // one might have no effect. The same records are used for both top levels otherwise.
  instances[650].Flags = D3D12_RAYTRACING_INSTANCE_FLAG_FORCE_NON_OPAQUE;
  const auto notOpaque = buildTop(instances);
  // A null address and a mask of 0 are ordinary ways to leave an instance out, so neither is
  // reported.
  EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
  gpu::AccelRegistry& registry = dynamic_cast<gpu::Device*>(device.get())->accel();
  // This flag lets traceRay do without its filter. If it stayed true with a non-opaque instance,
  // any-hit code would never be asked about that instance.
  EXPECT_TRUE(registry.find(opaque)->built->allOpaqueTriangles);
  EXPECT_FALSE(registry.find(notOpaque)->built->allOpaqueTriangles);
  for (UINT i = 0; i < kInstances; ++i) {
    SCOPED_TRACE(i);
    const auto hit = trace(opaque, {3.0f * i + 0.5f, 0.5f, 10});
    // Inactive instances must leave a gap without disturbing their neighbours: a shift in the
    // numbering would give hits in the wrong places or with wrong ids.
    ASSERT_EQ(hit.hit, i % 7 != 3 && i % 7 != 5);
    if (hit.hit) {
      EXPECT_EQ(hit.instanceId, 1000 + i);
    }
  }
}

// Bottom levels built one after another in one list, some of them misused:
// each is checked as if alone and in turn, so the messages come in the
// builds' order, the misused ones are skipped and the rest are placed with
// their post-build sizes.
TEST_F(AccelTest, BottomLevelsBuiltOneAfterAnotherAreCheckedInTurnAsIfAlone) {
  const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> square{triangles(gpu_test::squareAt(0))};
  const auto inputs = bottomInputs(square, kAllowCompaction);
  ComPtr<ID3D12Device5> d5;
  ASSERT_EQ(device->QueryInterface(IID_PPV_ARGS(d5.put())), S_OK);
  D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
  d5->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
  ID3D12Resource* sizes = sizeBuffer();
  // A range whose buffer is gone.
  const D3D12_GPU_VIRTUAL_ADDRESS gone = sizeBuffer()->GetGPUVirtualAddress();
  // sizeBuffer put its buffer at the end of `kept`, so this frees exactly that one. Nothing else
  // may be kept between the two lines.
  kept.pop_back();
  auto rec = makeRecorder();
  // Each build gets a destination and a scratch buffer of its own, with the sizes the caller
  // chooses. The address is returned even when the build is going to be refused.
  const auto build = [&](const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& in, UINT64 destSize,
                         UINT64 scratchSize,
                         const std::vector<D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC>& post = {}) {
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC d{};
    d.DestAccelerationStructureData = structureBuffer(destSize)->GetGPUVirtualAddress();
    d.ScratchAccelerationStructureData = scratchBuffer(scratchSize)->GetGPUVirtualAddress();
    d.Inputs = in;
    list4(rec.list.get())->BuildRaytracingAccelerationStructure(&d, static_cast<UINT>(post.size()), post.data());
    return d.DestAccelerationStructureData;
  };
  const UINT64 result = info.ResultDataMaxSizeInBytes, scratch = info.ScratchDataSizeInBytes;
  const auto first = build(inputs, result, scratch,
                           {{sizes->GetGPUVirtualAddress(), D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_COMPACTED_SIZE}});
  build(inputs, result, 256);  // a scratch range too short
  const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> higher{triangles(gpu_test::squareAt(2))};
  // One of the two post-build destinations is gone. The other must still receive its size, and the
  // structure itself must be built.
  const auto second = build(
      bottomInputs(higher, kAllowCompaction), result, scratch,
      {{gone, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_COMPACTED_SIZE},
       {sizes->GetGPUVirtualAddress() + 8, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_CURRENT_SIZE}});
  auto pastTheEnd = triangles(gpu_test::squareAt(0));
  pastTheEnd.Triangles.VertexCount = 1000;
  build(bottomInputs({pastTheEnd}), result, scratch);
  // The last misuse stands after a good build and before another, so a refusal that ended the
  // whole run of builds would lose `third`.
  build(inputs, 256, scratch);  // a destination too short
  const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> highest{triangles(gpu_test::squareAt(4))};
  const auto third = build(bottomInputs(highest), result, scratch);
  submit(rec.list.get());

  const auto messages = gpu::testing::takeMessages(device.get());
  // The second build runs: only its size into the freed buffer is lost.
  const std::vector<std::string> expected{
      "the scratch range is shorter than the " + std::to_string(scratch) + " bytes it needs; the command is skipped",
      "the destination " + gpu::hexAddress(gone) + " lies in no buffer; that size is not written",
      "geometry 0: its vertices reach past every buffer; the command is skipped",
      "is shorter than the " + std::to_string(result) + " bytes the structure needs; the command is skipped"};
  // The messages are compared position by position, since their order shows that the builds were
  // checked in turn.
  ASSERT_EQ(messages.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(messages[i].id, kAccelMessage);
    EXPECT_NE(messages[i].text.find(expected[i]), std::string::npos) << messages[i].text;
  }
  const auto v = readDeviceSizes(sizes, 2);
  // The compacted size can be worked out from the prebuild info, and the emitted one must agree
  // with it. The current size equals the prebuild maximum, because the second square has the same
  // counts as the first.
  EXPECT_EQ(v[0], gpu::compactedSizeOf(info));
  EXPECT_EQ(v[1], result);
  const auto top = buildTop({instance(0, first, translation(0)), instance(1, second, translation(3)),
                             instance(2, third, translation(6))});
  for (UINT i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto hit = trace(top, {3.0f * i, 0, 10});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.instanceId, i);
    // The good builds lie at z = 0, 2 and 4, so the distances are 10, 8 and 6. A slot filled by
    // the wrong build would show here.
    EXPECT_FLOAT_EQ(hit.t, 10.0f - 2.0f * i);
  }
  EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
}

// Builds one after another into one range: the last one's structure is
// the one found there, as when they run in turn.
TEST_F(AccelTest, BottomLevelsBuiltIntoOneRangeInOneListLeaveTheLastOneThere) {
  constexpr UINT kBuilds = 256;
  std::vector<std::vector<D3D12_RAYTRACING_GEOMETRY_DESC>> squares;
  // All grids have 16 x 16 x 2 = 512 triangles, so one range suits them all. Just the height
  // differs, by 1/64 from one to the next.
  for (UINT i = 0; i < kBuilds; ++i) squares.push_back({triangles(gridAt(16, i / 64.0f))});
  auto rec = makeRecorder();
  const auto dest = recordBuild(rec.list.get(), bottomInputs(squares[0]));
  // Passing `dest` makes all later builds replace the structure of the first one, in the order of
  // the list.
  for (UINT i = 1; i < kBuilds; ++i) recordBuild(rec.list.get(), bottomInputs(squares[i]), dest);
  submit(rec.list.get());
  const auto hit = trace(buildTop({instance(7, dest, translation(0))}), {0.25f, 0.25f, 10});
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.instanceId, 7u);
  // The last grid lies at z = 255 / 64 = 3.984375, so t must be 6.015625. A scene finished late by
  // an earlier build must not take its place.
  EXPECT_FLOAT_EQ(hit.t, 10.0f - (kBuilds - 1) / 64.0f);
  EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
}

TEST_F(AccelTest, ABuildOutOfMemoryFailsAloneByTheTimeTheListsFenceCompletesAndTheDeviceGoesOn) {
  RTCDevice embree = dynamic_cast<gpu::Device*>(device.get())->accel().embree();
  ASSERT_TRUE(embree);
  // Embree is refused every allocation it asks for, a while after asking:
  // long after the list itself has run.
  rtcSetDeviceMemoryMonitorFunction(
      embree,
      [](void*, ssize_t bytes, bool) {
        // Embree reports allocations with positive and releases with negative counts. Returning
        // false for a positive count makes it give up the operation as out of memory; releases
        // have to be let through.
        if (bytes > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return bytes <= 0;
      },
      nullptr);
  auto rec = makeRecorder();
  const auto failed = recordBuild(rec.list.get(), bottomInputs({triangles(unitCube())}));
  for (auto& r : kept) {
    // The name has to appear in the message, so that a reader can tell which structure was lost.
    if (r->GetGPUVirtualAddress() == failed) r->SetName(L"cube.klmesh - BLAS");
  }
  ASSERT_EQ(rec.list->Close(), S_OK);
  ID3D12CommandList* lists[] = {rec.list.get()};
  // The list is executed and signalled by hand, so that the test waits for the fence and for
  // nothing beyond it.
  direct->ExecuteCommandLists(1, lists);
  direct->Signal(fence.get(), ++fenceValue);
  // With a null event the call blocks until the fence reaches the value.
  ASSERT_EQ(fence->SetEventOnCompletion(fenceValue, nullptr), S_OK);
  // Taken directly after the fence completes: the failure must have been reported by then,
  // although the scene is refused long after the list itself was processed.
  const auto messages = gpu::testing::takeMessages(device.get());
  // The monitor goes before the next build, which has to succeed.
  rtcSetDeviceMemoryMonitorFunction(embree, nullptr, nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].id, kAccelMessage);
  EXPECT_NE(messages[0].text.find("BuildRaytracingAccelerationStructure: out of memory making the structure at " +
                                  gpu::hexAddress(failed) + " in 'cube.klmesh - BLAS'; nothing is built there"),
            std::string::npos)
      << messages[0].text;
  // Running out of memory for one structure must not count as the loss of the device.
  EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
  EXPECT_FALSE(dynamic_cast<gpu::Device*>(device.get())->accel().find(failed));
  // The device goes on: a cube built after it is hit, and an instance of
  // the failed one beside it stays inactive (said once), hiding nothing.
  const auto built = buildBottom({triangles(unitCube())});
  const auto withFailed = buildTop({instance(0, failed, translation(0)), instance(1, built, translation(5))});
  const auto inactive = gpu::testing::takeMessageTexts(device.get());
  ASSERT_EQ(inactive.size(), 1u);
  EXPECT_NE(inactive[0].find("instance 0 names " + gpu::hexAddress(failed) +
                             ", which holds no bottom-level structure; the instance stays inactive"),
            std::string::npos)
      << inactive[0];
  EXPECT_FALSE(trace(withFailed, {0, 0, 10}).hit);
  const auto beside = trace(withFailed, {5, 0, 10});
  ASSERT_TRUE(beside.hit);
  EXPECT_EQ(beside.instanceId, 1u);
  EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
}

// Lowers the process's soft data limit to `room` bytes past what it maps
// now, for its lifetime.
class DataLimitAbove {
 public:
  // Reads how much data the process has now and sets the soft limit `room` bytes above it. With
  // 10,000 pages of 4096 bytes and 256 MiB of room the limit becomes 40,960,000 + 268,435,456 =
  // 309,395,456 bytes.
  explicit DataLimitAbove(rlim_t room) {
    getrlimit(RLIMIT_DATA, &saved_);
    std::ifstream statm("/proc/self/statm");
    rlim_t pages[6] = {};
    // The sixth number in statm is the size of data and stack in pages; the five before it are
    // read just to get there.
    for (rlim_t& field : pages) statm >> field;
    // The hard limit stays as it was, so the destructor can raise the soft limit again without
    // privileges.
    const rlimit lowered{pages[5] * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room, saved_.rlim_max};
    // When statm cannot be read the limit is not touched, and set() tells the test that its
    // premise does not hold.
    set_ = statm && setrlimit(RLIMIT_DATA, &lowered) == 0;
  }
  ~DataLimitAbove() { setrlimit(RLIMIT_DATA, &saved_); }
  DataLimitAbove(const DataLimitAbove&) = delete;
  DataLimitAbove& operator=(const DataLimitAbove&) = delete;
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  bool set_ = false;
};

// A grid of two million triangles, whose build Embree would take about
// 250 MB for, beside a cube, with 256 MiB of data left: the grid's build is
// refused before Embree allocates anything for it, named as out of memory,
// and the cube is built and hit.
TEST_F(AccelTest, ABuildThatWouldNotFitUnderTheDataLimitIsRefusedBeforeEmbreeStarts) {
  RTCDevice embree = dynamic_cast<gpu::Device*>(device.get())->accel().embree();
  ASSERT_TRUE(embree);
  // Static, because a lambda handed to Embree as a plain function pointer cannot capture a local
  // variable.
  static std::atomic<ssize_t> largest{0};
  // A static keeps its value when the tests are repeated in one process, so it is cleared at the
  // start.
  largest = 0;
  rtcSetDeviceMemoryMonitorFunction(
      embree,
      [](void*, ssize_t bytes, bool) {
        ssize_t seen = largest;
        // Keeps the maximum without a lock, as Embree may allocate from several threads. When
        // another thread changed the value first, the exchange fails and loads the new one into
        // `seen`, and the loop compares again.
        while (bytes > seen && !largest.compare_exchange_weak(seen, bytes)) {
        }
        // Nothing is refused here; the monitor just measures, so a failure can come from the data
        // limit alone.
        return true;
      },
      nullptr);
  auto rec = makeRecorder();
  // The vertices and indices are uploaded while recording, before the limit is lowered, so they
  // are part of the starting point and do not use up the room.
  const auto grid = recordBuild(rec.list.get(), bottomInputs({triangles(gridAt(1000, 0))}));
  const auto cube = recordBuild(rec.list.get(), bottomInputs({triangles(unitCube())}));
  std::vector<gpu::testing::Message> messages;
  {
    // The limit covers the submission and the lookups. It is lifted at the end of the scope, so
    // the later builds and checks run without it.
    const DataLimitAbove limit(rlim_t{256} << 20);
    ASSERT_TRUE(limit.set());
    submit(rec.list.get());
    EXPECT_FALSE(dynamic_cast<gpu::Device*>(device.get())->accel().find(grid));
    EXPECT_TRUE(dynamic_cast<gpu::Device*>(device.get())->accel().find(cube));
    messages = gpu::testing::takeMessages(device.get());
  }
  rtcSetDeviceMemoryMonitorFunction(embree, nullptr, nullptr);
  // The cube's build may allocate, so the count is not expected to be 0. A single allocation of 1
  // MiB or more would show that the grid's build had started.
  EXPECT_LT(largest.load(), ssize_t{1} << 20);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].id, kAccelMessage);
  EXPECT_NE(messages[0].text.find("BuildRaytracingAccelerationStructure: out of memory making the structure at " +
                                  gpu::hexAddress(grid)),
            std::string::npos)
      << messages[0].text;
  EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
  const auto hit = trace(buildTop({instance(4, cube, translation(0))}), {0, 0, 10});
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.instanceId, 4u);
}

TEST_F(AccelTest, LargeBottomLevelsMadeBesideSmallOnesAreEachHitInTheirOwnTriangles) {
  expectLargeGridsHit();
}

// Throws once, out of the report of a build that ran out of memory.
void throwOnOutOfMemory(D3D12_MESSAGE_CATEGORY, D3D12_MESSAGE_SEVERITY, D3D12_MESSAGE_ID, LPCSTR text, void* context) {
  auto* thrown = static_cast<std::atomic<bool>*>(context);
  // exchange gives the old value, so the first matching message alone throws. Later reports get
  // through, and the test can read them.
  if (std::string(text).find("out of memory making") != std::string::npos && !thrown->exchange(true)) {
    throw std::bad_alloc();
  }
}

TEST_F(AccelTest, AnExceptionOutOfTheReportOfAFailedSceneLeavesTheBuildFailedAndTheDeviceUsable) {
  RTCDevice embree = dynamic_cast<gpu::Device*>(device.get())->accel().embree();
  ASSERT_TRUE(embree);
  // Refuses allocations at once. This test is about the reporting of the failure, so there is no
  // need for the delay.
  rtcSetDeviceMemoryMonitorFunction(
      embree, [](void*, ssize_t bytes, bool) { return bytes <= 0; }, nullptr);
  auto queue = device.as<ID3D12InfoQueue1>();
  ASSERT_TRUE(queue);
  // The callback holds a pointer to this flag, so the callback is unregistered below while the
  // flag is still in scope.
  std::atomic<bool> thrown{false};
  DWORD cookie = 0;
  ASSERT_EQ(queue->RegisterMessageCallback(throwOnOutOfMemory, D3D12_MESSAGE_CALLBACK_FLAG_NONE, &thrown, &cookie),
            S_OK);
  auto rec = makeRecorder();
  const auto failed = recordBuild(rec.list.get(), bottomInputs({triangles(unitCube())}));
  ASSERT_EQ(rec.list->Close(), S_OK);
  ID3D12CommandList* lists[] = {rec.list.get()};
  direct->ExecuteCommandLists(1, lists);
  direct->Signal(fence.get(), ++fenceValue);
  ASSERT_EQ(fence->SetEventOnCompletion(fenceValue, nullptr), S_OK);
  // The fence has completed despite the exception. The queue is waited for as well, so that no
  // work is under way when the monitor and the callback are removed.
  gpu::testing::waitForQueue(direct.get());
  rtcSetDeviceMemoryMonitorFunction(embree, nullptr, nullptr);
  EXPECT_EQ(queue->UnregisterMessageCallback(cookie), S_OK);
  // Without this the test could pass although the exception was never thrown.
  EXPECT_TRUE(thrown);
  EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
  EXPECT_FALSE(dynamic_cast<gpu::Device*>(device.get())->accel().find(failed));
  const auto messages = gpu::testing::takeMessageTexts(device.get());
  // The report stays in the log although its callback threw, and it is not given a second time.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("out of memory making the structure at " + gpu::hexAddress(failed)), std::string::npos)
      << messages[0];
  // A complete round of build, top level and trace shows that no lock or count was left behind by
  // the exception.
  EXPECT_TRUE(trace(twoCubes(buildBottom({triangles(unitCube())})), {5, 0, 10}).hit);
}

// Embree's allocations wait until `release` is set (at most two seconds,
// after which `timedOut` is set and they go on). On its end the hold is
// released and the builds the direct queue handed over are waited for
// (through `drain`) before the monitor goes, even when a test stops early.
class HeldEmbree {
 public:
  HeldEmbree(RTCDevice embree, std::function<void()> drain) : embree_(embree), drain_(std::move(drain)) {
    rtcSetDeviceMemoryMonitorFunction(embree_, monitor, this);
  }
  // The order matters: without the release first, the drain would wait for builds that are
  // themselves held. The monitor goes last because it points to this object, and a build still
  // running would use it after its end.
  ~HeldEmbree() {
    release = true;
    drain_();
    rtcSetDeviceMemoryMonitorFunction(embree_, nullptr, nullptr);
  }
  HeldEmbree(const HeldEmbree&) = delete;
  HeldEmbree& operator=(const HeldEmbree&) = delete;

  // Both flags are atomic because the test's thread and the threads on which Embree allocates
  // share them.
  std::atomic<bool> release{false};
  std::atomic<bool> timedOut{false};

 private:
  static bool monitor(void* user, ssize_t bytes, bool) {
    auto* held = static_cast<HeldEmbree*>(user);
    // The two seconds count from the start of each call, so a deadlock in the tested code ends as
    // a failed check and not as a test that hangs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Releases of memory have a count below 0 and pass at once; just allocations are held.
    while (bytes > 0 && !held->release) {
      if (std::chrono::steady_clock::now() > until) {
        held->timedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Holding delays an allocation but never refuses it, so the build goes on normally afterwards.
    return true;
  }

  RTCDevice embree_;
  std::function<void()> drain_;
};

TEST_F(AccelTest, ListsRunOnWhileABottomLevelsSceneIsMadeAndATraceOfItsCompactedCopyWaitsForIt) {
  RTCDevice embree = dynamic_cast<gpu::Device*>(device.get())->accel().embree();
  ASSERT_TRUE(embree);
  // This wait is for a fence signalled after the builds, which completes when their scenes are
  // done. It increases the shared fence value, so later submissions use higher values.
  HeldEmbree held(embree, [this] {
    direct->Signal(fence.get(), ++fenceValue);
    fence->SetEventOnCompletion(fenceValue, nullptr);
  });
  // Built, sized and compacted in a list that ends while Embree is held.
  auto sizes = sizeBuffer();
  const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC post{
      sizes->GetGPUVirtualAddress(), D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_COMPACTED_SIZE};
  const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries{triangles(unitCube())};
  const auto inputs = bottomInputs(geometries, kAllowCompaction);
  ComPtr<ID3D12Device5> d5;
  ASSERT_EQ(device->QueryInterface(IID_PPV_ARGS(d5.put())), S_OK);
  D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
  d5->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
  ID3D12Resource* small = structureBuffer(info.ResultDataMaxSizeInBytes);
  auto rec = makeRecorder();
  const auto original = recordBuild(rec.list.get(), inputs, 0, 1, &post);
  // The copy is recorded behind the build in the same list, so it runs when the source has no
  // finished scene yet.
  list4(rec.list.get())->CopyRaytracingAccelerationStructure(
      small->GetGPUVirtualAddress(), original, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_COMPACT);
  ASSERT_EQ(rec.list->Close(), S_OK);
  ID3D12CommandList* lists[] = {rec.list.get()};
  direct->ExecuteCommandLists(1, lists);
  // No fence is waited for here, just the queue. The list has to run to its end with Embree still
  // held.
  gpu::testing::waitForQueue(direct.get());
  // A timeout at this point would mean that the queue waited for the scene and went on merely
  // because the hold gave up.
  EXPECT_FALSE(held.timedOut);
  // The original's buffer goes before its scene is made.
  freeBuffer(original);
  // Released before the trace, which needs the finished scene and would otherwise run into the
  // timeout.
  held.release = true;
  const auto hit = trace(twoCubes(small->GetGPUVirtualAddress()), {5, 0, 10});
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.instanceId, 1u);
  EXPECT_FLOAT_EQ(hit.t, 9.5f);
  // The compacted size was emitted while the scene was not yet made, so it cannot depend on
  // Embree's result.
  EXPECT_GT(readDeviceSizes(sizes, 1)[0], 0u);
  EXPECT_FALSE(held.timedOut);
  EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
}

}  // namespace

namespace {

// With a single thread allowed the pool has no workers: scenes handed to it
// are made by whoever waits for them, up to the device's end.
class AccelOneThreadTest : public AccelTest {
  // As a member of the fixture the limit covers SetUp, the test body and TearDown. It is destroyed
  // before the base class, so the normal parallelism is back when the base fixture's members go.
  tbb::global_control oneThread_{tbb::global_control::max_allowed_parallelism, 1};
};

TEST_F(AccelOneThreadTest, ScenesNobodyRanAreMadeByTheTraceThatNeedsThemAndTheRestAtTheDevicesEnd) {
  auto rec = makeRecorder();
  const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries{triangles(unitCube())};
  const auto traced = recordBuild(rec.list.get(), bottomInputs(geometries, kAllowCompaction));
  recordBuild(rec.list.get(), bottomInputs(geometries, kAllowCompaction));  // never looked up
  submit(rec.list.get());
  // With no worker to make the scene, the trace has to cause it to be made; a trace that just
  // waited would never return.
  const auto hit = trace(twoCubes(traced), {5, 0, 10});
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.instanceId, 1u);
  EXPECT_FLOAT_EQ(hit.t, 9.5f);
}

// Repeats the large grids without workers. The reversed instance order makes the top level ask
// first for a scene that nobody has started.
TEST_F(AccelOneThreadTest, LargeBottomLevelsNobodyRanAreMadeByWhoeverNeedsThem) { expectLargeGridsHit(); }

}  // namespace
