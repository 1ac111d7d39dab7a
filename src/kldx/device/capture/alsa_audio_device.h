#pragma once
// Sound capture through ALSA, in 20 ms periods (960 frames).
#include <atomic>
#include <string>
#include <thread>

#include "kldx/device/capture/audio_device.h"

class AlsaAudioDevice final : public AudioDevice {
 public:
  // `pcmName` is an ALSA device name; "default" is the system's default.
  explicit AlsaAudioDevice(std::string pcmName = "default");
  ~AlsaAudioDevice() override;
  AlsaAudioDevice(const AlsaAudioDevice&) = delete;
  AlsaAudioDevice& operator=(const AlsaAudioDevice&) = delete;

  bool available() override;
  bool start(BlockSink sink) override;
  void stop() override;

  static constexpr unsigned kPeriodFrames = 960;

 private:
  const std::string pcmName_;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
};
