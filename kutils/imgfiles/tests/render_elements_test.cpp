/*
 * Tests how render channels are turned into separate image files, and how Cryptomatte attributes
 * are shared out between those files. The name tests call buildElementFileName alone, while the
 * saving tests fill a small region, run saveRenderElements on it and look at what appears in a
 * scratch folder. The Cryptomatte part first checks the lookup that ties an attribute key to a
 * layer name, then an EXR save in which that link decides which file gets which attributes.
 */
#include "kutils/imgfiles/render_elements.h"

#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <filesystem>
#include <string>

#include "image_fixtures.h"
#include "kutils/imgfiles/cryptomatte.h"
#include "kutils/imgfiles/image_writer.h"
#include "support/region_doubles.h"

namespace {

using KUtils::CharString;
using KUtils::ChannelInfo;

// Fixes the separator to '.', the frame to 7 and the padding to 4 digits, so a case that asks for
// the frame must show "0007". The result is copied into a string before the local buffer goes
// away.
std::string element(const char* file, int alias, const char* channel, bool addFrame, bool folders, bool rgba) {
  char out[1024];
  const ChannelInfo info{2, channel, alias};
  KUtils::buildElementFileName(CharString(file), info, '.', addFrame, 7, 4, out, sizeof out, folders, rgba);
  return out;
}

// The main colour, alias 1, gets no suffix. Other channels add their name before the extension,
// unless the path holds the <reName> tag, which is replaced wherever it stands, folders included.
// For the main colour the tag vanishes together with its dot. Spaces, dots and slashes in a
// channel name each become one underscore, so "../../etc/x" turns into six underscores, "etc", one
// underscore and "x".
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

// Five channels cover the ways an element can be treated: main colour, alpha, two ordinary
// elements and one carrying flag 0x200, which must produce no file.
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
  // The -1 leads to every eligible channel being saved, where the last call of this test passes a
  // channel index instead. The 3 is the frame number and the 4 its digit count.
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
  // The files of the first save are removed so that finding Specular afterwards proves this second
  // call wrote it. A directory cannot be opened as a file for writing, which forces the failure.
  fs::remove(dir.file("beauty.Diffuse.png"));
  fs::create_directory(dir.file("beauty.Diffuse.png"));
  const KUtils::ErrorCode failed =
      KUtils::saveRenderElements(out, CharString(base.c_str()), &region, -1, 3, '.', 4, false, 0, false);
  EXPECT_EQ(1, failed.getErrorCode(0));
  EXPECT_TRUE(fs::exists(dir.file("beauty.Specular.png")));
  // Flags are 0 this time, so alpha is written; the first save skipped it and left no such file
  // behind.
  EXPECT_TRUE(fs::exists(dir.file("beauty.Alpha.png")));

  // Element folders are made; the frame goes in with 0x4, not with 0x4000.
  ASSERT_FALSE(KUtils::saveRenderElements(out, CharString(base.c_str()), &region, -1, 3, '.', 4, true,
                                          KUtils::SaveFlag::FrameNumber, false));
  // The directory still standing at beauty.Diffuse.png does not disturb these saves, because each
  // element now goes into a folder of its own.
  EXPECT_TRUE(fs::exists(dir.file("Specular/beauty.Specular.0003.png")));
  ASSERT_FALSE(KUtils::saveRenderElements(out, CharString(base.c_str()), &region, -1, 3, '.', 4, true,
                                          KUtils::SaveFlag::FrameNumber | KUtils::SaveFlag::NoFrameInElements, false));
  EXPECT_TRUE(fs::exists(dir.file("Specular/beauty.Specular.png")));
  // Index 11 lies outside the region's five channels.
  EXPECT_EQ(5, KUtils::saveRenderElements(out, CharString(base.c_str()), &region, 11, 3, '.', 4, false, 0, false).getErrorCode(0));
}

}  // namespace

namespace {

// A key counts only if it has exactly three parts: "cryptomatte", a hexadecimal id and "name". Of
// the six calls only the first meets this, and the null key is ignored.
TEST(Cryptomatte, LookupTakesLayerNames) {
  KUtils::CryptomatteChannelLookup lookup;
  lookup.add("cryptomatte/3ae39a5/name", "CryptoObject");
  lookup.add("cryptomatte/zz/name", "NotHex");
  lookup.add("cryptomatte/3ae39a5/manifest", "{}");
  lookup.add("cryptomatte/12/name/extra", "FourParts");
  lookup.add("other/12/name", "WrongFirst");
  lookup.add(nullptr, "x");
  EXPECT_EQ(1, lookup.count());
  // The last part of the key plays no role in a search: the id leads to the layer name, whether
  // the key ends in "hash" or "manifest".
  EXPECT_STREQ("CryptoObject", lookup.find("cryptomatte/3ae39a5/hash"));
  // Ids are compared whole; this one is the stored id without its final digit and must not match.
  EXPECT_EQ(nullptr, lookup.find("cryptomatte/3ae39a/hash"));
  // The channel carries the layer name plus a number, so the match is not on the full string.
  EXPECT_TRUE(lookup.namesLayerChannel("CryptoObject00"));
  EXPECT_FALSE(lookup.namesLayerChannel("Diffuse"));

  // From the attribute text: numbers and tuples are skipped, quotes removed.
  KUtils::CryptomatteChannelLookup parsed;
  KUtils::ErrorCode out;
  EXPECT_FALSE(KUtils::parseCryptomatteLookup(out, parsed,
                                              "a=1; cryptomatte/00ff/name='CryptoMaterial'; t=(1, 2); "
                                              "cryptomatte/abc/name=(1,2)"));
  // The "abc" key has the right form, but its value is a tuple, so only the quoted entry is kept.
  EXPECT_EQ(1, parsed.count());
  EXPECT_STREQ("CryptoMaterial", parsed.find("cryptomatte/00ff/manifest"));
  // An attribute without a value is a syntax error, and the error is also left in out, naming the
  // parser as its source.
  EXPECT_EQ(-2, KUtils::parseCryptomatteLookup(out, parsed, "a= ;").getErrorCode(0));
  EXPECT_STREQ(KUtils::CryptomatteChannelLookup::kParserWhere, out.head()->where);
}

// One attribute string goes in for the whole save. The keys of a Cryptomatte layer must end up
// only in that layer's file, while the unrelated "note" must reach both.
TEST(Cryptomatte, EachLayersManifestGoesIntoItsOwnFile) {
  imgtest::ScratchDir dir;
  KUtils::KLRegionData region;
  region.setChannelCount(2);
  region.setChannel(0, KUtils::ChannelType::Color, 1000, "CryptoObject00", 0);
  region.setChannel(1, KUtils::ChannelType::Color, 1001, "Diffuse", 0);
  region.setRect(0, 0, 3, 2);
  region.allocateStorage();
  KUtils::ImageWriterOptionsInterface options(&region);
  options.options.exrCompression = 9;  // DWAA
  // Asks for half floats, which the Diffuse file follows and the Cryptomatte file overrides.
  options.options.exrBitsPerChannel = 16;
  options.options.exrExtraAttributes =
      CharString("cryptomatte/3ae39a5/name=CryptoObject; cryptomatte/3ae39a5/manifest=\"{}\"; note=hi");
  region.addInterface(&options, 0);
  KUtils::ErrorCode out;
  const std::string base = dir.file("shot.exr");
  ASSERT_FALSE(KUtils::saveRenderElements(out, CharString(base.c_str()), &region, -1, 1, '.', 4, false, 0, false))
      << out.toString().ptr();
  // Unregisters the options while they still exist; they are declared after the region and so are
  // destroyed before it.
  region.removeInterface(&options);
  Imf::InputFile crypto(dir.file("shot.CryptoObject00.exr").c_str());
  Imf::InputFile diffuse(dir.file("shot.Diffuse.exr").c_str());
  // findTypedAttribute returns null when the attribute is absent or has another type, so these
  // checks also prove it was stored as a string.
  EXPECT_NE(nullptr, crypto.header().findTypedAttribute<Imf::StringAttribute>("cryptomatte/3ae39a5/manifest"));
  EXPECT_NE(nullptr, crypto.header().findTypedAttribute<Imf::StringAttribute>("note"));
  EXPECT_EQ(nullptr, diffuse.header().findTypedAttribute<Imf::StringAttribute>("cryptomatte/3ae39a5/manifest"));
  EXPECT_EQ(nullptr, diffuse.header().findTypedAttribute<Imf::StringAttribute>("cryptomatte/3ae39a5/name"));
  EXPECT_NE(nullptr, diffuse.header().findTypedAttribute<Imf::StringAttribute>("note"));
  // The layer's image keeps full floats in channels "red", "green", "blue".
  const Imf::Channel* red = crypto.header().channels().findChannel("red");
  ASSERT_NE(nullptr, red);
  // Cryptomatte keeps object ids as the bit patterns of 32-bit floats. Converting them to half
  // would change the ids, so the 16-bit option must not apply here.
  EXPECT_EQ(Imf::FLOAT, red->type);
  ASSERT_NE(nullptr, diffuse.header().channels().findChannel("R"));
  EXPECT_EQ(Imf::HALF, diffuse.header().channels().findChannel("R")->type);
}

}  // namespace
