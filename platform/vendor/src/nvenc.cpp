// The video encoder over libavcodec: one session per open call, pictures
// read from the registered Direct3D 11 textures when they are submitted and
// encoded in submission order on the session's worker, single-threaded so
// the output is the same on every run.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "gpu/d3d11.h"
#include "kit_state.h"
#include "nvenc_exports.h"
#include "vendor/nvenc_testing.h"
#include "win32/handle.h"

namespace vendor {
namespace {

// What tests observe and hold, for every session of the process.
struct NvencObservation {
  // Guards the fields below. The worker's wait takes a session's mutex_ while holding this one, so
  // this one must never be taken with a mutex_ held; the opposite order could deadlock.
  std::mutex mutex;
  std::condition_variable released;
  // While set, a worker stops before encoding the picture it has taken, so submitted outputs stay
  // pending.
  bool hold = false;
  std::vector<testing::SubmittedPicture> pictures;
};

NvencObservation& nvencObservation() {
  static NvencObservation instance;
  return instance;
}

struct Registration {
  ComPtr<ID3D11Texture2D> texture;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct Mapping {
  Registration* registration = nullptr;
};

// Goes from idle to pending when encode() submits into it, to ready when the worker fills it, and
// to locked while the caller reads it. encode() accepts it only when it is neither pending nor
// locked.
struct Bitstream {
  std::vector<uint8_t> bytes;
  NV_ENC_PIC_TYPE pictureType = NV_ENC_PIC_TYPE_UNKNOWN;
  uint32_t frameIdx = 0;
  uint64_t timeStamp = 0;
  uint64_t duration = 0;
  bool pending = false;
  bool locked = false;
};

// One submitted picture; no texels for the end of the stream.
struct EncodeJob {
  std::vector<BYTE> texels;
  // Not owned. The buffer is pending while the job exists, and destroyBitstream() keeps pending
  // buffers alive in retired_. Null marks the end of the stream.
  Bitstream* output = nullptr;
  HANDLE completionEvent = nullptr;
  uint32_t frameIdx = 0;
  uint64_t timeStamp = 0;
  uint64_t duration = 0;
};

// The FFmpeg free functions for contexts, frames and packets take the address of the pointer and
// null it; here that is the local parameter, which the unique_ptr no longer needs.
struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
  void operator()(AVFrame* f) const { av_frame_free(&f); }
  void operator()(AVPacket* p) const { av_packet_free(&p); }
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Both the kit's setting and a libavcodec build that contains the encoder are required.
bool av1Offered(const Kits& kits) { return kits.nvenc.av1 && avcodec_find_encoder_by_name("libaom-av1"); }

// Caller threads and one worker share a session. The caller side validates, copies the texels and
// queues jobs; the worker alone runs the codec and converter once initialize() has started it.
// mutex_ guards the queue, the handle maps, the buffer states and the last error, and changed_
// announces changes to the queue, to pending outputs and to stopping_.
class EncodeSession {
 public:
  explicit EncodeSession(ComPtr<ID3D11Device> device) : device_(std::move(device)) {}
  ~EncodeSession() { stopWorker(); }
  EncodeSession(const EncodeSession&) = delete;
  EncodeSession& operator=(const EncodeSession&) = delete;

  // Takes mutex_, which is not recursive. Code that already holds it must set lastError_ directly,
  // as the methods below do.
  NVENCSTATUS fail(NVENCSTATUS status, std::string text) {
    std::lock_guard lock(mutex_);
    lastError_ = std::move(text);
    return status;
  }
  const char* lastError() {
    std::lock_guard lock(mutex_);
    return lastError_.c_str();
  }

  // Fills in the defaults of the single preset offered. The caller must set both version fields,
  // the outer one and the one in presetCfg, before the call.
  NVENCSTATUS presetConfig(const GUID& codec, const GUID& preset, NV_ENC_PRESET_CONFIG* out) {
    if (!out) return fail(NV_ENC_ERR_INVALID_PTR, "no preset configuration given");
    if (out->version != NV_ENC_PRESET_CONFIG_VER || out->presetCfg.version != NV_ENC_CONFIG_VER)
      return fail(NV_ENC_ERR_INVALID_VERSION, "preset configuration of another version");
    if (!(preset == NV_ENC_PRESET_P5_GUID)) return fail(NV_ENC_ERR_UNSUPPORTED_PARAM, "preset not supported");
    NVENCSTATUS status = NV_ENC_SUCCESS;
    // The callback only records the status; fail(), which takes the session's mutex, runs after it
    // has returned.
    withKits([&](const Kits& kits, KitSession&) {
      if (!(codec == NV_ENC_CODEC_H264_GUID) && !(codec == NV_ENC_CODEC_AV1_GUID && av1Offered(kits)))
        status = NV_ENC_ERR_UNSUPPORTED_PARAM;
    });
    if (status != NV_ENC_SUCCESS) return fail(status, "codec not supported by this device");
    NV_ENC_CONFIG& c = out->presetCfg;
    c.profileGUID = NV_ENC_CODEC_PROFILE_AUTOSELECT_GUID;
    c.gopLength = 250;
    c.frameIntervalP = 3;
    c.rcParams = NV_ENC_RC_PARAMS{NV_ENC_RC_PARAMS_VER, NV_ENC_PARAMS_RC_VBR, 0, 0};
    return NV_ENC_SUCCESS;
  }

  // Builds everything in locals and stores it at the end, so a refused configuration leaves the
  // session uninitialised and the call can be repeated with other parameters. A second call after
  // a success is refused.
  NVENCSTATUS initialize(const NV_ENC_INITIALIZE_PARAMS& p) {
    if (codec_) return fail(NV_ENC_ERR_INVALID_CALL, "encoder already initialised");
    if (!p.encodeConfig || p.encodeConfig->version != NV_ENC_CONFIG_VER)
      return fail(NV_ENC_ERR_INVALID_PARAM, "no encode configuration of this version");
    // YUV 4:2:0 stores chroma at half size in both directions, so odd sizes such as 1919x1080 are
    // refused. The frame rate parts are both used as denominators below.
    if (p.encodeWidth == 0 || p.encodeHeight == 0 || p.encodeWidth % 2 || p.encodeHeight % 2 ||
        p.frameRateNum == 0 || p.frameRateDen == 0)
      return fail(NV_ENC_ERR_INVALID_PARAM, "unsupported picture size or frame rate");
    const bool av1 = p.encodeGUID == NV_ENC_CODEC_AV1_GUID;
    if (!av1 && !(p.encodeGUID == NV_ENC_CODEC_H264_GUID)) return fail(NV_ENC_ERR_UNSUPPORTED_PARAM, "unknown codec");
    const AVCodec* codec = avcodec_find_encoder_by_name(av1 ? "libaom-av1" : "libx264");
    if (!codec) return fail(NV_ENC_ERR_UNSUPPORTED_PARAM, "codec not available");
    std::unique_ptr<AVCodecContext, CodecDeleter> context(avcodec_alloc_context3(codec));
    const NV_ENC_CONFIG& config = *p.encodeConfig;
    context->width = static_cast<int>(p.encodeWidth);
    context->height = static_cast<int>(p.encodeHeight);
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame: 60/1 frames per second gives a time base of 1/60. encodeOne() can
    // therefore use the frame index as the timestamp.
    context->time_base = AVRational{static_cast<int>(p.frameRateDen), static_cast<int>(p.frameRateNum)};
    context->framerate = AVRational{static_cast<int>(p.frameRateNum), static_cast<int>(p.frameRateDen)};
    context->gop_size = config.gopLength == NVENC_INFINITE_GOPLENGTH ? 0 : static_cast<int>(config.gopLength);
    // frameIntervalP is the distance between P pictures: 3 allows two B pictures between them,
    // while 1 or 0 allows none.
    context->max_b_frames = std::max(0, config.frameIntervalP - 1);
    context->bit_rate = config.rcParams.averageBitRate;
    context->rc_max_rate = config.rcParams.maxBitRate;
    // The buffer holds one second at the maximum rate: 20,000,000 bits for 20 Mbit/s. The cap is
    // there because the field is an int.
    context->rc_buffer_size = static_cast<int>(std::min<uint32_t>(config.rcParams.maxBitRate, INT32_MAX));
    context->thread_count = 1;
    // Makes the codec put its sequence header in extradata, from which header_ is filled for
    // sequenceParams().
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // These tags match swscale's default conversion from RGB, BT.601 in limited range; a decoder
    // would show shifted colours if the two disagreed.
    context->colorspace = AVCOL_SPC_SMPTE170M;
    context->color_range = AVCOL_RANGE_MPEG;
    AVDictionary* options = nullptr;
    if (av1) {
      // Real-time mode without look-ahead: one output per picture.
      av_dict_set(&options, "usage", "realtime", 0);
      av_dict_set(&options, "cpu-used", "8", 0);
      av_dict_set(&options, "lag-in-frames", "0", 0);
    } else {
      av_dict_set(&options, "preset", "veryfast", 0);
      av_dict_set(&options, "tune", "zerolatency", 0);
    }
    const int opened = avcodec_open2(context.get(), codec, &options);
    // avcodec_open2 leaves the options it did not recognise in the dictionary, so it is freed
    // whether opening worked or not.
    av_dict_free(&options);
    if (opened < 0) return fail(NV_ENC_ERR_INVALID_PARAM, "the codec refused the configuration");
    // Source and target have the same size, so this converts the pixel format only.
    std::unique_ptr<SwsContext, CodecDeleter> scaler(
        sws_getContext(context->width, context->height, AV_PIX_FMT_BGRA, context->width, context->height,
                       AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) return fail(NV_ENC_ERR_OUT_OF_MEMORY, "no colour converter");
    header_.assign(context->extradata, context->extradata + context->extradata_size);
    width_ = p.encodeWidth;
    height_ = p.encodeHeight;
    codec_ = std::move(context);
    scaler_ = std::move(scaler);
    // Started last because the worker uses codec_ and scaler_ without taking the lock.
    worker_ = std::thread([this] { work(); });
    return NV_ENC_SUCCESS;
  }

  // Accepts a 2D texture with four bytes per pixel and gives the caller the address of the new
  // Registration as its handle.
  NVENCSTATUS registerResource(NV_ENC_REGISTER_RESOURCE& r) {
    if (r.resourceType != NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX || r.bufferFormat != NV_ENC_BUFFER_FORMAT_ARGB ||
        r.subResourceIndex != 0)
      return fail(NV_ENC_ERR_INVALID_PARAM, "unsupported input resource");
    auto* texture = static_cast<ID3D11Texture2D*>(r.resourceToRegister);
    if (!texture) return fail(NV_ENC_ERR_INVALID_PTR, "no resource to register");
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // A texture larger than the registered size passes here; encode() later requires the texel
    // count to match the session exactly.
    if (desc.Width < r.width || desc.Height < r.height || bytesOf(desc.Format) != 4)
      return fail(NV_ENC_ERR_INVALID_PARAM, "the texture does not hold the registered size");
    auto registration = std::make_unique<Registration>(Registration{texture, r.width, r.height});
    r.registeredResource = registration.get();
    std::lock_guard lock(mutex_);
    // std::move is only a cast, so get() still yields the address used as the key; ownership moves
    // inside emplace.
    registrations_.emplace(registration.get(), std::move(registration));
    return NV_ENC_SUCCESS;
  }
  NVENCSTATUS unregisterResource(void* resource) {
    std::lock_guard lock(mutex_);
    if (registrations_.erase(resource) == 0) {
      lastError_ = "resource not registered";
      return NV_ENC_ERR_RESOURCE_NOT_REGISTERED;
    }
    return NV_ENC_SUCCESS;
  }

  // Each call creates a new mapping, even for a resource that is mapped already, and each handle
  // is released by its own unmapInput().
  NVENCSTATUS mapInput(NV_ENC_MAP_INPUT_RESOURCE& m) {
    std::lock_guard lock(mutex_);
    const auto it = registrations_.find(m.registeredResource);
    if (it == registrations_.end()) {
      lastError_ = "resource not registered";
      return NV_ENC_ERR_RESOURCE_NOT_REGISTERED;
    }
    auto mapping = std::make_unique<Mapping>(Mapping{it->second.get()});
    m.mappedResource = mapping.get();
    m.mappedBufferFmt = NV_ENC_BUFFER_FORMAT_ARGB;
    mappings_.emplace(mapping.get(), std::move(mapping));
    return NV_ENC_SUCCESS;
  }
  // A picture already submitted is unaffected, because its job carries a copy of the texels and no
  // pointer to the mapping.
  NVENCSTATUS unmapInput(void* mapped) {
    std::lock_guard lock(mutex_);
    if (mappings_.erase(mapped) == 0) {
      lastError_ = "input not mapped";
      return NV_ENC_ERR_RESOURCE_NOT_MAPPED;
    }
    return NV_ENC_SUCCESS;
  }

  NVENCSTATUS createBitstream(NV_ENC_CREATE_BITSTREAM_BUFFER& b) {
    auto bitstream = std::make_unique<Bitstream>();
    b.bitstreamBuffer = bitstream.get();
    b.bitstreamBufferPtr = nullptr;
    std::lock_guard lock(mutex_);
    bitstreams_.emplace(bitstream.get(), std::move(bitstream));
    return NV_ENC_SUCCESS;
  }
  NVENCSTATUS destroyBitstream(void* buffer) {
    std::lock_guard lock(mutex_);
    const auto it = bitstreams_.find(buffer);
    if (it == bitstreams_.end()) {
      lastError_ = "no such bitstream buffer";
      return NV_ENC_ERR_INVALID_PARAM;
    }
    // A buffer still being written goes when the session does: the worker
    // may hold it.
    if (it->second->pending) retired_.push_back(std::move(it->second));
    bitstreams_.erase(it);
    return NV_ENC_SUCCESS;
  }

  // Registers or removes a completion event. An event added twice is listed twice, and each
  // removal takes out one entry.
  NVENCSTATUS registerEvent(void* event, bool add) {
    if (!win32::handleObjectAs<win32::EventObject>(event)) return fail(NV_ENC_ERR_INVALID_EVENT, "not an event");
    std::lock_guard lock(mutex_);
    if (add) {
      events_.push_back(event);
    } else {
      const auto it = std::find(events_.begin(), events_.end(), event);
      if (it == events_.end()) {
        lastError_ = "event not registered";
        return NV_ENC_ERR_EVENT_NOT_REGISTERD;
      }
      events_.erase(it);
    }
    return NV_ENC_SUCCESS;
  }

  // Validates and queues one picture, or the end of the stream, and returns without waiting for
  // the codec. When it refuses, no buffer has become pending, nothing is queued and the event will
  // not be set.
  NVENCSTATUS encode(const NV_ENC_PIC_PARAMS& p) {
    EncodeJob job{{}, nullptr, p.completionEvent, p.frameIdx, p.inputTimeStamp, p.inputDuration};
    {
      std::lock_guard lock(mutex_);
      if (!codec_) {
        lastError_ = "encoder not initialised";
        return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
      }
      // Checked for the end of the stream too, since the event is the only sign that it has been
      // processed.
      if (std::find(events_.begin(), events_.end(), p.completionEvent) == events_.end()) {
        lastError_ = "completion event not registered";
        return NV_ENC_ERR_EVENT_NOT_REGISTERD;
      }
      if (!(p.encodePicFlags & NV_ENC_PIC_FLAG_EOS)) {
        const auto mapping = mappings_.find(p.inputBuffer);
        const auto output = bitstreams_.find(p.outputBitstream);
        // A pending buffer is still to be written by the worker and a locked one is being read by
        // the caller, so neither can take a new picture.
        if (mapping == mappings_.end() || output == bitstreams_.end() || output->second->pending ||
            output->second->locked || p.bufferFmt != NV_ENC_BUFFER_FORMAT_ARGB || p.inputWidth != width_ ||
            p.inputHeight != height_) {
          lastError_ = "invalid picture";
          return NV_ENC_ERR_INVALID_PARAM;
        }
        // The texels as they are now; the caller may draw the next picture
        // into the same texture before this one is encoded.
        job.texels = gpu::readTexels(mapping->second->registration->texture.get());
        // The encoder reads rows of the session's width: a texture of another
        // size is refused rather than read past or sheared.
        if (job.texels.size() != static_cast<size_t>(width_) * height_ * 4) {
          lastError_ = "input texture size differs from the session";
          return NV_ENC_ERR_INVALID_PARAM;
        }
        job.output = output->second.get();
        // Set after the last check that can fail and under the same lock as the queueing, so a
        // lock() that follows waits for this picture instead of returning the buffer's old
        // contents.
        job.output->pending = true;
      }
      jobs_.push_back(std::move(job));
    }
    {
      // mutex_ has been released by now, which keeps to the lock order of NvencObservation.
      // Refused pictures never get here; the end of the stream is recorded like any picture.
      NvencObservation& o = nvencObservation();
      std::lock_guard lock(o.mutex);
      o.pictures.push_back({p.inputBuffer, p.frameIdx, p.inputTimeStamp, p.inputDuration, p.encodePicFlags});
    }
    // lock() callers and the worker wait on the same condition variable; notifying just one could
    // wake a thread that has nothing to do and leave the worker asleep.
    changed_.notify_all();
    return NV_ENC_SUCCESS;
  }

  // Waits for the buffer's picture unless doNotWait is set, then exposes its bytes until unlock().
  // A buffer never submitted is not pending, so it locks at once with 0 bytes and an unknown
  // picture type.
  NVENCSTATUS lock(NV_ENC_LOCK_BITSTREAM& l) {
    std::unique_lock lock(mutex_);
    const auto it = bitstreams_.find(l.outputBitstream);
    if (it == bitstreams_.end() || it->second->locked) {
      lastError_ = "no lockable bitstream buffer";
      return NV_ENC_ERR_INVALID_PARAM;
    }
    Bitstream& b = *it->second;
    if (b.pending && l.doNotWait) {
      lastError_ = "output not ready";
      return NV_ENC_ERR_LOCK_BUSY;
    }
    // The wait releases mutex_, which the worker needs to deliver the output. If the buffer is
    // destroyed meanwhile, `b` stays valid because pending buffers move to retired_.
    changed_.wait(lock, [&] { return !b.pending || stopping_; });
    if (b.pending) {
      lastError_ = "encoder stopped";
      return NV_ENC_ERR_GENERIC;
    }
    b.locked = true;
    l.frameIdx = b.frameIdx;
    l.bitstreamSizeInBytes = static_cast<uint32_t>(b.bytes.size());
    l.outputTimeStamp = b.timeStamp;
    l.outputDuration = b.duration;
    // Points straight into the buffer without a copy. encode() refuses locked buffers, so the
    // worker cannot replace the bytes while the caller reads them.
    l.bitstreamBufferPtr = b.bytes.data();
    l.pictureType = b.pictureType;
    l.pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
    return NV_ENC_SUCCESS;
  }
  NVENCSTATUS unlock(void* buffer) {
    std::lock_guard lock(mutex_);
    const auto it = bitstreams_.find(buffer);
    if (it == bitstreams_.end() || !it->second->locked) {
      lastError_ = "bitstream buffer not locked";
      return NV_ENC_ERR_INVALID_PARAM;
    }
    it->second->locked = false;
    return NV_ENC_SUCCESS;
  }

  // Copies out the header captured by initialize(). The payload size is written only on success,
  // so a caller whose buffer is too small does not learn the needed size here.
  NVENCSTATUS sequenceParams(const NV_ENC_SEQUENCE_PARAM_PAYLOAD& s) {
    std::lock_guard lock(mutex_);
    if (!codec_) {
      lastError_ = "encoder not initialised";
      return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
    }
    if (!s.spsppsBuffer || !s.outSPSPPSPayloadSize) {
      lastError_ = "no buffer for the sequence header";
      return NV_ENC_ERR_INVALID_PTR;
    }
    if (s.inBufferSize < header_.size()) {
      lastError_ = "sequence header buffer too small";
      return NV_ENC_ERR_NOT_ENOUGH_BUFFER;
    }
    std::copy(header_.begin(), header_.end(), static_cast<uint8_t*>(s.spsppsBuffer));
    *s.outSPSPPSPayloadSize = static_cast<uint32_t>(header_.size());
    return NV_ENC_SUCCESS;
  }

 private:
  // Returns 0 for a format that is not accepted, which fails the test in registerResource().
  static UINT bytesOf(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM ? 4 : 0;
  }

  // Called by the destructor before any member goes away, because the worker uses them until it is
  // joined. Pictures still queued are dropped.
  void stopWorker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    {
      // A held encoder is torn down all the same.
      NvencObservation& o = nvencObservation();
      // The worker tests its condition and falls asleep under this mutex. Taking it here means the
      // worker has either seen stopping_ or is already asleep, so the notification cannot fall
      // between the two.
      std::lock_guard lock(o.mutex);
      o.released.notify_all();
    }
    // Not joinable if initialize() never succeeded. Joining happens with no mutex held, since the
    // worker may need both to finish.
    if (worker_.joinable()) worker_.join();
  }

  // Takes one job at a time, encodes it with no lock held so that callers can go on submitting,
  // then publishes the result under the lock and signals it.
  void work() {
    for (;;) {
      EncodeJob job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        // Tested before the queue, so stopping wins over jobs that are still waiting.
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      waitWhileOutputsHeldOrStopping();
      std::vector<uint8_t> bytes;
      bool key = false;
      encodeOne(job, bytes, key);
      {
        std::lock_guard lock(mutex_);
        // The session is going away: the output stays pending and the event unset, and a lock()
        // waiting for it returns an error.
        if (stopping_) return;
        // The end of the stream has no output buffer; its event alone reports it.
        if (job.output) {
          job.output->bytes = std::move(bytes);
          job.output->pictureType = key ? NV_ENC_PIC_TYPE_IDR : NV_ENC_PIC_TYPE_P;
          job.output->frameIdx = job.frameIdx;
          job.output->timeStamp = job.timeStamp;
          job.output->duration = job.duration;
          // Cleared under the same lock as the other fields, so a reader that sees false also sees
          // the complete result.
          job.output->pending = false;
        }
      }
      changed_.notify_all();
      // Comes after pending is cleared, so a caller woken by the event can lock the buffer with
      // doNotWait and not find it busy.
      SetEvent(job.completionEvent);
    }
  }

  // Blocks the worker while a test holds the outputs. stopping_ is part of the condition so that a
  // held session can still be destroyed.
  void waitWhileOutputsHeldOrStopping() {
    NvencObservation& o = nvencObservation();
    std::unique_lock lock(o.mutex);
    o.released.wait(lock, [&] {
      std::lock_guard own(mutex_);
      return !o.hold || stopping_;
    });
  }

  // Encodes one picture (or drains the codec at the end of the stream) into
  // `bytes`; the codec gives one packet per picture.
  void encodeOne(const EncodeJob& job, std::vector<uint8_t>& bytes, bool& key) {
    std::unique_ptr<AVFrame, CodecDeleter> frame;
    if (job.output) {
      frame.reset(av_frame_alloc());
      frame->format = AV_PIX_FMT_YUV420P;
      frame->width = codec_->width;
      frame->height = codec_->height;
      // An early return here or below leaves `bytes` empty; work() still clears pending and sets
      // the event, so nobody waits for ever on a failed picture.
      if (av_frame_get_buffer(frame.get(), 0) < 0) return;
      const uint8_t* source[] = {job.texels.data()};
      const int sourceStride[] = {codec_->width * 4};
      sws_scale(scaler_.get(), source, sourceStride, 0, codec_->height, frame->data, frame->linesize);
      // Counts in time_base units, so the caller's frameIdx should rise from picture to picture.
      frame->pts = job.frameIdx;
    }
    // At the end of the stream `frame` is null, which puts the codec into draining mode. It
    // accepts no further pictures after that.
    if (avcodec_send_frame(codec_.get(), frame.get()) < 0) return;
    std::unique_ptr<AVPacket, CodecDeleter> packet(av_packet_alloc());
    // Reads until the codec has nothing more to give, and joins the packets if there are several.
    // One key packet marks the whole output as a key picture.
    while (avcodec_receive_packet(codec_.get(), packet.get()) == 0) {
      bytes.insert(bytes.end(), packet->data, packet->data + packet->size);
      key = key || (packet->flags & AV_PKT_FLAG_KEY);
      av_packet_unref(packet.get());
    }
  }

  const ComPtr<ID3D11Device> device_;
  std::unique_ptr<AVCodecContext, CodecDeleter> codec_;
  std::unique_ptr<SwsContext, CodecDeleter> scaler_;
  std::vector<uint8_t> header_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string lastError_;
  // In these three maps the key is the object's own address, which is also the caller's handle.
  // Handles are looked up and not dereferenced, so an unknown one produces an error.
  std::map<void*, std::unique_ptr<Registration>> registrations_;
  std::map<void*, std::unique_ptr<Mapping>> mappings_;
  std::map<void*, std::unique_ptr<Bitstream>> bitstreams_;
  std::vector<std::unique_ptr<Bitstream>> retired_;
  std::vector<void*> events_;
  std::deque<EncodeJob> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

// The open sessions; an encoder handle is valid while it is listed here.
struct NvencSessions {
  // Held only while the map is searched or changed, not during calls into a session; a lock() that
  // waits for one encoder therefore does not hold up the others.
  std::mutex mutex;
  std::map<void*, std::unique_ptr<EncodeSession>> open;
};

NvencSessions& nvencSessions() {
  static NvencSessions instance;
  return instance;
}

EncodeSession* sessionOf(void* encoder) {
  NvencSessions& s = nvencSessions();
  std::lock_guard lock(s.mutex);
  const auto it = s.open.find(encoder);
  return it == s.open.end() ? nullptr : it->second.get();
}

// Creates a session whose address becomes the encoder handle. Once the pointers have been checked,
// `*encoder` is null on every failure.
NVENCSTATUS openSession(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS* p, void** encoder) {
  if (!p || !encoder) return NV_ENC_ERR_INVALID_PTR;
  // The hardware encoder reports nothing on the console; the software
  // codecs' statistics lines are kept off it.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    // Only ever lowers the level, so a process that has chosen a quieter setting keeps it.
    if (av_log_get_level() > AV_LOG_WARNING) av_log_set_level(AV_LOG_WARNING);
  });
  *encoder = nullptr;
  if (p->version != NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER || p->apiVersion != NVENCAPI_VERSION)
    return NV_ENC_ERR_INVALID_VERSION;
  if (p->deviceType != NV_ENC_DEVICE_TYPE_DIRECTX || !p->device) return NV_ENC_ERR_INVALID_DEVICE;
  ComPtr<ID3D11Device> device;
  // Asks the object itself for the interface, so a device that does not offer ID3D11Device is
  // reported as unsupported.
  if (FAILED(static_cast<IUnknown*>(static_cast<ID3D11Device*>(p->device))->QueryInterface(IID_PPV_ARGS(device.put()))))
    return NV_ENC_ERR_UNSUPPORTED_DEVICE;
  auto session = std::make_unique<EncodeSession>(device);
  *encoder = session.get();
  NvencSessions& s = nvencSessions();
  std::lock_guard lock(s.mutex);
  s.open.emplace(session.get(), std::move(session));
  return NV_ENC_SUCCESS;
}

NVENCSTATUS destroyEncoder(void* encoder) {
  // Declared outside the block so that the session is destroyed after the map's mutex is released.
  // Its destructor joins the worker, and other sessions stay usable meanwhile.
  std::unique_ptr<EncodeSession> session;
  {
    NvencSessions& s = nvencSessions();
    std::lock_guard lock(s.mutex);
    const auto it = s.open.find(encoder);
    if (it == s.open.end()) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
    session = std::move(it->second);
    s.open.erase(it);
  }
  return NV_ENC_SUCCESS;
}

// Forwards a call to the session named by `encoder`.
template <class F>
NVENCSTATUS onSession(void* encoder, F&& f) {
  EncodeSession* session = sessionOf(encoder);
  return session ? f(*session) : NV_ENC_ERR_INVALID_ENCODERDEVICE;
}

// Common path for calls that take a versioned structure: null pointer, then unknown encoder, then
// version, then the method. Only failures from the version check on leave a text for
// lastErrorString(), as before that there is no session to hold it.
template <class T>
NVENCSTATUS withParams(void* encoder, T* params, uint32_t version,
                       NVENCSTATUS (EncodeSession::*call)(T&)) {
  if (!params) return NV_ENC_ERR_INVALID_PTR;
  return onSession(encoder, [&](EncodeSession& s) {
    if (params->version != version) return s.fail(NV_ENC_ERR_INVALID_VERSION, "structure of another version");
    return (s.*call)(*params);
  });
}

// The tuning argument is accepted but does not influence the configuration returned.
NVENCSTATUS presetConfigEx(void* encoder, GUID codec, GUID preset, NV_ENC_TUNING_INFO, NV_ENC_PRESET_CONFIG* config) {
  return onSession(encoder, [&](EncodeSession& s) { return s.presetConfig(codec, preset, config); });
}
// Written out because withParams takes methods with a T& parameter, and initialize() takes a const
// reference.
NVENCSTATUS initializeEncoder(void* encoder, NV_ENC_INITIALIZE_PARAMS* p) {
  if (!p) return NV_ENC_ERR_INVALID_PTR;
  return onSession(encoder, [&](EncodeSession& s) {
    if (p->version != NV_ENC_INITIALIZE_PARAMS_VER) return s.fail(NV_ENC_ERR_INVALID_VERSION, "wrong version");
    // encode() requires a registered completion event for every submission, so a synchronous
    // caller could not use the session.
    if (!p->enableEncodeAsync) return s.fail(NV_ENC_ERR_UNSUPPORTED_PARAM, "only asynchronous mode is offered");
    return s.initialize(*p);
  });
}
NVENCSTATUS registerResource(void* encoder, NV_ENC_REGISTER_RESOURCE* r) {
  return withParams(encoder, r, NV_ENC_REGISTER_RESOURCE_VER, &EncodeSession::registerResource);
}
NVENCSTATUS unregisterResource(void* encoder, NV_ENC_REGISTERED_PTR r) {
  return onSession(encoder, [&](EncodeSession& s) { return s.unregisterResource(r); });
}
NVENCSTATUS mapInputResource(void* encoder, NV_ENC_MAP_INPUT_RESOURCE* m) {
  return withParams(encoder, m, NV_ENC_MAP_INPUT_RESOURCE_VER, &EncodeSession::mapInput);
}
NVENCSTATUS unmapInputResource(void* encoder, NV_ENC_INPUT_PTR m) {
  return onSession(encoder, [&](EncodeSession& s) { return s.unmapInput(m); });
}
NVENCSTATUS createBitstreamBuffer(void* encoder, NV_ENC_CREATE_BITSTREAM_BUFFER* b) {
  return withParams(encoder, b, NV_ENC_CREATE_BITSTREAM_BUFFER_VER, &EncodeSession::createBitstream);
}
NVENCSTATUS destroyBitstreamBuffer(void* encoder, NV_ENC_OUTPUT_PTR b) {
  return onSession(encoder, [&](EncodeSession& s) { return s.destroyBitstream(b); });
}
// Shared by registering and unregistering, which differ only in `add`.
NVENCSTATUS eventCall(void* encoder, NV_ENC_EVENT_PARAMS* e, bool add) {
  if (!e) return NV_ENC_ERR_INVALID_PTR;
  return onSession(encoder, [&](EncodeSession& s) {
    if (e->version != NV_ENC_EVENT_PARAMS_VER) return s.fail(NV_ENC_ERR_INVALID_VERSION, "wrong version");
    return s.registerEvent(e->completionEvent, add);
  });
}
NVENCSTATUS registerAsyncEvent(void* encoder, NV_ENC_EVENT_PARAMS* e) { return eventCall(encoder, e, true); }
NVENCSTATUS unregisterAsyncEvent(void* encoder, NV_ENC_EVENT_PARAMS* e) { return eventCall(encoder, e, false); }
NVENCSTATUS encodePicture(void* encoder, NV_ENC_PIC_PARAMS* p) {
  if (!p) return NV_ENC_ERR_INVALID_PTR;
  return onSession(encoder, [&](EncodeSession& s) {
    if (p->version != NV_ENC_PIC_PARAMS_VER) return s.fail(NV_ENC_ERR_INVALID_VERSION, "wrong version");
    return s.encode(*p);
  });
}
NVENCSTATUS lockBitstream(void* encoder, NV_ENC_LOCK_BITSTREAM* l) {
  return withParams(encoder, l, NV_ENC_LOCK_BITSTREAM_VER, &EncodeSession::lock);
}
NVENCSTATUS unlockBitstream(void* encoder, NV_ENC_OUTPUT_PTR b) {
  return onSession(encoder, [&](EncodeSession& s) { return s.unlock(b); });
}
NVENCSTATUS getSequenceParams(void* encoder, NV_ENC_SEQUENCE_PARAM_PAYLOAD* p) {
  if (!p) return NV_ENC_ERR_INVALID_PTR;
  return onSession(encoder, [&](EncodeSession& s) {
    if (p->version != NV_ENC_SEQUENCE_PARAM_PAYLOAD_VER) return s.fail(NV_ENC_ERR_INVALID_VERSION, "wrong version");
    return s.sequenceParams(*p);
  });
}
// An unknown encoder gives an empty string instead of null, so the result can be printed directly.
const char* lastErrorString(void* encoder) {
  EncodeSession* session = sessionOf(encoder);
  return session ? session->lastError() : "";
}

}  // namespace

// Needs no session, so a caller can compare versions before it opens one.
NVENCSTATUS nvencGetMaxSupportedVersion(uint32_t* version) {
  if (!version) return NV_ENC_ERR_INVALID_PTR;
  *version = currentKits().nvenc.maxSupportedVersion;
  return NV_ENC_SUCCESS;
}

// Fills the caller's table with the functions above; they are local to this file, so the table is
// how callers reach them. The version is checked before any entry is written.
NVENCSTATUS nvencCreateInstance(NV_ENCODE_API_FUNCTION_LIST* list) {
  if (!list) return NV_ENC_ERR_INVALID_PTR;
  if (list->version != NV_ENCODE_API_FUNCTION_LIST_VER) return NV_ENC_ERR_INVALID_VERSION;
  list->nvEncOpenEncodeSessionEx = &openSession;
  list->nvEncGetEncodePresetConfigEx = &presetConfigEx;
  list->nvEncInitializeEncoder = &initializeEncoder;
  list->nvEncRegisterResource = &registerResource;
  list->nvEncUnregisterResource = &unregisterResource;
  list->nvEncMapInputResource = &mapInputResource;
  list->nvEncUnmapInputResource = &unmapInputResource;
  list->nvEncCreateBitstreamBuffer = &createBitstreamBuffer;
  list->nvEncDestroyBitstreamBuffer = &destroyBitstreamBuffer;
  list->nvEncRegisterAsyncEvent = &registerAsyncEvent;
  list->nvEncUnregisterAsyncEvent = &unregisterAsyncEvent;
  list->nvEncEncodePicture = &encodePicture;
  list->nvEncLockBitstream = &lockBitstream;
  list->nvEncUnlockBitstream = &unlockBitstream;
  list->nvEncGetSequenceParams = &getSequenceParams;
  list->nvEncDestroyEncoder = &destroyEncoder;
  list->nvEncGetLastErrorString = &lastErrorString;
  return NV_ENC_SUCCESS;
}

namespace testing {

// Hands over the recorded pictures of all sessions and leaves the list empty, in one step under
// the lock. Pictures from an earlier test stay in the list until someone takes them.
std::vector<SubmittedPicture> takeSubmittedPictures() {
  NvencObservation& o = nvencObservation();
  std::lock_guard lock(o.mutex);
  return std::exchange(o.pictures, {});
}

// Applies to every session in the process until called again with false. A picture whose worker is
// already past the wait is still finished.
void holdEncoderOutputs(bool hold) {
  NvencObservation& o = nvencObservation();
  {
    std::lock_guard lock(o.mutex);
    o.hold = hold;
  }
  o.released.notify_all();
}

}  // namespace testing
}  // namespace vendor
