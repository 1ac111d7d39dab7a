#pragma once
// Around the video-capture tests: a render core that draws colour bands into
// the back buffer and, channel-swapped for the encoder's word order, into
// the capture texture; a sound source of synthetic blocks; and the reading
// back of a written clip with libavformat and libavcodec.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "kldx/device/app_renderer.h"
#include "kldx/device/capture/audio_device.h"

namespace device_test {

// Eight vertical bands, each of one colour, across the picture.
inline std::array<float, 4> bandColour(int band) {
  const float t = static_cast<float>(band) / 7.0f;
  return {t, 1.0f - t, 0.25f + 0.5f * t, 1.0f};
}

class BandsCore final : public FrameRendering {
 public:
  explicit BandsCore(AppRenderer& renderer) : renderer_(renderer) {
    const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    EXPECT_EQ(renderer.devices[0]->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap_.put())), S_OK);
  }
  int renderFrame(int, ID3D12Resource* backBuffer, ID3D12Resource* captureTarget) override {
    draw(backBuffer, 0, false);
    if (captureTarget) {
      draw(captureTarget, 1, true);
      ++captured;
    }
    return 1;
  }
  int captured = 0;

 private:
  void draw(ID3D12Resource* target, UINT slot, bool encoderOrder) {
    const UINT increment = renderer_.devices[0]->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    D3D12_CPU_DESCRIPTOR_HANDLE rtv = heap_->GetCPUDescriptorHandleForHeapStart();
    rtv.ptr += static_cast<SIZE_T>(slot) * increment;
    const D3D12_RESOURCE_DESC desc = target->GetDesc();
    D3D12_RENDER_TARGET_VIEW_DESC view{};
    view.Format = desc.Format;
    view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
    renderer_.devices[0]->CreateRenderTargetView(target, &view, rtv);
    kldx::CommandWrapper& wrapper = *renderer_.commandWrapper;
    wrapper.transition(target, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
    const LONG bandWidth = static_cast<LONG>(desc.Width / 8);
    for (int band = 0; band < 8; ++band) {
      std::array<float, 4> c = bandColour(band);
      // The encoder reads B, G, R, A bytes.
      if (encoderOrder) std::swap(c[0], c[2]);
      const D3D12_RECT rect{band * bandWidth, 0, (band + 1) * bandWidth, static_cast<LONG>(desc.Height)};
      wrapper.list()->ClearRenderTargetView(rtv, c.data(), 1, &rect);
    }
    wrapper.transition(target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
    wrapper.execute();
    wrapper.waitIdle();
  }

  AppRenderer& renderer_;
  ComPtr<ID3D12DescriptorHeap> heap_;
};

// Delivers `blocks` blocks of `frames` frames of a tone from its own
// thread once started.
class SyntheticAudioDevice final : public AudioDevice {
 public:
  SyntheticAudioDevice(int blocks, uint32_t frames) : blocks_(blocks), frames_(frames) {}
  ~SyntheticAudioDevice() override { stop(); }
  bool available() override { return true; }
  bool start(BlockSink sink) override {
    thread_ = std::thread([this, sink = std::move(sink)] {
      std::vector<int16_t> samples(static_cast<size_t>(frames_) * 2);
      for (int b = 0; b < blocks_; ++b) {
        for (size_t i = 0; i < samples.size(); ++i)
          samples[i] = static_cast<int16_t>(((b * frames_ + i / 2) % 96) * 400 - 19200);
        sink(samples.data(), frames_);
      }
      delivered = true;
    });
    return true;
  }
  void stop() override {
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<bool> delivered{false};

 private:
  const int blocks_;
  const uint32_t frames_;
  std::thread thread_;
};

struct ClipPacket {
  int stream = 0;
  int64_t pts = 0;
  int64_t duration = 0;
  bool key = false;
};

struct ClipStream {
  int codecId = 0;
  uint32_t codecTag = 0;
  int timeBaseNum = 0;
  int timeBaseDen = 0;
  int width = 0;
  int height = 0;
  int channels = 0;
  int sampleRate = 0;
  int colourMatrix = 0;
  int colourRange = 0;
  // Opus: the pre-skip its header gives, and the delay the container states.
  int headerPreSkip = -1;
  int initialPadding = 0;
};

// A written clip as read back: the container, its streams and packets, and
// the decoded pictures of stream 0 as RGBA.
struct Clip {
  std::string format;
  std::vector<ClipStream> streams;
  std::vector<ClipPacket> packets;
  std::vector<std::vector<uint8_t>> pictures;
  int pictureWidth = 0;
  int pictureHeight = 0;

  std::vector<ClipPacket> packetsOf(int stream) const;
  std::array<int, 4> pixel(size_t picture, int x, int y) const;
};

// Reads `path`; a failure is reported as a test failure and gives an empty
// clip.
Clip readClip(const std::string& path);

// The packed four-character tag.
constexpr uint32_t fourcc(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

}  // namespace device_test
