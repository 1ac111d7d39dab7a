// The library's side: the connection over a device, the properties the
// application writes, and the motion step's camera.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "mouse3d/navigation.h"

namespace {

constexpr mouse3d::Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct ScriptedDevice final : mouse3d::Device {
  bool open() override { return present; }
  void close() override { ++closes; }
  bool poll(mouse3d::Motion& motion) override {
    if (waiting.empty()) return false;
    motion = waiting.front();
    waiting.erase(waiting.begin());
    return true;
  }
  bool present = true;
  int closes = 0;
  std::vector<mouse3d::Motion> waiting;
};

// An application whose camera is `view` and whose pivot is `pivot`.
struct CameraApplication final : mouse3d::Navigation3D {
  explicit CameraApplication(std::unique_ptr<ScriptedDevice> device) : Navigation3D(std::move(device)) {}
  uint32_t readProperty(std::string_view name, mouse3d::Value& value) override {
    if (name == "view.affine") value = view;
    else if (name == "pivot.position") value = pivot;
    else return mouse3d::kInvalidFunction;
    return mouse3d::kOk;
  }
  uint32_t writeProperty(std::string_view name, const mouse3d::Value& value) override {
    written.emplace_back(name);
    if (name == "view.affine") view = std::get<mouse3d::Matrix>(value);
    return mouse3d::kOk;
  }
  mouse3d::Matrix view = kIdentity;
  mouse3d::Point pivot{0, 0, -10};
  std::vector<std::string> written;
};

TEST(Mouse3DConnection, WithoutADeviceTheConnectionCannotBeMade) {
  auto device = std::make_unique<ScriptedDevice>();
  device->present = false;
  CameraApplication application(std::move(device));
  try {
    application.openConnection();
    FAIL() << "opened";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Cannot create a connection to the 3DMouse", 0), 0u);
  }
  EXPECT_FALSE(application.isOpen());
}

TEST(Mouse3DConnection, EachFrameTimeAppliesTheWaitingMotionToTheCamera) {
  auto device = std::make_unique<ScriptedDevice>();
  ScriptedDevice& scripted = *device;
  CameraApplication application(std::move(device));
  scripted.waiting.push_back({{100, 0, 0}, {0, 0, 0}, 16});
  // Closed, nothing moves.
  EXPECT_EQ(application.writeLibraryProperty("frame.time", mouse3d::Value{16.0}), mouse3d::kOk);
  EXPECT_TRUE(application.written.empty());
  application.openConnection();
  application.writeLibraryProperty("frame.time", mouse3d::Value{32.0});
  ASSERT_EQ(application.written, std::vector<std::string>{"view.affine"});
  EXPECT_DOUBLE_EQ(application.view[12], 1.0);
  // No waiting motion, no write.
  application.writeLibraryProperty("frame.time", mouse3d::Value{48.0});
  EXPECT_EQ(application.written.size(), 1u);
  EXPECT_EQ(application.writeLibraryProperty("frame.time", mouse3d::Value{std::string("x")}), mouse3d::kInvalidFunction);
  EXPECT_EQ(application.writeLibraryProperty("no.such", mouse3d::Value{true}), mouse3d::kInvalidFunction);
  application.closeConnection();
  EXPECT_EQ(scripted.closes, 1);
}

// A turn about the up axis swings the camera about the pivot, keeping its
// distance and looking at the pivot still.
TEST(Mouse3DMotion, ARotationTurnsTheCameraAboutThePivot) {
  const mouse3d::Matrix turned = mouse3d::moveView(kIdentity, {0, 0, -10}, {{0, 0, 0}, {0, 9000, 0}, 0}, 0.01);
  // 90 degrees about +y: the camera at the origin moves to (10, 0, -10) and
  // looks along -x, at the pivot.
  EXPECT_NEAR(turned[12], 10.0, 1e-9);
  EXPECT_NEAR(turned[14], -10.0, 1e-9);
  EXPECT_NEAR(turned[8], 1.0, 1e-9);   // back axis
  EXPECT_NEAR(turned[0], 0.0, 1e-9);   // right axis x
  EXPECT_NEAR(turned[2], -1.0, 1e-9);  // right axis z
  EXPECT_DOUBLE_EQ(turned[15], 1.0);
  const mouse3d::Matrix pushed = mouse3d::moveView(kIdentity, {0, 0, -10}, {{0, 0, 200}, {0, 0, 0}, 0}, 0.01);
  EXPECT_NEAR(pushed[14], -2.0, 1e-12);
}

TEST(Mouse3DConnection, TheCommandTreeAndActiveSetAreKept) {
  CameraApplication application(std::make_unique<ScriptedDevice>());
  mouse3d::CommandSet set{"Shortcuts", "Morvo Pellorn", {{"General", "Morvo Pellorn", {{"16", "Frame Selected/Scene"}}}}};
  EXPECT_EQ(application.writeLibraryProperty("commands.tree", mouse3d::Value{set}), mouse3d::kOk);
  EXPECT_EQ(application.writeLibraryProperty("commands.activeSet", mouse3d::Value{std::string("Shortcuts")}),
            mouse3d::kOk);
  EXPECT_EQ(application.commandTree().categories.at(0).commands.at(0).label, "Frame Selected/Scene");
  EXPECT_EQ(application.activeCommandSet(), "Shortcuts");
  application.runCommand("16");
  EXPECT_EQ(application.written, std::vector<std::string>{"commands.activeCommand"});
}

}  // namespace
