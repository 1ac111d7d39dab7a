// Sound capture into the container, encoded as 20 ms Opus frames: Opus
// takes only a few fixed frame lengths, so device blocks of any length are
// re-framed first.
#include "kldx/device/capture/audio_capture.h"

#include <opus/opus.h>

#include <array>

#include "kldx/device/capture/video_muxer.h"
#include "kldx/render_log.h"

namespace {

constexpr int kCaptureChannels = 2;
constexpr opus_int32 kCaptureRate = 48000;
// The bytes of one frame of raw samples, as the encoder's output limit.
constexpr size_t kOpusOutputBytes = AudioCapture::kOpusFrame * kCaptureChannels * sizeof(int16_t);

}  // namespace

bool audioCaptureAvailable(AudioDevice& device) { return device.available(); }

std::unique_ptr<AudioCapture> AudioCapture::create(AudioDevice& device) {
  int error = OPUS_OK;
  OpusEncoder* encoder = opus_encoder_create(kCaptureRate, kCaptureChannels, OPUS_APPLICATION_AUDIO, &error);
  // A failed creation reports through `error`, and the caller then records without sound.
  if (error != OPUS_OK) {
    opus_encoder_destroy(encoder);
    return nullptr;
  }
  return std::unique_ptr<AudioCapture>(new AudioCapture(device, encoder));
}

AudioCapture::AudioCapture(AudioDevice& device, OpusEncoder* encoder) : device_(device), opusEncoder_(encoder) {}

// The device's thread uses the encoder, the callback and the pending samples, so it has to end
// before any of them goes.
AudioCapture::~AudioCapture() {
  device_.stop();
  opus_encoder_destroy(opusEncoder_);
}

// The result fills a 16-bit header field. A failed query counts as no look-ahead.
uint16_t AudioCapture::preSkip() const {
  opus_int32 lookahead = 0;
  if (opus_encoder_ctl(opusEncoder_, OPUS_GET_LOOKAHEAD(&lookahead)) != OPUS_OK || lookahead < 0) return 0;
  return static_cast<uint16_t>(lookahead);
}

bool AudioCapture::start(VideoMuxer& muxer) {
  // Set before the device starts, since the first block may arrive on its thread at once. The
  // muxer is held by reference and must outlive the running device.
  chunkCallback_ = [&muxer](const uint8_t* data, size_t size, uint32_t frameCount) {
    muxer.writeAudioChunk(data, size, frameCount);
  };
  return device_.start([this](const int16_t* samples, uint32_t frameCount) { audioDataCallback(samples, frameCount); });
}

// Appends the block, then encodes as many whole frames as are pending. With nothing pending, a
// block of 1000 frames gives 2000 samples: one Opus frame takes 1920 and 80 wait for the next
// block.
void AudioCapture::audioDataCallback(const int16_t* samples, uint32_t frameCount) {
  pending_.insert(pending_.end(), samples, samples + static_cast<size_t>(frameCount) * kCaptureChannels);
  constexpr size_t kFrameSamples = static_cast<size_t>(kOpusFrame) * kCaptureChannels;
  size_t used = 0;
  std::array<uint8_t, kOpusOutputBytes> encoded{};
  for (; pending_.size() - used >= kFrameSamples; used += kFrameSamples) {
    const opus_int32 bytes = opus_encode(opusEncoder_, pending_.data() + used, static_cast<int>(kOpusFrame),
                                         encoded.data(), static_cast<opus_int32>(encoded.size()));
    if (bytes < 0) {
      // That frame's sound is dropped.
      kldx::logDev("OPUS ENCODE ERROR: %d", bytes);
      // The loop's step still advances `used`, so the failed frame is skipped and not tried again.
      continue;
    }
    chunkCallback_(encoded.data(), static_cast<size_t>(bytes), kOpusFrame);
  }
  // Erasing once after the loop moves the remainder to the front a single time, however many
  // frames were encoded.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
}
