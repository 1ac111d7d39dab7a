#pragma once
// The sound of a capture: blocks from the capture device are cut into
// 20 ms frames, encoded with Opus and handed to the container.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kldx/device/capture/audio_device.h"

struct OpusEncoder;
class VideoMuxer;

// Whether a real capture device can be opened on `device`.
bool audioCaptureAvailable(AudioDevice& device);

class AudioCapture {
 public:
  // Null when no Opus encoder can be made: then no sound is captured.
  static std::unique_ptr<AudioCapture> create(AudioDevice& device);
  // Stops the device, then frees the encoder.
  ~AudioCapture();
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  // Starts the device; encoded frames go to `muxer` from the device's
  // thread. False when the device does not start.
  bool start(VideoMuxer& muxer);

  // Samples per channel the encoder's look-ahead puts before the sound:
  // the pre-skip a decoder drops from the start of the stream.
  uint16_t preSkip() const;

  // Samples per channel in one encoded frame (20 ms at 48 kHz).
  static constexpr uint32_t kOpusFrame = 960;

 private:
  AudioCapture(AudioDevice& device, OpusEncoder* encoder);
  // One block from the device (its thread).
  void audioDataCallback(const int16_t* samples, uint32_t frameCount);

  AudioDevice& device_;
  std::function<void(const uint8_t* data, size_t size, uint32_t frameCount)> chunkCallback_;
  OpusEncoder* const opusEncoder_;
  // Samples left over from the last block, fewer than one frame.
  std::vector<int16_t> pending_;
};
