// One 1920 x 1080 frame of the post-processing chain on the software GPU:
// the interactive type with TAA, auto exposure, bloom, the final pass and
// the present into a target of the same size, over input buffers that cover
// the frame as the render outputs do (noisy colour).
// Prints the best of a few rounds of whole frames (recorded, run and waited
// for), the chain's own GPU time stamps and the processor time of that
// frame, a checksum of the last frame's HDR image, before auto exposure (a
// change that must keep every bit is checked by it; the final image depends
// on how many frames fall in auto exposure's time window, so on the frames'
// wall time), and beside them the best of as many frames of
// one sample of the path tracer on bare Embree over the bundled sample at
// the same size with the same threads: the chain's budget is half of it (the
// frame path's is twice bare Embree's).
//
//   post_chain_bench [rounds] [threads] [scene]   (threads 0: every core)

#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame_bench_peer.h"
#include "frame_bench_scene.h"
#include "gpu/d3d12.h"
#include "gpu/dxgi.h"
#include "gpu/kernels.h"
#include "gpu/testing.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/device/resource_descs.h"
#include "kldx/hub/frames/render_outputs.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/hub/frames/mapped_readback.h"
#include "kldx/post/post_process.h"
#include "kldx/d3d/render_device.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

D3D12_HEAP_PROPERTIES heapOf(D3D12_HEAP_TYPE type) {
  return {type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
}

ComPtr<ID3D12Resource> uploadBuffer(kldx::RenderDevice& device, const void* bytes, size_t size) {
  ComPtr<ID3D12Resource> buffer;
  kldx::createBufferResource(buffer, device, size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                             D3D12_RESOURCE_STATE_COPY_DEST, heapOf(D3D12_HEAP_TYPE_DEFAULT));
  ComPtr<ID3D12Resource> upload;
  kldx::createBufferResource(upload, device, size, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                             heapOf(D3D12_HEAP_TYPE_UPLOAD));
  kldx::fillBuffer(upload, bytes, size);
  device.directWrapper->list()->CopyBufferRegion(buffer.get(), 0, upload.get(), 0, size);
  device.directWrapper->transition(buffer, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  device.directWrapper->execute();
  device.directWrapper->waitIdle();
  return buffer;
}

template <class T>
void appendValue(std::vector<uint8_t>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

void appendHalves(std::vector<uint8_t>& out, std::initializer_list<float> values) {
  for (const float v : values) appendValue(out, gpu::toHalf(v));
}

// One frame of a render output: noisy colour, a steady half-pixel motion,
// surfaces of 64 x 64 pixels facing the camera at depths around 5, grey
// albedo; zeros for the rest.
std::vector<uint8_t> chainInput(kldx::OutputType kind, size_t pixels) {
  using kldx::OutputType;
  std::mt19937 random(7 + static_cast<unsigned>(kind));
  std::uniform_real_distribution<float> noise(0.0f, 2.0f);
  std::vector<uint8_t> out;
  out.reserve(pixels * kldx::getOutputPixelSize(static_cast<uint32_t>(kind)));
  for (size_t p = 0; p < pixels; ++p) {
    const auto x = static_cast<uint32_t>(p % kWidth), y = static_cast<uint32_t>(p / kWidth);
    switch (kind) {
      case OutputType::Rgb:
      case OutputType::CheckerRgb:
        appendHalves(out, {noise(random), noise(random), noise(random), noise(random)});
        break;
      case OutputType::Velocity:
      case OutputType::CheckerVelocity:
        appendValue(out, std::array<float, 2>{0.5f, 0.5f});
        break;
      case OutputType::NormalDepth:
      case OutputType::CheckerNormalDepth:
        appendHalves(out, {0.0f, 0.0f, 1.0f, 5.0f + 0.25f * static_cast<float>((x / 64 + y / 64) % 4)});
        break;
      case OutputType::SvgfId:
      case OutputType::CheckerSvgfId:
        appendValue(out, (y / 64) * (kWidth / 64 + 1) + x / 64);
        break;
      case OutputType::Albedo:
      case OutputType::CheckerReflectedAlbedo:
        appendHalves(out, {0.5f, 0.5f, 0.5f, 1.0f});
        break;
      default:
        out.resize(out.size() + kldx::getOutputPixelSize(static_cast<uint32_t>(kind)), 0);
        break;
    }
  }
  return out;
}

// FNV-1a over a texture's texels as its copy footprint lays them out; the
// texture is in the pixel-shader-resource state, as the chain leaves its
// images; 0 without a texture.
uint64_t textureChecksum(kldx::RenderDevice& device, ID3D12Resource* texture) {
  if (!texture) return 0;
  const D3D12_RESOURCE_DESC desc = texture->GetDesc();
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
  UINT64 total = 0;
  device.device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &total);
  ComPtr<ID3D12Resource> readback;
  kldx::createBufferResource(readback, device, total, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                             heapOf(D3D12_HEAP_TYPE_READBACK));
  if (!readback) return 0;
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = readback.get();
  to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  to.PlacedFootprint = footprint;
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = texture;
  from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  kldx::CommandWrapper& commands = *device.directWrapper;
  commands.transition(texture, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_COPY_SOURCE);
  commands.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  commands.transition(texture, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  commands.execute();
  commands.waitIdle();
  const kldx::MappedReadback mapped(readback.get(), "textureChecksum", __LINE__);
  if (!mapped.data()) return 0;
  return frame_bench::fnv1a(std::vector<uint8_t>(mapped.data(), mapped.data() + total));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
  const std::string scene = argc > 3 ? argv[3] : PELLORN_SAMPLE_SCENE;
  std::unique_ptr<tbb::global_control> limit;
  if (threads > 0) limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);

  gpu::testing::setAdapters({gpu::AdapterConfig{}});
  ComPtr<IDXGIFactory4> factory;
  ComPtr<IDXGIAdapter1> adapter1;
  ComPtr<ID3D12Device> d3d;
  if (CreateDXGIFactory1(IID_PPV_ARGS(factory.put())) != S_OK || factory->EnumAdapters1(0, adapter1.put()) != S_OK ||
      D3D12CreateDevice(adapter1.get(), D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(d3d.put())) != S_OK) {
    std::fprintf(stderr, "no software GPU\n");
    return 1;
  }
  kldx::DeviceIdentity identity;
  identity.name = "Software GPU";
  auto* direct = new kldx::CommandWrapper(d3d, 1, nullptr, 2, D3D12_COMMAND_LIST_TYPE_DIRECT);
  auto* copy = new kldx::CommandWrapper(d3d, 1, nullptr, 2, D3D12_COMMAND_LIST_TYPE_COPY);
  auto device = std::make_unique<kldx::RenderDevice>(d3d, 1, adapter1.as<IDXGIAdapter3>(), direct, copy, identity);
  auto graphics = std::make_unique<kldx::D3D12GraphicsWrapper>(*device);

  std::vector<ComPtr<ID3D12Resource>> keep;
  double bestMs = 0.0;
  {
    auto chain = std::make_unique<kldx::PostProcess>(false);
    int32_t width = kWidth, height = kHeight, slot = 0;
    chain->init(*direct, *graphics, width, height, slot);
    kldx::PostProcess::OutputSettings settings;
    settings.outputWidth = settings.renderWidth = kWidth;
    settings.outputHeight = settings.renderHeight = kHeight;
    settings.type = 1;
    if (!chain->resize(settings, slot, width, height)) {
      std::fprintf(stderr, "the chain could not be sized\n");
      return 1;
    }
    kldx::PostProcessSettings options;
    options.rawBlend = 0.0f;  // fully denoised: TAA runs
    options.autoExposureOn = 1;
    chain->setOptions(options);

    // Every input the chain reads covers the frame, as the program's render
    // outputs do (so the spatial filter decodes its taps once a draw); the
    // overlay texture stays unbound.
    const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
    std::array<ID3D12Resource*, kldx::kOutputTypeCount> outputs{};
    for (uint32_t kind = 0; kind < kldx::kOutputTypeCount; ++kind) {
      if (kind == kldx::kOverlayOutput) continue;
      const std::vector<uint8_t> bytes = chainInput(static_cast<kldx::OutputType>(kind), pixels);
      keep.push_back(uploadBuffer(*device, bytes.data(), bytes.size()));
      outputs[kind] = keep.back().get();
    }
    std::vector<float> exposure(256, 0.0f);
    keep.push_back(uploadBuffer(*device, exposure.data(), exposure.size() * sizeof(float)));
    chain->setAutoExposureBuffer(keep.back().get());
    ComPtr<ID3D12Resource> target;
    kldx::createTexture2DResource(target, *device, kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM,
                                  D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON,
                                  heapOf(D3D12_HEAP_TYPE_DEFAULT), 1);

    // Round 0 warms up. The time stamps a frame resolves are read by the
    // next frame's finishFrame.
    std::vector<double> frameMs, processorMs;
    std::vector<int64_t> stampUs;
    for (int round = 0; round <= rounds + 1; ++round) {
      const auto start = std::chrono::steady_clock::now();
      const double processorStart = frame_bench::processorMilliseconds();
      chain->bindInputBuffers(outputs, nullptr, nullptr, nullptr);
      chain->execute(static_cast<uint32_t>(round + 1), round == 0, {}, 0, 30.0f);
      chain->presentResult({}, target.get(), nullptr);
      stampUs.push_back(chain->finishFrame(round + 1));
      chain->unbindInputBuffers();
      direct->waitIdle();
      frameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      processorMs.push_back(frame_bench::processorMilliseconds() - processorStart);
    }
    size_t best = 1;
    for (size_t i = 1; i + 1 < frameMs.size(); ++i)
      if (frameMs[i] < frameMs[best]) best = i;
    bestMs = frameMs[best];
    const int64_t bestStamps = stampUs[best + 1];
    std::printf("post-processing chain, %d x %d, interactive type with TAA, auto exposure, bloom, final pass, present\n",
                kWidth, kHeight);
    std::printf("  best frame: %.1f ms (time stamps: %.1f ms, processor time %.1f ms)\n", bestMs,
                static_cast<double>(bestStamps) / 1000.0, processorMs[best]);
    direct->execute();
    direct->waitIdle();
    std::printf("  HDR image checksum: %016llx\n",
                static_cast<unsigned long long>(textureChecksum(*device, chain->hdrImage())));
  }
  graphics.reset();
  device.reset();
  gpu::testing::resetAdapters();

  frame_bench::SampleScene sample;
  if (!frame_bench::readWithPluginReader(scene, sample)) {
    std::fprintf(stderr, "cannot read the meshes of %s\n", scene.c_str());
    return 1;
  }
  double pathMs = 1e30;
  for (int round = 0; round < rounds; ++round) {
    pathMs = std::min(pathMs, frame_bench::embreeMillisecondsPerSample(sample, kWidth, kHeight,
                                                                         frame_bench::kWarmUpFrames, 1));
  }
  std::printf("  one sample of the path tracer on bare Embree: %.1f ms\n", pathMs);
  std::printf("  ratio %.2f (target at most 0.5)\n", bestMs / pathMs);
  return 0;
}
