#include "kutils/imgfiles/render_elements.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image_fixtures.h"
#include "kutils/imgfiles/image_writer.h"
#include "support/region_doubles.h"

namespace {

using KUtils::CharString;
using KUtils::ChannelInfo;

std::string element(const char* file, int alias, const char* channel, bool addFrame, bool folders, bool rgba) {
  char out[1024];
  const ChannelInfo info{2, channel, alias};
  KUtils::buildElementFileName(CharString(file), info, '.', addFrame, 7, 4, out, sizeof out, folders, rgba);
  return out;
}

TEST(RenderElements, FileNames) {
  struct Case {
    const char* file;
    int alias;
    const char* channel;
    bool addFrame, folders, rgba;
    const char* expected;
  };
  const Case cases[] = {
      {"C:/out/beauty.png", 1, "RGB color", false, false, false, "C:/out/beauty.png"},
      {"C:/out/beauty.png", 1000, "Diffuse", false, false, false, "C:/out/beauty.Diffuse.png"},
      {"C:/out/beauty.png", 1000, "Diffuse", false, true, false, "C:/out/Diffuse/beauty.Diffuse.png"},
      {"C:/out/<reName>/img_<reName>.exr", 1000, "Diffuse", false, false, false, "C:/out/Diffuse/img_Diffuse.exr"},
      {"C:/out/beauty.png", 1000, "Diffuse", true, false, false, "C:/out/beauty.Diffuse.0007.png"},
      {"C:/out/beauty.png", 126, "RGB color", false, true, true, "C:/out/rgba/beauty.rgba.png"},
      {"C:/out/beauty.<reName>.png", 1, "RGB color", false, false, false, "C:/out/beauty.png"},
      {"/out/beauty.png", 1000, "Z depth", false, false, false, "/out/beauty.Z_depth.png"},
      // A channel name never climbs out of the output folder.
      {"/out/beauty.png", 1000, "../../etc/x", false, true, false, "/out/______etc_x/beauty.______etc_x.png"},
      {"/out/<reName>.png", 1000, "..\\evil", false, false, false, "/out/___evil.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, element(c.file, c.alias, c.channel, c.addFrame, c.folders, c.rgba)) << c.channel;
}

TEST(RenderElements, SavesEveryChannelAndReportsTheFirstFailure) {
  imgtest::ScratchDir dir;
  KUtils::KLRegionData region;
  region.setChannelCount(5);
  region.setChannel(0, KUtils::ChannelType::AColor, 1, "RGB color", 0);
  region.setChannel(1, KUtils::ChannelType::Color, 2, "Alpha", 0);
  region.setChannel(2, KUtils::ChannelType::Color, 1001, "Diffuse", 0);
  region.setChannel(3, KUtils::ChannelType::Color, 1002, "Hidden", 0x200);
  region.setChannel(4, KUtils::ChannelType::Color, 1003, "Specular", 0);
  region.setRect(0, 0, 4, 3);
  region.allocateStorage();
  const std::string base = dir.file("beauty.png");
  KUtils::ErrorCode out;
  ASSERT_FALSE(KUtils::saveRenderElements(out, CharString(base.c_str()), &region, -1, 3, '.', 4, false,
                                          KUtils::SaveFlag::SkipAlphaElements, false))
      << out.toString().ptr();
  namespace fs = std::filesystem;
  EXPECT_TRUE(fs::exists(dir.file("beauty.png")));
  EXPECT_TRUE(fs::exists(dir.file("beauty.Diffuse.png")));
  EXPECT_TRUE(fs::exists(dir.file("beauty.Specular.png")));
  EXPECT_FALSE(fs::exists(dir.file("beauty.Alpha.png")));
  EXPECT_FALSE(fs::exists(dir.file("beauty.Hidden.png")));

  // A folder where the Diffuse file should go: that channel fails, Specular
  // is still written, and the Diffuse failure is what comes back.
  fs::remove(dir.file("beauty.Specular.png"));
  fs::remove(dir.file("beauty.Diffuse.png"));
  fs::create_directory(dir.file("beauty.Diffuse.png"));
  const KUtils::ErrorCode failed =
      KUtils::saveRenderElements(out, CharString(base.c_str()), &region, -1, 3, '.', 4, false, 0, false);
  EXPECT_EQ(1, failed.getErrorCode(0));
  EXPECT_TRUE(fs::exists(dir.file("beauty.Specular.png")));
  EXPECT_TRUE(fs::exists(dir.file("beauty.Alpha.png")));

  // Element folders are made; the frame goes in with 0x4, not with 0x4000.
  ASSERT_FALSE(KUtils::saveRenderElements(out, CharString(base.c_str()), &region, -1, 3, '.', 4, true,
                                          KUtils::SaveFlag::FrameNumber, false));
  EXPECT_TRUE(fs::exists(dir.file("Specular/beauty.Specular.0003.png")));
  ASSERT_FALSE(KUtils::saveRenderElements(out, CharString(base.c_str()), &region, -1, 3, '.', 4, true,
                                          KUtils::SaveFlag::FrameNumber | KUtils::SaveFlag::NoFrameInElements, false));
  EXPECT_TRUE(fs::exists(dir.file("Specular/beauty.Specular.png")));
  EXPECT_EQ(5, KUtils::saveRenderElements(out, CharString(base.c_str()), &region, 11, 3, '.', 4, false, 0, false).getErrorCode(0));
}

}  // namespace
