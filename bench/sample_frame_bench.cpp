// The bundled sample scene through the program's frame path beside the same
// path tracer on bare Embree. The frame path is what `pellorn` runs: a hub
// and core on one software adapter, the scene converted from its file and
// every frame one sample of the core's frame driver (the software GPU's ray
// dispatch, the scene's kernels, post-processing). The Embree side traces
// the sample's triangles (read from the same file) with the same integrator
// (`tracePath`, the preview's bounce count, one shadow ray per hit) and the
// same centre ray per pixel, in rows on oneTBB. Its camera and light are
// taken from the file, so the two images frame the scene alike without being
// equal. Prints the best of a few rounds per side, in milliseconds per
// sample of the whole image (and the frame path's processor time per sample,
// least of the rounds), the ratio (frame path / Embree), and a
// checksum of each round's last frame-path image, which a change that must
// keep every bit can be checked by.
//
//   sample_frame_bench [scene] [width] [height] [samples] [rounds]

#include <embree3/rtcore.h>
#include <rapidjson/document.h>
#include <sys/resource.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/path_tracer.h"
#include "gpu/scene_kernels.h"
#include "gpu/testing.h"
#include "kldx/d3d_report.h"
#include "kldx/hub/default_services.h"
#include "kldx/hub/tirsel_core.h"
#include "kldx/hub/tirsel_hub.h"
#include "props/kldx_property_desc.h"
#include "software_device.h"

namespace {

using gpu::shaders::float3;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's processor time so far (every thread, user and system), in
// milliseconds: on a shared machine it moves less than the wall time.
double processorMilliseconds() {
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

FileTransform readTransform(const rapidjson::Value& params) {
  FileTransform t;
  const auto found = params.FindMember("transform");
  if (found == params.MemberEnd() || !found->value.IsObject()) return t;
  const auto list = found->value.FindMember("transform");
  if (list == found->value.MemberEnd() || !list->value.IsArray() || list->value.Size() != 12) return t;
  const auto& v = list->value;
  const auto at = [&](rapidjson::SizeType i) { return static_cast<float>(v[i].GetDouble()); };
  for (rapidjson::SizeType c = 0; c < 3; ++c) t.columns[c] = {at(3 * c), at(3 * c + 1), at(3 * c + 2)};
  t.offset = {at(9), at(10), at(11)};
  return t;
}

struct SampleMesh {
  std::vector<float> vertices;  // x, y, z
  std::vector<unsigned> faces;
};

// What the Embree side needs of the scene file: every node's mesh in world
// space, the camera and the rectangle light.
struct SampleScene {
  std::vector<SampleMesh> placed;
  FileTransform camera;
  float fov = 0.9f;
  FileTransform light;
  float lightIntensity = 1.0f;
};

bool readSampleScene(const std::string& path, SampleScene& scene) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rapidjson::Document json;
  json.Parse(text.c_str());
  if (json.HasParseError() || !json.IsObject() || !json.HasMember("plugins") || !json["plugins"].IsArray()) {
    return false;
  }
  std::map<std::string, SampleMesh> meshes;
  for (const auto& plugin : json["plugins"].GetArray()) {
    if (!plugin.IsObject() || !plugin.HasMember("params")) continue;
    const std::string type = plugin["type"].GetString();
    const auto& params = plugin["params"];
    if (type == "GeomStaticMesh") {
      SampleMesh& mesh = meshes[plugin["name"].GetString()];
      for (const auto& v : params["vertices"]["vectors"].GetArray()) {
        for (const auto& c : v.GetArray()) mesh.vertices.push_back(static_cast<float>(c.GetDouble()));
      }
      for (const auto& f : params["faces"]["ints"].GetArray()) mesh.faces.push_back(f.GetUint());
    } else if (type == "RenderView") {
      scene.camera = readTransform(params);
      if (params.HasMember("fov")) scene.fov = static_cast<float>(params["fov"].GetDouble());
    } else if (type == "LightRectangle") {
      scene.light = readTransform(params);
      if (params.HasMember("intensity")) scene.lightIntensity = static_cast<float>(params["intensity"].GetDouble());
    }
  }
  for (const auto& plugin : json["plugins"].GetArray()) {
    if (!plugin.IsObject() || std::string(plugin["type"].GetString()) != "Node") continue;
    const auto& params = plugin["params"];
    if (!params.HasMember("geometry")) continue;
    const auto mesh = meshes.find(params["geometry"]["plugin"].GetString());
    if (mesh == meshes.end()) continue;
    const FileTransform t = readTransform(params);
    SampleMesh world = mesh->second;
    for (size_t i = 0; i + 2 < world.vertices.size(); i += 3) {
      const float3 p = t.apply({world.vertices[i], world.vertices[i + 1], world.vertices[i + 2]});
      world.vertices[i] = p.x;
      world.vertices[i + 1] = p.y;
      world.vertices[i + 2] = p.z;
    }
    scene.placed.push_back(std::move(world));
  }
  return !scene.placed.empty();
}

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

  gpu::shaders::SurfaceHit closest(const float3& origin, const float3& direction,
                                   const gpu::shaders::RayCone&) override {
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

// One sample per pixel of the whole image with the preview's integrator,
// plus the centre ray the preview traces for normals and albedo.
double embreeMillisecondsPerSample(const SampleScene& sample, UINT width, UINT height, UINT samples) {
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
  for (UINT s = 0; s < samples; ++s) {
    tbb::parallel_for(UINT{0}, height, [&](UINT y) {
      for (UINT x = 0; x < width; ++x) {
        gpu::shaders::tracePath(settings, scene, x, y, s);
        const float px = (2 * (x + 0.5f) / width - 1) * settings.camera.tanHalfFov * width / height;
        const float py = (1 - 2 * (y + 0.5f) / height) * settings.camera.tanHalfFov;
        scene.closest(settings.camera.eye,
                      gpu::shaders::normalize(settings.camera.forward + settings.camera.right * px +
                                              settings.camera.up * py),
                      gpu::shaders::cameraRayCone(settings));
      }
    });
  }
  return millisecondsSince(start) / samples;
}

// FNV-1a over bytes: the frame path's last image, so that runs of two
// builds can be checked to draw the same bits.
uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// The core's frames as the program renders them; negative when the core
// could not be made or the scene not loaded. `checksum` receives the last
// frame's 16-bit float beauty's (0 when it could not be read), `processorMs`
// the processor time per sample.
double framePathMillisecondsPerSample(const std::string& path, int32_t width, int32_t height, int32_t samples,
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
        for (int i = 0; i < 2; ++i) core->renderFrame(0, nullptr, nullptr);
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

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : PELLORN_SAMPLE_SCENE;
  const int width = argc > 2 ? std::atoi(argv[2]) : 320;
  const int height = argc > 3 ? std::atoi(argv[3]) : 180;
  const int samples = argc > 4 ? std::atoi(argv[4]) : 8;
  const int rounds = argc > 5 ? std::atoi(argv[5]) : 3;
  if (width <= 0 || height <= 0 || samples <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: sample_frame_bench [scene] [width] [height] [samples] [rounds]\n");
    return 2;
  }
  SampleScene sample;
  if (!readSampleScene(path, sample)) {
    std::fprintf(stderr, "cannot read the meshes of %s\n", path.c_str());
    return 1;
  }
  double frame = 1e30, embree = 1e30, processor = 1e30;
  std::vector<uint64_t> checksums;
  for (int r = 0; r < rounds; ++r) {
    uint64_t checksum = 0;
    double processorMs = 0;
    const double f = framePathMillisecondsPerSample(path, width, height, samples, checksum, processorMs);
    checksums.push_back(checksum);
    if (f < 0) {
      std::fprintf(stderr, "the core could not render %s\n", path.c_str());
      return 1;
    }
    frame = std::min(frame, f);
    processor = std::min(processor, processorMs);
    embree = std::min(embree, embreeMillisecondsPerSample(sample, static_cast<UINT>(width),
                                                          static_cast<UINT>(height), static_cast<UINT>(samples)));
  }
  std::printf("%s at %d x %d, %d samples, best of %d rounds\n", path.c_str(), width, height, samples, rounds);
  std::printf("  frame path   %9.2f ms per sample (processor time %.1f ms)\n", frame, processor);
  std::printf("  bare Embree  %9.2f ms per sample\n", embree);
  std::printf("  ratio        %9.2f (target at most 2)\n", frame / embree);
  std::printf("  image checksum per round:");
  for (const uint64_t c : checksums) std::printf(" %016llx", static_cast<unsigned long long>(c));
  std::printf("\n");
  return 0;
}
