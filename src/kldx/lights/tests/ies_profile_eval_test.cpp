/*
 * Checks how a loaded profile turns a direction into an intensity, and how the bake samples that
 * into texels. The tests write small files whose candela tables have a known answer at every
 * angle, load them, and compare evaluate, the integrated power or the baked rows with that answer.
 * Expected intensities are the file's candela divided by pi, while the integrated power is not
 * divided. Tables that are linear in the angle let the smooth curve be checked between the listed
 * angles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "ies_file_fixture.h"
#include "kldx/lights/ies/ies_profile.h"
#include "kldx/lights/ies/ies_profile_bake.h"
#include "kutils/threads/thread_manager.h"

namespace {

using KUtils::IESProfile;
using KUtils::Vector;
using kldx_test::IESFiles;
using kldx_test::iesText;

using kldx_test::kPi;

// A type C direction: vertical angle from straight down, horizontal angle
// from +x towards +y, both in degrees.
Vector typeC(double theta, double phi) {
  // Straight down is -z, hence the negated cosine: theta 0 gives (0, 0, -1), and theta 90 with phi
  // 90 gives +y.
  const double t = theta * std::numbers::pi / 180, p = phi * std::numbers::pi / 180;
  return {static_cast<float>(std::sin(t) * std::cos(p)), static_cast<float>(std::sin(t) * std::sin(p)),
          static_cast<float>(-std::cos(t))};
}

// Lists count numbers from first in equal steps, or value of each when a function is given. A step
// of 0 repeats first. The trailing space lets the result be joined directly to another list or to
// a literal.
std::string series(double first, double step, int count, double (*value)(double) = nullptr) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    const double a = first + step * i;
    s += std::to_string(value ? value(a) : a) + " ";
  }
  return s;
}

IESProfile load(const IESFiles& files, const std::string& text) {
  IESProfile profile;
  const KUtils::ErrorCode error = profile.load(files.write("e.ies", text).c_str());
  EXPECT_FALSE(error) << error.toString().ptr();
  return profile;
}

TEST(IESProfileEval, NoTableGivesOne) {
  const IESProfile empty;
  EXPECT_EQ(empty.evaluate({0, 0, -1}, IESProfile::kSmooth), 1.0f);
}

// 100 cd in every direction, on grids fine enough for the smooth curves.
TEST(IESProfileEval, IsotropicProfileIsConstantInEveryModeAndIntegratesTo4PiC) {
  IESFiles files;
  std::string candela;
  // One value per grid point, nine vertical angles for each of eight planes. The list has to match
  // the counts passed to iesText, which does not check them.
  for (int i = 0; i < 9 * 8; ++i) candela += "100 ";
  IESProfile profile = load(files, iesText(series(0, 22.5, 9) + series(0, 45, 8), candela, 9, 8));
  for (const int mode : {IESProfile::kNearest, IESProfile::kBilinear, IESProfile::kSmooth}) {
    for (const double theta : {0.0, 10.0, 47.0, 90.0, 133.0, 180.0}) {
      for (const double phi : {0.0, 30.0, 181.0, 330.0, 359.9}) {
        EXPECT_NEAR(profile.evaluate(typeC(theta, phi), mode), 100 / kPi, 1e-4)
            << "mode " << mode << " at " << theta << ", " << phi;
      }
    }
  }
  // 100 cd over the whole sphere is 4 * pi * 100 = 1256.637.
  EXPECT_NEAR(profile.getIntegratedLightPower(), 1256.637, 0.01);
  // Cached: the second call gives the first call's figure.
  EXPECT_EQ(profile.getIntegratedLightPower(), profile.getIntegratedLightPower());
}

TEST(IESProfileEval, NearestAndBilinearOnTwoAngles) {
  IESFiles files;
  const IESProfile profile = load(files, iesText("0 90 0", "100 50", 2, 1));
  struct Case {
    double theta;
    int mode;
    float candela;
  };
  // At 45 degrees, halfway between the two listed angles, nearest takes the first angle's 100 and
  // the other modes the mean, 75. Past the last listed angle, 90, the value stays at 50 and does
  // not drop to zero.
  for (const Case c : {Case{45, IESProfile::kNearest, 100}, Case{45, IESProfile::kBilinear, 75},
                       Case{45, IESProfile::kSmooth, 75}, Case{0, IESProfile::kBilinear, 100},
                       Case{90, IESProfile::kNearest, 50}, Case{135, IESProfile::kBilinear, 50},
                       Case{180, IESProfile::kSmooth, 50}}) {
    EXPECT_NEAR(profile.evaluate(typeC(c.theta, 0), c.mode), c.candela / kPi, 0.01)
        << "theta " << c.theta << " mode " << c.mode;
  }
}

// Evenly spaced samples of a straight line: the smooth curve is the line.
TEST(IESProfileEval, SmoothFollowsLinearDataAcrossVerticalAngles) {
  IESFiles files;
  const IESProfile profile =
      load(files, iesText(series(0, 10, 19) + "0", series(0, 10, 19, [](double a) { return a + 5; }), 19, 1));
  // None of these angles is on the 10-degree grid, so each one tests the curve between samples: at
  // 33 the value is 38 / pi.
  for (const double theta : {3.0, 33.0, 89.0, 95.5, 151.0, 179.0}) {
    EXPECT_NEAR(profile.evaluate(typeC(theta, 77), IESProfile::kSmooth), (theta + 5) / kPi, 0.005) << theta;
  }
}

TEST(IESProfileEval, SmoothFollowsLinearDataAcrossHorizontalAngles) {
  // Eight planes 45 degrees apart; each plane's three values equal its angle.
  std::string candela;
  // The values start at 1, so plane 2, at 90 degrees, is 91 91 91. Being the same at all three
  // vertical angles, a plane leaves the horizontal angle as the one thing that matters.
  for (int h = 0; h < 8; ++h) candela += series(45.0 * h + 1, 0, 3);
  IESFiles files;
  const IESProfile profile = load(files, iesText("0 90 180 " + series(0, 45, 8), candela, 3, 8));
  EXPECT_EQ(profile.flags() & (IESProfile::kMirrorX | IESProfile::kMirrorY), 0u);
  // The fast arc tangent is good to about half a degree.
  for (const double phi : {60.0, 100.0, 200.0, 250.0}) {
    // The tolerance of 1 / pi is one degree's worth of the slope. The angles stay well clear of
    // the wrap, where the data jumps from 316 back to 1.
    EXPECT_NEAR(profile.evaluate(typeC(90, phi), IESProfile::kSmooth), (phi + 1) / kPi, 1 / kPi) << phi;
  }
}

TEST(IESProfileEval, QuarterProfilesMirrorIntoEveryQuadrant) {
  // Planes 0, 45, 90 with 10, 20, 30 cd.
  IESFiles files;
  const IESProfile profile = load(files, iesText("0 90 180 0 45 90", "10 10 10 20 20 20 30 30 30", 3, 3));
  for (const int mode : {IESProfile::kNearest, IESProfile::kBilinear}) {
    for (const double phi : {90.0, 270.0}) EXPECT_NEAR(profile.evaluate(typeC(90, phi), mode), 30 / kPi, 0.05);
    for (const double phi : {0.0, 180.0}) EXPECT_NEAR(profile.evaluate(typeC(90, phi), mode), 10 / kPi, 0.05);
  }
  // 225 degrees folds into the first quadrant as 225 - 180 = 45, the plane with 20 cd.
  EXPECT_NEAR(profile.evaluate(typeC(90, 225), IESProfile::kBilinear), 20 / kPi, 0.1);
}

TEST(IESProfileEval, ProfilesFrom90To270TurnAQuarter) {
  IESFiles files;
  const IESProfile profile = load(files, iesText("0 90 180 90 180 270", "10 10 10 20 20 20 30 30 30", 3, 3));
  ASSERT_TRUE(profile.rotatesXY());
  struct Case {
    Vector d;
    float candela;
  };
  // Directions 90, 180 and 270 degrees from +x hit the three listed planes. The fourth, +x itself,
  // has no plane of its own and mirrors the one at 180, which gives 20.
  for (const Case c : {Case{{0, 1, 0}, 10}, Case{{1, 0, 0}, 20}, Case{{0, -1, 0}, 30}, Case{{-1, 0, 0}, 20}}) {
    EXPECT_NEAR(profile.evaluate(c.d, IESProfile::kBilinear), c.candela / kPi, 0.05)
        << c.d.x << ", " << c.d.y << ", " << c.d.z;
  }
}

TEST(IESProfileEval, TypesBAndAEmitOnlyForward) {
  IESFiles files;
  for (const int type : {IESProfile::kTypeB, IESProfile::kTypeA}) {
    const IESProfile profile =
        load(files, iesText("-90 0 90 -90 0 90", "7 7 7 7 7 7 7 7 7", 3, 3, "0 0 0", "", type));
    // The table is 7 throughout, so every forward direction must give 7 / pi whatever angles it
    // maps to. The test therefore does not depend on how types A and B measure their angles.
    EXPECT_NEAR(profile.evaluate({0, 0, -1}, IESProfile::kBilinear), 7 / kPi, 1e-5) << type;
    EXPECT_NEAR(profile.evaluate({0.6f, 0, -0.8f}, IESProfile::kBilinear), 7 / kPi, 1e-5) << type;
    EXPECT_EQ(profile.evaluate({0, 0, 1}, IESProfile::kBilinear), 0.0f) << type;
    // Just behind the light's plane by z alone: x and y are not zero, and the result must still be
    // exactly 0, not a blend with the table's edge.
    EXPECT_EQ(profile.evaluate({0.6f, 0.1f, 0.79f}, IESProfile::kSmooth), 0.0f) << type;
  }
}

TEST(IESProfileEval, UnknownPhotometricTypeGivesOne) {
  IESFiles files;
  const IESProfile profile = load(files, iesText("0 90 0", "100 50", 2, 1, "0 0 0", "", 4));
  EXPECT_EQ(profile.photometricType(), 0);
  EXPECT_EQ(profile.evaluate({0, 0, -1}, IESProfile::kBilinear), 1.0f);
}

// Angle lists in any order still give finite, non-negative intensities
// from inside the table (the sanitizers watch the indices).
TEST(IESProfileEval, UnsortedAnglesStayInsideTheTable) {
  IESFiles files;
  std::string candela;
  for (int i = 0; i < 6 * 5; ++i) candela += std::to_string((i * 37) % 11) + " ";
  // The six vertical angles hold 45 twice and the five horizontal ones 120 twice, so besides the
  // wrong order there are intervals of zero width, which would divide by zero if used as they are.
  const IESProfile profile = load(files, iesText("90 0 180 45 45 10 300 0 120 120 5", candela, 6, 5));
  for (const int mode : {IESProfile::kNearest, IESProfile::kBilinear, IESProfile::kSmooth}) {
    for (double theta = 0; theta <= 180; theta += 7.5) {
      for (double phi = 0; phi < 360; phi += 11.25) {
        const float v = profile.evaluate(typeC(theta, phi), mode);
        // The largest candela in the table is 10, so 10 / pi is the highest listed intensity. The
        // factor of 4 leaves room for the smooth curve to overshoot its samples.
        EXPECT_TRUE(std::isfinite(v) && v >= 0 && v <= 10 / kPi * 4) << theta << ", " << phi << " mode " << mode;
      }
    }
  }
}

TEST(IESProfileBake, OneRowSamplesTheVerticalAngle) {
  IESFiles files;
  const IESProfile profile =
      load(files, iesText(series(0, 10, 19) + "0", series(0, 10, 19, [](double a) { return a + 5; }), 19, 1));
  const std::vector<float> texels = kldx::bakeIESProfile(profile, 1024, 1, nullptr);
  ASSERT_EQ(texels.size(), 1024u);
  for (const int i : {0, 1, 300, 511, 512, 1000, 1023}) {
    // Texels sample at their centres: texel 0 is at about 0.09 degrees and texel 1023 at about
    // 179.91, never exactly at the poles.
    const double theta = (i + 0.5) / 1024 * 180;
    EXPECT_NEAR(texels[static_cast<size_t>(i)], (theta + 5) / kPi, 0.005) << i;
  }
}

TEST(IESProfileBake, SphereRowsSampleTheHorizontalAngle) {
  std::string candela;
  for (int h = 0; h < 8; ++h) candela += series(45.0 * h + 1, 0, 3);
  IESFiles files;
  const IESProfile profile = load(files, iesText("0 90 180 " + series(0, 45, 8), candela, 3, 8));
  const std::vector<float> texels = kldx::bakeIESProfile(profile, 16, 32, nullptr);
  ASSERT_EQ(texels.size(), 16u * 32u);
  // Away from the ends of the list, where the curve meets the mirrored
  // and wrapped neighbours.
  for (const int row : {6, 10, 17, 23}) {
    // Row 6 is centred on 6.5 / 32 * 360 = 73.125 degrees. Column 8 was picked freely, since a
    // plane has the same value at each vertical angle.
    const double phi = (row + 0.5) / 32 * 360;
    EXPECT_NEAR(texels[static_cast<size_t>(row) * 16 + 8], (phi + 1) / kPi, 1 / kPi) << row;
  }
}

// The pool's workers bake what one thread bakes, texel for texel, and sum
// the sphere's power to the figure one thread finds.
TEST(IESProfileConcurrency, PoolRowsMatchOneThread) {
  std::string candela;
  for (int i = 0; i < 9 * 8; ++i) candela += std::to_string(10 + (i * 13) % 17) + " ";
  IESFiles files;
  const IESProfile varied = load(files, iesText(series(0, 22.5, 9) + series(0, 45, 8), candela, 9, 8));
  std::unique_ptr<KUtils::ThreadManager> pool(KUtils::newThreadManager());
  // Compared for exact equality, which holds only if a texel's value does not depend on which
  // thread bakes it or in what order.
  EXPECT_EQ(kldx::bakeIESProfile(varied, 64, 64, nullptr), kldx::bakeIESProfile(varied, 64, 64, pool.get()));

  // A newly loaded profile is needed because the power is cached by the first call; on a profile
  // that had been asked before, the pool would have nothing to sum.
  IESProfile isotropic = load(files, iesText("0 90 180 0", "100 100 100", 3, 1));
  EXPECT_NEAR(isotropic.getIntegratedLightPower(pool.get()), 1256.637, 0.01);
}

}  // namespace
