// Frames of one sample through the render core's frame driver on one
// software device, beside a bare Embree path tracer of the same triangles.
// The core loads the bundled sample (what `scripts/run` renders) and every
// frame is one `renderFrame`: the per-device passes, the rays, the
// post-processing chain. The peer reads the scene file with the renderer
// plug-ins' own reader (the meshes of its nodes, the camera and the
// rectangle light) and runs the same integrator at the same resolution with
// the same samples (the frame path's sample indices after its warm-up
// frames), bounces and threads (one oneTBB limit serves both). Prints the
// best round's milliseconds per frame of each side and their ratio (target:
// at most 2), the frame path's processor time per frame and a checksum of
// each round's last image (a change that must keep every bit is checked by
// it).
//
//   frame_bench [scene] [width] [height] [frames] [threads (0: all)] [rounds]

#include <tbb/global_control.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "frame_bench_peer.h"
#include "frame_bench_scene.h"

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : PELLORN_SAMPLE_SCENE;
  const int width = argc > 2 ? std::atoi(argv[2]) : 1280;
  const int height = argc > 3 ? std::atoi(argv[3]) : 720;
  const int frames = argc > 4 ? std::atoi(argv[4]) : 8;
  const int threads = argc > 5 ? std::atoi(argv[5]) : 0;
  const int rounds = argc > 6 ? std::atoi(argv[6]) : 3;
  if (width <= 0 || height <= 0 || frames <= 0 || threads < 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: frame_bench [scene] [width] [height] [frames] [threads (0: all)] [rounds]\n");
    return 2;
  }
  std::optional<tbb::global_control> limit;
  if (threads > 0) limit.emplace(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  frame_bench::SampleScene sample;
  if (!frame_bench::readWithPluginReader(path, sample)) {
    std::fprintf(stderr, "cannot read the meshes of %s\n", path.c_str());
    return 1;
  }
  double frame = 1e30, embree = 1e30, processor = 1e30;
  std::vector<uint64_t> checksums;
  for (int r = 0; r < rounds; ++r) {
    uint64_t checksum = 0;
    double processorMs = 0;
    const double f = frame_bench::framePathMillisecondsPerSample(path, width, height, frames, checksum, processorMs);
    if (f < 0) {
      std::fprintf(stderr, "the core could not render %s\n", path.c_str());
      return 1;
    }
    checksums.push_back(checksum);
    frame = std::min(frame, f);
    processor = std::min(processor, processorMs);
    embree = std::min(embree, frame_bench::embreeMillisecondsPerSample(
                                  sample, static_cast<UINT>(width), static_cast<UINT>(height),
                                  static_cast<UINT>(frame_bench::kWarmUpFrames), static_cast<UINT>(frames)));
  }
  std::printf("%s at %d x %d, %d frames of one sample, %s threads, best of %d rounds\n", path.c_str(), width, height,
              frames, threads > 0 ? std::to_string(threads).c_str() : "all", rounds);
  std::printf("  renderFrame  %9.2f ms per frame (processor time %.1f ms)\n", frame, processor);
  std::printf("  bare Embree  %9.2f ms per frame\n", embree);
  std::printf("  ratio        %9.2f (target at most 2)\n", frame / embree);
  std::printf("  image checksum per round:");
  for (const uint64_t c : checksums) std::printf(" %016llx", static_cast<unsigned long long>(c));
  std::printf("\n");
  return 0;
}
