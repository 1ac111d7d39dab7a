#pragma once
// Writes a capture's encoded pictures, and optionally its Opus sound, into
// one Matroska or MP4 file through libavformat. Video packets come from the
// encoding thread and audio packets from the audio thread; one lock
// serialises the writes.
#include <cstddef>
#include <cstdint>
#include <mutex>

struct AVFormatContext;

struct VideoMuxerSettings {
  int width = 0;
  int height = 0;
  bool av1 = false;
  bool audio = false;
  int frameRateNum = 30000;
  int frameRateDen = 1000;
  int audioSampleRate = 48000;
  // Only read while the muxer is made.
  const uint8_t* videoHeader = nullptr;
  size_t videoHeaderSize = 0;
  const uint8_t* audioHeader = nullptr;
  size_t audioHeaderSize = 0;
};

class VideoMuxer {
 public:
  // Opens the file (Matroska when its name says so, else MP4) and writes the
  // header; failures raise std::runtime_error with an "avformat: " text and
  // leave nothing open.
  VideoMuxer(const char* fileName, const VideoMuxerSettings& settings);
  // Writes the trailer and closes the file.
  ~VideoMuxer();
  VideoMuxer(const VideoMuxer&) = delete;
  VideoMuxer& operator=(const VideoMuxer&) = delete;

  // One encoded picture, stamped by the count of pictures written so far.
  bool writeVideoPacket(const uint8_t* data, size_t size, bool keyFrame);
  // One encoded block of `frameCount` samples per channel; failures are
  // logged and the capture goes on.
  void writeAudioChunk(const uint8_t* data, size_t size, uint32_t frameCount);

 private:
  const VideoMuxerSettings settings_;
  AVFormatContext* formatContext_ = nullptr;
  uint64_t videoFrameCount_ = 0;
  uint64_t audioSampleCount_ = 0;
  std::mutex writeMutex_;
};
