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

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "frame_bench_peer.h"

namespace {

using frame_bench::FileTransform;
using frame_bench::SampleMesh;
using frame_bench::SampleScene;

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
    scene.placed.push_back(frame_bench::placedMesh(mesh->second, readTransform(params)));
  }
  return !scene.placed.empty();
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
    const double f = frame_bench::framePathMillisecondsPerSample(path, width, height, samples, checksum, processorMs);
    checksums.push_back(checksum);
    if (f < 0) {
      std::fprintf(stderr, "the core could not render %s\n", path.c_str());
      return 1;
    }
    frame = std::min(frame, f);
    processor = std::min(processor, processorMs);
    embree = std::min(embree, frame_bench::embreeMillisecondsPerSample(sample, static_cast<UINT>(width),
                                                                       static_cast<UINT>(height),
                                                                       static_cast<UINT>(frame_bench::kWarmUpFrames),
                                                                       static_cast<UINT>(samples)));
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
