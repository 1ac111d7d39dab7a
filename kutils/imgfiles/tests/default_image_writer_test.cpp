/*
 * Exercises the default image writer from its factory and default options to files saved in a
 * scratch directory. The settings interfaces it hands out by id work on one options object inside
 * the writer, so a value set through an interface is what the writer's options then show. During a
 * save the region that supplies the pixels also lists the writer's interfaces, and the tests check
 * that it no longer does afterwards. The file name and the save flags decide between one file per
 * channel and one multi-channel file.
 */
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
  // The cast holds because this factory makes a DefaultImageWriter; it is needed to reach
  // options().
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
  // The id and the cast type must name the same interface, since static_cast checks nothing at run
  // time.
  auto* options = static_cast<KUtils::ImageWriterOptionsInterface*>(writer->getInterface(KUtils::ImageWriterOptionsInterface::kInterfaceID));
  ASSERT_NE(nullptr, options);
  // Equal addresses prove that the interface refers to the writer's own options, not to a copy.
  EXPECT_EQ(&writer->options(), &options->options);
  EXPECT_EQ(11, iface->getFileTypeCount());
  KUtils::ImageFileTypeRow row{};
  EXPECT_TRUE(iface->getFileType(8, &row));
  EXPECT_STREQ("tif;tiff;tx;tex", row.extensions);
  // Marks the row, so the next call shows that an index equal to the count, 11, fails without
  // touching the caller's data.
  std::strcpy(row.extensions, "kept");
  EXPECT_FALSE(iface->getFileType(11, &row));
  EXPECT_STREQ("kept", row.extensions);
  char name[256];
  // A false result means success here, as with the error codes below. Frame 7 is padded to four
  // digits and goes before the extension.
  EXPECT_FALSE(iface->getOutputFileName(CharString("C:/out/beauty.png"), -1, KUtils::SaveFlag::FrameNumber, 7, name, sizeof name));
  EXPECT_STREQ("C:/out/beauty.0007.png", name);
  KUtils::deleteImageWriter(iface);
  KUtils::deleteImageWriter(nullptr);
}

TEST(DefaultImageWriter, RoutesByNameAndFlags) {
  imgtest::ScratchDir dir;
  KUtils::KLRegionData region;
  // Channels and rectangle come before allocateStorage, because the storage needed depends on
  // both.
  region.setChannelCount(2);
  region.setChannel(0, KUtils::ChannelType::AColor, 1, "RGB color", 0);
  region.setChannel(1, KUtils::ChannelType::Color, 1001, "Diffuse", 0);
  region.setRect(0, 0, 4, 3);
  region.allocateStorage();
  KUtils::DefaultImageWriter writer;
  // Differs from the default of 2, so finding 10 in the file proves that this writer's options
  // were used.
  writer.options().tgaImageType = 10;
  KUtils::ErrorCode out;
  // Element saving: one file per channel, written with the writer's options.
  const std::string tga = dir.file("shot.tga");
  // An ErrorCode tests true on failure, and out then supplies the message. The first channel takes
  // the plain name, shot.tga; the second puts its channel name before the extension.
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
  // The upper-case extension is recognised as EXR and kept as given, so a wrong turn into element
  // saving would leave a file of exactly this name.
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.Diffuse.EXR")));
  ASSERT_FALSE(writer.writeImage(out, CharString(dir.file("a.klimg").c_str()), -1, &region, 0, 1));
  EXPECT_TRUE(std::filesystem::exists(dir.file("a.klimg")));
  // The same kind of file without the multi-layer flag is saved per channel.
  ASSERT_FALSE(writer.writeImage(out, CharString(dir.file("b.exr").c_str()), -1, &region, 0, 1));
  EXPECT_TRUE(std::filesystem::exists(dir.file("b.Diffuse.exr")));
  EXPECT_EQ(5, writer.writeImage(out, CharString(dir.file("noextension").c_str()), -1, &region, 0, 1).getErrorCode(0));
  // Checked again after a failed save: the error path must leave no interface behind on the region
  // either.
  EXPECT_EQ(nullptr, region.getInterface(KUtils::ImageWriterOptionsInterface::kInterfaceID));
}

// A host's EXIF block, lent for as long as the host lives.
class HostExif final : public KUtils::ExifDataInterface {
 public:
  PluginBase* getOwner() const override { return nullptr; }
  // borrow lends the block without copying it, so this object must outlive every use of the array.
  // The counter lets the test see how often the block was asked for.
  void getExifData(KUtils::SharedArray<char>& data) override {
    ++calls;
    data = KUtils::SharedArray<char>::borrow(block.data(), static_cast<int32_t>(block.size()));
  }
  // The explicit length 8 keeps the zero bytes; without it the string would end at the first one.
  // With the 9 characters of "exif-test" the block is 17 bytes long.
  std::string block = std::string("MM\0*\0\0\0\x08", 8) + "exif-test";
  int calls = 0;
};

TEST(DefaultImageWriter, PngFilesCarryTheHostsExifBlock) {
  imgtest::ScratchDir dir;
  KUtils::KLRegionData region;
  region.setChannelCount(1);
  region.setChannel(0, KUtils::ChannelType::AColor, 1, "RGB color", 0);
  region.setRect(0, 0, 4, 3);
  region.allocateStorage();
  KUtils::DefaultImageWriter writer;
  HostExif exif;
  ASSERT_TRUE(writer.addInterface(&exif, 0));
  KUtils::ErrorCode out;
  const std::string png = dir.file("shot.png");
  ASSERT_FALSE(writer.writeImage(out, CharString(png.c_str()), -1, &region, 0, 1)) << out.toString().ptr();
  EXPECT_EQ(1, exif.calls);
  // The chunk: big-endian length, "eXIf", the block as given.
  const std::vector<uint8_t> bytes = imgtest::readBytes(png);
  // Built from iterators, so zero bytes in the PNG do not cut the text short before the search.
  const std::string text(bytes.begin(), bytes.end());
  const size_t at = text.find("eXIf");
  ASSERT_NE(std::string::npos, at);
  // Guards the subtraction below: at is unsigned, and at - 4 would wrap to a huge position.
  ASSERT_GE(at, 4u);
  // 0x11 is 17, the size of the block alone; the four letters of the chunk name are not counted.
  EXPECT_EQ(std::string("\0\0\0\x11", 4), text.substr(at - 4, 4));
  EXPECT_EQ(exif.block, text.substr(at + 4, exif.block.size()));
  // The source owner lists the host's interface only while the image is saved.
  EXPECT_EQ(nullptr, region.getInterface(KUtils::ExifDataInterface::kInterfaceID));
  // exif is declared after writer and so destroyed first; removing it here keeps the writer from
  // holding a pointer to a dead object.
  writer.removeInterface(&exif);
}

TEST(DefaultImageWriter, SettingsInterfacesReachTheOptions) {
  KUtils::DefaultImageWriter writer;
  // Callers find these interfaces by number, so each id must keep giving an interface with this
  // name. Two ids share one name because both lead to the same EXR settings.
  struct Row {
    uint64_t id;
    const char* name;
  } rows[] = {
      {2005120902, "EXT_IMAGE_WRITER_INTERFACE"},    {2021102177, "EXT_EXRSETTINGS2"},
      {2007020801, "EXT_EXRSETTINGS2"},              {2007101701, "EXT_IMAGE_WRITER_FILENAME_FORMAT"},
      {2007111501, "EXT_PNGSETTINGS"},               {2007111505, "EXT_JPEGSETTINGS"},
      {2008012306, "EXT_TIFFSETTINGS"},              {2010050702, "EXT_SGISETTINGS"},
      {2010081801, "EXT_RAW_IMAGE_SETTINGS"},        {2010110901, "EXT_TGASETTINGS"},
      {2014100901, "EXT_COLOR_CORRECTION_SETTINGS"}, {2015111116, "EXT_KELO_INFO"},
      {2021101401, "EXT_IMAGE_WRITER_OPTIONS"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PluginInterface* iface = writer.getInterface(r.id);
    ASSERT_NE(nullptr, iface);
    EXPECT_STREQ(r.name, iface->getInterfaceName());
    EXPECT_EQ(&writer, iface->getOwner());
  }
  // Both EXR ids give one sub-object.
  EXPECT_EQ(writer.getInterface(2007020801), writer.getInterface(2021102177));
  EXPECT_EQ(nullptr, writer.getInterface(2024061802));

  auto* png = static_cast<KUtils::PngSettingsInterface*>(writer.getInterface(KUtils::PngSettingsInterface::kInterfaceID));
  png->setPngBitsPerChannel(16);
  EXPECT_EQ(16, writer.options().pngBitsPerChannel);
  // Still the default: setting the bit depth must not disturb its neighbour in the options.
  EXPECT_EQ(5, png->getPngCompressionLevel());
  auto* exr = static_cast<KUtils::ExrSettingsInterface*>(writer.getInterface(KUtils::ExrSettingsInterface::kInterfaceID));
  exr->setExrOffset(3, -4);
  exr->setExrExtraAttributes(CharString("a=1"));
  int32_t x = 0, y = 0;
  exr->getExrOffset(x, y);
  EXPECT_EQ(3, x);
  EXPECT_EQ(-4, y);
  EXPECT_STREQ("a=1", exr->getExrExtraAttributes().ptr());
  auto* raw = static_cast<KUtils::RawImageSettingsInterface*>(writer.getInterface(KUtils::RawImageSettingsInterface::kInterfaceID));
  raw->setRegion({0, 1, 2, 3, 4});
  // The argument was a temporary, so the values must have been copied; the pointer returned leads
  // to the writer's own region.
  EXPECT_EQ(&writer.options().region, raw->getRegion());
  EXPECT_EQ(4, raw->getRegion()->height);
  SceneInfo scene;
  scene.sceneName = CharString("shot");
  raw->setSceneInfo(scene);
  // Changing the caller's object after the call shows that the writer stored its own copy of the
  // scene name.
  scene.sceneName = CharString("changed");
  EXPECT_STREQ("shot", raw->getSceneInfo()->sceneName.ptr());
  auto* info = static_cast<KUtils::KeloInfoInterface*>(writer.getInterface(KUtils::KeloInfoInterface::kInterfaceID));
  EXPECT_EQ(0u, info->getRendererInfo().count());  // a fresh writer stores none
  KeloInfoMap map;
  map.insert("host", CharString("test"));
  info->setRendererInfo(map);
  // Added after the map was handed over, so it must be absent from the stored one.
  map.insert("later", CharString("x"));
  const KeloInfoMap stored = info->getRendererInfo();
  // Must stop the test when the key is missing, because the next line reads through the iterator.
  ASSERT_NE(stored.end(), stored.find("host"));
  EXPECT_STREQ("test", stored.find("host").value().ptr());
  EXPECT_EQ(stored.end(), stored.find("later"));
}

}  // namespace
