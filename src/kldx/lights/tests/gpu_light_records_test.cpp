// One light's GPU record: byte tables per kind, the rendered-or-not
// decision, emission units and the instance flag word.

#include "kldx/lights/gpu_light_records.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/lights/ies/ies_profile_table.h"
#include "kldx/accel/tlas/light_unit_meshes.h"
#include "light_record_fixture.h"

namespace {

using kldx::GPULight;
using kldx::GPULightRecords;
using kldx::GPULightTables;
using kldx::LightEx;
using kldx::Property;
namespace flags = kldx::light_flags;

using kldx_test::set;
using kldx_test::setColour;

// The record's 32-bit word at a byte offset, as float or int.
float floatAt(const GPULight& r, int offset) {
  // The word is copied out with memcpy because reading it through a cast pointer would break the
  // aliasing rules. The offset counts bytes, not words, and nothing checks it, so a caller has to
  // keep offset + 4 within the record.
  float v;
  std::memcpy(&v, reinterpret_cast<const char*>(&r) + offset, 4);
  return v;
}
int32_t intAt(const GPULight& r, int offset) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(&r) + offset, 4);
  return v;
}

// Holds one scene and one set of settings per test. A test changes a light or the settings first
// and then calls add, since the record is built from the state at that moment. A light that has
// been added may be changed and added again, which gives a new record in new tables.
class GPULightRecordsTest : public ::testing::Test {
 protected:
  GPULightRecordsTest() { scene.profiles = &profiles; }

  LightEx& light(int32_t type) { return kldx_test::renderedLight(scene, type); }

  GPULightTables add(LightEx& l, bool force = false) {
    GPULightTables tables;
    // The tables are new on each call, so a rendered light lands at index 0 however many were
    // added before. With the null top-level structure just the record is built; LightInstances
    // passes a real one to see the instance words as well.
    GPULightRecords(settings, nullptr, nullptr).add(l, tables, force);
    return tables;
  }

  static GPULight only(const GPULightTables& t) {
    // An EXPECT rather than an ASSERT, because ASSERT macros cannot be used in a function that
    // returns a value. The zeroed record returned for an empty list lets the test go on to report
    // its other mismatches without reading past the list.
    EXPECT_EQ(t.active.size(), 1u);
    return t.active.empty() ? GPULight{} : t.active.front();
  }

  // Declared before the scene, which is given a pointer to it, so the table is destroyed after the
  // scene and the pointer holds for the scene's whole life.
  kldx::IESProfileTable profiles{nullptr, nullptr};
  kldx_test::FakeLightScene scene;
  kldx::LightListSettings settings;
};

// The word is 0x8000000, the extra bits and a 24-bit record index combined. Index 5 gives
// 0x8000005, and 0xFFFFFF is the largest index that fits. For -1 or 0x1000000 the index bits stay
// zero and 0x1000000 is set instead, so -1 with 0x20000000 gives 0x29000000.
TEST(GPULightRecord, InstanceFlagWord) {
  const struct {
    int32_t index;
    uint32_t extra;
    uint32_t word;
  } cases[] = {{-1, 0x20000000u, 0x29000000u}, {5, 0, 0x8000005u},   {0xFFFFFF, 0x10000000u, 0x18FFFFFFu},
               {0x1000000, 0, 0x9000000u},      {0, 0x10000000u, 0x18000000u}};
  for (const auto& c : cases) EXPECT_EQ(kldx::lightInstanceFlags(c.index, c.extra), c.word) << c.index;
}

TEST_F(GPULightRecordsTest, CommonWordsAndFlags) {
  LightEx& l = light(kldx::LightOmni);
  set(l.shadows, true);
  set(l.noDecay, true);
  set(l.diffuse_contribution, 0.5f);
  set(l.affectSpecular, false);
  set(l.shadowBias, 0.25f);
  // A uniform scale of 2 and a move to (1, 2, 3) make both matrices easy to tell apart. The
  // forward one starts at byte 36 with its position at 72. The inverse starts at 84 with 1/2 on
  // its diagonal, and its translation at 120 is the position negated and halved: -0.5, -1, -1.5.
  l.transform = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {1, 2, 3}};
  const GPULight r = only(add(l));
  // Compared for equality, so an unexpected extra bit fails as well as a missing one. The light's
  // switched-off specular shows twice: no bit for it here, and a weight of 0 at byte 8.
  EXPECT_EQ(intAt(r, 0), kldx::LightOmni | flags::kDiffuse | flags::kShadows | flags::kNoDecay);
  EXPECT_EQ(floatAt(r, 4), 0.5f);
  EXPECT_EQ(floatAt(r, 8), 0.0f);
  EXPECT_EQ(floatAt(r, 12), 0.25f);
  EXPECT_EQ(intAt(r, 16), -1);
  EXPECT_EQ(intAt(r, 20), -1);
  EXPECT_EQ(floatAt(r, 36), 2.0f);
  EXPECT_EQ(floatAt(r, 72), 1.0f);
  EXPECT_EQ(floatAt(r, 80), 3.0f);
  EXPECT_EQ(floatAt(r, 84), 0.5f);
  EXPECT_EQ(floatAt(r, 120), -0.5f);
  EXPECT_EQ(floatAt(r, 128), -1.5f);
  EXPECT_EQ(intAt(r, 196), -1);
  EXPECT_EQ(intAt(r, 200), 0);
  EXPECT_EQ(static_cast<uint32_t>(intAt(r, 204)), static_cast<uint32_t>(l.id()));
  // Adding a light also writes its place in the active list back into the light.
  EXPECT_EQ(l.gpuLightIndex, 0);
}

TEST_F(GPULightRecordsTest, SpotBlock) {
  LightEx& l = light(kldx::LightSpot);
  set(l.coneAngle, 1.0f);
  set(l.penumbraAngle, 0.2f);
  set(l.shadowRadius, 0.0f);
  set(l.soft_shadows, true);
  set(l.dropOff, 4.0f);
  set(l.decay, 2.0f);
  set(l.barnDoor, true);
  set(l.barnDoorLeft, 0.1f);
  set(l.startDistance2, 3.0f);
  set(l.falloffType, int32_t{0});
  // The cone angle is a full angle and is halved, while the penumbra is added whole: the inner
  // edge is 1.0 / 2 = 0.5 and the outer edge 0.5 + 0.2 = 0.7. With falloff type 0 the record keeps
  // the outer edge as an angle and the reciprocal of the width, 1 / 0.2 = 5. The start distance of
  // 3 is stored squared, as 9.
  GPULight r = only(add(l));
  EXPECT_FLOAT_EQ(floatAt(r, 136), 5.0f);
  EXPECT_FLOAT_EQ(floatAt(r, 140), 0.7f);
  EXPECT_FLOAT_EQ(floatAt(r, 144), 5.0f);
  EXPECT_FLOAT_EQ(floatAt(r, 148), 2.66f);
  EXPECT_EQ(floatAt(r, 152), 2.0f);
  EXPECT_FLOAT_EQ(floatAt(r, 156), 0.3f);
  EXPECT_FLOAT_EQ(floatAt(r, 180), 9.0f);
  EXPECT_TRUE(r.flags & (1u << 21));
  // Soft shadows without a radius have no extent.
  EXPECT_FALSE(r.flags & flags::kAreaShadows);

  set(l.falloffType, int32_t{1});
  set(l.shadowRadius, 0.5f);
  // Falloff type 1 keeps the same two edges as cosines. A cosine falls as its angle grows, so the
  // reciprocal at byte 144 is negative here: 1 / (0.765 - 0.878) is about -8.87. The radius of 0.5
  // now gives the soft shadow an extent, which brings the area shadow flag back.
  r = only(add(l));
  EXPECT_FLOAT_EQ(floatAt(r, 132), 0.5f);
  EXPECT_FLOAT_EQ(floatAt(r, 140), std::cos(0.7f));
  EXPECT_FLOAT_EQ(floatAt(r, 144), 1.0f / (std::cos(0.7f) - std::cos(0.5f)));
  EXPECT_TRUE(r.flags & (1u << 20));
  EXPECT_TRUE(r.flags & flags::kAreaShadows);
}

TEST_F(GPULightRecordsTest, SecondFamilyBlocks) {
  LightEx& spot = light(kldx::LightSpotSecond);
  set(spot.hotspot_spot, 0.5f);
  set(spot.fallsize_spot, 1.0f);
  set(spot.shape_type, int32_t{1});
  set(spot.rect_aspect, 4.0f);
  set(spot.decay_type, int32_t{2});
  set(spot.near_attenuation_start, 1.0f);
  set(spot.near_attenuation_end, 3.0f);
  set(spot.shadowShape, int32_t{0});
  set(spot.shadowRadius0, 1.0f);
  set(spot.shadowRadius1, 2.0f);
  set(spot.shadowRadius2, 3.0f);
  spot.transform.m.c2 = {0, 0, 2};
  // The axes get different lengths, 3 for x and 2 for z, so that the test can tell which one
  // scales a distance: the decay start of 2 comes out as 2 * 3 = 6.
  spot.transform.m.c0 = {3, 0, 0};
  set(spot.decay_start, 2.0f);
  const GPULight r = only(add(spot));
  // Both cone angles of this kind are full angles and are halved, so the outer edge is 0.5 and the
  // inner one 0.25. An aspect of 4 stretches the half width t by its root to 2t and shrinks the
  // half height to t / 2. The record holds their reciprocals, 1 / (2t) and 2 / t, the latter
  // written below as 4 / (2t).
  const float t = std::tan(0.5f);
  EXPECT_FLOAT_EQ(floatAt(r, 132), std::cos(0.5f));
  EXPECT_FLOAT_EQ(floatAt(r, 136), 1.0f / (std::cos(0.5f) - std::cos(0.25f)));
  EXPECT_FLOAT_EQ(floatAt(r, 140), 1.0f / (2 * t));
  EXPECT_FLOAT_EQ(floatAt(r, 144), 4.0f / (2 * t));
  EXPECT_FLOAT_EQ(floatAt(r, 148), 0.5f);
  EXPECT_FLOAT_EQ(floatAt(r, 156), 0.5f);
  EXPECT_FLOAT_EQ(floatAt(r, 168), 6.0f);  // decay start times the largest scale
  // S = 2wv + 2wu + 2vu = 12 + 6 + 4.
  EXPECT_FLOAT_EQ(floatAt(r, 184), 4.0f / 22);
  // Each word is the share of one pair of box faces, not a running sum: 2vu = 4 first and 2wu = 6
  // second, with u, v, w = 1, 2, 3. The rest, 12 / 22, belongs to the third pair.
  EXPECT_FLOAT_EQ(floatAt(r, 188), 6.0f / 22);
  EXPECT_EQ((r.flags >> 25) & 3, 2u);
  EXPECT_EQ((r.flags >> 28) & 3, 1u);
  EXPECT_TRUE(r.flags & (1u << 23));  // z axis of length 2

  LightEx& direct = light(kldx::LightDirectSecond);
  set(direct.hotspot_direct, 2.0f);
  set(direct.fallsize_direct, 4.0f);
  set(direct.decay_type, int32_t{0});
  set(direct.shadowShape, int32_t{1});
  set(direct.shadowRadius0, 0.0f);
  // For the direct kind the same two settings are used as they are, with no halving and no cosine:
  // the outer size 4, then 1 / (4 - 2) = 0.5 for the falloff, then 1 / 4 = 0.25.
  const GPULight d = only(add(direct));
  EXPECT_FLOAT_EQ(floatAt(d, 132), 4.0f);
  EXPECT_FLOAT_EQ(floatAt(d, 136), 0.5f);
  EXPECT_FLOAT_EQ(floatAt(d, 140), 0.25f);
  EXPECT_TRUE(d.flags & flags::kDirectional);
  // No extent: the area shadows go and area speculars come instead.
  EXPECT_FALSE(d.flags & flags::kAreaShadows);
  EXPECT_TRUE(d.flags & flags::kAreaSpeculars);
}

TEST_F(GPULightRecordsTest, RectangleAndSphereBodies) {
  LightEx& rect = light(kldx::LightRectangle);
  set(rect.u_size, 2.0f);
  set(rect.v_size, 1.0f);
  set(rect.doubleSided, true);
  // A quarter turn about z, so u points along +y and v along -x and swapped axes would show. With
  // half sizes 2 and 1 the first corner is (1, 2, 3) - (0, 2, 0) - (-1, 0, 0) = (2, 0, 3).
  rect.transform = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {1, 2, 3}};
  const GPULight r = only(add(rect));
  // The low four bits of the flag word hold the light's kind, so they are masked off before the
  // comparison.
  EXPECT_EQ(r.flags & 0xF, static_cast<uint32_t>(kldx::LightRectangle));
  EXPECT_TRUE(r.flags & flags::kGeometry);
  EXPECT_TRUE(r.flags & flags::kDoubleSided);
  EXPECT_TRUE(r.flags & flags::kAreaShadows);
  EXPECT_FLOAT_EQ(floatAt(r, 132), 2.0f);
  EXPECT_FLOAT_EQ(floatAt(r, 136), 1.0f);
  // Unit axes from the shape, the light's position.
  EXPECT_EQ(r.lightToWorld.c0, (KUtils::Vector{0, 1, 0}));
  EXPECT_EQ(r.lightToWorld.c2, (KUtils::Vector{0, 0, 1}));
  EXPECT_EQ(r.position, (KUtils::Vector{1, 2, 3}));
  // First corner: centre minus u minus v.
  EXPECT_FLOAT_EQ(floatAt(r, 148), 2.0f);
  EXPECT_FLOAT_EQ(floatAt(r, 152), 0.0f);
  EXPECT_FALSE(r.flags & flags::kDisc);
  // A disc says so, its half sizes equal.
  set(rect.is_disc, true);
  const GPULight disc = only(add(rect));
  EXPECT_TRUE(disc.flags & flags::kDisc);
  // The sizes set above are 2 and 1, so equal words show that a disc does not take both of them as
  // they stand.
  EXPECT_FLOAT_EQ(floatAt(disc, 136), floatAt(disc, 132));

  LightEx& ball = light(kldx::LightSphere);
  set(ball.radius, 0.5f);
  set(ball.doubleSided, true);
  ball.transform = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {4, 5, 6}};
  const GPULight s = only(add(ball));
  // The scale of 2 goes into the radius, 0.5 * 2 = 1, and the record's matrix is identity. Leaving
  // the scale in the matrix too would apply it twice.
  EXPECT_FLOAT_EQ(floatAt(s, 132), 1.0f);
  EXPECT_EQ(s.lightToWorld, KUtils::Matrix::identity());
  EXPECT_EQ(s.position, (KUtils::Vector{4, 5, 6}));
  EXPECT_FALSE(s.flags & flags::kDoubleSided);  // spheres never are
}

TEST_F(GPULightRecordsTest, PortalsAndDirectionalKinds) {
  LightEx& portal = light(kldx::LightRectangle);
  set(portal.simpleLightPortal, true);
  set(portal.invisible, true);
  set(portal.doubleSided, true);
  // Portal wins over the other two settings: the light was made invisible and double-sided, yet
  // neither flag reaches the record.
  const GPULight p = only(add(portal));
  EXPECT_EQ(p.emission[0], 1e9f);
  EXPECT_TRUE(p.flags & flags::kPortal);
  EXPECT_TRUE(p.flags & flags::kShadows);
  EXPECT_FALSE(p.flags & flags::kInvisible);
  EXPECT_FALSE(p.flags & flags::kDoubleSided);

  for (int32_t kind : {kldx::LightDirect, kldx::LightSun}) {
    EXPECT_TRUE(only(add(light(kind))).flags & flags::kDirectional) << kind;
  }
  EXPECT_FALSE(only(add(light(kldx::LightOmni))).flags & flags::kDirectional);
}

TEST_F(GPULightRecordsTest, SunWithSkyModelEmitsTwiceItsColour) {
  // Its sky data is made with its record, whatever the environment.
  LightEx& sun = light(kldx::LightSun);
  ASSERT_EQ(sun.sunSky, nullptr);
  // The z axis is tilted to (0, -0.8, 0.6) so that the sun's frame is not axis-aligned; the
  // frame's third column has to follow it, which the check of its y near -0.8 shows.
  sun.transform = {{{1, 0, 0}, {0, 0.6f, 0.8f}, {0, -0.8f, 0.6f}}, {}};
  settings.photometricScale = 0.002f;
  settings.environmentCorrection.brightness = 0.5f;
  const GPULight r = only(add(sun));
  // Valid only after the add above, which creates the sky data that was null before it.
  const kldx::SunSkyData& sky = *sun.sunSky;
  ASSERT_NE(sky.model, nullptr);
  EXPECT_FALSE(sky.dirty);
  EXPECT_FLOAT_EQ(sky.params.photometricScale, 0.002f);
  const KUtils::Color& colour = sky.model->sunColor();
  EXPECT_GT(colour.g, 0);
  EXPECT_FLOAT_EQ(r.emission[0], 2 * colour.r);
  EXPECT_FLOAT_EQ(r.emission[2], 2 * colour.b);
  // The frame rows: each holds the tangent's, bitangent's and direction's
  // component along one axis.
  const KUtils::Matrix& frame = sky.modelSunFrame;
  // The frame is stored as three rows of 12 bytes from byte 148. Adding 8 picks the third float of
  // each row, so these three words together are the frame's third column, the direction.
  EXPECT_FLOAT_EQ(floatAt(r, 148 + 8), frame.c2.x);
  EXPECT_FLOAT_EQ(floatAt(r, 160 + 8), frame.c2.y);
  EXPECT_FLOAT_EQ(floatAt(r, 172 + 8), frame.c2.z);
  EXPECT_NEAR(frame.c2.y, -0.8f, 1e-6);
  EXPECT_FLOAT_EQ(floatAt(r, 184), sky.correctedSunRadiance.r);
  EXPECT_FLOAT_EQ(floatAt(r, 192), sky.correctedSunRadiance.b);
  // The environment's brightness correction is added to the model's radiance, not multiplied in;
  // 0.5 was set for it above.
  EXPECT_FLOAT_EQ(sky.correctedSunRadiance.g, sky.model->sunRadiance().g + 0.5f);

  // A second sun, its data made with its record too, lights as the first.
  LightEx& other = light(kldx::LightSun);
  other.transform = sun.transform;
  const GPULight second = only(add(other));
  ASSERT_NE(other.sunSky, nullptr);
  EXPECT_FLOAT_EQ(second.emission[1], r.emission[1]);
}

TEST_F(GPULightRecordsTest, WhichLightsAreRendered) {
  const struct {
    const char* name;
    int32_t kind;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(LightEx&);
    bool lightsEnabled;
    bool rendered;
  } cases[] = {
      {"plain", kldx::LightOmni, [](LightEx&) {}, true, true},
      {"lights off", kldx::LightOmni, [](LightEx&) {}, false, false},
      {"disabled", kldx::LightOmni, [](LightEx& l) { set(l.enabled, false); }, true, false},
      {"no intensity", kldx::LightOmni, [](LightEx& l) { set(l.intensity, 0.0f); }, true, false},
      {"black", kldx::LightOmni, [](LightEx& l) { setColour(l.color, 0, 0, 0); }, true, false},
      {"black portal", kldx::LightRectangle,
       [](LightEx& l) {
         setColour(l.color, 0, 0, 0);
         set(l.simpleLightPortal, true);
         set(l.intensity, 0.0f);
       },
       true, true},
      {"black textured rectangle", kldx::LightRectangle,
       [](LightEx& l) {
         setColour(l.color, 0, 0, 0);
         set(l.use_texture, true);
       },
       true, true},
      {"black disc", kldx::LightRectangle,
       [](LightEx& l) {
         setColour(l.color, 0, 0, 0);
         set(l.is_disc, true);
       },
       true, true},
      {"global level dark", kldx::LightOmni, [](LightEx& l) { set(l.use_global_light_level, true); }, true,
       false},
      {"IES without profile", kldx::LightIES, [](LightEx&) {}, true, false},
      {"IES from file at intensity 0", kldx::LightIES,
       [](LightEx& l) {
         // The light now has a profile, though the file cannot be loaded, and that is what parts
         // this case from the one without a profile. In mode 0 an intensity of 0 does not matter,
         // while in mode 1 it turns the light off.
         l.replaceIESProfile("missing.ies");
         set(l.ies_intensity_mode, int32_t{0});
         set(l.intensity, 0.0f);
       },
       true, true},
      {"IES scaled at intensity 0", kldx::LightIES,
       [](LightEx& l) {
         l.replaceIESProfile("missing.ies");
         set(l.ies_intensity_mode, int32_t{1});
         set(l.intensity, 0.0f);
       },
       true, false},
  };
  // Makes the global light level black. That rejects the one case that uses the level and leaves
  // the others as they are.
  settings.globalLightMult = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings are shared by all cases, so this is written on every pass; otherwise the case
    // with lights off would carry over to those after it.
    settings.lightsEnabled = c.lightsEnabled;
    LightEx& l = light(c.kind);
    c.change(l);
    const GPULightTables t = add(l);
    // A light goes to exactly one of the two lists, and its stored index is -1 when it is not in
    // the active one.
    EXPECT_EQ(t.active.size(), c.rendered ? 1u : 0u);
    EXPECT_EQ(t.inactive.size(), c.rendered ? 0u : 1u);
    EXPECT_EQ(l.gpuLightIndex, c.rendered ? 0 : -1);
    if (!c.rendered) {
      // The reduced record: kind, own transform and id.
      EXPECT_EQ(t.inactive[0].flags, static_cast<uint32_t>(c.kind));
      EXPECT_EQ(t.inactive[0].objectId, static_cast<uint32_t>(l.id()));
      // Forced, it is rendered all the same.
      EXPECT_EQ(add(l, true).active.size(), 1u);
    }
  }
}

TEST_F(GPULightRecordsTest, EmissionUnits) {
  // With these scales 1000 lumen on an omni light becomes 1000 / (4 * pi * pi) = 25.3303, times
  // 0.001 for the photometric scale, divided by 0.01 * 0.01 for the squared meters scale: 253.303.
  // Watts take a further factor of 683, and quantity 0 passes the intensity through untouched.
  settings.photometricScale = 0.001f;
  settings.metersScale = 0.01f;
  const struct {
    const char* name;
    int32_t kind;
    int32_t quantity;
    float expected;
  } cases[] = {
      {"omni lumen", kldx::LightOmni, 1, 253.303f},
      {"omni watt", kldx::LightOmni, 3, 253.303f * 683},
      {"own units", kldx::LightOmni, 0, 1000.0f},
      // Direct lights are not divided by the squared meters scale.
      {"direct lumen", kldx::LightDirect, 1, 1000 * 0.001f},
      // Luminance-like quantities skip the geometric factor.
      {"omni quantity 2", kldx::LightOmni, 2, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LightEx& l = light(c.kind);
    set(l.quantity, c.quantity);
    set(l.intensity, 1000.0f);
    const GPULight r = only(add(l));
    // The tolerance is relative, since the expected values run from 1 to about 173000.
    EXPECT_NEAR(r.emission[0], c.expected, c.expected * 1e-5f);
  }

  // Colour is divided out by its mean and multiplied back per channel.
  LightEx& red = light(kldx::LightOmni);
  setColour(red.color, 3, 0, 0);
  set(red.quantity, int32_t{1});
  set(red.intensity, 1000.0f);
  const GPULight r = only(add(red));
  // The mean of (3, 0, 0) is 1, so the red channel is three times the white light's 253.303 and
  // the other two stay at zero.
  EXPECT_NEAR(r.emission[0], 3 * 253.303f, 1e-2f);
  EXPECT_EQ(r.emission[1], 0.0f);

  // The global light level scales per channel.
  set(red.use_global_light_level, true);
  settings.globalLightMult = 2;
  settings.globalLightColor = {0.5f, -1, 1};
  // The red factor is the multiplier times the level's red, 2 * 0.5 = 1, so red must come out
  // unchanged. If either one were dropped, the result would be doubled or halved.
  EXPECT_NEAR(only(add(red)).emission[0], 3 * 253.303f, 1e-2f);
}

TEST_F(GPULightRecordsTest, IESEmissionAndFailedProfiles) {
  settings.photometricScale = 0.001f;
  settings.metersScale = 0.1f;
  // The photometric scale over the squared meters scale, 0.1 * 0.1. Modes 0 and 3 ignore the
  // intensity of 50 and give 0.1. Modes 1 and 2 divide it by 4 * pi * pi = 39.47842 and give about
  // 0.1267.
  const float units = 0.001f / 0.01f;
  const struct {
    int32_t mode;
    float expected;
  } cases[] = {{0, 1 * units}, {1, 50 / 39.47842f * units}, {2, 50 / 39.47842f * units}, {3, 1 * units}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    LightEx& l = light(kldx::LightIES);
    l.replaceIESProfile("missing.ies");
    set(l.ies_intensity_mode, c.mode);
    set(l.intensity, 50.0f);
    const GPULight r = only(add(l));
    EXPECT_NEAR(r.emission[1], c.expected, c.expected * 1e-5f);
    // A profile that failed to load: no texture, no body.
    EXPECT_EQ(intAt(r, 132), -1);
    EXPECT_FALSE(r.flags & flags::kAreaShadows);
    EXPECT_EQ((r.flags >> 25) & 7, 0u);
  }
}

// Rectangle and sphere lights on unit-mesh instances of a top-level
// structure without devices.
class LightInstances : public GPULightRecordsTest, public kldx::MaterialUsers, public kldx::MovingInstances {
 protected:
  // These overrides are the least the top-level structure needs from its owner: no user counts, no
  // flagged entries and no moving slots.
  int32_t* userCount(int32_t) override { return nullptr; }
  void setMaterialsChanged() override {}
  const kldx::MaterialRequirementBlock& requirementsOf(int32_t) const override { return noRequirements; }
  bool anyEntryFlagged() const override { return false; }
  int32_t movingSlot(int32_t) override { return -1; }

  LightEx& placed(int32_t kind) {
    LightEx& l = light(kind);
    kldx::BLASWrapper* mesh =
        kind == kldx::LightSphere ? meshes.unitSphere(newGeometries, 8) : meshes.unitRectangle(newGeometries);
    const KUtils::Transform identity{KUtils::Matrix::identity(), {}};
    // The index has to be stored in the light before it is added, because the instance whose mask
    // and flags get written is found through it.
    l.instanceIndex = topLevel.addInstance(mesh, &identity, 0, nullptr, nullptr);
    EXPECT_NE(l.instanceIndex, -1);
    return l;
  }

  // Member order matters here: the requirements block is returned by reference to the structure,
  // and the unit meshes hold on to the structure, so each is declared before what uses it and
  // destroyed after it.
  kldx::MaterialRequirementBlock noRequirements;
  kldx::TLASWrapper topLevel{{}, KUtils::CharString("Main TLAS"), nullptr, this, this};
  kldx::LightUnitMeshes meshes{topLevel};
  std::vector<kldx::BLASWrapper*> newGeometries;
};

// In the masks, 31 is every ray bit set here, and 8 is the diffuse bit: 31 - 8 = 23 without
// diffuse. Invisible lights and portals keep 8 + 2 = 10, or 8 alone without specular. In the flag
// words 0x10000000 appears for spheres, portals and invisible one-sided rectangles, and 0x1000000
// stands in for the index of a light without a record.
TEST_F(LightInstances, MasksAndFlagWordsByVisibility) {
  const struct {
    const char* name;
    int32_t kind;
    void (*change)(LightEx&);
    uint32_t mask;
    uint32_t flags;
  } cases[] = {
      {"visible", kldx::LightRectangle, [](LightEx&) {}, 31, 0x8000000},
      {"no diffuse", kldx::LightRectangle, [](LightEx& l) { set(l.affectDiffuse, false); }, 23, 0x8000000},
      {"invisible reflecting", kldx::LightRectangle,
       [](LightEx& l) {
         set(l.invisible, true);
         set(l.affectReflections, true);
       },
       10, 0x18000000},
      {"invisible double-sided", kldx::LightRectangle,
       [](LightEx& l) {
         set(l.invisible, true);
         set(l.doubleSided, true);
       },
       10, 0x8000000},
      {"invisible, diffuse only", kldx::LightRectangle,
       [](LightEx& l) {
         set(l.invisible, true);
         set(l.affectSpecular, false);
       },
       8, 0x18000000},
      {"portal", kldx::LightRectangle, [](LightEx& l) { set(l.simpleLightPortal, true); }, 10, 0x18000000},
      {"sphere", kldx::LightSphere, [](LightEx&) {}, 31, 0x18000000},
      {"disabled", kldx::LightRectangle, [](LightEx& l) { set(l.enabled, false); }, 0, 0x9000000},
      // Rejected for its colour alone, it keeps its mask to be seen.
      {"black", kldx::LightRectangle, [](LightEx& l) { setColour(l.color, 0, 0, 0); }, 31, 0x9000000},
      {"black without intensity", kldx::LightRectangle,
       [](LightEx& l) {
         setColour(l.color, 0, 0, 0);
         set(l.intensity, 0.0f);
       },
       0, 0x9000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LightEx& l = placed(c.kind);
    c.change(l);
    GPULightTables tables;
    GPULightRecords(settings, &topLevel, nullptr).add(l, tables, false);
    const kldx::TLASInstance* instance = topLevel.getInstance(l.instanceIndex);
    ASSERT_NE(instance, nullptr);
    // Just the low six bits are compared, so what the mask holds above them is left open.
    EXPECT_EQ(instance->mask & 0x3F, c.mask);
    // A rendered light's index is merged into the low bits. A rejected light adds nothing, as its
    // expected word already has 0x1000000 set.
    EXPECT_EQ(instance->flags, c.flags | (tables.active.empty() ? 0u : static_cast<uint32_t>(l.gpuLightIndex)));
  }
}

}  // namespace
