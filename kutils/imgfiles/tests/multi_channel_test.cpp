/*
 * Writes a small two-channel region as klimg and EXR, reads the files back and compares what
 * arrives with what went in. The fixture holds the region and the writer options that point at it,
 * and a Counter gathers what the parser's callbacks deliver. Further tests check the number and
 * step name in the error code when saving fails, and carry camera, scene, host and layer
 * information through both formats.
 */
#include "kutils/imgfiles/multi_channel.h"

#include <gtest/gtest.h>

#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <filesystem>
#include <string>

#include "image_fixtures.h"
#include "kutils/klimg/exr_file.h"
#include "kutils/klimg/ri_file.h"
#include "support/region_doubles.h"

namespace {

using KUtils::CharString;

// Counts the channels and pixel elements a file hands back.
class Counter : public RIFileCallback {
 public:
  bool setNumChannels(int32_t count) override {
    channels = count;
    return true;
  }
  bool setImageData(KUtils::MBVTable&, int32_t count, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) override {
    // Summing makes the total independent of how many calls deliver the image.
    elements += count;
    return true;
  }
  bool setCameraInfo(const CameraInfo& c) override {
    camera = c;
    return true;
  }
  bool setKeloInfo(KeloInfoMap& info) override {
    const auto found = info.find("host");
    if (found != info.end()) host = found.value().ptr();
    return true;
  }
  bool setSceneInfo(SceneInfo& scene) override {
    // Assigning a null pointer to a std::string is undefined, so an unset name becomes an empty
    // one.
    sceneName = scene.sceneName.ptr() ? scene.sceneName.ptr() : "";
    return true;
  }
  bool setColorCorrectionsKFB2(PStream& bytes) override {
    corrections = bytes.GetSize();
    return true;
  }
  int32_t channels = 0;
  int64_t elements = 0;
  int64_t corrections = 0;
  CameraInfo camera{};
  std::string host, sceneName;
};

class MultiChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    RegionTest::makeRegion(region, 6, 4, {KUtils::ChannelType::AColor, KUtils::ChannelType::Color});
    // The options keep the region's address, so a test may still change the region after SetUp, as
    // the klimg test does with its flags.
    options.regionData = &region;
    options.imageWidth = 6;
    options.imageHeight = 4;
    options.pixelAspect = 1.0f;
  }
  // Uses EXPECT because gtest's fatal assertions need a function returning void. A failed open is
  // recorded and parsing is still tried.
  template <class File>
  Counter parse(const std::string& path, File& file) {
    Counter counter;
    EXPECT_FALSE(file.Open(path.c_str(), nullptr));
    EXPECT_FALSE(file.ParseFile(counter, 0));
    (void)file.Close();
    return counter;
  }
  imgtest::ScratchDir dir;
  KUtils::KLRegionData region;
  KUtils::ImageWriterOptions options;
};

TEST_F(MultiChannel, KlimgWithTheFrameInItsName) {
  region.flags |= 0x2;  // marks the resolution
  KUtils::ErrorCode out;
  ASSERT_FALSE(KUtils::SaveMultiChannelFile(out, CharString(dir.file("out.klimg").c_str()), options, 7, 4, {},
                                            KUtils::SaveFlag::FrameNumber))
      << out.toString().ptr();
  // The frame goes before the extension, padded to the width of 4: frame 7 turns out.klimg into
  // out.0007.klimg.
  const std::string path = dir.file("out.0007.klimg");
  ASSERT_TRUE(std::filesystem::exists(path));
  RIFile file;
  const Counter counter = parse(path, file);
  EXPECT_EQ(2, counter.channels);
  // An element is one pixel of one channel whatever its component count, so 2 channels of 6 by 4
  // pixels give 48.
  EXPECT_EQ(2 * 6 * 4, counter.elements);
  EXPECT_EQ(1, file.resolutionFlag);
}

TEST_F(MultiChannel, MultiLayerExr) {
  KUtils::ErrorCode out;
  const std::string path = dir.file("layers.exr");
  ASSERT_FALSE(KUtils::SaveMultiChannelFile(out, CharString(path.c_str()), options, 1, 4, {}, 0)) << out.toString().ptr();
  ExrFile file(0);
  const Counter counter = parse(path, file);
  EXPECT_EQ(2, counter.channels);
  EXPECT_GT(counter.elements, 0);
}

TEST_F(MultiChannel, FailuresNameTheirStep) {
  KUtils::ErrorCode out;
  // A .png and a made-up extension both end in code 5, as the multi-channel writer accepts
  // neither.
  EXPECT_EQ(5, KUtils::SaveMultiChannelFile(out, CharString(dir.file("a.png").c_str()), options, 1, 4, {}, 0).getErrorCode(0));
  EXPECT_EQ(5, KUtils::SaveMultiChannelFile(out, CharString(dir.file("a.zzz").c_str()), options, 1, 4, {}, 0).getErrorCode(0));
  const KUtils::ErrorCode missing = KUtils::SaveKLIMGFile(out, dir.file("no/dir/a.klimg").c_str(), options, {}, 0);
  EXPECT_EQ(-3, missing.getErrorCode(0));
  EXPECT_STREQ("SaveKLIMGFile", missing.head()->where);
  // A full disk shows at the latest when the file is closed.
  EXPECT_NE(0, KUtils::SaveKLIMGFile(out, "/dev/full", options, {}, 0).getErrorCode(0));
  // Linux lets /dev/full be opened but fails writes to it for lack of space, so the error can't
  // come from the open.
  EXPECT_NE(0, KUtils::SaveEXRFile(out, "/dev/full", options, {}, 0).getErrorCode(0));
}

// A host's frame-buffer corrections (three bytes) and layer description.
class ChannelLayers : public KUtils::FrameBufferLayersInterface {
 public:
  PluginBase* getOwner() const override { return nullptr; }
  KUtils::ErrorCode writeColorCorrections(KUtils::ErrorCode& out, PStream& stream) override {
    int32_t written = 0;
    // The same result goes to the out parameter and the return value, so a caller may look at
    // either.
    return out = stream.Write("abc", 3, written);
  }
  KUtils::ErrorCode getLayersText(KUtils::ErrorCode& out, CharString& json) override {
    json = CharString("[]");
    return out = KUtils::ErrorCode();
  }
};

TEST_F(MultiChannel, CameraSceneAndRendererInformation) {
  ChannelLayers layers;
  options.rawCameraInfo.camera.cameraFocalLength = 35.0f;
  options.rawCameraInfo.camera.cameraTransform[3] = 7.0f;
  options.sceneInfo.sceneName = CharString("lobby");
  KeloInfoMap info;
  info.insert("host", CharString("farm-3"));
  KUtils::ErrorCode out;
  for (const char* name : {"info.klimg", "info.exr"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    // The multi-layer flag is passed for both names, so the klimg save has to succeed with it as
    // well.
    ASSERT_FALSE(KUtils::SaveMultiChannelFile(out, CharString(path.c_str()), options, 1, 4, {&info, &layers},
                                              KUtils::SaveFlag::MultiLayerExr))
        << out.toString().ptr();
    Counter counter;
    if (path.ends_with(".klimg")) {
      RIFile file;
      counter = parse(path, file);
      EXPECT_EQ("lobby", counter.sceneName);  // an EXR file keeps no scene information
      EXPECT_EQ(3, counter.corrections);
    } else {
      ExrFile file(0);
      counter = parse(path, file);
      Imf::InputFile in(path.c_str());
      // The lookup gives null when the attribute is absent, so this must stop the test before the
      // next line dereferences it.
      ASSERT_NE(nullptr, in.header().findTypedAttribute<Imf::StringAttribute>("kfb2_layers_json"));
      EXPECT_EQ("[]", in.header().findTypedAttribute<Imf::StringAttribute>("kfb2_layers_json")->value());
    }
    EXPECT_EQ(35.0f, counter.camera.cameraFocalLength);
    EXPECT_EQ(7.0f, counter.camera.cameraTransform[3]);
    EXPECT_EQ("farm-3", counter.host);
    EXPECT_EQ(2, counter.channels);
  }
}

}  // namespace
