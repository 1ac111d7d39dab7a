/*
 * Checks the transfer curves against double-precision powers, then the caching of inverses and
 * tables, including under eight threads, and last the corrector that applies a transfer to pixels.
 * The corrector tests separate three paths: table lookup for some integer formats, decode followed
 * by the curve for others, and a single in-place pass for float formats, whose later reads must
 * stay uncorrected.
 */
#include "kutils/bitmaps/transfer_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "kutils/bitmaps/array2d.h"

namespace {

using KUtils::AColor;
using KUtils::TransferFunction;

AColor grey(float v, float a) { return AColor{{v, v, v}, a}; }

// Sends a grey through the curve and returns red alone; the alpha check runs as a side effect of
// each use.
float through(const TransferFunction& tf, float x) {
  AColor c = grey(x, 0.5f);
  tf.applyOne(c);
  EXPECT_EQ(0.5f, c.alpha) << "alpha is never changed";
  return c.color.r;
}

// The tolerance belongs to the row because the absolute error grows with the result, as for the
// input 100.
struct CurveCase {
  int32_t type;
  float gamma;
  int32_t inverse;
  float in;
  float out;
  float tolerance;
};

TEST(TransferFunction, CurvesAndBranches) {
  // The threshold itself takes the power branch, since srgbDecode compares with a strict
  // less-than. srgbEncode includes its threshold in the linear part.
  const float exactDecode = static_cast<float>(std::pow((0.04045 + 0.055) / 1.055, 2.4));
  // The flag works differently per type: for sRGB, 1 decodes and 0 encodes; for gamma, 1 raises to
  // 1/gamma and 0 to gamma. The sRGB encoder carries -0.5 along its linear part to -6.46, but the
  // gamma curve clamps it to 0. Type 0 must return its input exactly.
  const CurveCase cases[] = {
      {2, 0, 1, 0.04045f, exactDecode, 1e-9f},
      {2, 0, 1, 0.04f, 0.04f / 12.92f, 1e-9f},
      {2, 0, 1, 1.0f, 1.0f, 1e-6f},
      {2, 0, 1, 2.0f, static_cast<float>(std::pow(2.055 / 1.055, 2.4)), 1e-5f},
      {2, 0, 1, 0.5f, static_cast<float>(std::pow(0.555 / 1.055, 2.4)), 1e-6f},
      {2, 0, 1, 100.0f, static_cast<float>(std::pow(100.055 / 1.055, 2.4)), 3e-2f},
      {2, 0, 0, 0.0031308f, 0.0031308f * 12.92f, 1e-9f},
      {2, 0, 0, -0.5f, -6.46f, 1e-5f},
      {2, 0, 0, 0.5f, static_cast<float>(1.055 * std::pow(0.5, 1 / 2.4) - 0.055), 1e-6f},
      {2, 0, 0, 1.0f, 1.0f, 1e-6f},
      {1, 2.2f, 1, 0.5f, static_cast<float>(std::pow(0.5, 1 / 2.2)), 1e-6f},
      {1, 2.2f, 0, 0.5f, static_cast<float>(std::pow(0.5, 2.2)), 1e-6f},
      {1, 2.2f, 1, -0.5f, 0.0f, 0.0f},
      {1, 2.2f, 1, 0.0f, 0.0f, 0.0f},
      {1, 1.0f, 1, 0.7f, 0.7f, 1e-6f},
      {0, 2.2f, 1, 0.7f, 0.7f, 0.0f},
  };
  for (const CurveCase& c : cases) {
    TransferFunction tf({c.type, c.gamma}, c.inverse);
    EXPECT_NEAR(c.out, through(tf, c.in), c.tolerance) << c.type << " " << c.gamma << " " << c.inverse << " " << c.in;
  }
  // Values above 1 are not clamped: (2.055 / 1.055)^2.4 is about 4.954.
  EXPECT_NEAR(4.9538f, through(TransferFunction({2, 0}, 1), 2.0f), 1e-4f);
}

TEST(TransferFunction, EffectiveGammaAndDescriptions) {
  EXPECT_EQ(2.2f, TransferFunction({1, 2.2f}, 0).effectiveGamma());
  EXPECT_FLOAT_EQ(1.0f / 2.2f, TransferFunction({1, 2.2f}, 1).effectiveGamma());
  EXPECT_EQ(1e18f, TransferFunction({1, 0.0f}, 1).effectiveGamma());
  EXPECT_EQ(1.0f, TransferFunction({2, 2.2f}, 1).effectiveGamma());
  EXPECT_EQ(nullptr, TransferFunction::fromDescription(0, 2.2f));
  EXPECT_EQ(nullptr, TransferFunction::fromDescription(3, 2.2f));
  // As a float this is about 1.2e-7 above 1, inside the 1e-6 band that counts as no correction.
  EXPECT_EQ(nullptr, TransferFunction::fromDescription(1, 1.0000001f));
  // fromDescription returns a raw heap object, so the test takes ownership of it.
  std::unique_ptr<TransferFunction> tf(TransferFunction::fromDescription(1, 2.2f));
  ASSERT_NE(nullptr, tf);
  EXPECT_EQ(1, tf->inverse());
  EXPECT_EQ(1, tf->refCount);
}

TEST(TransferFunction, InverseAndTablesAreBuiltOnce) {
  TransferFunction tf({2, 0}, 1);
  TransferFunction* inv = tf.getInverse();
  EXPECT_EQ(inv, tf.getInverse());
  EXPECT_EQ(0, inv->inverse());
  EXPECT_NEAR(0.5f, through(*inv, through(tf, 0.5f)), 1e-6f);
  // Going back twice restores the flag, though the result is a different object from tf.
  EXPECT_EQ(1, inv->getInverse()->inverse());
  EXPECT_EQ(nullptr, tf.getIntegerLUT(0));
  const TransferFunction::IntegerLUT* l1 = tf.getIntegerLUT(1);
  const TransferFunction::IntegerLUT* l2 = tf.getIntegerLUT(2);
  ASSERT_NE(nullptr, l1);
  ASSERT_NE(nullptr, l2);
  EXPECT_NE(l1, l2);
  EXPECT_EQ(l1, tf.getIntegerLUT(1));
  EXPECT_EQ(0.0f, l1->values[0]);
  EXPECT_EQ(0.0f, l2->values[0]);
  EXPECT_NEAR(1.0f, l1->values[255], 1e-6f);
  EXPECT_NEAR(1.0f, l2->values[65535], 1e-6f);
  // Exact equality holds because the table entry was computed by the same applyOne from the same
  // product.
  EXPECT_EQ(through(tf, 128 * 0.003921569f), l1->values[128]);
  // A transfer of type 0 still builds a table, which then holds the plain sample values.
  TransferFunction none({0, 1}, 0);
  EXPECT_EQ(static_cast<float>(200) * 0.003921569f, none.getIntegerLUT(1)->values[200]);
}

TEST(TransferFunctionConcurrency, EightThreadsShareOneInverseAndOneTable) {
  // A fresh transfer per round makes the threads compete for the first build again, which happens
  // once per object.
  for (int round = 0; round < 20; ++round) {
    TransferFunction tf({1, 2.2f}, 1);
    // Two slots for each of the eight threads, at 2t and 2t + 1, so no two threads write the same
    // element.
    std::vector<const void*> seen(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      // t is captured by value because the loop changes it while earlier threads may still be
      // running.
      threads.emplace_back([&, t] {
        // Even threads ask for the 8-bit table and odd ones for the 16-bit table, so both kinds
        // are requested side by side.
        seen[2 * t] = tf.getIntegerLUT(t % 2 + 1);
        seen[2 * t + 1] = tf.getInverse();
        const auto* lut = static_cast<const TransferFunction::IntegerLUT*>(seen[2 * t]);
        EXPECT_NEAR(1.0f, lut->values[lut->kind == 1 ? 255 : 65535], 1e-6f);
      });
    }
    // Joining comes before the comparison, so seen is complete and no longer written to.
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 8; ++t) {
      EXPECT_EQ(tf.getIntegerLUT(t % 2 + 1), seen[2 * t]);
      EXPECT_EQ(tf.getInverse(), seen[2 * t + 1]);
    }
  }
}

// Corrected reads: one row per correction behaviour.
template <class T>
AColor corrected(TransferFunction* tf, const AColor& in) {
  T p{};
  T::fromAColor(p, in);
  KUtils::BmpColorCorrector<T> cc;
  cc.setTransferFunction(tf);
  AColor out;
  return cc.toAColor(out, p);
}

TEST(BmpColorCorrector, CorrectedColourAndAlphaPerFormat) {
  // The inverse of gamma 0.5 has the exponent 1 / 0.5 = 2.
  TransferFunction tf({1, 0.5f}, 1);  // squares r, g, b
  const float k = 0.003921569f;
  // An 8-bit format stores 0.5 as 128, which reads back as about 0.50196; the square is taken of
  // that value and not of 0.5.
  const float half8 = 128 * k;
  struct Row {
    const char* name;
    AColor out;
    AColor expected;
  };
  const AColor in{{0.5f, 0.5f, 0.5f}, 0.5f};
  // Alpha shows where the correction happens. Table formats with a Maya alpha derive it from
  // corrected samples, so MonoU8BmpMaya squares it too. MonoHalfBmpMaya decodes first and then
  // runs the curve, which leaves alpha at 0.5. AColorBmp returns its input because float formats
  // are not corrected on reads.
  const Row rows[] = {
      {"RGB32Bmp", corrected<KUtils::RGB32Bmp>(&tf, in), {{half8 * half8, half8 * half8, half8 * half8}, half8}},
      {"RGB24Bmp", corrected<KUtils::RGB24Bmp>(&tf, in), {{half8 * half8, half8 * half8, half8 * half8}, 1.0f}},
      {"RGB24BmpMaya", corrected<KUtils::RGB24BmpMaya>(&tf, in),
       {{half8 * half8, half8 * half8, half8 * half8}, 0.3f * half8 * half8 + 0.59f * half8 * half8 + 0.11f * half8 * half8}},
      {"MonoU8BmpMaya", corrected<KUtils::MonoU8BmpMaya>(&tf, grey(0.5f, 0)), {{half8 * half8, half8 * half8, half8 * half8}, half8 * half8}},
      {"HalfBmp", corrected<KUtils::HalfBmp>(&tf, in), {{0.25f, 0.25f, 0.25f}, 0.5f}},
      {"MonoHalfBmpMaya", corrected<KUtils::MonoHalfBmpMaya>(&tf, grey(0.5f, 0)), {{0.25f, 0.25f, 0.25f}, 0.5f}},
      {"MonoHalfBmp", corrected<KUtils::MonoHalfBmp>(&tf, grey(0.5f, 0)), {{0.25f, 0.25f, 0.25f}, 1.0f}},
      {"Float2Bmp", corrected<KUtils::Float2Bmp>(&tf, in), {{0.25f, 0.25f, 0.0f}, 1.0f}},
      {"AColorBmp", corrected<KUtils::AColorBmp>(&tf, in), in},
  };
  for (const Row& r : rows) {
    EXPECT_NEAR(r.expected.color.r, r.out.color.r, 1e-6f) << r.name;
    EXPECT_NEAR(r.expected.color.g, r.out.color.g, 1e-6f) << r.name;
    EXPECT_NEAR(r.expected.color.b, r.out.color.b, 1e-6f) << r.name;
    EXPECT_NEAR(r.expected.alpha, r.out.alpha, 1e-6f) << r.name;
  }
}

TEST(BmpColorCorrector, SetupPerCorrectionKind) {
  TransferFunction tf({2, 0}, 1);
  KUtils::BmpColorCorrector<KUtils::RGB64Bmp> table16;
  table16.setTransferFunction(&tf);
  EXPECT_EQ(tf.getIntegerLUT(2)->values.get(), table16.lut());
  EXPECT_EQ(tf.getInverse(), table16.inverseTransfer());
  KUtils::BmpColorCorrector<KUtils::RGB48Bmp> direct;
  direct.setTransferFunction(&tf);
  // RGB48Bmp has no table but is enabled all the same, so its reads decode and then call applyOne.
  EXPECT_EQ(nullptr, direct.lut());
  EXPECT_EQ(1, direct.enabled());
  KUtils::BmpColorCorrector<KUtils::ColorBmp> floats;
  floats.setTransferFunction(&tf);
  // A float format keeps the transfer for correctPixels but stays disabled for reads.
  EXPECT_EQ(0, floats.enabled());
  EXPECT_EQ(&tf, floats.transfer());
  // Both start at values other than the expected ones, so the checks prove that they were written.
  int32_t type = -1;
  float gamma = 0;
  EXPECT_TRUE(floats.getTransferParams(type, gamma));
  EXPECT_EQ(2, type);
  floats.setTransferFunction(nullptr);
  EXPECT_TRUE(floats.getTransferParams(type, gamma));
  EXPECT_EQ(0, type);
  EXPECT_EQ(1.0f, gamma);
}

TEST(BmpColorCorrector, FloatPixelsAreCorrectedOnceInPlace) {
  TransferFunction tf({1, 0.5f}, 1);
  // 70 pixels make two full runs of 32 and a last one of 6, which covers the partial run.
  std::vector<KUtils::AColorBmp> px(70);
  for (size_t i = 0; i < px.size(); ++i) px[i] = KUtils::AColorBmp{{static_cast<float>(i), 2.0f, -1.0f, 0.5f}};
  KUtils::BmpColorCorrector<KUtils::AColorBmp> cc;
  cc.setTransferFunction(&tf);
  cc.correctPixels(px.data(), static_cast<int32_t>(px.size()));
  for (size_t i = 0; i < px.size(); ++i) {
    // The tolerance is relative for large squares, with a small constant so that i = 0 has some
    // room.
    EXPECT_NEAR(static_cast<float>(i * i), px[i].r, 1e-3f * static_cast<float>(i * i) + 1e-6f);
    EXPECT_NEAR(4.0f, px[i].g, 1e-5f);
    // -1 is clamped to 0 before the power, so it does not come out as 1.
    EXPECT_EQ(0.0f, px[i].b);
    EXPECT_EQ(0.5f, px[i].a);
  }
  AColor out;
  // A second correction would turn the green value 4 into 16.
  EXPECT_EQ(px[3].g, cc.toAColor(out, px[3]).color.g) << "reads of float formats are not corrected again";

  KUtils::RGBE32Bmp<0> rgbe[2];
  KUtils::RGBE32Bmp<0>::fromAColor(rgbe[0], AColor{{0.5f, 0.25f, 0.0f}, 0});
  rgbe[1] = KUtils::RGBE32Bmp<0>{0, 0, 0, 0};
  KUtils::BmpColorCorrector<KUtils::RGBE32Bmp<0>> rc;
  rc.setTransferFunction(&tf);
  rc.correctPixels(rgbe, 2);
  const AColor back = KUtils::RGBE32Bmp<0>::decode(rgbe[0]);
  EXPECT_FLOAT_EQ(0.25f, back.color.r);
  EXPECT_FLOAT_EQ(0.0625f, back.color.g);
  // A black pixel has exponent 0 and must keep it through decoding, the curve and encoding.
  EXPECT_EQ(0, rgbe[1].e);

  KUtils::MonoFPBmp mono{0.5f};
  KUtils::BmpColorCorrector<KUtils::MonoFPBmp> gc;
  gc.setTransferFunction(&tf);
  gc.correctPixels(&mono, 1);
  EXPECT_NEAR(0.25f, mono.v, 1e-6f);

  AColor min = grey(-1.0f, 0.3f), max = grey(3.0f, 0.7f);
  // correctRange depends on the recorded transfer and not on the enabled flag, so it works for
  // float formats too. -1 becomes 0 and 3 becomes 9.
  gc.correctRange(min, max);
  EXPECT_EQ(0.0f, min.color.r);
  EXPECT_NEAR(9.0f, max.color.b, 1e-4f);
  EXPECT_EQ(0.7f, max.alpha);
}

}  // namespace
