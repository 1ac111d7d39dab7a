// The container writer of video captures.
#include "kldx/device/capture/video_muxer.h"

#include <cstring>
#include <memory>
#include <stdexcept>

extern "C" {
#include <libavformat/avformat.h>
}

#include "kldx/render_log.h"

namespace {

constexpr uint32_t muxerTag(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

// The tag as given when one of the container's tag tables lists it for that
// codec (or the container keeps no tables); otherwise 0, which lets the
// container choose, since it refuses a header with a tag it does not list.
uint32_t muxerAcceptedTag(const AVOutputFormat* format, AVCodecID codec, uint32_t tag) {
  if (!format->codec_tag || av_codec_get_id(format->codec_tag, tag) == codec) return tag;
  // A table may give one tag to several codecs; its first tag for this codec
  // counts too.
  for (const AVCodecTag* const* table = format->codec_tag; *table; ++table) {
    const AVCodecTag* const one[] = {*table, nullptr};
    unsigned int listed = 0;
    if (av_codec_get_tag2(one, codec, &listed) && listed == tag) return tag;
  }
  return 0;
}

// Copies `size` bytes into newly allocated, padded extradata.
void setMuxerExtradata(AVCodecParameters& p, const uint8_t* data, size_t size) {
  if (!data || size == 0) return;
  p.extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!p.extradata) throw std::bad_alloc();
  std::memcpy(p.extradata, data, size);
  p.extradata_size = static_cast<int>(size);
}

struct MuxerParametersDeleter {
  void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
using MuxerParameters = std::unique_ptr<AVCodecParameters, MuxerParametersDeleter>;

MuxerParameters newMuxerParameters() {
  MuxerParameters p(avcodec_parameters_alloc());
  if (!p) throw std::bad_alloc();
  return p;
}

// Closes and frees a context whose header was not written.
void discardMuxerContext(AVFormatContext* context) {
  if (!context) return;
  if (context->pb) avio_closep(&context->pb);
  avformat_free_context(context);
}

}  // namespace

VideoMuxer::VideoMuxer(const char* fileName, const VideoMuxerSettings& settings) : settings_(settings) {
  const AVOutputFormat* guessed = av_guess_format(nullptr, fileName, nullptr);
  const bool matroska = guessed && std::strcmp(guessed->name, "matroska") == 0;
  if (avformat_alloc_output_context2(&formatContext_, nullptr, matroska ? "matroska" : "mp4", fileName) < 0 ||
      !formatContext_)
    throw std::runtime_error("avformat: failed to create output context");
  try {
    const AVOutputFormat* format = formatContext_->oformat;

    MuxerParameters video = newMuxerParameters();
    video->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codec_id = settings.av1 ? AV_CODEC_ID_AV1 : AV_CODEC_ID_H264;
    const uint32_t videoTag = settings.av1 ? muxerTag("av01") : matroska ? muxerTag("H264") : muxerTag("avc1");
    video->codec_tag = muxerAcceptedTag(format, video->codec_id, videoTag);
    setMuxerExtradata(*video, settings.videoHeader, settings.videoHeaderSize);
    video->width = settings.width;
    video->height = settings.height;
    video->field_order = AV_FIELD_PROGRESSIVE;
    // The pictures are sRGB; the encoder converts them to BT.601
    // limited-range YUV, and the tags say so, so that players decode the
    // colours the capture showed.
    video->color_range = AVCOL_RANGE_MPEG;
    video->color_primaries = AVCOL_PRI_BT709;
    video->color_trc = AVCOL_TRC_IEC61966_2_1;
    video->color_space = AVCOL_SPC_SMPTE170M;
    AVStream* videoStream = avformat_new_stream(formatContext_, nullptr);
    if (!videoStream) throw std::runtime_error("avformat: failed to create video stream");
    if (avcodec_parameters_copy(videoStream->codecpar, video.get()) < 0) throw std::bad_alloc();
    videoStream->time_base = AVRational{1, 1000};

    if (settings.audio) {
      MuxerParameters audio = newMuxerParameters();
      audio->codec_type = AVMEDIA_TYPE_AUDIO;
      audio->codec_id = AV_CODEC_ID_OPUS;
      audio->codec_tag = muxerAcceptedTag(format, AV_CODEC_ID_OPUS, matroska ? 0xFFFFFFFFu : muxerTag("Opus"));
      setMuxerExtradata(*audio, settings.audioHeader, settings.audioHeaderSize);
      // Matroska states the pre-skip as the track's codec delay; MP4 copies
      // it from the header.
      if (settings.audioHeaderSize >= 12)
        audio->initial_padding = settings.audioHeader[10] | settings.audioHeader[11] << 8;
      audio->format = AV_SAMPLE_FMT_S16;
      av_channel_layout_default(&audio->ch_layout, 2);
      audio->sample_rate = settings.audioSampleRate;
      AVStream* audioStream = avformat_new_stream(formatContext_, nullptr);
      if (!audioStream) throw std::runtime_error("avformat: failed to create audio stream");
      if (avcodec_parameters_copy(audioStream->codecpar, audio.get()) < 0) throw std::bad_alloc();
      audioStream->time_base = AVRational{1, settings.audioSampleRate};
    }

    if (avio_open(&formatContext_->pb, fileName, AVIO_FLAG_WRITE) < 0)
      throw std::runtime_error("avformat: failed to create output file");
    AVDictionary* options = nullptr;
    if (!matroska) av_dict_set(&options, "movflags", "write_colr", 0);
    const int written = avformat_write_header(formatContext_, &options);
    av_dict_free(&options);
    if (written < 0) throw std::runtime_error("avformat: failed to write file header");
  } catch (...) {
    discardMuxerContext(formatContext_);
    throw;
  }
}

VideoMuxer::~VideoMuxer() {
  av_write_trailer(formatContext_);
  avio_closep(&formatContext_->pb);
  avformat_free_context(formatContext_);
}

bool VideoMuxer::writeVideoPacket(const uint8_t* data, size_t size, bool keyFrame) {
  if (formatContext_->nb_streams == 0) return false;
  // The container may have changed the time base when it wrote the header.
  const double ticks = static_cast<double>(formatContext_->streams[0]->time_base.den) * settings_.frameRateDen /
                       settings_.frameRateNum;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  packet->data = const_cast<uint8_t*>(data);
  packet->size = static_cast<int>(size);
  packet->stream_index = 0;
  packet->pts = packet->dts = static_cast<int64_t>(static_cast<double>(videoFrameCount_) * ticks);
  packet->duration = static_cast<int64_t>(ticks);
  if (keyFrame) packet->flags |= AV_PKT_FLAG_KEY;
  packet->pos = -1;
  ++videoFrameCount_;
  int result = 0;
  {
    std::lock_guard lock(writeMutex_);
    result = av_interleaved_write_frame(formatContext_, packet);
  }
  av_packet_free(&packet);
  return result == 0;
}

void VideoMuxer::writeAudioChunk(const uint8_t* data, size_t size, uint32_t frameCount) {
  bool written = false;
  if (formatContext_->nb_streams > 1) {
    const double ticks = static_cast<double>(formatContext_->streams[1]->time_base.den) / settings_.audioSampleRate;
    if (AVPacket* packet = av_packet_alloc()) {
      packet->data = const_cast<uint8_t*>(data);
      packet->size = static_cast<int>(size);
      packet->stream_index = 1;
      packet->pts = packet->dts = static_cast<int64_t>(static_cast<double>(audioSampleCount_) * ticks);
      packet->duration = static_cast<int64_t>(frameCount * ticks);
      packet->pos = -1;
      audioSampleCount_ += frameCount;
      {
        std::lock_guard lock(writeMutex_);
        written = av_interleaved_write_frame(formatContext_, packet) == 0;
      }
      av_packet_free(&packet);
    }
  }
  if (!written) kldx::logError("Error writing audio chunk");
}
