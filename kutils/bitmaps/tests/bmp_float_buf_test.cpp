/*
 * Pins down the answers that BmpFloatBuf and DefaultEvalContext give by default. A small subclass
 * supplies the overrides and makes its bilinear lookup return its own arguments, so a test can see
 * what a base method forwarded to it.
 */
#include "kutils/bitmaps/bmp_float_buf.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using KUtils::AColor;
using KUtils::Vector2;

// A buffer that keeps every base answer and records its bilinear lookups.
class RecordingBuffer : public KUtils::BmpFloatBuf {
 public:
  void freeMem() override {}
  KUtils::ErrorCode load(const char*, const char*, const char*, KUtils::BmpLog*, int32_t) override { return {}; }
  KUtils::ErrorCode loadFromMemory(const void*, int32_t, int32_t, int32_t) override { return {}; }
  void alphaFromLuminance() override {}
  void prepareFiltering(int32_t) override {}
  AColor lookupNearest(const Vector2&, int32_t) const override { return {}; }
  AColor lookupBilinear(const Vector2& uv, int32_t wrapMode) const override {
    // Packs u, v and the wrap mode into red, green and blue for the caller to inspect.
    return AColor{{uv.x, uv.y, static_cast<float>(wrapMode)}, 1.0f};
  }
  AColor lookupBox(const Vector2&, const Vector2&, int32_t) const override { return {}; }
  void setSize(int32_t w, int32_t h) override {
    width = w;
    height = h;
  }
  int getWidth() const override { return width; }
  int getHeight() const override { return height; }
  int getAuxValue() const override { return 0; }
  float getScale() const override { return 1.0f; }
  void getColorRange(AColor&, AColor&) const override {}
  int getFlags() const override { return 0; }
  void setTransferFunction(KUtils::TransferFunction*) override {}

  int32_t width = 0;
  int32_t height = 0;
};

TEST(BmpFloatBuf, BaseAnswers) {
  RecordingBuffer b;
  b.setSize(640, 480);
  // The frame number makes no difference to the base answers, even when it is negative.
  for (int32_t frame : {-5, 0, 7, 100000}) {
    EXPECT_EQ(640, b.getWidthAt(frame));
    EXPECT_EQ(480, b.getHeightAt(frame));
  }
  const AColor wrapped = b.lookupWrapped(Vector2{0.25f, 0.75f});
  // Blue is 1 because lookupWrapped forwards to the bilinear lookup with wrap mode 1.
  EXPECT_EQ((AColor{{0.25f, 0.75f, 1.0f}, 1.0f}), wrapped);
  char text[50];
  std::memset(text, 'x', sizeof text);
  EXPECT_STREQ("BmpFloatBuf", b.getName(text, sizeof text));
  // The untouched filler shows that the name came back as a separate string and was not copied
  // into the caller's buffer.
  EXPECT_EQ('x', text[0]);
  EXPECT_EQ(AColor{}, b.getPixel(3, 4));
  EXPECT_EQ(nullptr, b.optimize(1));
  EXPECT_FALSE(b.isFileBacked());
  EXPECT_EQ(0, b.getMemoryUsage());
  EXPECT_EQ(0, b.getLevelInfo(0, nullptr));
}

TEST(BmpFloatBuf, DefaultEvalContextAnswers) {
  KUtils::DefaultEvalContext ctx(2, 7);
  int32_t frame = 0;
  EXPECT_TRUE(ctx.getFrameNumber(frame));
  EXPECT_EQ(7, frame);
  // Starts away from zero so that the checks prove getUV writes both coordinates.
  Vector2 uv{5.0f, 6.0f};
  ctx.getUV(uv, 0);
  EXPECT_EQ(0.0f, uv.x);
  EXPECT_EQ(0.0f, uv.y);
  EXPECT_EQ(2, ctx.getWrapMode());
  EXPECT_EQ(nullptr, ctx.getAttributeText(nullptr, nullptr));
  EXPECT_EQ(0, ctx.getAttributeValue(12));
  EXPECT_EQ(0, ctx.getDefaultAttributeValue());
}

}  // namespace
