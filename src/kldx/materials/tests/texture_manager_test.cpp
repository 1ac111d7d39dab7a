// Texture slots: keys and sharing, formats, counted handles, index reuse,
// created textures and their pixels.

#include <gtest/gtest.h>

#include "kldx/textures/profile_textures.h"
#include "kldx/textures/texture_manager.h"
#include "kutils/threads/thread_manager.h"
#include "texture_test_support.h"

namespace {

using kldx::TextureColorInfo;
using kldx::TextureHandle;
using kldx::TextureManager;
using kldx::TextureOptions;
using namespace kldx_test;

// Checks how textures are named, stored and counted. A file request becomes a key made from path
// and options; equal keys lead to one slot, and the handles given out count references and uses on
// it. Requests are queued until loadPendingTextures runs, and a queued request holds a reference
// of its own. When the last reference goes, the slot is freed and its index can be given out
// again. Created textures skip the file and get their pixels through setTexturePixels or the
// profile store.
TEST(TextureKey, SuffixesInOrder) {
  struct Case {
    bool normal;
    uint32_t blue2Z;
    bool isSigned;
    const char* space;
    const char* key;
  };
  // blue2Z enters the key only together with the normal map option: with 7 alone the key is the
  // bare path, so such a request shares the plain texture's slot.
  const Case cases[] = {
      {false, 0, false, "", "/t/a.png"},
      {true, 0, false, "", "/t/a.png:forLinearNormalMapInTangentSpace"},
      {true, 7, false, "", "/t/a.png:forLinearNormalMapInTangentSpace:blue2Z_7"},
      {false, 7, false, "", "/t/a.png"},
      {false, 0, true, "acescg", "/t/a.png:signed:acescg"},
      {true, 2, true, "srgb", "/t/a.png:forLinearNormalMapInTangentSpace:blue2Z_2:signed:srgb"},
  };
  for (const Case& c : cases) {
    TextureOptions options;
    options.forLinearNormalMapInTangentSpace = c.normal;
    options.blue2Z = c.blue2Z;
    options.isSigned = c.isSigned;
    options.colorSpaceName = c.space;
    EXPECT_STREQ(kldx::makeTextureKey("/t/a.png", &options).ptr(), c.key);
  }
  // Null options give the same key as default ones.
  EXPECT_STREQ(kldx::makeTextureKey("/t/a.png", nullptr).ptr(), "/t/a.png");
}

TEST(TextureFormat, ByChannelsAndBits) {
  struct Case {
    uint32_t channels, bits;
    bool isSigned;
    DXGI_FORMAT format;
  };
  // Three channels have a format only at 32 bits. The signed flag matters only for four 8-bit
  // channels; a single signed 8-bit channel still gets the unsigned format.
  const Case cases[] = {
      {1, 32, false, DXGI_FORMAT_R32_FLOAT},          {2, 32, false, DXGI_FORMAT_R32G32_FLOAT},
      {3, 32, false, DXGI_FORMAT_R32G32B32_FLOAT},    {4, 32, true, DXGI_FORMAT_R32G32B32A32_FLOAT},
      {1, 16, false, DXGI_FORMAT_R16_FLOAT},          {2, 16, false, DXGI_FORMAT_R16G16_FLOAT},
      {3, 16, false, DXGI_FORMAT_UNKNOWN},            {4, 16, false, DXGI_FORMAT_R16G16B16A16_FLOAT},
      {1, 8, true, DXGI_FORMAT_R8_UNORM},             {2, 8, false, DXGI_FORMAT_R8G8_UNORM},
      {3, 8, false, DXGI_FORMAT_UNKNOWN},             {4, 8, false, DXGI_FORMAT_R8G8B8A8_UNORM},
      {4, 8, true, DXGI_FORMAT_R8G8B8A8_SNORM},       {4, 24, false, DXGI_FORMAT_UNKNOWN},
      {1, 0, false, DXGI_FORMAT_UNKNOWN},             {0, 8, false, DXGI_FORMAT_UNKNOWN},
      {5, 32, false, DXGI_FORMAT_UNKNOWN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kldx::getTextureFormat(c.channels, c.bits, c.isSigned), c.format) << c.channels << " x " << c.bits;
  }
}

// The members are destroyed in reverse order, so the manager goes first, while the pool and the
// folder it works with still exist. Keep it declared last.
class TextureManagerTest : public ::testing::Test {
 protected:
  TempFolder folder;
  FolderResolver resolver{folder.path()};
  KUtils::WinThreadManager pool{nullptr};
  TextureManager manager{{}, &pool};

  int32_t slotRefs(int32_t index) {
    // -99 stands for a missing slot, so a failed lookup cannot pass for a count of 0.
    return manager.withSlot(index, [](const TextureManager::TextureSlot* s) { return s ? s->refCount.load() : -99; });
  }
  int32_t slotUses(int32_t index) {
    return manager.withSlot(index, [](const TextureManager::TextureSlot* s) { return s ? s->usageCount.load() : -99; });
  }
  // A small 4 x 4 texture with four 8-bit channels and no pixels, for tests that care only about
  // slots and counts.
  TextureHandle created() { return manager.createTexture(4, 4, 4, 8, false, nullptr, false, true, 1); }
};

TEST_F(TextureManagerTest, FileTexturesShareBySameKey) {
  writePng(folder.path() / "a.png", 2, 2, std::vector<uint32_t>(4, 0xFF0000FF));
  TextureOptions plain;
  TextureOptions blueOnly;
  // Set without the normal map option, so it must not lead to a slot of its own.
  blueOnly.blue2Z = 3;
  TextureOptions normal;
  normal.forLinearNormalMapInTangentSpace = true;
  TextureOptions signedSpace;
  signedSpace.isSigned = true;
  signedSpace.colorSpaceName = "acescg";

  const TextureHandle a = manager.addTextureFromFile("a.png", &resolver, {}, nullptr);
  const TextureHandle b = manager.addTextureFromFile("a.png", &resolver, {}, &plain);
  const TextureHandle c = manager.addTextureFromFile("a.png", &resolver, {}, &blueOnly);
  const TextureHandle d = manager.addTextureFromFile("a.png", &resolver, {}, &normal);
  const TextureHandle e = manager.addTextureFromFile("a.png", &resolver, {}, &signedSpace);
  ASSERT_GE(a.index, 0);
  EXPECT_EQ(b.index, a.index);
  EXPECT_EQ(c.index, a.index);
  EXPECT_NE(d.index, a.index);
  EXPECT_NE(e.index, a.index);
  EXPECT_NE(e.index, d.index);
  EXPECT_EQ(manager.getTextureFilePath(a.index), KUtils::CharString((folder.path() / "a.png").c_str()));

  // In-memory files never share.
  const auto bytes = readBytes(folder.path() / "a.png");
  const TextureHandle m1 = manager.addTextureFromFileData(bytes.data(), static_cast<int64_t>(bytes.size()), "png", {}, nullptr);
  const TextureHandle m2 = manager.addTextureFromFileData(bytes.data(), static_cast<int64_t>(bytes.size()), "png", {}, nullptr);
  EXPECT_NE(m1.index, m2.index);
  // Loading comes before the counts are checked because queued requests hold references too;
  // afterwards only those of the handles remain.
  manager.loadPendingTextures(false, nullptr, nullptr);
  // a, b and c share one slot, each with one reference and one use.
  EXPECT_EQ(slotRefs(a.index), 3);
  EXPECT_EQ(slotUses(a.index), 3);
  for (const TextureHandle& h : {a, b, c, d, e, m1, m2}) h.release();
  EXPECT_EQ(slotRefs(a.index), 0);
  // A freed slot gives up its path, so the lookup returns a null string.
  EXPECT_EQ(manager.getTextureFilePath(a.index).ptr(), nullptr);
}

// The resolution flag is not part of the key, so the requests share one slot. A later request can
// raise the flag, but one without it must not lower it for the user who needs full size.
TEST_F(TextureManagerTest, FullResolutionOnlyEverSet) {
  writePng(folder.path() / "f.png", 2, 2, std::vector<uint32_t>(4, 0x102030FF));
  auto fullRes = [&](int32_t index) {
    return manager.withSlot(index, [](const TextureManager::TextureSlot* s) { return s->colorInfo.fullResolution; });
  };
  const TextureHandle a = manager.addTextureFromFile("f.png", &resolver, {}, nullptr);
  EXPECT_FALSE(fullRes(a.index));
  // The first member is fullResolution; this request turns it on for the slot that a already
  // holds.
  const TextureHandle b = manager.addTextureFromFile("f.png", &resolver, TextureColorInfo{true, 0, 1.0f}, nullptr);
  EXPECT_TRUE(fullRes(a.index));
  const TextureHandle c = manager.addTextureFromFile("f.png", &resolver, {}, nullptr);
  EXPECT_TRUE(fullRes(a.index));
  manager.loadPendingTextures(false, nullptr, nullptr);
  for (const TextureHandle& h : {a, b, c}) h.release();
}

TEST_F(TextureManagerTest, EmptyRequestsGiveEmptyHandles) {
  EXPECT_TRUE(manager.addTextureFromFile(nullptr, &resolver, {}, nullptr).empty());
  EXPECT_TRUE(manager.addTextureFromFile("", &resolver, {}, nullptr).empty());
  EXPECT_TRUE(manager.addTextureFromBitmapPlugin(nullptr, {}, {}).empty());
  struct Bad {
    uint32_t w, h, channels, bits;
  };
  // Each entry breaks one rule: no width, no height, no channels, five channels, 16 bits. The last
  // is refused although four 16-bit channels do have a format.
  for (const Bad& b : {Bad{0, 4, 4, 8}, Bad{4, 0, 4, 8}, Bad{4, 4, 0, 8}, Bad{4, 4, 5, 8}, Bad{4, 4, 4, 16}}) {
    EXPECT_TRUE(manager.createTexture(b.w, b.h, b.channels, b.bits, false, nullptr, false, true, 1).empty());
  }
  // A refused request must not use up an index either.
  EXPECT_EQ(manager.getTextureCount(), 0u);
  // Operations on indices outside the table change nothing.
  manager.releaseTexture(7, true);
  manager.addUsage(-1, 1);
  EXPECT_EQ(manager.getTextureResource(3, 0).get(), nullptr);
  // An empty handle has no manager, so both calls must do nothing.
  TextureHandle{}.release();
  TextureHandle{}.retain();
}

TEST_F(TextureManagerTest, FreedIndicesComeBackLastFirst) {
  std::vector<TextureHandle> handles;
  for (int i = 0; i < 6; ++i) handles.push_back(created());
  EXPECT_EQ(handles[5].index, 5);
  EXPECT_EQ(manager.getTextureCount(), 6u);
  // Freed in the order 3, 5 and handed out again as 5, 3, like a stack. The count stays at 6
  // because the table reuses these entries instead of growing.
  handles[3].release();
  handles[5].release();
  const TextureHandle first = created();
  const TextureHandle second = created();
  EXPECT_EQ(first.index, 5);
  EXPECT_EQ(second.index, 3);
  EXPECT_EQ(manager.getTextureCount(), 6u);
  for (int i : {0, 1, 2, 4}) handles[static_cast<size_t>(i)].release();
  first.release();
  second.release();
}

TEST_F(TextureManagerTest, HandleCountsReferencesAndUses) {
  const TextureHandle h = created();
  EXPECT_EQ(slotRefs(h.index), 1);
  EXPECT_EQ(slotUses(h.index), 1);
  // The last member says whether the handle counts as a use. With false it keeps the slot alive
  // but leaves the usage count alone.
  TextureHandle unused{&manager, h.index, false};
  unused.retain();
  EXPECT_EQ(slotRefs(h.index), 2);
  EXPECT_EQ(slotUses(h.index), 1);
  TextureHandle copy;
  // assign takes a reference and, since h counts as a use, a use as well: references go from 2 to
  // 3 and uses from 1 to 2.
  copy.assign(h);
  EXPECT_EQ(slotRefs(h.index), 3);
  EXPECT_EQ(slotUses(h.index), 2);
  // Uses can drop to 0 without freeing the slot; only references decide its life.
  manager.addUsage(h.index, -2);
  EXPECT_EQ(slotUses(h.index), 0);
  // Restored because copy and h each take one use away when they are released.
  manager.addUsage(h.index, 2);
  copy.release();
  h.release();
  // The handle that does not count as a use still holds the slot on its own.
  EXPECT_EQ(slotRefs(h.index), 1);
  unused.release();
  EXPECT_EQ(slotRefs(h.index), 0);
}

TEST_F(TextureManagerTest, SetTexturePixelsNeedsAlignedPitch) {
  const TextureHandle h = manager.createTexture(100, 2, 4, 32, false, nullptr, false, true, 1);
  KUtils::SharedArray<float> pixels;
  // 512 floats are 2048 bytes, which is two rows at the 1024-byte pitch used below.
  pixels.allocate(256 * 2);
  auto level0 = [&] {
    return manager.withSlot(h.index, [](const TextureManager::TextureSlot* s) {
      return std::make_tuple(s->data.pixels32.count(), s->data.rowPitches[0], s->data.widths[0], s->data.format,
                             s->data.flags & kldx::kTexChannelCodeMask);
    });
  };
  const uint64_t before = manager.generation();
  // setTexturePixels gives up one reference of the handle it is passed, so one is added before
  // each call. This holds for the refused call too: after both, the count is back at 1.
  h.retain();
  // 1000 is not a multiple of 256, so the pixels are refused, and the generation must stay as it
  // was since nothing changed.
  manager.setTexturePixels(h, pixels, 1000);
  EXPECT_EQ(std::get<0>(level0()), 0);
  EXPECT_EQ(manager.generation(), before);
  h.retain();
  manager.setTexturePixels(h, pixels, 1024);
  // 1024 is 4 x 256 and is accepted. The slot now has all 512 floats, and the channel code in its
  // flags is 3 for four channels.
  EXPECT_EQ(level0(), std::make_tuple(512, 1024u, 100u, DXGI_FORMAT_R32G32B32A32_FLOAT, 3u));
  // The generation grows on an accepted change, which lets others notice that textures are
  // different.
  EXPECT_GT(manager.generation(), before);
  EXPECT_EQ(slotRefs(h.index), 1);
  h.release();
}

// A baked IES profile becomes a one-channel float texture of the manager:
// its rows land at the manager's aligned pitch, the slot is held and used
// until the store releases it, and releasing frees it.
TEST_F(TextureManagerTest, TheProfileStoreKeepsBakedProfilesAsFloatTextures) {
  kldx::TextureManagerProfileStore store(manager);
  const int slot = store.createTexture(3, 2);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(slotRefs(slot), 1);
  EXPECT_EQ(slotUses(slot), 1);
  const float texels[6] = {1, 2, 3, 4, 5, 6};
  // The source rows are packed, 3 x 4 = 12 bytes each, so the store has to copy row by row into
  // the wider pitch.
  store.uploadPixels(slot, texels, 3 * sizeof(float));
  // Uploading must leave the store's own reference in place.
  EXPECT_EQ(slotRefs(slot), 1);
  manager.withSlot(slot, [](const TextureManager::TextureSlot* s) {
    // Inside the lambda a failed ASSERT leaves only the lambda, not the test.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->data.format, DXGI_FORMAT_R32_FLOAT);
    ASSERT_EQ(s->data.rowPitches[0], 256u);
    ASSERT_EQ(s->data.pixels32.count(), 2 * 64);
    EXPECT_EQ(s->data.pixels32.data()[2], 3.0f);
    // 256 bytes are 64 floats, so the second row starts at index 64 with the value 4 and ends at
    // 66 with 6.
    EXPECT_EQ(s->data.pixels32.data()[64], 4.0f);
    EXPECT_EQ(s->data.pixels32.data()[66], 6.0f);
    // Index 3 lies just past the first row's three texels; the padding is zero.
    EXPECT_EQ(s->data.pixels32.data()[3], 0.0f);
  });
  store.releaseTexture(slot);
  EXPECT_EQ(slotRefs(slot), 0) << "the slot is free";
  EXPECT_EQ(slotUses(slot), 0);
  // A slot it did not make is left alone, and nothing is made of no size.
  store.releaseTexture(slot);
  EXPECT_EQ(store.createTexture(0, 4), -1);
}

TEST_F(TextureManagerTest, QueuedRequestKeepsSlotUntilLoaded) {
  LockedLogCapture log;
  // An unknown name is kept as given and reported so.
  const TextureHandle h = manager.addTextureFromFile("missing.png", &resolver, {}, nullptr);
  ASSERT_EQ(h.index, 0);
  // Released before the load has run. The queued request's own reference is now the only thing
  // that keeps the slot from being reused under the loader.
  h.release();
  manager.loadPendingTextures(false, nullptr, nullptr);
  // The failed request let go of its reference: the slot is free again.
  EXPECT_EQ(slotRefs(0), 0);
  const auto lines = log.lines();
  // One failure gives exactly one line, with no further message from the load as a whole.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, "Loading 'missing.png' failed ! Error : cannot open file !");
  EXPECT_EQ(lines[0].second, kldx::LogError);
}

}  // namespace
