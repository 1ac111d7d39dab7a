/*
 * Exercises the bitmap manager from request to release: a request is turned into a counted handle,
 * loading gives the handle a buffer, and unloading, refreshing or releasing takes it away again.
 * loadBitmap returns an ErrorCode that tests true on failure, so EXPECT_FALSE stands for success.
 * Handles whose files carry the same content hash share one buffer, and several tests follow the
 * reference counts behind that. Many checks read the recording log, since the manager reports
 * loads, shares and unloads there. The last tests run the same calls from several threads and look
 * for double loads, deadlocks and wrong pixels.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "image_fixtures.h"
#include "kelo/resource_manager.h"
#include "kutils/bitmgr/bmp_manager.h"
#include "kutils/bitmgr/path_resolver.h"
#include "kutils/imgfiles/klimg_bmp_buffer.h"
#include "kutils/mipmap/mip_map_bmp_buf.h"
#include "kutils/threads/thread_manager.h"
#include "recording_log.h"

namespace {

using namespace KUtils;
using bmtest::RecordingLog;

// Pairs a manager with the log it reports to. The log is declared before the manager because
// members are built in that order and destroyed in reverse: it exists when its address is passed
// on, and it is still there while the manager shuts down.
struct ManagerFixture {
  explicit ManagerFixture(int32_t keep = 0, BmpPathResolver* resolver = nullptr)
      : manager(newDefaultBmpManager(&log, keep, resolver)) {}
  // The request only borrows the characters of name. Callers pass temporaries such as
  // dir.file("x.png") and load the handle later, so the tests depend on the handle not needing the
  // caller's string after this call.
  BmpHandle* request(const std::string& name, int32_t version = 4, int32_t transferType = 0, void* userData = nullptr) {
    BmpRequest r;
    r.version = version;
    r.fileName = name.c_str();
    r.transferType = transferType;
    r.userData = userData;
    return manager->getBitmapHandle(r);
  }
  RecordingLog log;
  std::unique_ptr<BmpManager> manager;
};

TEST(BmpManager, RequestKeysShareHandles) {
  ManagerFixture f;
  BmpRequest a;
  a.version = 2;
  a.fileName = "wood.png";
  a.filterType = 1;
  BmpRequest b = a;
  b.filterType = 3;  // not part of the key
  BmpHandle* ha = f.manager->getBitmapHandle(a);
  BmpHandle* hb = f.manager->getBitmapHandle(b);
  EXPECT_EQ(ha, hb);
  // Each request takes a reference, even when it finds an existing handle: two requests, count 2.
  EXPECT_EQ(2, ha->refCount);
  struct Case {
    const char* name;
    int32_t bufferType, interpolation, loadOption, maya;
  };
  // Each row departs from the values wood.png, 1, 0, 1, 0 in one place, so a field that dropped
  // out of the key would fail on its own row. The first row shows that the case of the name
  // counts.
  const Case others[] = {{"Wood.png", 1, 0, 1, 0}, {"wood.png", 2, 0, 1, 0}, {"wood.png", 1, 1, 1, 0},
                         {"wood.png", 1, 0, 0, 0}, {"wood.png", 1, 0, 1, 1}};
  for (const Case& c : others) {
    BmpRequest r = a;
    r.fileName = c.name;
    r.bufferType = c.bufferType;
    r.interpolation = c.interpolation;
    r.loadOption = c.loadOption;
    r.mayaCompatible = c.maya;
    EXPECT_NE(ha, f.manager->getBitmapHandle(r)) << c.name;
  }
  BmpRequest gamma = a;
  gamma.version = 4;
  gamma.transferType = 1;
  gamma.gamma = 2.2f;
  EXPECT_NE(ha, f.manager->getBitmapHandle(gamma));
  // A request without a file name gets no handle. The calls below take that null handle and answer
  // with 0, null or an error instead of reading through it.
  EXPECT_EQ(nullptr, f.manager->getBitmapHandle(BmpRequest{}));
  EXPECT_EQ(0, f.manager->getHandleFlags(nullptr));
  EXPECT_EQ(nullptr, f.manager->getBuffer(nullptr));
  EXPECT_STREQ("Invalid handle", f.manager->loadBitmap(nullptr, nullptr, nullptr, nullptr, nullptr).head()->message);
}

TEST(BmpManager, ReleaseRule) {
  {
    ManagerFixture f;
    BmpHandle* h = f.request("kept.png", 1);
    f.manager->releaseHandle(h);
    // Reading h after the release is valid only because a handle without user data stays in the
    // manager at count 0.
    EXPECT_EQ(0, h->refCount);
    BmpHandle* again = f.request("kept.png", 1);
    EXPECT_EQ(h, again);  // without user data it stays, unloaded
    EXPECT_EQ(1, again->refCount);
  }
  {
    ManagerFixture f;
    int token = 0;
    BmpRequest r;
    r.version = 2;
    r.fileName = "dropped.png";
    r.userData = &token;
    r.filterType = 1;
    // The pointer is not kept, because a handle with user data goes away with its last reference.
    // The next request has the same key but must build a new handle.
    f.manager->releaseHandle(f.manager->getBitmapHandle(r));
    r.filterType = 3;
    BmpHandle* fresh = f.manager->getBitmapHandle(r);
    // A new handle: it carries the second request's filter settings.
    f.manager->setFilterSettings(fresh, 3, EWAParams{});
    EXPECT_EQ(1, fresh->refCount);
  }
}

// Transfer functions are shared per type and gamma and are reference counted, so each successful
// get needs a release of its own.
TEST(BmpManager, SharedTransferFunctions) {
  ManagerFixture f;
  // Null means that no conversion is needed or known yet. A gamma within a tiny distance of 1,
  // here 0.0000005 away, counts as 1. Type 0 is no transfer, and type 3 is the automatic choice
  // that a load settles for each file.
  EXPECT_EQ(nullptr, f.manager->getTransferFunction({1, 1.0000005f}));
  EXPECT_EQ(nullptr, f.manager->getTransferFunction({0, 2.2f}));
  EXPECT_EQ(nullptr, f.manager->getTransferFunction({3, 2.2f}));
  TransferFunction* g = f.manager->getTransferFunction({1, 2.2f});
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(g, f.manager->getTransferFunction({1, 2.2f}));
  EXPECT_NE(g, f.manager->getTransferFunction({1, 1.8f}));
  TransferFunction* s = f.manager->getTransferFunction({2, 1.0f});
  EXPECT_EQ(s, f.manager->getTransferFunction({2, 5.0f}));  // sRGB ignores the gamma
  EXPECT_NE(nullptr, g->getInverse());
  // g was handed out twice above, so one release takes its count from 2 to 1 and the next get
  // still finds the same object.
  f.manager->releaseTransferFunction(g);
  EXPECT_EQ(g, f.manager->getTransferFunction({1, 2.2f}));  // one reference was left
  f.manager->releaseTransferFunction(nullptr);
}

// Covers the ways to extend or reach into the manager: a listener that supplies buffers for chosen
// files, and the extra interfaces found by number.
TEST(BmpManager, ListenersAndInterfaces) {
  imgtest::ScratchDir dir;
  imgtest::writeBytes(dir.file("provided.png"), imgtest::makePng(imgtest::PngSpec{}));
  ManagerFixture f;
  // Provides float buffers for the files it knows; the manager loads them.
  struct Listener final : BmpManagerListener {
    // The name passed in is the full path, so this looks for the word anywhere in it.
    bool accepts(const char* name, void*) override { return std::strstr(name, "provided") != nullptr; }
    BmpFloatBuf* createBuffer(const char*, void*, kelo::ResourceManager*, ThreadManager*, BmpLog*) override {
      ++made;
      // Only an empty buffer is made here. The manager fills it afterwards, which is why the width
      // checked below is the 4 pixels of the file. The listener keeps no pointer to it and never
      // deletes it.
      return new MipMapBmpBuf<AColorBmp>(nullptr, nullptr, 0);
    }
    int made = 0;
  } listener;
  // addListener returns 1 when it registers the listener and 0 when it is already there. The
  // repeat at the end returns 1 again because removeListener came first.
  EXPECT_EQ(1, f.manager->addListener(&listener));
  EXPECT_EQ(0, f.manager->addListener(&listener));
  BmpHandle* h = f.request(dir.file("provided.png"));
  EXPECT_FALSE(f.manager->loadBitmap(h, nullptr, nullptr, nullptr, &f.log));
  EXPECT_EQ(1, listener.made);
  ASSERT_NE(nullptr, f.manager->getBuffer(h));
  EXPECT_EQ(4, f.manager->getBuffer(h)->getWidth());
  EXPECT_EQ(0, f.log.count("loaded."));  // listener buffers are not reported

  // The id alone selects the interface. The dynamic_cast then proves that the object behind the
  // number really has the expected type, and gives null if the two ever part.
  auto* scene = dynamic_cast<SceneBasePathInterface*>(f.manager->getInterface(2021062574));
  ASSERT_NE(nullptr, scene);
  EXPECT_STREQ("EXT_SCENE_BASE_PATH_INTERFACE", scene->getInterfaceName());
  scene->setSceneBasePath(CharString("/scenes/a"));
  EXPECT_STREQ("/scenes/a", scene->getSceneBasePath().ptr());
  auto* access = dynamic_cast<BmpManagerLockBufferAccess*>(f.manager->getInterface(2023022318));
  ASSERT_NE(nullptr, access);
  EXPECT_STREQ("EXT_BMPMAN_LOCK_BUFFER_ACCESS", access->getInterfaceName());
  EXPECT_TRUE(access->isLoaded(h));
  // The lock handed out is the handle's own member, not a copy, so a caller holding it excludes
  // the other users of that handle's lock.
  EXPECT_EQ(&h->lock, access->getBufferLock(h));
  auto* addRef = dynamic_cast<BmpManagerAddRefToHandle*>(f.manager->getInterface(2023070501));
  ASSERT_NE(nullptr, addRef);
  EXPECT_STREQ("LARGE_CONST(2023070501)", addRef->getInterfaceName());
  // The request gave the handle count 1, and this adds the second. The null call after it must
  // change nothing.
  addRef->addRef(h);
  addRef->addRef(nullptr);
  EXPECT_EQ(2, h->refCount);
  EXPECT_EQ(f.manager.get(), addRef->getOwner());
  f.manager->removeListener(&listener);
  EXPECT_EQ(1, f.manager->addListener(&listener));
}

// With the automatic transfer type, a hint in the file name wins over the file format, and the
// format decides only when the name says nothing.
TEST(BmpManager, LoadsFilesWithTheAutomaticTransfer) {
  imgtest::ScratchDir dir;
  imgtest::writeBytes(dir.file("photo.png"), imgtest::makePng(imgtest::PngSpec{}));
  imgtest::ExrSpec exr;
  exr.value = [](int, int x, int y, int c) { return 0.1f * static_cast<float>(x + y + c); };
  for (const char* name : {"plain.exr", "wall_srgb.exr", "wall_lin_srgb.exr"}) imgtest::writeExr(dir.file(name), exr);
  ManagerFixture f;
  struct Case {
    const char* name;
    const char* line;
    int transferType;  // of the buffer
  };
  // PNG resolves to sRGB and EXR to raw unless the name speaks up. The name wall_lin_srgb also
  // contains srgb, so the linear form has to be recognised ahead of the plain one, or the last row
  // would resolve to sRGB.
  const Case cases[] = {
      {"photo.png", "resolved to sRGB based on file format", TransferFunction::kSRGB},
      {"plain.exr", "resolved to raw based on file format", TransferFunction::kNone},
      {"wall_srgb.exr", "resolved to sRGB based on file name substring", TransferFunction::kSRGB},
      {"wall_lin_srgb.exr", "resolved to raw based on file name substring", TransferFunction::kNone},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    // The 3 asks for the automatic transfer. Without it the log line expected below would not be
    // the one under test.
    BmpHandle* h = f.request(path, 4, 3);
    ASSERT_FALSE(f.manager->loadBitmap(h, nullptr, nullptr, nullptr, &f.log)) << c.name;
    EXPECT_TRUE(f.log.has(BmpLog::kInfo, "Auto transfer function for file \"" + path + "\" " + c.line)) << c.name;
    EXPECT_TRUE(f.log.has(20000, "Bitmap file \"" + path + "\" loaded.")) << c.name;
    ASSERT_NE(nullptr, h->buffer);
    EXPECT_GT(dynamic_cast<MipMapBmpFloatBuf*>(h->buffer)->getNumLevels(), 1);  // filtering prepared
  }
  // Unloading gives the buffer back and says so.
  BmpHandle* h = f.request(dir.file("photo.png"), 4, 3);
  // unloadBitmap does not wait for references to go: the loop's request and the one just made
  // leave the count at 2, and the buffer still goes. The load state returns to 0, so a later load
  // tries the file again.
  f.manager->unloadBitmap(h);
  EXPECT_EQ(nullptr, h->buffer);
  EXPECT_EQ(0, h->loadState.load());
  EXPECT_TRUE(f.log.has(BmpLog::kInfo, "Bitmap file \"" + dir.file("photo.png") + "\" unloaded."));
}

TEST(BmpManager, SummedAreaAndKLImgBufferTypes) {
  imgtest::ScratchDir dir;
  imgtest::PngSpec rgba;
  rgba.colorType = 6;
  imgtest::writeBytes(dir.file("photo.png"), imgtest::makePng(rgba));
  // The klimg buffer reads its buckets through the resource manager, and
  // gives them back when the manager's buffers go: it outlives the manager.
  kelo::ResourceManager resources;
  ManagerFixture f;
  struct Case {
    int32_t bufferType;
    const char* name;
  };
  // Type 2 builds a summed-area buffer, type 3 a klimg buffer. Both are asked for the same file,
  // which works because the buffer type is part of the key and each gets its own handle.
  for (const Case& c : {Case{2, "SATBmpFloatBuf<RBG32Bmp>"}, Case{3, "KLImgBmpBuffer"}}) {
    const std::string path = dir.file("photo.png");
    BmpRequest r;
    r.version = 4;
    r.fileName = path.c_str();
    r.bufferType = c.bufferType;
    r.transferType = 3;
    BmpHandle* h = f.manager->getBitmapHandle(r);
    // The resource manager is needed by type 3 only, as the failing load further down shows.
    ASSERT_FALSE(f.manager->loadBitmap(h, &resources, nullptr, nullptr, &f.log)) << c.name;
    ASSERT_NE(nullptr, h->buffer);
    char text[50];
    EXPECT_STREQ(c.name, h->buffer->getName(text, sizeof text));
    EXPECT_EQ(4, h->buffer->getWidth());
    EXPECT_EQ(3, h->buffer->getHeight());
    // Filtering is prepared for buffer types above 0: box lookups answer.
    const AColor box = h->buffer->lookupBox(Vector2{0.5f, 0.5f}, Vector2{0.3f, 0.3f}, 0);
    EXPECT_GE(box.alpha, 0.0f) << c.name;
    EXPECT_GT(h->buffer->lookupNearest(Vector2{0.6f, 0.4f}, 0).alpha, 0.0f) << c.name;
  }
  // The summed-area buffer of an 8-bit file is sRGB by its format.
  EXPECT_EQ(1, f.log.count("resolved to sRGB based on file format"));
  // Loading the PNG as type 3 leaves a converted file beside the source, named by appending .klimg
  // to the full file name.
  EXPECT_FALSE(imgtest::readBytes(dir.file("photo.png.klimg")).empty());
  // Without a resource manager a klimg buffer cannot read its buckets: the
  // load fails instead of reaching for one.
  BmpRequest r;
  r.version = 4;
  const std::string path = dir.file("photo.png");
  r.fileName = path.c_str();
  r.bufferType = 3;
  // Load option 0 gives this request a key of its own. The klimg handle from the loop is already
  // loaded and would return success without trying anything.
  r.loadOption = 0;
  BmpHandle* h = f.manager->getBitmapHandle(r);
  EXPECT_TRUE(f.manager->loadBitmap(h, nullptr, nullptr, nullptr, &f.log));
  EXPECT_EQ(1, f.log.count("failed to load: internal error"));

  // A klimg file that cannot be read: the buffer says why, then the manager.
  const std::string broken = dir.file("broken.klimg");
  // These seven bytes make a file that exists but is no complete klimg file, so the failure comes
  // from reading its content and not from a missing path.
  imgtest::writeBytes(broken, {'P', 'M', 'K', 'L', 1, 2, 3});
  r.fileName = broken.c_str();
  h = f.manager->getBitmapHandle(r);
  EXPECT_TRUE(f.manager->loadBitmap(h, &resources, nullptr, nullptr, &f.log));
  int ownLines = 0;
  for (const auto& [level, line] : f.log.lines()) {
    // The whole condition is evaluated first and then added as 0 or 1, so this counts the warnings
    // that start with the buffer's own tag and name the broken file.
    ownLines += level == BmpLog::kWarning && line.rfind("[KLImgBmpBuffer::load]", 0) == 0 &&
                line.find("Cannot read file \"" + broken + "\"") != std::string::npos;
  }
  EXPECT_EQ(1, ownLines);
  EXPECT_EQ(1, f.log.count("Bitmap file \"" + broken + "\" failed to load: error reading file"));
}

// Checks that a klimg load puts the given thread manager to work, with an image wide enough to
// need more than one bucket.
TEST(BmpManager, KLImgBufferReadsItsBaseLevelOnTheLoadsThreads) {
  imgtest::ScratchDir dir;
  imgtest::PngSpec rgba;
  rgba.width = 260;  // 3 x 2 buckets
  rgba.height = 200;
  rgba.colorType = 6;
  const std::string path = dir.file("wide.png");
  imgtest::writeBytes(path, imgtest::makePng(rgba));
  // The resource manager and the thread manager are declared before the fixture, so both are
  // destroyed after the bitmap manager that used them.
  kelo::ResourceManager resources;
  std::unique_ptr<KUtils::ThreadManager> threads(KUtils::newThreadManager());
  ManagerFixture f;
  BmpRequest r;
  r.version = 4;
  r.fileName = path.c_str();
  r.bufferType = 3;
  BmpHandle* h = f.manager->getBitmapHandle(r);
  ASSERT_FALSE(f.manager->loadBitmap(h, &resources, threads.get(), nullptr, &f.log));
  const auto* buffer = dynamic_cast<const KUtils::KLImgBmpBuffer*>(h->buffer);
  ASSERT_NE(nullptr, buffer);
  // The mip levels were built and stored, level 0 read on the load's
  // thread manager's workers.
  EXPECT_TRUE(buffer->mipsReady());
  // Halving the longer side and rounding down gives 260, 130, 65, 32, 16, 8, 4, 2, 1: nine levels,
  // counting the full-size one.
  EXPECT_EQ(9, buffer->levelCount());
  // How many workers take part depends on scheduling, so the test asks only for more than none.
  EXPECT_GT(buffer->levelReadWorkers(), 0);
  f.manager->unloadBitmap(h);
}

TEST(BmpManager, OpaqueGreyFilesAreCompacted) {
  imgtest::ScratchDir dir;
  imgtest::TiffSpec tiff;
  tiff.samples = 4;
  // The channel argument is ignored, so every channel of a pixel gets the same value: at x 2, y 1
  // it is 2 * 40 + 1 * 7 = 87. Equal channels are what lets the load swap in a more compact
  // buffer. Making the value depend on the channel would take away the reason for the log line
  // checked below.
  tiff.sample = [](int, int x, int y, int) { return static_cast<uint64_t>((x * 40 + y * 7) % 256); };
  imgtest::writeTiff(dir.file("grey.tif"), tiff);
  ManagerFixture f;
  BmpHandle* h = f.request(dir.file("grey.tif"));
  ASSERT_FALSE(f.manager->loadBitmap(h, nullptr, nullptr, nullptr, &f.log));
  EXPECT_EQ(1, f.log.count("Optimized bitmap buffer for file"));
}

// A failed load is remembered in the handle's load state. Later calls return at once, without
// touching the file or the log, until a refresh clears the state.
TEST(BmpManager, MissingFileFailsOnce) {
  imgtest::ScratchDir dir;
  ManagerFixture f;
  const std::string path = dir.file("absent.png");
  BmpHandle* h = f.request(path, 3);
  const ErrorCode first = f.manager->loadBitmap(h, nullptr, nullptr, nullptr, &f.log);
  EXPECT_TRUE(first);
  EXPECT_FALSE(f.manager->loadBitmap(h, nullptr, nullptr, nullptr, &f.log));  // attempted: success at once
  // Two calls were made but one line is expected, since the second never reached the file.
  ASSERT_EQ(1, f.log.count("failed to load"));
  const auto lines = f.log.lines();
  // The prefix stops after the colon and space, because the rest of the line is a further reason
  // that the test leaves open.
  const std::string prefix = "Bitmap file \"" + path + "\" failed to load: error reading file: ";
  bool found = false;
  for (const auto& [level, line] : lines) found = found || (level == BmpLog::kWarning && line.rfind(prefix, 0) == 0);
  EXPECT_TRUE(found);
  // A refresh without buffer clears the attempt.
  f.manager->refreshBuffer(h);
  EXPECT_EQ(0, h->loadState.load());
  // Missing assets abort the render when asked to.
  f.manager->setAbortOnMissingAsset(1);
  EXPECT_TRUE(f.manager->loadBitmap(h, nullptr, nullptr, nullptr, &f.log));
  EXPECT_EQ(1, f.log.abortCode);
  EXPECT_EQ(1, f.log.count("Missing asset \"" + path + "\"; aborting render"));
}

// Two files with one hash in their description end up with one buffer: the second load finds the
// first handle and refers to it.
TEST(BmpManager, FilesWithOneContentHashShareABuffer) {
  imgtest::ScratchDir dir;
  imgtest::TiffSpec tiff;
  tiff.description = "SHA-1=0123456789abcdef0123456789abcdef01234567";
  tiff.sample = [](int, int x, int y, int c) { return static_cast<uint64_t>(x * 30 + y * 20 + c * 10); };
  imgtest::writeTiff(dir.file("a.tif"), tiff);
  imgtest::writeTiff(dir.file("b.tif"), tiff);
  ManagerFixture f;
  BmpHandle* a = f.request(dir.file("a.tif"));
  BmpHandle* b = f.request(dir.file("b.tif"));
  ASSERT_FALSE(f.manager->loadBitmap(a, nullptr, nullptr, nullptr, &f.log));
  ASSERT_FALSE(f.manager->loadBitmap(b, nullptr, nullptr, nullptr, &f.log));
  EXPECT_EQ(a->buffer, b->buffer);
  EXPECT_EQ(a, f.manager->getSharedHandle(b));
  // One reference comes from the request for a.tif and one is held by b for as long as it shares
  // the buffer.
  EXPECT_EQ(2, a->refCount);
  EXPECT_TRUE(f.log.has(20000, "Bitmap file \"" + dir.file("b.tif") + "\" references \"" + dir.file("a.tif") + "\"."));
  // Unloading the sharer returns its reference, so a goes from 2 to 1, but the pixels stay because
  // they belong to a.
  f.manager->unloadBitmap(b);
  EXPECT_EQ(1, a->refCount);
  EXPECT_NE(nullptr, a->buffer);
  EXPECT_EQ(nullptr, b->buffer);
}

TEST(BmpManager, SharedBufferOutlivesItsSourceUntilTheSharersLetGo) {
  imgtest::ScratchDir dir;
  imgtest::TiffSpec tiff;
  tiff.description = "SHA-1=00112233445566778899aabbccddeeff00112233";
  tiff.sample = [](int, int x, int y, int c) { return static_cast<uint64_t>(x * 40 + y * 25 + c * 15); };
  imgtest::writeTiff(dir.file("a.tif"), tiff);
  imgtest::writeTiff(dir.file("b.tif"), tiff);
  ManagerFixture f;
  // sRGB: the shared buffer reads through the source's transfer table.
  BmpHandle* a = f.request(dir.file("a.tif"), 4, TransferFunction::kSRGB);
  BmpHandle* b = f.request(dir.file("b.tif"), 4, TransferFunction::kSRGB);
  ASSERT_FALSE(f.manager->loadBitmap(a, nullptr, nullptr, nullptr, &f.log));
  ASSERT_FALSE(f.manager->loadBitmap(b, nullptr, nullptr, nullptr, &f.log));
  ASSERT_EQ(a->buffer, b->buffer);
  const Vector2 uv{0.7f, 0.3f};
  // This colour is the yardstick for the rest of the test: it must read the same after the source
  // is unloaded and again after both files are reloaded.
  const AColor before = b->buffer->lookupBilinear(uv, 0);
  // The source's file changes: its refresh unloads it on its own.
  const auto stamp = std::filesystem::last_write_time(dir.file("a.tif"));
  // Only the time stamp moves, by five seconds, and that is enough for a refresh to treat the file
  // as changed. The pixels stay the same, so the colour can be compared exactly after the reload.
  std::filesystem::last_write_time(dir.file("a.tif"), stamp + std::chrono::seconds(5));
  f.manager->refreshBuffer(a);
  EXPECT_EQ(nullptr, a->buffer);
  EXPECT_EQ(0, a->loadState.load());
  // The sharer keeps the pixels and the transfer until it lets go.
  ASSERT_NE(nullptr, b->buffer);
  EXPECT_EQ(before, b->buffer->lookupBilinear(uv, 0));
  // The second refresh reaches the sharer, sees that its source was unloaded and lets the old
  // buffer go. That also returns the sharer's reference, taking a from 2 back to 1.
  f.manager->refreshAllBuffers();
  EXPECT_EQ(nullptr, b->buffer);
  EXPECT_EQ(1, a->refCount);
  EXPECT_TRUE(f.log.has(BmpLog::kInfo, "Bitmap file \"" + dir.file("a.tif") + "\" unreferenced by \"" + dir.file("b.tif") + "\"."));
  // Both load again, sharing once more.
  ASSERT_FALSE(f.manager->loadBitmap(a, nullptr, nullptr, nullptr, &f.log));
  ASSERT_FALSE(f.manager->loadBitmap(b, nullptr, nullptr, nullptr, &f.log));
  EXPECT_EQ(a->buffer, b->buffer);
  EXPECT_EQ(before, b->buffer->lookupBilinear(uv, 0));
}

// Eight threads race for one unloaded handle. One of them loads it, and the others must get
// success without loading again.
TEST(BmpManagerConcurrency, EightThreadsLoadOneHandleOnce) {
  imgtest::ScratchDir dir;
  imgtest::writeBytes(dir.file("once.png"), imgtest::makePng(imgtest::PngSpec{}));
  ManagerFixture f;
  BmpHandle* h = f.request(dir.file("once.png"));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      if (f.manager->loadBitmap(h, nullptr, nullptr, nullptr, &f.log)) failures.fetch_add(1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  // The text is matched as part of a line and also occurs in "unloaded.", so it has to be counted
  // before anything is unloaded.
  EXPECT_EQ(1, f.log.count("loaded."));
  EXPECT_NE(nullptr, h->buffer);
}

// Six threads mix loads, refreshes and unloads on four files. The test passes when they finish in
// time, whatever state the handles end in.
TEST(BmpManagerConcurrency, MixedTrafficNeverDeadlocks) {
  imgtest::ScratchDir dir;
  imgtest::TiffSpec tiff;
  tiff.sample = [](int, int x, int y, int c) { return static_cast<uint64_t>(x * 30 + y * 20 + c * 10); };
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    // Files of their own content: handles that share a buffer nest their
    // locks (sharer before source), which this traffic would swap around.
    tiff.description = "SHA-1=" + std::to_string(i) + "edcba9876543210fedcba9876543210fedcba9";
    names.push_back(dir.file("f" + std::to_string(i) + ".tif"));
    imgtest::writeTiff(names.back(), tiff);
  }
  ManagerFixture f;
  // The workers run behind a future so that the test thread can wait with a time limit. Joining
  // them directly would wait for ever on a deadlock.
  auto work = std::async(std::launch::async, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&, t] {
        // Seeding with the thread's index gives each thread the same sequence of actions on every
        // run; only the interleaving varies.
        std::mt19937 rng(t);
        for (int n = 0; n < 60; ++n) {
          int token = 0;
          // About half the requests carry the address of a local as user data. Those handles
          // disappear when released, while the others stay and are found again, so the handle
          // table grows and shrinks during the traffic.
          BmpHandle* h = f.request(names[rng() % names.size()], 4, 0, (rng() % 2) ? &token : nullptr);
          switch (rng() % 4) {
            case 0: f.manager->loadBitmap(h, nullptr, nullptr, nullptr, &f.log); break;
            case 1: f.manager->refreshBuffer(h); break;
            case 2: f.manager->unloadIfUnreferenced(h); break;
            default: f.manager->refreshAllBuffers(); break;
          }
          // Each request is paired with one release, and h must not be used after it, since the
          // release may have destroyed the handle.
          f.manager->releaseHandle(h);
        }
      });
    }
    for (auto& t : threads) t.join();
  });
  ASSERT_EQ(std::future_status::ready, work.wait_for(std::chrono::seconds(60))) << "deadlock";
  f.manager->unloadAllBitmaps(1);
}

// The harder variant: all four files have one hash, so handles constantly become sharers and
// sources of each other while other threads refresh, touch and release them.
TEST(BmpManagerSharingConcurrency, LoadsSharingByHashBesideRefreshesAndReleasesNeverDeadlock) {
  imgtest::ScratchDir dir;
  imgtest::TiffSpec tiff;
  tiff.description = "SHA-1=fedcba9876543210fedcba9876543210fedcba98";
  tiff.sample = [](int, int x, int y, int c) { return static_cast<uint64_t>(x * 30 + y * 20 + c * 10); };
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    names.push_back(dir.file("same" + std::to_string(i) + ".tif"));
    imgtest::writeTiff(names.back(), tiff);
  }
  const Vector2 uv{0.3f, 0.6f};
  AColor expected{};
  {
    // A separate manager supplies the expected colour before any thread starts, so the reference
    // cannot be affected by the sharing under test.
    ManagerFixture reference;
    BmpHandle* h = reference.request(names[0], 4, TransferFunction::kSRGB);
    ASSERT_FALSE(reference.manager->loadBitmap(h, nullptr, nullptr, nullptr, &reference.log));
    expected = h->buffer->lookupBilinear(uv, 0);
  }
  ManagerFixture f;
  auto* access = dynamic_cast<BmpManagerLockBufferAccess*>(f.manager->getInterface(BmpManagerLockBufferAccess::kId));
  ASSERT_NE(nullptr, access);
  std::atomic<int> wrong{0}, looked{0};
  auto work = std::async(std::launch::async, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 rng(static_cast<unsigned>(t) + 11u);
        for (int n = 0; n < 50; ++n) {
          int token = 0;
          const size_t file = rng() % names.size();
          BmpHandle* h = f.request(names[file], 4, TransferFunction::kSRGB, (rng() % 3) == 0 ? &token : nullptr);
          switch (rng() % 6) {
            case 0:
            case 1: {
              f.manager->loadBitmap(h, nullptr, nullptr, nullptr, &f.log);
              // Under the handle's lock its buffer stays, shared or not.
              const std::lock_guard<win32::CriticalSection> guard(*access->getBufferLock(h));
              // Another thread may have refreshed or unloaded the handle between the load and the
              // lock, so an empty buffer is normal here and is simply not counted.
              if (h->buffer) {
                looked.fetch_add(1);
                if (!(h->buffer->lookupBilinear(uv, 0) == expected)) wrong.fetch_add(1);
              }
              break;
            }
            case 2: f.manager->refreshBuffer(h); break;
            case 3: f.manager->unloadIfUnreferenced(h); break;
            case 4: f.manager->refreshAllBuffers(); break;
            default: {
              // A changed file: the next refresh unloads its handles, sources
              // among them.
              std::error_code ignored;
              const auto stamp = std::filesystem::last_write_time(names[file], ignored);
              // Several threads may touch one file at the same moment. The error_code overloads
              // report a failure instead of throwing, and an exception leaving a thread would end
              // the process. The pixels never change, so the expected colour holds throughout.
              std::filesystem::last_write_time(names[file], stamp + std::chrono::seconds(1), ignored);
              break;
            }
          }
          f.manager->releaseHandle(h);
        }
      });
    }
    for (auto& t : threads) t.join();
  });
  if (work.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
    // The workers cannot be joined: report and end the process.
    std::fprintf(stderr, "deadlock: sharing handles did not finish\n");
    // The future made by std::async waits for its task when destroyed, so leaving the test
    // normally would hang on the stuck workers. _Exit ends the process without running
    // destructors.
    std::_Exit(1);
  }
  // Without this, a run in which no buffer was ever found would pass with zero wrong colours.
  EXPECT_GT(looked.load(), 0);
  EXPECT_EQ(0, wrong.load());
  EXPECT_GT(f.log.count("references"), 0);  // buffers were shared
  f.manager->unloadAllBitmaps(1);
}

}  // namespace
