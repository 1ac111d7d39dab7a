// ALSA capture: the device is opened non-blocking and read in whole
// periods on a reader thread that checks for the stop every 100 ms.
#include "kldx/device/capture/alsa_audio_device.h"

#include <alsa/asoundlib.h>

#include <array>
#include <cerrno>
#include <memory>

namespace {

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

constexpr unsigned kAlsaRate = 48000;
constexpr unsigned kAlsaChannels = 2;
// The buffer holds four periods.
constexpr unsigned kAlsaLatencyMicroseconds = 80000;

// The capture opened and set to 16-bit stereo at 48 kHz, or null.
PcmHandle openAlsaCapture(const std::string& name) {
  snd_pcm_t* raw = nullptr;
  if (snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return nullptr;
  // The handle owns the device from here on, so the early return below also closes it.
  PcmHandle pcm(raw);
  // The 1 lets ALSA resample when the hardware lacks this rate. The latency of 80000 microseconds
  // is 3840 frames at 48 kHz, four periods of 960.
  if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kAlsaChannels, kAlsaRate,
                         1, kAlsaLatencyMicroseconds) < 0)
    return nullptr;
  return pcm;
}

}  // namespace

AlsaAudioDevice::AlsaAudioDevice(std::string pcmName) : pcmName_(std::move(pcmName)) {}

AlsaAudioDevice::~AlsaAudioDevice() { stop(); }

bool AlsaAudioDevice::available() {
  const PcmHandle pcm = openAlsaCapture(pcmName_);
  // ALSA's null device opens without error but has no sound behind it, so its type is checked too.
  // The probe handle closes on return.
  return pcm && snd_pcm_type(pcm.get()) != SND_PCM_TYPE_NULL;
}

bool AlsaAudioDevice::start(BlockSink sink) {
  // An earlier reader must have ended before `stopping_` is cleared, and assigning to a thread
  // that is still joinable would terminate the process.
  stop();
  PcmHandle pcm = openAlsaCapture(pcmName_);
  if (!pcm || snd_pcm_start(pcm.get()) < 0) return false;
  stopping_ = false;
  reader_ = std::thread([this, pcm = std::move(pcm), sink = std::move(sink)] {
    std::array<int16_t, kPeriodFrames * kAlsaChannels> period{};
    snd_pcm_uframes_t filled = 0;
    while (!stopping_) {
      if (snd_pcm_wait(pcm.get(), 100) < 0) snd_pcm_recover(pcm.get(), -EPIPE, 1);
      // A read may return fewer frames than asked for. After 400 frames the next read starts at
      // sample 800 and asks for 560.
      const snd_pcm_sframes_t read =
          snd_pcm_readi(pcm.get(), period.data() + filled * kAlsaChannels, kPeriodFrames - filled);
      if (read == -EAGAIN) continue;
      if (read < 0) {
        if (snd_pcm_recover(pcm.get(), static_cast<int>(read), 1) < 0) return;
        continue;
      }
      filled += static_cast<snd_pcm_uframes_t>(read);
      if (filled == kPeriodFrames) {
        sink(period.data(), kPeriodFrames);
        filled = 0;
      }
    }
  });
  return true;
}

// Blocks until the reader has left its current wait or sink call. The sink must not call this,
// because it runs on the thread being joined.
void AlsaAudioDevice::stop() {
  stopping_ = true;
  if (reader_.joinable()) reader_.join();
}
