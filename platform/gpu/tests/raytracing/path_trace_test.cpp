#include <tbb/global_control.h>

#include <cmath>

#include "gpu/lights/light_sampling.h"
#include "gpu/path/path_tracing.h"
#include "gpu/presentation.h"
#include "pipeline_fixture.h"
#include "ray_fixture.h"
#include "root_description.h"
#include "test_paths.h"

namespace {

using gpu::shaders::PathFrame;
using gpu::shaders::PathMaterial;
using gpu_test::Mesh;
using gpu_test::RayTest;

struct Object {
  Mesh mesh;
  std::array<float, 12> transform;
  std::array<float, 3> albedo;
  std::array<float, 3> emission;
};

// The camera looks down -z from `height` over the origin; no light unless
// set.
PathFrame frameLookingDown(UINT size, float height, std::array<float, 3> sky) {
  PathFrame f{};
  f.eye[2] = height;
  f.forward[2] = -1;
  f.right[0] = 1;
  f.up[1] = 1;
  f.tanHalfFov = 0.5f;
  f.width = f.height = size;
  f.maxBounces = 3;
  f.seed = 7;
  f.samples = 4;
  std::copy(sky.begin(), sky.end(), f.sky);
  return f;
}

class PathTraceTest : public RayTest {
 public:
  void SetUp() override {
    RayTest::SetUp();
    gpu_test::Description d;
    d.view(D3D12_ROOT_PARAMETER_TYPE_CBV, 0);
    for (UINT t = 0; t < 6; ++t) d.view(D3D12_ROOT_PARAMETER_TYPE_SRV, t);
    d.view(D3D12_ROOT_PARAMETER_TYPE_UAV, 0).view(D3D12_ROOT_PARAMETER_TYPE_UAV, 1);
    signature = gpu_test::makeRootSignature(device.get(), d);
    ASSERT_TRUE(signature);
    gpu_test::PipelineBuilder b;
    b.pipelineConfig(1).global(signature.get()).library(gpu::shaders::pathTracingLibraryToken(), {});
    b.library(gpu::shaders::pathTracingLightsLibraryToken(), {});
    b.hitGroup("pt_group", "pt_closestHit").shaderConfig(24, 8);
    ASSERT_EQ(b.create(device.get(), pipeline), S_OK);
  }

  void releaseAll() override {
    RayTest::releaseAll();
    pipeline.reset();
    signature.reset();
  }

  struct Image {
    std::vector<std::array<float, 4>> sums;  // per pixel: rgb sums, samples
    std::vector<BYTE> rgba;
    std::array<float, 3> mean(size_t pixel) const {
      const auto& s = sums[pixel];
      return {s[0] / s[3], s[1] / s[3], s[2] / s[3]};
    }
  };

  // A light list for "pt_raygen_lights": records and tree nodes.
  struct LightList {
    std::vector<gpu::shaders::LightRecord> records;
    std::vector<gpu::shaders::LightTreeRecord> tree;
  };

  // Builds the scene and renders `frames` frames of `frame`, through
  // "pt_raygen_lights" when a light list is given.
  Image render(const std::vector<Object>& objects, PathFrame frame, UINT frames, const LightList* lights = nullptr) {
    std::vector<float> vertices;
    std::vector<UINT> indices;
    std::vector<PathMaterial> materials;
    std::vector<D3D12_RAYTRACING_INSTANCE_DESC> instances;
    for (UINT i = 0; i < objects.size(); ++i) {
      const Object& o = objects[i];
      PathMaterial m{{o.albedo[0], o.albedo[1], o.albedo[2]},
                     {o.emission[0], o.emission[1], o.emission[2]},
                     static_cast<UINT>(indices.size() / 3),
                     static_cast<UINT>(vertices.size() / 3)};
      materials.push_back(m);
      vertices.insert(vertices.end(), o.mesh.vertices.begin(), o.mesh.vertices.end());
      indices.insert(indices.end(), o.mesh.indices.begin(), o.mesh.indices.end());
      instances.push_back(instance(i, buildBottom({triangles(o.mesh)}), o.transform));
    }
    const auto top = buildTop(instances);
    const UINT pixels = frame.width * frame.height;
    auto* sums = keep(makeResource(D3D12_HEAP_TYPE_DEFAULT,
                                   gpu_test::bufferDesc(pixels * 16, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                                   D3D12_RESOURCE_STATE_UNORDERED_ACCESS));
    auto* rgba = keep(makeResource(D3D12_HEAP_TYPE_DEFAULT,
                                   gpu_test::bufferDesc(pixels * 4, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                                   D3D12_RESOURCE_STATE_UNORDERED_ACCESS));
    const auto table = [&](const char* name) {
      ComPtr<ID3D12StateObjectProperties> p;
      EXPECT_EQ(pipeline->QueryInterface(IID_PPV_ARGS(p.put())), S_OK);
      gpu_test::PipelineBuilder names;
      std::vector<BYTE> record(64);
      std::memcpy(record.data(), p->GetShaderIdentifier(names.name(name)), 32);
      return record;
    };
    std::vector<BYTE> misses = table("pt_miss");
    const auto shadow = table("pt_shadowMiss");
    misses.insert(misses.end(), shadow.begin(), shadow.end());
    D3D12_DISPATCH_RAYS_DESC d{};
    d.RayGenerationShaderRecord = {upload(table(lights ? "pt_raygen_lights" : "pt_raygen"))->GetGPUVirtualAddress(), 64};
    d.MissShaderTable = {upload(misses)->GetGPUVirtualAddress(), 128, 64};
    d.HitGroupTable = {upload(table("pt_group"))->GetGPUVirtualAddress(), 64, 64};
    d.Width = frame.width;
    d.Height = frame.height;
    d.Depth = 1;
    const auto materialsAt = upload(gpu_test::bytesOf(materials))->GetGPUVirtualAddress();
    const auto verticesAt = upload(gpu_test::bytesOf(vertices))->GetGPUVirtualAddress();
    const auto indicesAt = upload(gpu_test::bytesOf(indices))->GetGPUVirtualAddress();
    const LightList none{{gpu::shaders::LightRecord{}}, {gpu::shaders::LightTreeRecord{}}};
    const auto recordsAt = upload(gpu_test::bytesOf((lights ? *lights : none).records))->GetGPUVirtualAddress();
    const auto treeAt = upload(gpu_test::bytesOf((lights ? *lights : none).tree))->GetGPUVirtualAddress();
    for (UINT n = 0; n < frames; ++n) {
      frame.frame = n;
      std::vector<BYTE> constants(256);
      std::memcpy(constants.data(), &frame, sizeof frame);
      auto rec = makeRecorder();
      auto* l = list4(rec.list.get());
      l->SetComputeRootSignature(signature.get());
      l->SetComputeRootConstantBufferView(0, upload(constants)->GetGPUVirtualAddress());
      l->SetComputeRootShaderResourceView(1, top);
      l->SetComputeRootShaderResourceView(2, materialsAt);
      l->SetComputeRootShaderResourceView(3, verticesAt);
      l->SetComputeRootShaderResourceView(4, indicesAt);
      l->SetComputeRootShaderResourceView(5, recordsAt);
      l->SetComputeRootShaderResourceView(6, treeAt);
      l->SetComputeRootUnorderedAccessView(7, sums->GetGPUVirtualAddress());
      l->SetComputeRootUnorderedAccessView(8, rgba->GetGPUVirtualAddress());
      l->SetPipelineState1(pipeline.get());
      l->DispatchRays(&d);
      submit(rec.list.get());
    }
    Image image;
    image.sums.resize(pixels);
    const auto sumBytes = download(sums, pixels * 16);
    std::memcpy(image.sums.data(), sumBytes.data(), sumBytes.size());
    image.rgba = download(rgba, pixels * 4);
    return image;
  }

  std::vector<BYTE> download(ID3D12Resource* buffer, UINT64 size) {
    auto* back = keep(makeResource(D3D12_HEAP_TYPE_READBACK, gpu_test::bufferDesc(size), D3D12_RESOURCE_STATE_COPY_DEST));
    auto rec = makeRecorder();
    const auto toCopy = gpu_test::transition(buffer, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    rec.list->ResourceBarrier(1, &toCopy);
    rec.list->CopyBufferRegion(back, 0, buffer, 0, size);
    const auto back2 = gpu_test::transition(buffer, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    rec.list->ResourceBarrier(1, &back2);
    submit(rec.list.get());
    return readBack(back, size);
  }

  ComPtr<ID3D12RootSignature> signature;
  ComPtr<ID3D12StateObject> pipeline;
};

const std::array<float, 12> kIdentity = gpu_test::translation(0);

TEST_F(PathTraceTest, DiffusePlaneUnderSkyReadsItsAlbedo) {
  const Image image = render({{gpu_test::squareAt(0, 1000), kIdentity, {0.5f, 0.5f, 0.5f}, {0, 0, 0}}},
                             frameLookingDown(16, 5, {1, 1, 1}), 1);
  for (size_t p = 0; p < image.sums.size(); ++p) {
    EXPECT_EQ(image.sums[p][3], 4.0f);
    for (float c : image.mean(p)) EXPECT_NEAR(c, 0.5f, 0.005f) << "pixel " << p;
  }
}

TEST_F(PathTraceTest, EmitterSeenDirectlyReadsItsEmission) {
  const Image image = render({{gpu_test::squareAt(0, 1000), kIdentity, {0, 0, 0}, {2.0f, 1.0f, 0.25f}}},
                             frameLookingDown(8, 5, {0, 0, 0}), 2);
  for (size_t p = 0; p < image.sums.size(); ++p) {
    EXPECT_EQ(image.sums[p][3], 8.0f);
    const auto m = image.mean(p);
    EXPECT_FLOAT_EQ(m[0], 2.0f);
    EXPECT_FLOAT_EQ(m[1], 1.0f);
    EXPECT_FLOAT_EQ(m[2], 0.25f);
  }
}

// A unit light of radiance 100 facing down from 10 above the centre lights
// the plane below it with irradiance 1, so a plane of albedo 0.5 sends
// 0.5 / pi; an opaque black square between them leaves it dark.
TEST_F(PathTraceTest, AreaLightReachesThePlaneUnlessSomethingShadowsIt) {
  PathFrame f = frameLookingDown(15, 3, {0, 0, 0});
  const float corner[3] = {-0.5f, 0.5f, 10}, u[3] = {1, 0, 0}, v[3] = {0, -1, 0}, radiance[3] = {100, 100, 100};
  std::copy_n(corner, 3, f.lightCorner);
  std::copy_n(u, 3, f.lightEdgeU);
  std::copy_n(v, 3, f.lightEdgeV);
  std::copy_n(radiance, 3, f.lightRadiance);
  f.samples = 16;
  const Object plane{gpu_test::squareAt(0, 1000), kIdentity, {0.5f, 0.5f, 0.5f}, {0, 0, 0}};
  const size_t centre = 7 * 15 + 7;
  const auto lit = render({plane}, f, 1).mean(centre);
  for (float c : lit) EXPECT_NEAR(c, 0.5f / 3.14159265f, 0.002f);
  const Object blocker{gpu_test::squareAt(6, 2), kIdentity, {0, 0, 0}, {0, 0, 0}};
  const auto dark = render({plane, blocker}, f, 1).mean(centre);
  for (float c : dark) EXPECT_EQ(c, 0.0f);
}

// A 1 x 1 rectangle light of radiance 100, 2 above the origin, from the
// light list: one record and a tree of one leaf. Facing straight down it
// lights the floor evenly on both sides; tilted towards +x, the floor on
// the +x side, which it faces, is brighter than the mirrored point.
TEST_F(PathTraceTest, ALightFromTheLightListLightsWhereItFaces) {
  const auto rectangle = [](float tilt) {
    gpu::shaders::LightRecord r{};
    r.flags = 7;
    // Its whole light reaches diffuse and glossy lobes, as a fresh record's.
    r.diffuse = r.specular = 1;
    r.emission[0] = r.emission[1] = r.emission[2] = 100;
    const float c = std::cos(tilt), s = std::sin(tilt);
    // Axes: u along x tilted by `tilt`, v along y, the normal u x v.
    const float u[3] = {c * 0.5f, 0, s * 0.5f}, v[3] = {0, 0.5f, 0}, n[3] = {-s, 0, c};
    const float sign[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < 3; ++i) {
        const float corner = (i == 2 ? 2.0f : 0.0f) + sign[k][0] * u[i] + sign[k][1] * v[i];
        std::memcpy(&r.kindBlock[4 + 3 * k + i], &corner, 4);
      }
    }
    // Lights shine along their -z axis: facing down, the z axis is the
    // upward normal.
    for (int i = 0; i < 3; ++i) r.lightToWorld[6 + i] = n[i];
    r.position[2] = 2;
    return LightList{{r}, {{0, -1, {0, 0, 2}, 2}}};
  };
  PathFrame f = frameLookingDown(15, 3, {0, 0, 0});
  f.samples = 32;
  f.maxBounces = 0;
  f.lightCount = 1;
  const Object plane{gpu_test::squareAt(0, 1000), kIdentity, {0.5f, 0.5f, 0.5f}, {0, 0, 0}};
  const size_t left = 7 * 15 + 1, right = 7 * 15 + 13;

  const LightList straight = rectangle(0);
  const Image even = render({plane}, f, 1, &straight);
  // Within sampling noise the two mirrored points match, and the point
  // right under the light gets the most.
  EXPECT_NEAR(even.mean(left)[0], even.mean(right)[0], 0.1f * even.mean(right)[0]);
  EXPECT_GT(even.mean(7 * 15 + 7)[0], even.mean(right)[0]);

  // Tilted 45 degrees to face +x: the right side gets several times the
  // light of the left.
  const LightList tilted = rectangle(0.7853982f);
  const Image facing = render({plane}, f, 1, &tilted);
  EXPECT_GT(facing.mean(right)[0], 2.5f * facing.mean(left)[0]);

  // Facing up, it lights nothing below; without lights the frame's own
  // (absent) light gives nothing either.
  const LightList up = rectangle(3.1415927f);
  EXPECT_EQ(render({plane}, f, 1, &up).mean(right)[0], 0.0f);
  f.lightCount = 0;
  EXPECT_EQ(render({plane}, f, 1, &straight).mean(right)[0], 0.0f);
}

// A floor, a cube and a wall under a light and a dim sky.
std::vector<Object> preview() {
  std::array<float, 12> cube = gpu_test::translation(0.3f, 0.2f, 0.5f);
  return {{gpu_test::squareAt(0, 20), kIdentity, {0.7f, 0.7f, 0.7f}, {0, 0, 0}},
          {gpu_test::unitCube(), cube, {0.8f, 0.3f, 0.2f}, {0, 0, 0}},
          {gpu_test::squareAt(0, 0.6f), {1, 0, 0, -1.2f, 0, 0, 1, 0, 0, -1, 0, 0.3f}, {0, 0, 0}, {1.0f, 4.0f, 1.0f}}};
}

TEST_F(PathTraceTest, ImagesAreIdenticalAcrossRunsAndThreadCounts) {
  PathFrame f = frameLookingDown(64, 4, {0.2f, 0.25f, 0.3f});
  f.eye[1] = -3;
  const float forward[3] = {0, 0.6f, -0.8f}, up[3] = {0, 0.8f, 0.6f};
  std::copy_n(forward, 3, f.forward);
  std::copy_n(up, 3, f.up);
  const float corner[3] = {-0.5f, -0.5f, 3}, u[3] = {0, 1, 0}, v[3] = {1, 0, 0}, radiance[3] = {20, 18, 15};
  std::copy_n(corner, 3, f.lightCorner);
  std::copy_n(u, 3, f.lightEdgeU);
  std::copy_n(v, 3, f.lightEdgeV);
  std::copy_n(radiance, 3, f.lightRadiance);
  const Image first = render(preview(), f, 2);
  const Image again = render(preview(), f, 2);
  Image serial;
  {
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    serial = render(preview(), f, 2);
  }
  EXPECT_EQ(first.rgba, again.rgba);
  EXPECT_EQ(first.rgba, serial.rgba);
  EXPECT_EQ(std::memcmp(first.sums.data(), serial.sums.data(), first.sums.size() * 16), 0);
  // Something is drawn: the image has many distinct values.
  std::set<UINT> values;
  for (size_t p = 0; p < first.rgba.size(); p += 4) {
    values.insert(first.rgba[p] | first.rgba[p + 1] << 8 | first.rgba[p + 2] << 16);
  }
  EXPECT_GT(values.size(), 100u);
  gpu::PresentedImage png;
  png.width = png.height = 64;
  png.rgba = first.rgba;
  EXPECT_EQ(gpu::savePng(png, std::string(PELLORN_GPU_TEST_OUTPUT_DIR) + "/path_trace_preview.png"), "");
}

}  // namespace
