// Reads written clips back for the capture tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "capture_test_support.h"

namespace device_test {
namespace {

// The libav free functions for contexts, frames and packets take the address of the pointer and
// null it. Here that is the deleter's own parameter, so the unique_ptr is not touched.
// sws_freeContext takes the pointer itself.
struct ClipFreer {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
  void operator()(AVFrame* f) const { av_frame_free(&f); }
  void operator()(AVPacket* p) const { av_packet_free(&p); }
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Source and target sizes are equal, so the scaler only converts the pixel format to RGBA. The
// function returns void because ASSERT_TRUE needs that.
void keepPicture(Clip& clip, const AVFrame& frame) {
  std::unique_ptr<SwsContext, ClipFreer> scaler(
      sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width, frame.height,
                     AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
  ASSERT_TRUE(scaler);
  // The scaler's vector code writes whole blocks: its rows are padded and
  // aligned as it asks, then copied out tightly.
  const size_t row = static_cast<size_t>(frame.width) * 4;
  // Rounds up to a multiple of 64: a width of 100 gives a row of 400 bytes and a stride of 448.
  const int stride = static_cast<int>((row + 63) / 64 * 64);
  std::vector<uint8_t> scaled(static_cast<size_t>(stride) * (frame.height + 1) + 64);
  // Moves the start up to a 64-byte boundary, by 48 bytes for an address that leaves 16. The outer
  // remainder keeps an aligned address where it is; the 64 spare bytes above pay for the shift.
  uint8_t* out[] = {scaled.data() + (64 - reinterpret_cast<uintptr_t>(scaled.data()) % 64) % 64};
  const int outStride[] = {stride};
  sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, out, outStride);
  std::vector<uint8_t> rgba(row * frame.height);
  for (int y = 0; y < frame.height; ++y) {
    std::copy_n(out[0] + static_cast<size_t>(y) * stride, row, rgba.begin() + static_cast<std::ptrdiff_t>(y * row));
  }
  // One size serves the whole clip, so the last picture's size is the one pixel() uses for each of
  // them.
  clip.pictureWidth = frame.width;
  clip.pictureHeight = frame.height;
  clip.pictures.push_back(std::move(rgba));
}

// Stops at any non-zero result, whether the decoder wants more input, is at its end or failed.
void drainDecoder(Clip& clip, AVCodecContext& decoder, AVFrame& frame) {
  while (avcodec_receive_frame(&decoder, &frame) == 0) keepPicture(clip, frame);
}

}  // namespace

std::vector<ClipPacket> Clip::packetsOf(int stream) const {
  std::vector<ClipPacket> out;
  for (const ClipPacket& p : packets) {
    if (p.stream == stream) out.push_back(p);
  }
  return out;
}

// A picture index out of range throws, but x and y are not checked. With a width of 64, pixel (3,
// 2) starts at byte (2 * 64 + 3) * 4 = 524.
std::array<int, 4> Clip::pixel(size_t picture, int x, int y) const {
  const size_t at = (static_cast<size_t>(y) * pictureWidth + x) * 4;
  const std::vector<uint8_t>& p = pictures.at(picture);
  return {p[at], p[at + 1], p[at + 2], p[at + 3]};
}

Clip readClip(const std::string& path) {
  Clip clip;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return clip;
  }
  // Ownership starts only here, because a failed avformat_open_input leaves nothing to close.
  std::unique_ptr<AVFormatContext, ClipFreer> input(raw);
  EXPECT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
  clip.format = input->iformat->name;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream& s = *input->streams[i];
    const AVCodecParameters& p = *s.codecpar;
    ClipStream stream{p.codec_id, p.codec_tag, s.time_base.num, s.time_base.den, p.width, p.height,
                      p.ch_layout.nb_channels, p.sample_rate, p.color_space, p.color_range};
    // The Opus header holds its pre-skip as a little-endian 16-bit number in bytes 10 and 11:
    // 0x38, 0x01 gives 312. A shorter header leaves -1.
    if (p.codec_id == AV_CODEC_ID_OPUS && p.extradata_size >= 12)
      stream.headerPreSkip = p.extradata[10] | p.extradata[11] << 8;
    stream.initialPadding = p.initial_padding;
    clip.streams.push_back(stream);
  }
  // Stays null when there is no stream, no decoder or opening fails; packets are then still
  // listed, without pictures.
  std::unique_ptr<AVCodecContext, ClipFreer> decoder;
  if (input->nb_streams > 0) {
    const AVCodec* codec = avcodec_find_decoder(input->streams[0]->codecpar->codec_id);
    if (codec) {
      decoder.reset(avcodec_alloc_context3(codec));
      avcodec_parameters_to_context(decoder.get(), input->streams[0]->codecpar);
      decoder->thread_count = 1;
      if (avcodec_open2(decoder.get(), codec, nullptr) < 0) decoder.reset();
    }
  }
  std::unique_ptr<AVPacket, ClipFreer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, ClipFreer> frame(av_frame_alloc());
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    clip.packets.push_back(
        {packet->stream_index, packet->pts, packet->duration, (packet->flags & AV_PKT_FLAG_KEY) != 0});
    if (decoder && packet->stream_index == 0 && avcodec_send_packet(decoder.get(), packet.get()) == 0)
      drainDecoder(clip, *decoder, *frame);
    // Each av_read_frame hands over a new reference, so the packet must be released before it is
    // reused.
    av_packet_unref(packet.get());
  }
  // A null packet flushes the decoder; without it, pictures still held back inside would be lost.
  if (decoder && avcodec_send_packet(decoder.get(), nullptr) == 0) drainDecoder(clip, *decoder, *frame);
  return clip;
}

}  // namespace device_test
