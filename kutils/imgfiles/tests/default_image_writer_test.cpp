#include "kutils/imgfiles/default_image_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "image_fixtures.h"
#include "support/region_doubles.h"

namespace {

using KUtils::CharString;

TEST(DefaultImageWriter, DefaultsInterfacesAndFileTypes) {
  KUtils::ImageWriterInterface* iface = KUtils::newDefaultImageWriter();
  ASSERT_NE(nullptr, iface);
  auto* writer = static_cast<KUtils::DefaultImageWriter*>(iface);
  const KUtils::ImageWriterOptions& o = writer->options();
  EXPECT_EQ(5, o.pngCompressionLevel);
  EXPECT_EQ(8, o.pngBitsPerChannel);
  EXPECT_EQ(85, o.jpegQuality);
  EXPECT_EQ(2, o.tgaImageType);
  EXPECT_EQ(8, o.tiffBitsPerChannel);
  EXPECT_EQ(0, o.tiffInterleaved);
  EXPECT_EQ(8, o.sgiBitsPerChannel);
  EXPECT_EQ(32, o.exrBitsPerChannel);
  EXPECT_EQ(iface, writer->getInterface(KUtils::ImageWriterInterface::kInterfaceID));
  auto* options = static_cast<KUtils::ImageWriterOptionsInterface*>(writer->getInterface(KUtils::ImageWriterOptionsInterface::kInterfaceID));
  ASSERT_NE(nullptr, options);
  EXPECT_EQ(&writer->options(), &options->options);
  EXPECT_EQ(11, iface->getFileTypeCount());
  KUtils::ImageFileTypeRow row{};
  EXPECT_TRUE(iface->getFileType(8, &row));
  EXPECT_STREQ("tif;tiff;tx;tex", row.extensions);
  std::strcpy(row.extensions, "kept");
  EXPECT_FALSE(iface->getFileType(11, &row));
  EXPECT_STREQ("kept", row.extensions);
  char name[256];
  EXPECT_FALSE(iface->getOutputFileName(CharString("C:/out/beauty.png"), -1, KUtils::SaveFlag::FrameNumber, 7, name, sizeof name));
  EXPECT_STREQ("C:/out/beauty.0007.png", name);
  KUtils::deleteImageWriter(iface);
  KUtils::deleteImageWriter(nullptr);
}

TEST(DefaultImageWriter, RoutesByNameAndFlags) {
  imgtest::ScratchDir dir;
  KUtils::KLRegionData region;
  region.setChannelCount(2);
  region.setChannel(0, KUtils::ChannelType::AColor, 1, "RGB color", 0);
  region.setChannel(1, KUtils::ChannelType::Color, 1001, "Diffuse", 0);
  region.setRect(0, 0, 4, 3);
  region.allocateStorage();
  KUtils::DefaultImageWriter writer;
  writer.options().tgaImageType = 10;
  KUtils::ErrorCode out;
  // Element saving: one file per channel, written with the writer's options.
  const std::string tga = dir.file("shot.tga");
  ASSERT_FALSE(writer.writeImage(out, CharString(tga.c_str()), -1, &region, 0, 1)) << out.toString().ptr();
  EXPECT_TRUE(std::filesystem::exists(dir.file("shot.Diffuse.tga")));
  EXPECT_EQ(10, imgtest::readBytes(tga)[2]);  // run-length TGA from the options
  // The source owner lists none of the writer's interfaces afterwards.
  EXPECT_EQ(nullptr, region.getInterface(KUtils::ImageWriterOptionsInterface::kInterfaceID));

  // Multi-layer EXR and klimg go to the multi-channel writer: no element
  // files (without region data only the tags are written; an EXR file is
  // made when it gets pixels).
  ASSERT_FALSE(writer.writeImage(out, CharString(dir.file("a.EXR").c_str()), -1, &region, KUtils::SaveFlag::MultiLayerExr, 1))
      << out.toString().ptr();
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.Diffuse.EXR")));
  ASSERT_FALSE(writer.writeImage(out, CharString(dir.file("a.klimg").c_str()), -1, &region, 0, 1));
  EXPECT_TRUE(std::filesystem::exists(dir.file("a.klimg")));
  ASSERT_FALSE(writer.writeImage(out, CharString(dir.file("b.exr").c_str()), -1, &region, 0, 1));
  EXPECT_TRUE(std::filesystem::exists(dir.file("b.Diffuse.exr")));
  EXPECT_EQ(5, writer.writeImage(out, CharString(dir.file("noextension").c_str()), -1, &region, 0, 1).getErrorCode(0));
  EXPECT_EQ(nullptr, region.getInterface(KUtils::ImageWriterOptionsInterface::kInterfaceID));
}

}  // namespace
