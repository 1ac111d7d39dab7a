#include <algorithm>
#include <chrono>
#include <deque>
#include <map>

#include "core_fixture.h"
#include "kldx/tables/half_float.h"
#include "kldx/hub/dalmo_session.h"
#include "kldx/hub/core/frame_download.h"
#include "win32/event.h"

namespace kldx_test {
namespace {

using kldx::DalmoPointsOfInterest;
using kldx::FrameBufferDownloader;
using kldx::FramePointsOfInterest;

// A capacity that already holds the count is left alone. A positive step gives the next multiple
// above the count, even if the count is a multiple itself: 16 by 8 gives 24. Step 0 doubles, or
// takes the count if that is more, which also covers a capacity of 0. Step -1 adds half, 10 to 15,
// with the count again as the lower limit.
TEST(FrameBufferGrowthTest, CapacityGrowsByTheStepRule) {
  struct Case {
    int64_t capacity, count;
    int32_t step;
    int64_t expected;
  };
  const Case cases[] = {
      {10, 11, 4, 12},  {8, 9, 8, 16},    {8, 16, 8, 24},   {10, 11, 0, 20},  {10, 25, 0, 25},
      {10, 11, -3, 20}, {10, 11, -1, 15}, {10, 20, -1, 20}, {10, 11, -2, 17}, {10, 11, -5, 14},
      {10, 30, -7, 30}, {10, 10, 4, 10},  {10, 3, -1, 10},  {0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kldx::grownCapacity(c.capacity, c.count, c.step), c.expected)
        << c.capacity << " " << c.count << " " << c.step;
  }
}

// Records what the listener is asked and hands out buffers per kind.
class DownloadListener final : public kldx::FrameListener {
 public:
  // A kind the test never mentioned is inserted as false, so it isn't wanted.
  bool wantsFrames(int32_t kind) override { return wanted[kind]; }
  uint8_t* frameBuffer(int32_t kind, uint64_t bytes) override {
    std::vector<uint8_t>& buffer = frames[kind];
    // Each kind has its own vector in a map, so the returned pointer survives requests for other
    // kinds; a new frame of the same kind overwrites the old one.
    buffer.assign(bytes, 0);
    return buffer.data();
  }

  std::map<int32_t, bool> wanted;
  std::map<int32_t, std::vector<uint8_t>> frames;
};

// Holds the first download inside its delivery until the test lets it go.
class HeldListener final : public kldx::FrameListener {
 public:
  bool wantsFrames(int32_t) override { return true; }
  uint8_t* frameBuffer(int32_t, uint64_t bytes) override {
    // True only for the first delivery, since later ones find its frame in the deque. The time
    // limit turns a forgotten `go` into a failed test instead of a hang.
    if (frames.empty()) {
      inside.set();
      EXPECT_TRUE(go.waitFor(std::chrono::seconds(20)));
    }
    return frames.emplace_back(bytes, 0).data();
  }

  win32::Event inside{win32::Event::Reset::Manual};
  win32::Event go{win32::Event::Reset::Manual};
  // A deque, because adding at its end leaves earlier elements in place while a delivery may still
  // hold a pointer into one.
  std::deque<std::vector<uint8_t>> frames;
};

// Builds a core on one device with two source images: the final one with 4 bytes a pixel and the
// high-range one with 8.
class FrameDownloadConcurrencyTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    makeCore(1);
    width = static_cast<uint32_t>(core->outputWidth);
    height = static_cast<uint32_t>(core->outputHeight);
    // Every pixel differs in its colour and alpha.
    final.resize(size_t{width} * height * 4);
    // The first pixel is 0, 7, 14, 21 and the second 29, 36, 43, 50. Red and blue differ, so a
    // swap shows, and alpha varies, so forcing it to 255 shows too.
    for (size_t i = 0; i < final.size(); ++i) final[i] = static_cast<uint8_t>(i * 7 + i / 4);
    leastPost->setImage(*devices().front(), false, DXGI_FORMAT_R8G8B8A8_UNORM, width, height, final);
    hdr.resize(size_t{width} * height * 8);
    // Arbitrary bytes rather than meaningful half-floats, as the tests compare this image byte for
    // byte.
    for (size_t i = 0; i < hdr.size(); ++i) hdr[i] = static_cast<uint8_t>(i * 13 + 1);
    leastPost->setImage(*devices().front(), true, DXGI_FORMAT_R16G16B16A16_FLOAT, width, height, hdr);
    core->frameDownloader = std::make_unique<FrameBufferDownloader>(*core);
    core->frameDownloader->frameReady = [this](int32_t w, int32_t h, const FramePointsOfInterest& points) {
      // This runs on the delivering thread and the lists have no lock. Signalling last is what
      // makes them complete once the test's wait returns.
      readySizes.emplace_back(w, h);
      readyPoints.push_back(points);
      ready.set();
    };
  }

  // One update and its download.
  void downloadFrame() {
    core->frameDownloader->update();
    // A failed assertion leaves only this helper, and the test's body goes on after it.
    ASSERT_TRUE(ready.waitFor(std::chrono::seconds(20)));
  }

  // Requests `kinds`, all wanted by `listener`.
  void listenFor(DownloadListener& listener, std::initializer_list<int32_t> kinds) {
    core->frameDownloader->listener = &listener;
    for (int32_t kind : kinds) {
      listener.wanted[kind] = true;
      core->frameDownloader->requestFormat(kind);
    }
  }

  std::vector<int32_t> requestedKinds() const {
    std::vector<int32_t> kinds;
    for (const auto& fb : core->frameDownloader->frameBuffers()) kinds.push_back(fb->kind);
    return kinds;
  }

  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> final;
  std::vector<uint8_t> hdr;
  // Resets itself when a wait succeeds, so each downloadFrame waits for its own delivery and not
  // for an earlier signal.
  win32::Event ready{win32::Event::Reset::Auto};
  std::vector<std::pair<int32_t, int32_t>> readySizes;
  std::vector<FramePointsOfInterest> readyPoints;
};

TEST_F(FrameDownloadConcurrencyTest, ByteKindsAreOpaqueAndKindThreeSwapsRedAndBlue) {
  DownloadListener listener;
  listenFor(listener, {2, 3, 4});
  downloadFrame();
  ASSERT_EQ(readySizes.size(), 1u);
  EXPECT_EQ(readySizes[0], std::make_pair(static_cast<int32_t>(width), static_cast<int32_t>(height)));

  // Kind 2 keeps the channel order and kind 3 swaps red and blue; both lose the source's alpha to
  // 255.
  std::vector<uint8_t> rgba = final, bgra = final;
  for (size_t p = 0; p < final.size(); p += 4) {
    rgba[p + 3] = bgra[p + 3] = 255;
    std::swap(bgra[p], bgra[p + 2]);
  }
  EXPECT_EQ(listener.frames[2], rgba);
  EXPECT_EQ(listener.frames[3], bgra);
  // Half-float pixels keep all eight bytes, alpha included.
  EXPECT_EQ(listener.frames[4], hdr);
  EXPECT_TRUE(leastPost->denoiserSlotInverted);
}

// A review session's points go with the frame whose projection placed
// them, farthest first; a point out of view does not go.
TEST_F(FrameDownloadConcurrencyTest, EachFrameCarriesThePointsOfInterestItShowed) {
  DownloadListener listener;
  listenFor(listener, {2});
  downloadFrame();
  ASSERT_EQ(readyPoints.size(), 1u);
  // Without a list on the core, the frame still arrives, with no points.
  EXPECT_TRUE(readyPoints[0].empty());

  core->dalmoPointsOfInterest = std::make_unique<DalmoPointsOfInterest>();
  DalmoPointsOfInterest& list = *core->dalmoPointsOfInterest;
  list.shownKinds = {4};
  // Each entry is an id, a kind and a position. All three are of the shown kind, so only the
  // projection below can leave one out.
  list.entries = {{7, 4, {0, 0, -1}}, {9, 4, {0, 0, -3}}, {11, 4, {0, 0, 1}}};
  list.dirty = true;
  list.orderByDepth([](const KUtils::Vector& at, float& x, float& y, float& depth) {
    // Drops entry 11 at z = 1. Entry 9 at z = -3 gets x = 30 and depth 3, entry 7 gets x = 10 and
    // depth 1, so 9 comes first.
    if (at.z >= 0) return false;
    x = -10.0f * at.z;
    y = 5.0f;
    depth = -at.z;
    return true;
  });
  downloadFrame();
  ASSERT_EQ(readyPoints.size(), 2u);
  const FramePointsOfInterest& points = readyPoints[1];
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].id, 9);
  EXPECT_FLOAT_EQ(points[0].x, 30.0f);
  EXPECT_FLOAT_EQ(points[0].y, 5.0f);
  EXPECT_FLOAT_EQ(points[0].distance, 3.0f);
  EXPECT_EQ(points[1].id, 7);
  EXPECT_FLOAT_EQ(points[1].x, 10.0f);
  EXPECT_FLOAT_EQ(points[1].distance, 1.0f);
}

TEST_F(FrameDownloadConcurrencyTest, TableDestinationReceivesTheFrame) {
  KUtils::Table<uint8_t> table;
  // No listener is set here; the table alone receives the frame, in the swapped channel order of
  // kind 3.
  core->frameDownloader->destination = &table;
  core->frameDownloader->requestFormat(3);
  downloadFrame();
  ASSERT_EQ(table.count(), static_cast<int32_t>(final.size()));
  EXPECT_EQ(table.data()[0], final[2]);
  EXPECT_EQ(table.data()[2], final[0]);
  EXPECT_EQ(table.data()[3], 255);
}

TEST_F(FrameDownloadConcurrencyTest, RequestsAreKeptOncePerKnownKind) {
  // The repeated 2 and 4 add nothing, and 0, 7 and -1 are not kept. The log is checked for the 7
  // alone, with exactly one line.
  for (int32_t kind : {2, 0, 2, 4, 7, -1, 4}) core->frameDownloader->requestFormat(kind);
  EXPECT_EQ(requestedKinds(), (std::vector<int32_t>{2, 4}));
  const std::vector<std::string> texts = log.texts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) {
                            return t.find("Frame buffer request in unknown format 7 ignored.") != std::string::npos;
                          }),
            1);
}

// A final image of 8-bit pixels has no half-float frame: the request stays
// and the others are served.
TEST_F(FrameDownloadConcurrencyTest, RequestOfAnotherFormatIsKeptButNotDelivered) {
  DownloadListener listener;
  listenFor(listener, {1, 2});
  downloadFrame();
  // Uses count, because indexing the map would insert the very entry whose absence is checked.
  EXPECT_EQ(listener.frames.count(1), 0u);
  EXPECT_EQ(listener.frames[2].size(), final.size());
  EXPECT_EQ(requestedKinds(), (std::vector<int32_t>{1, 2}));
}

TEST_F(FrameDownloadConcurrencyTest, KindNoLongerWantedIsDroppedWhileOthersAreServed) {
  DownloadListener listener;
  listenFor(listener, {2, 3, 4});
  downloadFrame();
  // A weak reference watches the buffer of kind 2, the first one requested, without keeping it
  // alive.
  std::weak_ptr<FrameBufferDownloader::FrameBuffer> dropped = core->frameDownloader->frameBuffers()[0];
  listener.wanted[2] = false;
  // Removes the first round's frames, so that what is found afterwards can only come from the
  // second download.
  listener.frames.clear();
  downloadFrame();
  EXPECT_EQ(requestedKinds(), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(listener.frames.count(2), 0u);
  EXPECT_EQ(listener.frames[3].size(), final.size());
  EXPECT_EQ(listener.frames[4].size(), hdr.size());
  // Its read-back buffer goes with the last download that held it.
  core->frameDownloader.reset();
  EXPECT_TRUE(dropped.expired());
}

// A frame of another size remakes the request's read-back buffer while the
// download of the frame before is still delivering: that download reads the
// buffer its own copy wrote, at its own size.
TEST_F(FrameDownloadConcurrencyTest, DownloadKeepsItsOwnBufferWhenTheNextFrameRemakesIt) {
  HeldListener listener;
  core->frameDownloader->listener = &listener;
  core->frameDownloader->requestFormat(2);
  core->frameDownloader->update();
  // From here the first download is known to be inside its delivery, with its copy still to be
  // read.
  ASSERT_TRUE(listener.inside.waitFor(std::chrono::seconds(20)));

  const uint32_t smallWidth = width / 2, smallHeight = height / 2;
  std::vector<uint8_t> small(size_t{smallWidth} * smallHeight * 4);
  for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i * 5 + 3);
  leastPost->setImage(*devices().front(), false, DXGI_FORMAT_R8G8B8A8_UNORM, smallWidth, smallHeight, small);
  // The core's output size changes along with the image, so the second update sees a frame of half
  // the width and height.
  core->outputWidth = static_cast<int32_t>(smallWidth);
  core->outputHeight = static_cast<int32_t>(smallHeight);
  core->frameDownloader->update();
  // Let go only after the second update; earlier, the first delivery could finish before its
  // buffer is remade and the overlap would not be tested.
  listener.go.set();
  // Waits for both downloads.
  core->frameDownloader.reset();

  std::vector<uint8_t> first = final;
  // Kind 2 is delivered opaque, so both expected images get an alpha of 255 before they are
  // compared.
  for (size_t p = 3; p < first.size(); p += 4) first[p] = 255;
  for (size_t p = 3; p < small.size(); p += 4) small[p] = 255;
  ASSERT_EQ(listener.frames.size(), 2u);
  EXPECT_EQ(listener.frames[0], first);
  EXPECT_EQ(listener.frames[1], small);
}

}  // namespace
}  // namespace kldx_test
