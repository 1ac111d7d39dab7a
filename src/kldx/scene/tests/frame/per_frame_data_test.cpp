#include "kldx/scene/records/per_frame_data.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kldx::testing {
namespace {

CameraRecord cameraAt(float x) {
  CameraRecord c{};
  c.right[0] = 1;
  c.right[3] = 1;
  c.position[0] = x;
  c.renderWidth = 640;
  return c;
}

PerFrameInputs frame(int32_t index, float cameraX) {
  PerFrameInputs in;
  in.frameIndex = index;
  in.renderTime = 0.25f * static_cast<float>(index);
  in.jitter[0] = 0.5f;
  in.jitter[1] = -0.25f;
  in.metresPerUnit = 0.01f;
  in.camera = cameraAt(cameraX);
  return in;
}

template <typename T>
T wordAt(const PerFrameData& record, size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const char*>(&record) + offset, sizeof value);
  return value;
}

TEST(PerFrameData, FieldsSitAtTheirByteOffsets) {
  PerFrameData record;
  record.gpuLights = 7;
  updatePerFrameData(record, frame(12, 3));
  EXPECT_EQ(wordAt<int32_t>(record, 0), 12);
  EXPECT_EQ(wordAt<int32_t>(record, 4), 7);
  EXPECT_EQ(wordAt<float>(record, 24), 3.0f);
  EXPECT_EQ(wordAt<float>(record, 28), 0.5f);
  EXPECT_EQ(wordAt<float>(record, 32), -0.25f);
  EXPECT_EQ(wordAt<float>(record, 36), 0.01f);
  EXPECT_EQ(wordAt<float>(record, 48 + offsetof(CameraRecord, position)), 3.0f);
}

TEST(PerFrameData, PreviousCameraTakesTheCurrentOneOnlyAfterAReset) {
  PerFrameData record;
  // A fresh record has no history: the first frame sees no motion.
  updatePerFrameData(record, frame(0, 1));
  EXPECT_EQ(record.previousCamera.position[0], 1.0f);

  // With history, the previous camera stays what the frame loop left there.
  updatePerFrameData(record, frame(1, 2));
  EXPECT_EQ(record.camera.position[0], 2.0f);
  EXPECT_EQ(record.previousCamera.position[0], 1.0f);

  // A reset zeroes the history; the next frame fills it from the current one.
  record.previousCamera = {};
  updatePerFrameData(record, frame(2, 5));
  EXPECT_EQ(record.previousCamera.position[0], 5.0f);
  EXPECT_EQ(record.previousCamera.renderWidth, 640);
}

}  // namespace
}  // namespace kldx::testing
