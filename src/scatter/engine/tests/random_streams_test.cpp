// The streams and hashes against answers computed once by an independent
// script from their definitions (data/make_known_answers.py).
#include "scatter/engine/random_streams.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "filter_fixture.h"
#include "test_paths.h"

namespace {

using namespace scatter_test;

// Each line holds a key followed by hexadecimal values of up to 64 bits, separated by spaces. A
// repeated key adds to its list. If the file can't be opened the map stays empty, and the lookups
// in answer() then fail.
std::map<std::string, std::vector<uint64_t>> knownAnswers() {
  std::map<std::string, std::vector<uint64_t>> answers;
  std::ifstream file(SCATTER_KNOWN_ANSWERS);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string key, value;
    words >> key;
    while (words >> value) answers[key].push_back(std::stoull(value, nullptr, 16));
  }
  return answers;
}

// Comparing bits is stricter than comparing floats: 0 and -0 differ, and no rounding is forgiven.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

class ScatterKnownAnswers : public testing::Test {
 protected:
  // An unknown key records a failure and yields an empty list, so a loop over the result does
  // nothing and .at(0) throws. ASSERT_NE can't be used because the function returns a value. The
  // static list keeps the returned reference valid.
  const std::vector<uint64_t>& answer(const std::string& key) {
    const auto found = answers.find(key);
    EXPECT_NE(found, answers.end()) << key;
    static const std::vector<uint64_t> none;
    return found == answers.end() ? none : found->second;
  }
  // googletest builds a new fixture for each test, so the answers are read again every time.
  std::map<std::string, std::vector<uint64_t>> answers = knownAnswers();
};

TEST_F(ScatterKnownAnswers, SeedHash) {
  EXPECT_EQ(hashSeed(0), answer("hashSeed.0").at(0));
  EXPECT_EQ(hashSeed(12345), answer("hashSeed.12345").at(0));
  EXPECT_EQ(hashSeed(-1), answer("hashSeed.-1").at(0));
}

TEST_F(ScatterKnownAnswers, XorShiftStarDraws) {
  XorShift64Star x{hashSeed(1)};
  // next() changes the state, so the values must be compared in the order of the file.
  for (const uint64_t expected : answer("xorshift64star.seed1")) EXPECT_EQ(x.next(), expected);
}

TEST_F(ScatterKnownAnswers, CongruentialJumpOfAThousandEqualsAThousandSteps) {
  // Two values: the state after 1000 steps, then the output of the draw that follows.
  const std::vector<uint64_t>& expected = answer("pcg.42.54.after1000");
  ASSERT_EQ(expected.size(), 2u);
  PcgStream stepped{42, 54};
  for (int i = 0; i < 1000; ++i) stepped.next();
  PcgStream jumped{42, 54};
  jumped.advance(1000);
  EXPECT_EQ(stepped.state, expected[0]);
  EXPECT_EQ(jumped.state, expected[0]);
  // Must come after the state checks, since drawing moves the state on.
  EXPECT_EQ(jumped.next(), expected[1]);
}

TEST_F(ScatterKnownAnswers, RandomUnitPoint) {
  const std::vector<uint64_t>& expected = answer("randomUnitPoint.1.3");
  ASSERT_EQ(expected.size(), 4u);
  UnitPointState state{1, 3};
  const Dir p = randomUnitPoint(state);
  EXPECT_EQ(bits(p.x), expected[0]);
  EXPECT_EQ(bits(p.y), expected[1]);
  EXPECT_EQ(bits(p.z), expected[2]);
  // The state left behind matters as much as the point, because the following point is drawn from
  // it.
  EXPECT_EQ(state.s, expected[3]);
  for (int a = 0; a < 3; ++a) {
    EXPECT_GE(p[a], 0.0f);
    EXPECT_LT(p[a], 1.0f);
  }
}

TEST_F(ScatterKnownAnswers, InstanceIdsOfModeOneSeedOne) {
  std::vector<InstanceData> instances(6);
  const uint64_t target = 0;
  Scheduler scheduler(1);
  generateInstanceIds(ScatteringMode::SurfaceRandom, 1, std::span(&target, 1), scheduler, instances, 0);
  const std::vector<uint64_t>& expected = answer("ids.mode1.seed1.target0");
  ASSERT_EQ(expected.size(), instances.size());
  for (size_t i = 0; i < instances.size(); ++i) EXPECT_EQ(instances[i].instanceId, expected[i]) << i;
  // The literal pins the first id without the answers file. Its low 32 bits are zero.
  EXPECT_EQ(instances[0].instanceId, 0x64fd774200000000ULL);
}

// One triangle (0,0,0), (2,0,0), (0,2,0) facing up, seed 7, five instances:
// positions, barycentric pair and the three random triples, bit for bit,
// on one worker and on several (whose chunks jump into the streams).
TEST_F(ScatterKnownAnswers, SurfaceInstancesOnOneTriangle) {
  // Declared first, so it is destroyed after the scheduler and the core.
  const LibraryScope library;
  const auto make = [] {
    InputData input = surfaceInput(5, 7);
    // Replaces the targets that come with surfaceInput, because the known answers hold for this
    // triangle alone.
    input.targets.clear();
    DistributionObjectInput target;
    target.triangles.push_back(upTriangle({0, 0, 0}, {2, 0, 0}, {0, 2, 0}));
    input.targets.push_back(target);
    return input;
  };
  for (const int32_t workers : {1, 3}) {
    Scheduler scheduler(workers);
    ScatterCore core(scheduler);
    core.generate(make(), {});
    // Must stop the test on a wrong count, as the loop below indexes the instances without a
    // check.
    ASSERT_EQ(core.getInstanceCount(), 5);
    EXPECT_EQ(core.meshScatter().objects().at(0).hash, answer("targetHash.oneUpTriangle").at(0));
    const std::vector<uint64_t>& ids = answer("ids.mode1.seed7.oneUpTriangle");
    for (int32_t i = 0; i < 5; ++i) {
      SCOPED_TRACE(testing::Message() << "workers " << workers << " instance " << i);
      const InstanceData& instance = core.instances()[i];
      const std::vector<uint64_t>& expected = answer("surface.seed7." + std::to_string(i));
      ASSERT_EQ(expected.size(), 14u);
      // The order has to match the file: position, barycentric pair, then the scale, translation
      // and rotation triples. surfacePoint is dereferenced, so each instance must have one.
      const uint32_t got[14] = {bits(instance.position.x),          bits(instance.position.y),
                                bits(instance.position.z),          bits(instance.surfacePoint->u),
                                bits(instance.surfacePoint->v),     bits(instance.scaleRandom.x),
                                bits(instance.scaleRandom.y),       bits(instance.scaleRandom.z),
                                bits(instance.translationRandom.x), bits(instance.translationRandom.y),
                                bits(instance.translationRandom.z), bits(instance.rotationRandom.x),
                                bits(instance.rotationRandom.y),    bits(instance.rotationRandom.z)};
      for (size_t k = 0; k < 14; ++k) EXPECT_EQ(got[k], expected[k]) << "value " << k;
      // The ids are compared for the first three instances; the float values are compared for all
      // five.
      if (i < 3) {
        EXPECT_EQ(instance.instanceId, ids.at(static_cast<size_t>(i)));
      }
    }
  }
}

// Many instances are generated in chunks, as many as the workers can share:
// every chunk's streams start at its first instance, so any number of
// workers gives the same records.
TEST_F(ScatterKnownAnswers, ChunkedSurfaceInstancesDoNotDependOnTheWorkers) {
  const LibraryScope library;
  const auto make = [] {
    InputData input = surfaceInput(50000, 7);
    // The limit has to be at least the requested number, or the count check below would fail.
    input.userConfig.common.instanceCountLimit = 50000;
    input.targets.clear();
    DistributionObjectInput target;
    // Two triangles of equal area form a square, so the choice of triangle has to agree between
    // worker counts too.
    target.triangles.push_back(upTriangle({0, 0, 0}, {2, 0, 0}, {0, 2, 0}));
    target.triangles.push_back(upTriangle({2, 0, 0}, {2, 2, 0}, {0, 2, 0}));
    input.targets.push_back(target);
    return input;
  };
  // Holds the result of one worker, which the later runs must equal. The count check guarantees
  // that it is filled after the first pass.
  std::vector<InstanceData> first;
  for (const int32_t workers : {1, 3, 8}) {
    SCOPED_TRACE(workers);
    Scheduler scheduler(workers);
    ScatterCore core(scheduler);
    core.generate(make(), {});
    ASSERT_EQ(core.getInstanceCount(), 50000);
    // Copied because the core, which provides the instances, is destroyed at the end of each pass.
    const std::vector<InstanceData> made(core.instances().begin(), core.instances().end());
    if (first.empty()) {
      first = made;
    } else {
      EXPECT_TRUE(made == first);
    }
  }
}

TEST(ScatterRadicalInverse, StaysBelowOneAndReversesDigits) {
  EXPECT_EQ(radicalInverse(1, 2), 0.5f);
  // 3 is 11 in base 2, and mirrored behind the point it becomes 0.11, which is 0.75.
  EXPECT_EQ(radicalInverse(3, 2), 0.75f);
  EXPECT_FLOAT_EQ(radicalInverse(1, 3), 1.0f / 3);
  EXPECT_EQ(radicalInverse(0, 5), 0.0f);
  // 2^40 - 1 is forty ones in base 2, so its exact inverse 1 - 2^-40 would round to 1.0f. The
  // result has to be held below 1.
  for (uint64_t i : {1ULL, 10ULL, 4095ULL, (1ULL << 40) - 1}) {
    for (uint32_t base : {2u, 3u, 5u, 11u}) EXPECT_LT(radicalInverse(i, base), 1.0f);
  }
}

}  // namespace

namespace altitude_thinning_answers {

using namespace filter_test;

TEST_F(ScatterKnownAnswers, AltitudeThinningValuesOfThreeInstances) {
  for (const char* name : {"a", "b", "c"}) {
    // Five values: the number passed to the instance, the bits of the three local coordinates, and
    // the bits of the expected thinning value.
    const std::vector<uint64_t>& a = answer(std::string("altitudeThinning.") + name);
    ASSERT_EQ(a.size(), 5u) << name;
    const auto toFloat = [](uint64_t v) { return std::bit_cast<float>(static_cast<uint32_t>(v)); };
    const Pos local{toFloat(a[1]), toFloat(a[2]), toFloat(a[3])};
    TargetTriangles target;
    target.add(local, local + Dir{1, 0, 0}, local + Dir{0, 1, 0});
    // With u = v = 0 the point is the triangle's first corner, so interpolation can't disturb the
    // bits of the local coordinates.
    const InstanceData instance = onTriangle(0, 0, 0, a[0]);
    EXPECT_EQ(bits(altitudeThinningValue(instance, target.view())), a[4]) << name;
    // Zeros of either sign hash alike.
    TargetTriangles flipped;
    // f == 0 holds for both zeros, so each swaps to the other sign and all other numbers pass
    // unchanged. The point is equal in value but not in bits, so a hash of the raw bits would
    // differ.
    const auto flip = [](float f) { return f == 0 ? -f : f; };
    const Pos other{flip(local.x), flip(local.y), flip(local.z)};
    flipped.add(other, other + Dir{1, 0, 0}, other + Dir{0, 1, 0});
    EXPECT_EQ(bits(altitudeThinningValue(instance, flipped.view())), a[4]) << name;
    // A moved target hashes the same local point.
    target.move({8, 16, -4});
    // A hash of the world position would change here; the answer must still match bit for bit.
    EXPECT_EQ(bits(altitudeThinningValue(instance, target.view())), a[4]) << name;
  }
}

}  // namespace altitude_thinning_answers
