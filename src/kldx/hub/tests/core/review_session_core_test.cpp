// Review sessions on the render core: the create and join tasks on the
// task manager and the participants' points of interest.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "render_log_capture.h"
#include "win32/event.h"

namespace kldx_test {
namespace {

// The session dialog's progress: texts, finishes, and an event set at each
// finish.
class RecordedSessionProgress final : public kldx::SessionProgress {
 public:
  void setTotal(int) override {}
  void setStep(int) override {}
  void setText(const char* text) override {
    const std::lock_guard lock(mutex);
    texts.emplace_back(text);
  }
  bool finished() const override { return finishes > 0; }
  void finish() override {
    ++finishes;
    done.set();
  }
  // Allows `allow`, whatever was asked.
  std::vector<kldx::DalmoCreateSessionRequest::File> allowWithheldFiles(
      const std::vector<kldx::DalmoCreateSessionRequest::File>& withheld) override {
    const std::lock_guard lock(mutex);
    for (const auto& file : withheld) asked.push_back(file.path);
    return allow;
  }

  std::mutex mutex;
  std::vector<std::string> texts;
  std::vector<std::string> asked;
  std::vector<kldx::DalmoCreateSessionRequest::File> allow;
  std::atomic<int32_t> finishes = 0;
  win32::Event done{win32::Event::Reset::Manual};
};

// Finishes the progress as a started session would.
class RecordedSessionController final : public kldx::DalmoSessionControlling {
 public:
  bool createSession(const kldx::DalmoCreateSessionRequest& request, kldx::SessionProgress* progress) override {
    created.push_back(request.output);
    for (std::size_t k = 0; k < request.fileCount(); ++k) uploads.push_back((*request.files)[k].path);
    for (const auto& file : request.withheldFiles) withheld.push_back(file.path);
    progress->finish();
    return true;
  }
  bool joinSession(const kldx::DalmoSessionRequest& request, kldx::SessionProgress* progress) override {
    joined.push_back(request.address);
    progress->finish();
    return true;
  }
  bool updateCamera(const std::array<float, 12>&) override { return false; }
  std::vector<std::string> created;
  std::vector<std::string> uploads;
  std::vector<std::string> withheld;
  std::vector<std::string> joined;
};

class ReviewSessionCoreTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    makeCore();
    leastScene->controller = &controller;
  }

  // Runs the task and waits for its report.
  void run(bool create, kldx::DalmoCreateSessionRequest request = {}) {
    EXPECT_GE(core->startDalmoSessionTask(request, progress, create), 0);
    ASSERT_TRUE(progress.done.waitFor(std::chrono::seconds(10)));
    core->asyncTasks->waitAll(nullptr, 100);
  }

  RecordedSessionProgress progress;
  RecordedSessionController controller;
};

TEST_F(ReviewSessionCoreTest, CreatingFromANonRendererSceneFinishesTheProgress) {
  run(true);
  EXPECT_EQ(progress.finishes.load(), 1);
  EXPECT_EQ(progress.texts, (std::vector<std::string>{"exporting"}));
  EXPECT_TRUE(controller.created.empty());
}

TEST_F(ReviewSessionCoreTest, AFailedExportAfterAFinishSignalsDoneAgain) {
  progress.finishes = 1;
  run(true);
  EXPECT_EQ(progress.finishes.load(), 2);
}

TEST_F(ReviewSessionCoreTest, TheExportedSceneGoesToTheController) {
  leastScene->exportOutput = "scene data";
  kldx::DalmoCreateSessionRequest request;
  request.output = "left over";
  run(true, request);
  EXPECT_EQ(controller.created, (std::vector<std::string>{"scene data"}));
  EXPECT_EQ(progress.finishes.load(), 1);
  EXPECT_EQ(progress.texts, (std::vector<std::string>{"exporting", "exported"}));
}

// The user is asked about the files the export withheld before the create
// goes out; only the files asked about can join the upload, however the
// answer reads.
TEST_F(ReviewSessionCoreTest, OnlyTheWithheldFilesTheUserAllowsAreUploaded) {
  leastScene->exportOutput = "scene data";
  leastScene->exportWithheld = {{"/home/u/.ssh/id_key", "id_key"}, {"/srv/looks/a.cube", "a.cube"}};
  progress.allow = {{"/srv/looks/a.cube", "a.cube"}, {"/etc/shadow", "shadow"}};
  run(true);
  EXPECT_EQ(progress.asked, (std::vector<std::string>{"/home/u/.ssh/id_key", "/srv/looks/a.cube"}));
  EXPECT_EQ(controller.uploads, (std::vector<std::string>{"/srv/looks/a.cube"}));
  EXPECT_EQ(controller.withheld, (std::vector<std::string>{"/home/u/.ssh/id_key"}));
}

TEST_F(ReviewSessionCoreTest, JoiningHandsTheRequestOn) {
  kldx::DalmoCreateSessionRequest request;
  request.address = "https://review.example/join/room";
  run(false, request);
  EXPECT_EQ(controller.joined, (std::vector<std::string>{"https://review.example/join/room"}));
  EXPECT_EQ(progress.finishes.load(), 1);
}

TEST_F(ReviewSessionCoreTest, PointsOfInterestOfAcceptedTypesOnly) {
  LogCapture log;
  core->addDalmoPointOfInterest(1, 2, {1, 2, 3});
  EXPECT_TRUE(log.lines().empty());
  core->dalmoPointsOfInterest = std::make_unique<kldx::DalmoPointsOfInterest>();
  core->dalmoPointsOfInterest->shownKinds = {2, 4};
  core->addDalmoPointOfInterest(7, 3, {0, 0, 0});
  EXPECT_TRUE(core->dalmoPointsOfInterest->entries.empty());
  EXPECT_FALSE(core->dalmoPointsOfInterest->dirty);
  EXPECT_TRUE(log.contains("ERROR: Could not add Dalmo point of interest with id: 7 and type: 3\n"));
  core->addDalmoPointOfInterest(8, 4, {1, 2, 3});
  ASSERT_EQ(core->dalmoPointsOfInterest->entries.size(), 1u);
  EXPECT_EQ(core->dalmoPointsOfInterest->entries[0].id, 8);
  EXPECT_EQ(core->dalmoPointsOfInterest->entries[0].position, (KUtils::Vector{1, 2, 3}));
  EXPECT_TRUE(core->dalmoPointsOfInterest->dirty);
}

// The peer names the points: an id sent again moves its point, and the list
// stops growing at its bound.
TEST_F(ReviewSessionCoreTest, PointsOfInterestAreOnePerIdAndBounded) {
  core->dalmoPointsOfInterest = std::make_unique<kldx::DalmoPointsOfInterest>();
  core->dalmoPointsOfInterest->shownKinds = {2};
  core->addDalmoPointOfInterest(8, 2, {1, 2, 3});
  core->addDalmoPointOfInterest(8, 2, {4, 5, 6});
  ASSERT_EQ(core->dalmoPointsOfInterest->entries.size(), 1u);
  EXPECT_EQ(core->dalmoPointsOfInterest->entries[0].position, (KUtils::Vector{4, 5, 6}));
  for (uint32_t id = 100; id < 100 + 5000; ++id) core->addDalmoPointOfInterest(id, 2, {0, 0, 0});
  EXPECT_EQ(core->dalmoPointsOfInterest->entries.size(), 4096u);
}

// The pins: an atlas of two icons of 8 × 4 for types 3 and 5 makes the
// list; the fake camera sees (x, y, z) at render pixel (x, y), z away.
class DalmoPinsCoreTest : public ReviewSessionCoreTest {
 protected:
  void SetUp() override {
    ReviewSessionCoreTest::SetUp();
    textures.memorySize = {16, 4};
    std::vector<int32_t> kinds{3, 5};
    ASSERT_TRUE(core->setDalmoPinAtlas(encoded, "png", {8, 4}, kinds));
    EXPECT_TRUE(kinds.empty()) << "the list takes the types";
    core->renderWidth = 320;
    core->renderHeight = 180;
    core->outputWidth = 640;
    core->outputHeight = 360;
    core->resetReasons = 0;
  }
  static constexpr int32_t kAtlas = 100;
  const std::vector<uint8_t> encoded{1, 2, 3};
  ID3D12Resource* const resident = reinterpret_cast<ID3D12Resource*>(0x1000);
};

TEST_F(DalmoPinsCoreTest, TheAtlasIsHandedOverOnceResidentAndThenReleased) {
  ASSERT_TRUE(core->dalmoPointsOfInterest);
  EXPECT_EQ(core->dalmoPointsOfInterest->shownKinds, (std::vector<int32_t>{3, 5}));
  ASSERT_EQ(textures.memoryLoads.size(), 1u);
  EXPECT_EQ(textures.memoryLoads[0].bytes, encoded);
  EXPECT_EQ(textures.memoryLoads[0].format, "png");
  core->addDalmoPointOfInterest(1, 3, {10, 20, 5});

  // Not on the GPU yet: nothing reaches post-processing, the points wait.
  core->updateDalmoPointsOfInterest();
  EXPECT_TRUE(leastPost->pinImages.empty());
  EXPECT_TRUE(leastPost->pins.empty());
  EXPECT_TRUE(core->dalmoPointsOfInterest->dirty);

  textures.resources[kAtlas] = resident;
  core->updateDalmoPointsOfInterest();
  ASSERT_EQ(leastPost->pinImages.size(), 1u);
  EXPECT_EQ(leastPost->pinImages[0].atlas, resident);
  EXPECT_EQ(leastPost->pinImages[0].width, 16u);
  EXPECT_EQ(leastPost->pinImages[0].height, 4u);
  EXPECT_EQ(leastPost->pinImages[0].icons, (std::array<int32_t, 3>{8, 4, 2}));
  EXPECT_EQ(core->dalmoMarkerTexture, -1);
  EXPECT_EQ(textures.references[kAtlas], 0) << "post-processing holds the atlas now";
  ASSERT_EQ(leastPost->pins.size(), 1u);

  // A later frame with nothing changed hands nothing over again.
  core->updateDalmoPointsOfInterest();
  EXPECT_EQ(leastPost->pinImages.size(), 1u);
  EXPECT_EQ(leastPost->pins.size(), 1u);

  // A new atlas (a new render size) replaces the one waiting.
  textures.resources.clear();
  std::vector<int32_t> none;
  ASSERT_TRUE(core->setDalmoPinAtlas(encoded, "png", {16, 8}, none));
  EXPECT_EQ(core->dalmoPointsOfInterest->shownKinds, (std::vector<int32_t>{3, 5})) << "the list keeps its types";
  ASSERT_TRUE(core->setDalmoPinAtlas(encoded, "png", {16, 8}, none));
  EXPECT_EQ(textures.references[kAtlas + 1], 0);
  EXPECT_EQ(core->dalmoMarkerTexture, kAtlas + 2);
}

// Render pixels become output pixels; the pins go farthest first with their
// icons' places in the atlas; a point behind the camera is left out.
TEST_F(DalmoPinsCoreTest, PointsAreProjectedToOutputPixelsFarthestFirst) {
  textures.resources[kAtlas] = resident;
  core->addDalmoPointOfInterest(1, 5, {10, 20, 3});
  core->addDalmoPointOfInterest(2, 3, {30, 40, 7});
  core->addDalmoPointOfInterest(3, 3, {50, 60, -1});
  core->addDalmoPointOfInterest(4, 5, {70, 80, 5});
  core->updateDalmoPointsOfInterest();
  ASSERT_EQ(leastPost->pins.size(), 1u);
  const auto& pins = leastPost->pins[0];
  ASSERT_EQ(pins.size(), 3u);
  const float expected[3][4] = {{60, 80, 7, 0}, {140, 160, 5, 1}, {20, 40, 3, 1}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(pins[i].screenX, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(pins[i].screenY, expected[i][1]) << i;
    EXPECT_FLOAT_EQ(pins[i].depth, expected[i][2]) << i;
    EXPECT_EQ(pins[i].kindIndex, static_cast<int32_t>(expected[i][3])) << i;
  }
  EXPECT_EQ(core->dalmoPointsOfInterest->projectedIds(), (std::vector<int32_t>{2, 4, 1}));
  EXPECT_FALSE(core->dalmoPointsOfInterest->dirty);
}

// A frame that restarts the image (the camera moved) projects again; the
// last point removed clears the pins shown.
TEST_F(DalmoPinsCoreTest, ARestartedImageProjectsAgainAndAnEmptiedListClearsThePins) {
  textures.resources[kAtlas] = resident;
  core->addDalmoPointOfInterest(1, 3, {10, 20, 3});
  core->updateDalmoPointsOfInterest();
  ASSERT_EQ(leastPost->pins.size(), 1u);
  core->resetReasons = 1;
  core->updateDalmoPointsOfInterest();
  EXPECT_EQ(leastPost->pins.size(), 2u);

  core->resetReasons = 0;
  core->dalmoPointsOfInterest->entries.clear();
  core->dalmoPointsOfInterest->dirty = true;
  core->updateDalmoPointsOfInterest();
  ASSERT_EQ(leastPost->pins.size(), 3u);
  EXPECT_TRUE(leastPost->pins.back().empty());
}

}  // namespace
}  // namespace kldx_test
