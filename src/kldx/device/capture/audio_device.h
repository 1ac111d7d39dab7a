#pragma once
// A sound capture device: interleaved signed 16-bit stereo samples at
// 48 kHz, delivered in blocks on the device's own thread.
#include <cstdint>
#include <functional>

class AudioDevice {
 public:
  // `frameCount` samples per channel at `samples`.
  using BlockSink = std::function<void(const int16_t* samples, uint32_t frameCount)>;

  virtual ~AudioDevice() = default;
  // Whether the device can be opened in that format and is a real one, not
  // a back-end that only produces silence.
  virtual bool available() = 0;
  // Starts delivering blocks to `sink` until stop(); false when it cannot.
  virtual bool start(BlockSink sink) = 0;
  // Returns once no block is being or will be delivered.
  virtual void stop() = 0;
};
