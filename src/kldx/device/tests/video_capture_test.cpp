// Video capture through the presentation renderer: clips written by the
// encoder and the container are read back and decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}
#include <opus/opus.h>

#include "capture_test_support.h"
#include "device_test_support.h"
#include "kldx/device/capture/alsa_audio_device.h"
#include "presentation_fakes.h"
#include "vendor/nvenc_testing.h"

namespace {

using device_test::adapter;
using device_test::bandColour;
using device_test::BandsCore;
using device_test::Clip;
using device_test::fourcc;
using device_test::kGiB;
using device_test::readClip;
using device_test::SquareOverlay;
using device_test::SyntheticAudioDevice;

// The look-ahead of an encoder made as the capture makes its own.
int opusLookahead() {
  // A failed creation returns -1, so it cannot be mistaken for an encoder without look-ahead.
  int error = OPUS_OK;
  OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
  opus_int32 lookahead = -1;
  if (error == OPUS_OK) opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&lookahead));
  opus_encoder_destroy(encoder);
  return lookahead;
}

// Gives a test its own folder for clips and, however the test stopped, releases held encoder
// outputs and ends a running capture. Clips are read back only once the capture that wrote them
// has been ended.
class VideoCapture : public device_test::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    folder = std::filesystem::path(::testing::TempDir()) /
             ("capture_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clearing what an earlier run left means that a clip found here was written by this test.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The result is dropped on purpose: tests that count submitted pictures expect exact numbers,
    // so the record has to start empty.
    vendor::testing::takeSubmittedPictures();
  }
  void TearDown() override {
    // Outputs are released before the capture is ended, because ending it needs the pictures still
    // in flight. The folder goes last, after the renderer has been torn down.
    vendor::testing::holdEncoderOutputs(false);
    if (renderer) renderer->endEncoding();
    RendererTest::TearDown();
    std::filesystem::remove_all(folder);
  }
  // The string is a temporary at the call sites; its c_str() stays valid until the full
  // expression, and so the call, is over.
  std::string file(const char* name) const { return (folder / name).string(); }
  // Renders `frames` frames with the overlay shown, each captured once.
  void record(AppRenderer& r, int frames, int captureFrame = 1) {
    // The core and the overlay live for one call, so a test that records twice gets new ones. With
    // frames = 1 and captureFrame = 3, one rendered frame is submitted three times.
    BandsCore core(r);
    SquareOverlay overlay(r);
    for (int i = 0; i < frames; ++i) r.renderFrame(&overlay, &core, 0, captureFrame);
  }
  // A null message becomes an empty string, which can be compared and streamed. The renderer must
  // exist, so make() has to come first.
  std::string error() const { return renderer->encoderError.ptr() ? renderer->encoderError.ptr() : ""; }

  std::filesystem::path folder;
};

// The overlay has to show in the presented image and be absent from the video; checking both rules
// out a pass because the overlay was never drawn.
TEST_F(VideoCapture, AViewportCaptureDecodesToItsFramesWithoutTheOverlay) {
  AppRenderer& r = make(64, 48);
  // Zero for width and height takes the viewport's size, here 64 x 48. The rate is in thousandths
  // of a frame per second, and the two flags ask for sound and for AV1.
  ASSERT_TRUE(r.startEncoding(file("x.mp4").c_str(), 0, 0, 30000, false, false)) << error();
  EXPECT_TRUE(logged("NVENC initialized successfully"));
  record(r, 30);
  // The overlay is in the presented image.
  EXPECT_EQ(pixel(presented(), 1, 1), (std::array<BYTE, 4>{255, 255, 255, 255}));
  EXPECT_TRUE(r.endEncoding());

  const Clip clip = readClip(file("x.mp4"));
  ASSERT_EQ(clip.streams.size(), 1u);
  EXPECT_EQ(clip.streams[0].codecId, AV_CODEC_ID_H264);
  EXPECT_EQ(clip.streams[0].codecTag, fourcc("avc1"));
  // This has to be an assertion that stops the test, because picture 29 is indexed below.
  ASSERT_EQ(clip.pictures.size(), 30u);
  EXPECT_EQ(clip.pictureWidth, 64);
  EXPECT_EQ(clip.pictureHeight, 48);
  for (size_t f : {size_t{0}, size_t{15}, size_t{29}}) {
    for (int band = 0; band < 8; ++band) {
      const std::array<float, 4> want = bandColour(band);
      // Bands are 8 pixels wide and sampled at their centre, away from edges that chroma
      // subsampling blurs: band 3 is read at x = 28, on the middle row.
      const std::array<int, 4> got = clip.pixel(f, band * 8 + 4, 24);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c] * 255.0f, 24.0f) << "frame " << f << " band " << band << " channel " << c;
    }
    // Where the overlay was drawn the video shows the first band.
    EXPECT_NEAR(clip.pixel(f, 1, 1)[0], 0, 24) << f;
    // The overlay's white would also give 255 in green; it is the red value near 0 in the check
    // before this that tells the two apart.
    EXPECT_NEAR(clip.pixel(f, 1, 1)[1], 255, 24) << f;
  }
}

// Captures whose threads meet: the GUI thread submitting, the encoding
// thread writing, the encoder's worker and the sound thread.
class VideoCaptureConcurrency : public VideoCapture {};

// The format is the demuxer's own name string, which lists a whole family of containers separated
// by commas.
struct ContainerCase {
  const char* file;
  const char* format;
  uint32_t videoTag;
};

TEST_F(VideoCapture, ContainersCarryTheirTagsStampsAndColourDescription) {
  const ContainerCase cases[] = {{"clip.mkv", "matroska,webm", fourcc("H264")},
                                 {"clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", fourcc("avc1")}};
  AppRenderer& r = make(64, 48);
  for (const ContainerCase& c : cases) {
    // Both captures run on one renderer, so the second also shows that ending the first left it
    // ready to start again.
    ASSERT_TRUE(r.startEncoding(file(c.file).c_str(), 0, 0, 30000, false, false)) << error();
    record(r, 6);
    ASSERT_TRUE(r.endEncoding());
    const Clip clip = readClip(file(c.file));
    EXPECT_EQ(clip.format, c.format);
    ASSERT_EQ(clip.streams.size(), 1u);
    // The encoder writes BT.601 limited-range YUV; both containers say so.
    EXPECT_EQ(clip.streams[0].colourMatrix, AVCOL_SPC_SMPTE170M) << c.file;
    EXPECT_EQ(clip.streams[0].colourRange, AVCOL_RANGE_MPEG) << c.file;
    // Matroska keeps its codec by name: the tag comes back only from MP4.
    if (std::string(c.file) == "clip.mp4") {
      EXPECT_EQ(clip.streams[0].codecTag, c.videoTag);
      // The colour box: BT.709 primaries, sRGB transfer, BT.601 matrix,
      // limited range.
      std::ifstream in(file(c.file), std::ios::binary);
      // The extra parentheses around the first iterator keep this from being parsed as a function
      // declaration.
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The length is given because the text contains zero bytes: 8 letters and 7 bytes make 15,
      // while a plain C string would end after the letters.
      const std::string colr("colrnclx\0\1\0\15\0\6\0", 15);
      EXPECT_NE(bytes.find(colr), std::string::npos);
    } else {
      EXPECT_EQ(clip.streams[0].timeBaseDen, 1000);
    }
    const auto packets = clip.packetsOf(0);
    ASSERT_EQ(packets.size(), 6u) << c.file;
    EXPECT_TRUE(packets[0].key);
    // One unit of the stream's time base in seconds; stamps cannot be more exact than this, so it
    // is also the tolerance.
    const double tick = 1.0 / clip.streams[0].timeBaseDen;
    for (size_t n = 0; n < packets.size(); ++n) {
      EXPECT_NEAR(packets[n].pts * tick, static_cast<double>(n) / 30.0, tick + 1e-9) << c.file << " " << n;
      if (clip.streams[0].timeBaseDen == 1000) {
        // Millisecond stamps are truncated, not rounded: packet 2 lies at 66.67 ms and is stamped
        // 66.
        EXPECT_EQ(packets[n].pts, static_cast<int64_t>(n * (1000.0 / 30.0))) << n;
        EXPECT_EQ(packets[n].duration, 33) << n;
      }
    }
  }
}

// The device delivers blocks x frames samples per channel, and opusFrames is the number of whole
// 960-sample packets in them. 5 x 700 = 3500 fills three packets and leaves 620 samples that make
// no packet.
struct SoundCase {
  const char* file;
  int blocks;
  uint32_t frames;
  size_t opusFrames;
};

TEST_F(VideoCaptureConcurrency, SoundIsEncodedInto20MillisecondOpusFrames) {
  // Blocks of any length are re-framed: 5 x 700 frames give three frames
  // of 960; 4 x 480 give two.
  const SoundCase cases[] = {{"sound.mkv", 5, 700, 3}, {"sound.mp4", 4, 480, 2}, {"whole.mkv", 3, 960, 3}};
  AppRenderer& r = make(64, 48);
  for (const SoundCase& c : cases) {
    // The renderer's audioDevice takes ownership in the next line; the raw pointer stays usable
    // for polling until the next case replaces the device.
    auto* device = new SyntheticAudioDevice(c.blocks, c.frames);
    r.audioDevice.reset(device);
    ASSERT_TRUE(r.startEncoding(file(c.file).c_str(), 0, 0, 30000, true, false)) << error();
    EXPECT_TRUE(logged("Starting audio capture"));
    record(r, 3);
    while (!device->delivered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Ending only after the device has delivered its blocks makes the packet count depend on the
    // block sizes and not on timing.
    ASSERT_TRUE(r.endEncoding());
    EXPECT_TRUE(logged("Ending audio capture"));
    const Clip clip = readClip(file(c.file));
    // Video is stream 0 and sound stream 1; the checks below index on that order.
    ASSERT_EQ(clip.streams.size(), 2u) << c.file;
    EXPECT_EQ(clip.streams[1].codecId, AV_CODEC_ID_OPUS);
    // MP4 keeps the tag; Matroska names its codecs instead (its tag, -1,
    // only has to pass the header's check).
    if (std::string(c.file).ends_with(".mp4")) {
      EXPECT_EQ(clip.streams[1].codecTag, fourcc("Opus"));
    }
    EXPECT_EQ(clip.streams[1].channels, 2);
    EXPECT_EQ(clip.streams[1].sampleRate, 48000);
    // The encoder's look-ahead is the pre-skip, in the header and, in
    // Matroska, as the track's codec delay.
    EXPECT_EQ(clip.streams[1].headerPreSkip, opusLookahead()) << c.file;
    if (std::string(c.file).ends_with(".mkv")) {
      EXPECT_EQ(clip.streams[1].initialPadding, opusLookahead()) << c.file;
    }
    const auto audio = clip.packetsOf(1);
    ASSERT_EQ(audio.size(), c.opusFrames) << c.file;
    const double tick = 1.0 / clip.streams[1].timeBaseDen;
    // Matroska reads its stamps back less the codec delay: the first
    // sample a decoder keeps, past the pre-skip, plays at 0.
    const double delay = std::string(c.file).ends_with(".mkv") ? opusLookahead() / 48000.0 : 0.0;
    for (size_t n = 0; n < audio.size(); ++n) {
      // Packet n starts 960 samples after the one before it, so packet 2 is at 40 ms less the
      // delay. Converting n to double first keeps 960 / 48000 from becoming an integer division,
      // which would give 0.
      EXPECT_NEAR(audio[n].pts * tick, static_cast<double>(n) * 960 / 48000 - delay, tick + 1e-9)
          << c.file << " " << n;
      EXPECT_NEAR(audio[n].duration * tick, 0.02, tick + 1e-9) << c.file;
    }
    // The sound stream must not add or drop pictures: the three recorded frames are all there.
    EXPECT_EQ(clip.packetsOf(0).size(), 3u);
  }
}

TEST_F(VideoCapture, WithoutACaptureDeviceNoSoundIsDeclared) {
  AppRenderer& r = make(64, 48);
  // The ALSA null device only produces silence: it counts as none.
  r.audioDevice = std::make_unique<AlsaAudioDevice>("null");
  // Sound is requested, yet the start must succeed: a missing device costs the sound stream and
  // not the capture.
  ASSERT_TRUE(r.startEncoding(file("silent.mkv").c_str(), 0, 0, 30000, true, false)) << error();
  EXPECT_FALSE(logged("Starting audio capture"));
  record(r, 2);
  ASSERT_TRUE(r.endEncoding());
  EXPECT_EQ(readClip(file("silent.mkv")).streams.size(), 1u);
}

TEST(AlsaAudioDevice, NullAndUnknownDevicesAreUnavailable) {
  for (const char* name : {"null", "pellorn_no_such_device"}) {
    // Construction must succeed for both names, so that a caller can simply ask available().
    AlsaAudioDevice device(name);
    EXPECT_FALSE(device.available()) << name;
  }
}

// The vendor and the presence of the encoder choose between the two initialisation texts; the
// version matters when the encoder is present. The error is compared as a whole.
struct EncoderAbsenceCase {
  UINT vendorId;
  bool encoderPresent;
  uint32_t version;
  const char* error;
};

TEST_F(VideoCapture, AMissingOrOutdatedEncoderIsReportedToTheUser) {
  const EncoderAbsenceCase cases[] = {
      {0x10DE, true, 177,
       "Current Driver Version does not support this NvEncodeAPI version, please upgrade driver to 522.25 or newer "
       "code 15"},
      {0x10DE, false, 192, "Failed to initailize NVENC."},
      {0x1002, false, 192, "Failed to initailize NVENC. Video encoding is only supported on NVIDIA GPUs."},
  };
  for (const EncoderAbsenceCase& c : cases) {
    // Adapter and kits are set before make(), so the renderer is created on the machine the case
    // describes.
    gpu::testing::setAdapters({adapter(L"Test GPU", c.vendorId, 8 * kGiB)});
    vendor::Kits kits = vendor::currentKits();
    kits.nvenc.present = c.encoderPresent;
    kits.nvenc.maxSupportedVersion = c.version;
    kits.ags.present = c.vendorId == 0x1002;
    vendor::setKits(kits);
    AppRenderer& r = make(64, 48);
    // The renderer itself must come up without an error: a missing encoder prevents captures, not
    // drawing.
    ASSERT_STREQ(r.errorMessage.ptr() ? r.errorMessage.ptr() : "", "");
    EXPECT_FALSE(r.startEncoding(file("none.mp4").c_str(), 0, 0, 30000, false, false));
    EXPECT_EQ(error(), c.error);
    EXPECT_FALSE(std::filesystem::exists(file("none.mp4")));
    // Released only now because error() reads from the renderer, and before the next case changes
    // the adapter.
    renderer.reset();
  }
}

TEST_F(VideoCapture, WithoutAv1TheCaptureFallsBackToH264) {
  vendor::Kits kits = vendor::currentKits();
  kits.nvenc.av1 = false;
  vendor::setKits(kits);
  AppRenderer& r = make(64, 48);
  // The last argument asks for AV1. The start still reports success, so the codec read back from
  // the clip is what shows the fallback.
  ASSERT_TRUE(r.startEncoding(file("fallback.mkv").c_str(), 0, 0, 30000, false, true)) << error();
  EXPECT_TRUE(logged("Failed to start AV1 codec, falling back to H264..."));
  record(r, 3);
  ASSERT_TRUE(r.endEncoding());
  const Clip clip = readClip(file("fallback.mkv"));
  ASSERT_EQ(clip.streams.size(), 1u);
  EXPECT_EQ(clip.streams[0].codecId, AV_CODEC_ID_H264);
  EXPECT_EQ(clip.pictures.size(), 3u);
}

TEST_F(VideoCapture, Av1CapturesWriteAv1) {
  AppRenderer& r = make(64, 48);
  ASSERT_TRUE(r.startEncoding(file("av1.mp4").c_str(), 0, 0, 30000, false, true)) << error();
  // A fallback would also start successfully, so the absence of its message is checked as well as
  // the codec.
  EXPECT_FALSE(logged("Failed to start AV1 codec, falling back to H264..."));
  record(r, 3);
  ASSERT_TRUE(r.endEncoding());
  const Clip clip = readClip(file("av1.mp4"));
  ASSERT_EQ(clip.streams.size(), 1u);
  EXPECT_EQ(clip.streams[0].codecId, AV_CODEC_ID_AV1);
  EXPECT_EQ(clip.streams[0].codecTag, fourcc("av01"));
  EXPECT_EQ(clip.packetsOf(0).size(), 3u);
}

TEST_F(VideoCapture, ARepeatedFrameIsSubmittedWithConsecutiveStampsFromOneMapping) {
  AppRenderer& r = make(64, 48);
  ASSERT_TRUE(r.startEncoding(file("repeat.mkv").c_str(), 0, 0, 29970, false, false)) << error();
  // One frame is rendered and submitted three times.
  record(r, 1, 3);
  ASSERT_TRUE(r.endEncoding());
  // Taken after the end of the capture, so that the end-of-stream submission is included.
  const auto pictures = vendor::testing::takeSubmittedPictures();
  // Three pictures and the end of the stream.
  ASSERT_EQ(pictures.size(), 4u);
  for (uint32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(pictures[n].inputBuffer, pictures[0].inputBuffer);
    EXPECT_EQ(pictures[n].frameIdx, n);
    EXPECT_EQ(pictures[n].inputTimeStamp, n);
    // 1000 x 1000 / 29970, truncated.
    EXPECT_EQ(pictures[n].inputDuration, 33u);
  }
  EXPECT_EQ(pictures[3].encodePicFlags, static_cast<uint32_t>(NV_ENC_PIC_FLAG_EOS));
  // The end-of-stream entry carries no picture, so four submissions give three packets.
  EXPECT_EQ(readClip(file("repeat.mkv")).packetsOf(0).size(), 3u);
}

TEST_F(VideoCaptureConcurrency, TheFifthPictureWaitsWhileFourAreInFlight) {
  AppRenderer& r = make(64, 48);
  ASSERT_TRUE(r.startEncoding(file("held.mkv").c_str(), 0, 0, 30000, false, false)) << error();
  // Held only after the start, so the four frames that follow are accepted but none of them
  // completes.
  vendor::testing::holdEncoderOutputs(true);
  record(r, 4);
  // The fifth submission blocks, and this thread is the one that releases the outputs, so it has
  // to run on another. The future's destructor waits for that thread, which therefore never
  // outlives the renderer it refers to.
  auto fifth = std::async(std::launch::async, [&r] {
    int slot = -1;
    r.encoder->encodeFrame(0, slot, 1);
    return slot;
  });
  EXPECT_EQ(fifth.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  vendor::testing::holdEncoderOutputs(false);
  ASSERT_EQ(fifth.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The slots are used in turn: pictures 0 to 3 took slots 0 to 3, and picture 4 comes back to
  // slot 0. Starting from -1 shows that the value was written by the call.
  EXPECT_EQ(fifth.get(), 0);
  ASSERT_TRUE(r.endEncoding());
  EXPECT_EQ(readClip(file("held.mkv")).packetsOf(0).size(), 5u);
}

TEST_F(VideoCaptureConcurrency, AStalledEncoderFailsTheCaptureWithoutSubmitting) {
  AppRenderer& r = make(64, 48);
  ASSERT_TRUE(r.startEncoding(file("stalled.mkv").c_str(), 0, 0, 30000, false, false)) << error();
  // A small limit makes the wait for a free slot give up quickly.
  r.encoder->pollLimit = 5;
  vendor::testing::holdEncoderOutputs(true);
  // Four frames fill the slots; the fifth finds none free, runs into the limit and fails the
  // capture.
  record(r, 5);
  EXPECT_EQ(error(), "Error getting encoded result code 20");
  EXPECT_EQ(r.encoder, nullptr);
  EXPECT_EQ(r.encodingThread, nullptr);
  EXPECT_EQ(r.muxer, nullptr);
  // Only the four that fit were submitted.
  EXPECT_EQ(vendor::testing::takeSubmittedPictures().size(), 4u);
  vendor::testing::holdEncoderOutputs(false);
  // The failure has already taken the capture down, so there is nothing left to end.
  EXPECT_FALSE(r.endEncoding());
}

TEST_F(VideoCaptureConcurrency, AnOutputThatNeverComesFailsTheNextFrame) {
  AppRenderer& r = make(64, 48);
  // The encoder is made first so its wait is short before its thread runs.
  r.encoder = std::make_unique<NvencVideoEncoder>();
  // The start has to keep an encoder that already exists; with a new one this short wait would be
  // lost.
  r.encoder->outputWaitMilliseconds = 20;
  ASSERT_TRUE(r.startEncoding(file("late.mkv").c_str(), 0, 0, 30000, false, false)) << error();
  vendor::testing::holdEncoderOutputs(true);
  record(r, 1);
  // The encoding thread gives up waiting and ends.
  for (int i = 0; i < 500 && !r.encoder->failed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The loop above allows about a second, 500 x 2 ms, for the failure to show up.
  ASSERT_TRUE(r.encoder->failed);
  // The encoder's own thread only marks the failure; this next frame reports it and releases the
  // encoder, which is why the loop above could still read the flag.
  record(r, 1);
  EXPECT_EQ(error(), "Error getting encoded result code 20");
  const auto lines = log.texts();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    // Searching backwards from position 0 is a starts-with test; it leaves the source line after
    // "l=" open.
    return l.rfind("NVENC exception: Error getting encoded result (c=20, l=", 0) == 0;
  }));
  EXPECT_EQ(r.encoder, nullptr);
}

// The size is the one passed to the start: 0 x 0 follows the viewport, while 32 x 32 is fixed and
// so independent of it.
struct ResizeCase {
  uint32_t width;
  uint32_t height;
  bool stops;
};

TEST_F(VideoCapture, AResizeStopsOnlyViewportSizeCaptures) {
  const ResizeCase cases[] = {{0, 0, true}, {32, 32, false}};
  AppRenderer& r = make(64, 48);
  for (const ResizeCase& c : cases) {
    ASSERT_TRUE(r.startEncoding(file("resize.mkv").c_str(), c.width, c.height, 30000, false, false)) << error();
    record(r, 2);
    r.width = 80;
    r.updateSwapChain();
    EXPECT_EQ(logged("Stopping video capture due to viewport resolution change"), c.stops);
    // A stopped capture keeps its encoder object but gives up the bitstreams.
    EXPECT_EQ(r.encoder->hasBitstreams(), !c.stops);
    EXPECT_EQ(r.endEncoding(), !c.stops);
    const Clip clip = readClip(file("resize.mkv"));
    // The file is complete in both cases: a capture stopped by the resize still holds the two
    // frames recorded before it.
    EXPECT_EQ(clip.packetsOf(0).size(), 2u);
    EXPECT_EQ(clip.pictureWidth, c.width ? 32 : 64);
    r.width = 64;
    r.updateSwapChain();
    // Emptied so that the message from the first case is not found again in the second.
    log.take();
  }
}

TEST_F(VideoCapture, StartingAgainFinishesTheRunningCapture) {
  AppRenderer& r = make(64, 48);
  ASSERT_TRUE(r.startEncoding(file("first.mkv").c_str(), 0, 0, 30000, false, false)) << error();
  record(r, 4);
  // There is no endEncoding before this on purpose: the second start has to finish the first file,
  // or its four pictures could not be read back.
  ASSERT_TRUE(r.startEncoding(file("second.mkv").c_str(), 0, 0, 30000, false, false)) << error();
  record(r, 2);
  ASSERT_TRUE(r.endEncoding());
  EXPECT_EQ(readClip(file("first.mkv")).pictures.size(), 4u);
  EXPECT_EQ(readClip(file("second.mkv")).pictures.size(), 2u);
}

TEST_F(VideoCapture, AnUnwritableFileEndsTheCaptureWithTheContainersText) {
  AppRenderer& r = make(64, 48);
  // The folder "missing" is never created, so opening the output fails after the encoder has been
  // set up.
  const std::string path = (folder / "missing" / "x.mp4").string();
  EXPECT_FALSE(r.startEncoding(path.c_str(), 0, 0, 30000, false, false));
  EXPECT_EQ(error(), "avformat: failed to create output file");
  EXPECT_FALSE(r.encoder->hasBitstreams());
  EXPECT_EQ(r.encodingThread, nullptr);
  EXPECT_EQ(r.muxer, nullptr);
  EXPECT_EQ(r.captureTextures[0], nullptr);
  // The next capture starts afresh.
  ASSERT_TRUE(r.startEncoding(file("x.mp4").c_str(), 0, 0, 30000, false, false)) << error();
  record(r, 1);
  EXPECT_TRUE(r.endEncoding());
}

}  // namespace
