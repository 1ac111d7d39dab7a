// Walking navigation of the render camera over quads in a real top level:
// moving and turning from keys, standing, falling off a ledge and meeting
// obstacles, on a clock the tests advance.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "kldx/scene/queries/camera_collision.h"
#include "props/kldx_variant.h"
#include "scene_quad_fixture.h"

namespace {

using KUtils::Vector;

class SteppedClock final : public kldx::NavigationClock {
 public:
  int64_t nowMicroseconds() const override { return now; }
  int64_t now = 1'000'000;
};

// A floor of 4000 x `depth` units at height z, centred on `y`.
std::array<float, 12> floorQuad(float z, float y, float depth) {
  return {2000, 0, 0, 0, 0, depth / 2, 0, y, 0, 0, 1, z};
}
// A wall across the scene at `y`, from the ground up to `height`.
std::array<float, 12> wallQuad(float y, float height) {
  return {2000, 0, 0, 0, 0, 0, 1, y, 0, height / 2, 0, height / 2};
}

class CameraNavigationTest : public kldx_test::QuadSceneTest {
 protected:
  // The scene over `quads`, the camera's eye at `eye` looking along +y
  // (Z up), and the test's clock.
  void prepare(const std::vector<std::array<float, 12>>& quads, const Vector& eye) {
    makeScene();
    scene->renderCam->renderWidth = 8;
    scene->renderCam->renderHeight = 4;
    scene->outputWidth = 8;
    scene->outputHeight = 4;
    placeQuads(quads);
    ASSERT_TRUE(createResources());
    scene->descriptors.updateShaderBindingTables();
    scene->renderCam->transform.offset = eye;
    scene->walking.navigationClock = clock;
  }
  // One step after `milliseconds` on the clock.
  bool step(int64_t milliseconds) {
    clock->now += milliseconds * 1000;
    return scene->walking.updateCameraCollision();
  }
  Vector eye() const { return scene->renderCam->transform.offset; }
  Vector view() const { return -scene->renderCam->transform.m.c2; }
  int64_t collisionDispatches() const {
    const std::vector<std::string> journal = gpu::testing::journal(d3dDevice.get());
    return std::count_if(journal.begin(), journal.end(), [](const std::string& line) {
      return line.find("'collisionSampling'") != std::string::npos ||
             line.find("'rayGenFindDist'") != std::string::npos;
    });
  }
  void expectNear(const Vector& actual, const Vector& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
  }

  std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
};

// Without collisions the keys move the eye by the step's distance, 2 m/s
// at 0.01 m a unit: 200 units a second; the camera looks 30 degrees down.
TEST_F(CameraNavigationTest, KeysMoveTheEyeByTheStepsDistance) {
  const Vector start{0, -500, 170};
  prepare({floorQuad(0, 0, 4000)}, start);
  scene->renderCam->rotateYawPitch(0.0f, 30.0f);
  const KUtils::Transform pitched = scene->renderCam->transform;
  const Vector up{0, 0, 1}, v = view();
  ASSERT_LT(v.z, -0.4f);
  const Vector horizontal = kldx::navigationNormalise(Vector{v.x, v.y, 0});
  const Vector right = kldx::navigationNormalise(KUtils::cross(v, up));
  using namespace kldx;
  struct MoveCase {
    const char* name;
    uint32_t keys;
    Vector expected;
  };
  for (const MoveCase& c : {
           MoveCase{"flyForwardAndUp", kMoveFly | kMoveForward | kMoveUp, v * 200 + up * 200},
           MoveCase{"walkForward", kMoveForward, horizontal * 200},
           MoveCase{"back", kMoveBack, horizontal * -200},
           MoveCase{"runRight", kMoveRight | kMoveRun, right * 500},
           MoveCase{"oppositeKeysCancel", kMoveForward | kMoveBack | kMoveLeft | kMoveRight, Vector{}},
           MoveCase{"oppositeAxisKeysCancelUpStays", kMoveForward | kMoveBack | kMoveUp, up * 200},
           MoveCase{"forwardAndLeft", kMoveForward | kMoveLeft,
                    kldx::navigationNormalise(horizontal - right) * 200},
       }) {
    SCOPED_TRACE(c.name);
    scene->renderCam->setTransform(pitched, true);
    scene->walking.navigation.movementKeys = 0;
    step(0);
    scene->walking.navigation.movementKeys = c.keys;
    EXPECT_TRUE(step(1000));
    expectNear(eye() - start, c.expected, 1e-2f);
  }
}

// The turn rate is 0.05 degrees a millisecond, or fov / 1000 for fields of
// view under 50 degrees.
TEST_F(CameraNavigationTest, TurningFollowsTheFieldOfView) {
  prepare({floorQuad(0, 0, 4000)}, {0, -500, 170});
  const KUtils::Transform level = scene->renderCam->transform;
  struct TurnCase {
    float fovDegrees;
    float expectedDegrees;
  };
  for (const TurnCase& c : {TurnCase{60.0f, 5.0f}, TurnCase{50.0f, 5.0f}, TurnCase{30.0f, 3.0f}}) {
    SCOPED_TRACE(c.fovDegrees);
    kldx::Variant fov;
    fov.setFloat(c.fovDegrees * std::numbers::pi_v<float> / 180.0f);
    scene->renderCam->props.fov->setValue(fov);
    scene->renderCam->setTransform(level, true);
    scene->walking.navigation.rotationKeys = 0;
    EXPECT_FALSE(step(0));
    scene->walking.navigation.rotationKeys = kldx::kTurnYawPositive;
    EXPECT_TRUE(step(100));
    const Vector v = view();
    // Z up: a positive yaw turns the view clockwise seen from above.
    EXPECT_NEAR(std::atan2(v.y, v.x) * 180.0f / std::numbers::pi_v<float>, 90.0f - c.expectedDegrees, 1e-2f);
  }
}

TEST(CameraNavigationHistory, GroundComesCloserWhileTheNewestAreSmaller) {
  std::vector<float> history;
  EXPECT_FALSE(kldx::pushGroundDistance(history, 300.0f));
  EXPECT_TRUE(kldx::pushGroundDistance(history, 200.0f));
  EXPECT_FALSE(kldx::pushGroundDistance(history, 250.0f));
  EXPECT_FALSE(kldx::pushGroundDistance(history, 0.0f));
  EXPECT_EQ(history.size(), 3u);
  std::vector<float> falling;
  for (int i = 0; i < 40; ++i) EXPECT_EQ(kldx::pushGroundDistance(falling, 1000.0f - 10.0f * i), i > 0);
  EXPECT_EQ(falling.size(), kldx::kGroundHistorySize);
  EXPECT_EQ(falling.front(), 610.0f);
}

// On flat ground at the avatar's height nothing moves and the pending
// check is done.
TEST_F(CameraNavigationTest, StandingAtAvatarHeightClearsTheRecheck) {
  const Vector start{0, -500, 180};
  prepare({floorQuad(0, 0, 4000)}, start);
  scene->walking.navigation.setCollisions(true, 1.8f, 0.1f);
  ASSERT_TRUE(scene->walking.navigation.recheck);
  EXPECT_FALSE(step(0));
  EXPECT_FALSE(scene->walking.navigation.recheck);
  EXPECT_FALSE(scene->walking.navigation.falling);
  expectNear(eye(), start, 0.0f);
}

// An eye below the avatar height rises to it at the speed of the ground
// timer, unless a ceiling leaves too little room.
TEST_F(CameraNavigationTest, LowEyeRisesToTheAvatarHeightWhereThereIsRoom) {
  struct RiseCase {
    const char* name;
    bool ceiling;
    float expectedHeight;
  };
  for (const RiseCase& c : {RiseCase{"open", false, 180.0f}, RiseCase{"underACeiling", true, 100.0f}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::array<float, 12>> quads{floorQuad(0, 0, 4000)};
    if (c.ceiling) quads.push_back(floorQuad(150, 0, 4000));
    prepare(quads, {0, -500, 100});
    scene->walking.navigation.setCollisions(true, 1.8f, 0.1f);
    step(0);
    // A tenth of a second at 10 x 2 m/s covers the whole gap.
    step(100);
    EXPECT_NEAR(eye().z, c.expectedHeight, 0.05f);
    EXPECT_EQ(scene->walking.navigation.recheck, !c.ceiling);
    step(100);
    EXPECT_NEAR(eye().z, c.expectedHeight, 0.05f);
    EXPECT_FALSE(scene->walking.navigation.recheck);
    EXPECT_FALSE(scene->walking.navigation.falling);
    for (auto& d : devices) d->directWrapper->waitIdle();
    scene.reset();
    kept.clear();
    geometry.clear();
  }
}

// Walking off the upper floor's edge starts a fall, which gains gravity's
// speed each second and lands on the lower floor, cut to its clearance.
TEST_F(CameraNavigationTest, WalkingOffALedgeFallsAndLands) {
  prepare({floorQuad(0, -2000, 4000), floorQuad(-2000, 0, 8000)}, {0, -50, 180});
  scene->walking.navigation.setCollisions(true, 1.8f, 0.1f);
  step(0);
  scene->walking.navigation.movementKeys = kldx::kMoveForward;
  EXPECT_TRUE(step(1000));
  expectNear(eye(), {0, 150, 180}, 1e-2f);
  // The fall began within the step, its timer running since the last one.
  EXPECT_TRUE(scene->walking.navigation.falling);
  EXPECT_NEAR(scene->walking.navigation.verticalSpeed, 9.81f, 1e-3f);
  scene->walking.navigation.movementKeys = 0;
  EXPECT_TRUE(step(1000));
  EXPECT_TRUE(scene->walking.navigation.falling);
  EXPECT_NEAR(scene->walking.navigation.verticalSpeed, 19.62f, 1e-3f);
  EXPECT_NEAR(eye().z, 180.0f - 981.0f, 0.05f);
  // 1962 units would pass the ground: the fall ends at the avatar height.
  EXPECT_TRUE(step(1000));
  EXPECT_FALSE(scene->walking.navigation.falling);
  EXPECT_NEAR(eye().z, -2000.0f + 180.0f, 0.1f);
  // A fall carries the last movement on.
  EXPECT_NEAR(eye().y, 550.0f, 1e-2f);
  step(1000);
  EXPECT_EQ(scene->walking.navigation.verticalSpeed, 0.0f);
  expectNear(eye(), {0, 550, -2000.0f + 180.0f}, 0.1f);
}

TEST_F(CameraNavigationTest, FallingNeverPassesFiftyFourMetresASecond) {
  prepare({floorQuad(-1e6f, 0, 8000)}, {0, 0, 180});
  scene->walking.navigation.setCollisions(true, 1.8f, 0.1f);
  step(0);
  float fastest = 0.0f;
  for (int i = 0; i < 40 && (i == 0 || scene->walking.navigation.falling); ++i) {
    step(10000);
    fastest = std::max(fastest, scene->walking.navigation.verticalSpeed);
    EXPECT_LE(scene->walking.navigation.verticalSpeed, kldx::kMaxVerticalSpeed);
  }
  EXPECT_EQ(fastest, kldx::kMaxVerticalSpeed);
  EXPECT_FALSE(scene->walking.navigation.falling);
  EXPECT_NEAR(eye().z, -1e6f + 180.0f, 1.0f);
}

// A wall above the step height stops the walk before it; one below is
// walked over.
TEST_F(CameraNavigationTest, ObstaclesAboveTheStepHeightBlock) {
  struct WallCase {
    float height;
    bool blocks;
  };
  for (const WallCase& c : {WallCase{120.0f, true}, WallCase{30.0f, false}}) {
    SCOPED_TRACE(c.height);
    prepare({floorQuad(0, 0, 4000), wallQuad(-300, c.height)}, {0, -500, 180});
    scene->walking.navigation.setCollisions(true, 1.8f, 0.1f);
    step(0);
    scene->walking.navigation.movementKeys = kldx::kMoveForward;
    for (int i = 0; i < 3; ++i) step(500);
    if (c.blocks) {
      EXPECT_LT(eye().y, -300.0f - 0.9f * 9.0f);
      EXPECT_GT(eye().y, -300.0f - 30.0f);
    } else {
      EXPECT_NEAR(eye().y, -200.0f, 1e-2f);
    }
    EXPECT_NEAR(eye().z, 180.0f, 1.0f);
    EXPECT_FALSE(scene->walking.navigation.falling);
    for (auto& d : devices) d->directWrapper->waitIdle();
    scene.reset();
    kept.clear();
    geometry.clear();
  }
}

// A rejected direction is not tried again (no query runs) until the
// direction changes.
TEST_F(CameraNavigationTest, ARejectedDirectionIsNotRetried) {
  prepare({floorQuad(0, 0, 4000)}, {0, -500, 180});
  scene->walking.navigation.setCollisions(true, 1.8f, 0.1f);
  step(0);
  scene->walking.navigation.movementKeys = kldx::kMoveForward;
  scene->walking.navigation.directionRetry = false;
  scene->walking.navigation.lastMovement = {0, 1, 0};
  gpu::testing::clearJournal(d3dDevice.get());
  gpu::testing::recordJournal(d3dDevice.get(), true);
  step(500);
  const int64_t sameDirection = collisionDispatches();
  const Vector stayed = eye();
  scene->walking.navigation.movementKeys = kldx::kMoveRight;
  gpu::testing::clearJournal(d3dDevice.get());
  step(500);
  gpu::testing::recordJournal(d3dDevice.get(), false);
  // The ground check alone ran for the skipped move.
  EXPECT_EQ(sameDirection, 1);
  EXPECT_EQ(stayed.y, -500.0f);
  EXPECT_GT(collisionDispatches(), 1);
  EXPECT_TRUE(scene->walking.navigation.directionRetry);
  EXPECT_NEAR(eye().x, 100.0f, 1e-2f);
}

}  // namespace
