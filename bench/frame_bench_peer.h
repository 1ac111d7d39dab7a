#pragma once
// What the frame benchmarks share: the sample's triangles, camera and light
// as a scene file gives them; the same path tracer over those triangles on
// bare Embree (`tracePath`, the preview's bounce count, one shadow ray per
// hit, the centre ray per pixel for normals and albedo, rows on oneTBB);
// and the program's frame path, a hub and core on one software adapter with
// the scene converted from its file, timed frame by frame.

#include <embree3/rtcore.h>
#include <sys/resource.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/path/path_tracer.h"
#include "gpu/path/scene_kernels.h"
#include "gpu/testing.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/wiring/default_services.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/hub/tirsel_hub.h"
#include "props/kldx_property_desc.h"
#include "software_device.h"

namespace frame_bench {

using gpu::shaders::float3;
using Clock = std::chrono::steady_clock;

// Frames the frame path renders before it is timed (they build the
// structures and the histories); the timed frames trace the samples after
// them.
inline constexpr int32_t kWarmUpFrames = 2;

inline double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's processor time so far (every thread, user and system), in
// milliseconds: on a shared machine it moves less than the wall time.
inline double processorMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A transform as the scene file writes it: three columns, then the offset.
struct FileTransform {
  float3 columns[3]{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float3 offset{0, 0, 0};

  float3 apply(const float3& p) const { return columns[0] * p.x + columns[1] * p.y + columns[2] * p.z + offset; }
};

struct SampleMesh {
  std::vector<float> vertices;  // x, y, z
  std::vector<unsigned> faces;
};

// The mesh with every vertex moved by `t`.
inline SampleMesh placedMesh(SampleMesh mesh, const FileTransform& t) {
  for (size_t i = 0; i + 2 < mesh.vertices.size(); i += 3) {
    const float3 p = t.apply({mesh.vertices[i], mesh.vertices[i + 1], mesh.vertices[i + 2]});
    mesh.vertices[i] = p.x;
    mesh.vertices[i + 1] = p.y;
    mesh.vertices[i + 2] = p.z;
  }
  return mesh;
}

// What the Embree side needs of the scene file: every node's mesh in world
// space, the camera and the rectangle light.
struct SampleScene {
  std::vector<SampleMesh> placed;
  FileTransform camera;
  float fov = 0.9f;
  FileTransform light;
  float lightIntensity = 1.0f;
};

// The sample's triangles as the integrator sees them, on bare Embree: one
// grey diffuse material, as in the sample.
class EmbreeSample final : public gpu::shaders::PathScene {
 public:
  explicit EmbreeSample(const SampleScene& sample) : device_(rtcNewDevice(nullptr)), scene_(rtcNewScene(device_)) {
    rtcSetSceneBuildQuality(scene_, RTC_BUILD_QUALITY_MEDIUM);
    for (const SampleMesh& mesh : sample.placed) {
      RTCGeometry g = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
      auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                            3 * sizeof(float), mesh.vertices.size() / 3));
      std::copy(mesh.vertices.begin(), mesh.vertices.end(), v);
      auto* f = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                               3 * sizeof(unsigned), mesh.faces.size() / 3));
      std::copy(mesh.faces.begin(), mesh.faces.end(), f);
      rtcCommitGeometry(g);
      rtcAttachGeometry(scene_, g);
      rtcReleaseGeometry(g);
    }
    rtcCommitScene(scene_);
  }
  ~EmbreeSample() {
    rtcReleaseScene(scene_);
    rtcReleaseDevice(device_);
  }
  EmbreeSample(const EmbreeSample&) = delete;
  EmbreeSample& operator=(const EmbreeSample&) = delete;

  gpu::shaders::SurfaceHit closest(const float3& origin, const float3& direction, const gpu::shaders::RayCone&,
                                   UINT) override {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit r{};
    setRay(r.ray, origin, direction, 1e30f);
    r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene_, &context, &r);
    if (r.hit.geomID == RTC_INVALID_GEOMETRY_ID) return {};
    const float3 n = gpu::shaders::normalize(float3{r.hit.Ng_x, r.hit.Ng_y, r.hit.Ng_z});
    return {true, r.ray.tfar, n, {0.6f, 0.6f, 0.6f}, {0, 0, 0}};
  }

  bool occluded(const float3& origin, const float3& direction, float distance) override {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRay r{};
    setRay(r, origin, direction, distance);
    rtcOccluded1(scene_, &context, &r);
    return r.tfar < 0;
  }

 private:
  static void setRay(RTCRay& r, const float3& origin, const float3& direction, float far) {
    r.org_x = origin.x;
    r.org_y = origin.y;
    r.org_z = origin.z;
    r.dir_x = direction.x;
    r.dir_y = direction.y;
    r.dir_z = direction.z;
    r.tnear = 0;
    r.tfar = far;
    r.mask = 0xFFFFFFFF;
  }

  RTCDevice device_;
  RTCScene scene_;
};

// Samples `firstSample` on, one per pixel of the whole image with the
// preview's integrator, plus the centre ray the preview traces for normals
// and albedo.
inline double embreeMillisecondsPerSample(const SampleScene& sample, UINT width, UINT height, UINT firstSample,
                                          UINT samples) {
  EmbreeSample scene(sample);
  gpu::shaders::PathSettings settings{};
  const FileTransform& cam = sample.camera;
  settings.camera = {cam.offset, cam.columns[2] * -1.0f, cam.columns[0], cam.columns[1],
                     std::tan(sample.fov / 2) * static_cast<float>(height) / static_cast<float>(width)};
  const FileTransform& light = sample.light;
  settings.light = {light.offset - light.columns[0] * 0.5f - light.columns[1] * 0.5f, light.columns[0],
                    light.columns[1], float3{1, 1, 1} * sample.lightIntensity};
  settings.sky = {0.4f, 0.5f, 0.65f};
  settings.width = width;
  settings.height = height;
  settings.maxBounces = gpu::shaders::kPreviewBounces;
  const auto start = Clock::now();
  for (UINT s = firstSample; s < firstSample + samples; ++s) {
    tbb::parallel_for(UINT{0}, height, [&](UINT y) {
      for (UINT x = 0; x < width; ++x) {
        gpu::shaders::tracePath(settings, scene, x, y, s);
        const float px = (2 * (x + 0.5f) / width - 1) * settings.camera.tanHalfFov * width / height;
        const float py = (1 - 2 * (y + 0.5f) / height) * settings.camera.tanHalfFov;
        scene.closest(settings.camera.eye,
                      gpu::shaders::normalize(settings.camera.forward + settings.camera.right * px +
                                              settings.camera.up * py),
                      gpu::shaders::cameraRayCone(settings), gpu::shaders::kCameraRayMask);
      }
    });
  }
  return millisecondsSince(start) / samples;
}

// FNV-1a over bytes: the frame path's last image, so that runs of two
// builds can be checked to draw the same bits.
inline uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// The core's frames as the program renders them; negative when the core
// could not be made or the scene not loaded. `checksum` receives the last
// frame's 16-bit float beauty's (0 when it could not be read), `processorMs`
// the processor time per sample.
inline double framePathMillisecondsPerSample(const std::string& path, int32_t width, int32_t height, int32_t samples,
                                      uint64_t& checksum, double& processorMs) {
  kldx::suppressErrorBoxes = true;
  std::vector<ComPtr<ID3D12Device>> devices{makeSoftwareBenchDevice()};
  if (!devices[0]) {
    gpu::testing::resetAdapters();
    return -1;
  }
  kldx::PropertyDescriptionsManager registry;
  double result = -1;
  {
    kldx::TirselHub hub(&registry, devices, 2, {}, kldx::defaultHubServices());
    std::unique_ptr<kldx::CoreRendering> made = hub.createCore(width, height, true);
    std::unique_ptr<kldx::TirselCore> core(dynamic_cast<kldx::TirselCore*>(made.release()));
    if (core) {
      kldx::OutputSettings output;
      output.width = output.renderWidth = width;
      output.height = output.renderHeight = height;
      output.denoiserMode = 1;
      if (core->applyOutputSettings(output) && core->loadScene(path.c_str(), -1, {})) {
        // The first frames build the structures and the histories.
        for (int32_t i = 0; i < kWarmUpFrames; ++i) core->renderFrame(0, nullptr, nullptr);
        const auto start = Clock::now();
        const double processorStart = processorMilliseconds();
        for (int32_t s = 0; s < samples; ++s) core->renderFrame(0, nullptr, nullptr);
        result = millisecondsSince(start) / samples;
        processorMs = (processorMilliseconds() - processorStart) / samples;
        std::vector<uint8_t> image(static_cast<size_t>(width) * static_cast<size_t>(height) * 8);
        if (core->copyBeauty(image, true, false, true)) checksum = fnv1a(image);
      }
    }
  }
  gpu::testing::resetAdapters();
  return result;
}

}  // namespace frame_bench
