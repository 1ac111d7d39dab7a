// The drag data of a saved camera: the camera format comes first while the
// data holds a camera, and the held pair comes back unchanged.
#include "gui/widgets/render/camera_drag_data.h"

#include <gtest/gtest.h>

namespace {

TEST(CameraDragData, HoldsTheCameraUnderItsFormat) {
  auto* camera = reinterpret_cast<CameraConfig*>(0x10);  // never followed
  TirselMimeData data(CameraConfigGroupIdxPair{camera, 3});
  data.setText(QStringLiteral("plain"));
  EXPECT_TRUE(data.hasFormat(QStringLiteral("application/x-pellorn-camera")));
  EXPECT_EQ(data.formats().value(0), QStringLiteral("application/x-pellorn-camera"));
  EXPECT_TRUE(data.hasText()) << "the other formats stay";
  EXPECT_EQ(data.cameraPair().cam, camera);
  EXPECT_EQ(data.cameraPair().groupIdx, 3);

  const TirselMimeData empty;
  EXPECT_FALSE(empty.hasFormat(QStringLiteral("application/x-pellorn-camera")));
  EXPECT_FALSE(empty.formats().contains(QStringLiteral("application/x-pellorn-camera")));
  EXPECT_EQ(empty.cameraPair().cam, nullptr);
}

}  // namespace
