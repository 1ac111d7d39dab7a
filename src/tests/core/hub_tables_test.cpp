// The renderer's fixed tables: kind names, BRDF kinds, AMD compute units,
// digit permutations and the noise table.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kldx/device/amd_compute_units.h"
#include "kldx/tables/digit_permutations.h"
#include "kldx/params/kind_names.h"
#include "kldx/render_log.h"
#include "vendor/kits.h"
#include "kldx/tables/noise_table.h"

namespace {

// Kinds 1 to 8 have names of their own. Kind 0, the first number past the end and a negative
// number share one fallback, so the lookup must check both ends of its range before it indexes.
TEST(KindNames, ObjectKinds) {
  const struct {
    int32_t kind;
    const char* name;
  } cases[] = {{1, "Light"},  {2, "Scatter"}, {3, "Fur"},     {4, "MultiMatte"},   {5, "Decal"},
               {6, "Camera"}, {7, "Clipper"}, {8, "WaterSurface"}, {0, "Unknown"}, {9, "Unknown"},
               {-1, "Unknown"}};
  for (const auto& c : cases) EXPECT_STREQ(kldx::getObjectTypeName(c.kind), c.name) << c.kind;
}

// The fallback differs from that of object kinds: a kind without an entry, such as 17, 29 or -1,
// gives an empty string, while "Unknown" belongs to kind 0. EXPECT_STREQ tells null from "", so a
// null result would fail these rows.
TEST(KindNames, MaterialKinds) {
  const struct {
    int32_t kind;
    const char* name;
  } cases[] = {{0, "Unknown"},          {1, "Generic"},        {3, "Al Surface"},
               {16, "Hair"},            {17, ""},              {18, "Single BRDF"},
               {19, "2-Sided"},         {22, "Multi Material for Forest Pro Edge"},
               {28, "Wrapper"},         {29, ""},              {-1, ""}};
  for (const auto& c : cases) EXPECT_STREQ(kldx::getMaterialKindName(c.kind), c.name) << c.kind;
}

// The match is exact and case-sensitive, and 0 stands for no match, including an empty or null
// type. The numbers are those getMaterialKindName takes: "BRDFHair4" gives 16, which that function
// names "Hair".
TEST(KindNames, BRDFKinds) {
  const struct {
    const char* type;
    int32_t kind;
  } cases[] = {{"BRDFKeloMtl", 1},  {"LightMesh", 2},      {"BRDFWard", 4},       {"BRDFDiffuse_forSSS", 5},
               {"BRDFCarPaint2", 8}, {"BRDFSSS2Complex", 12}, {"BSDFPointParticle", 15},
               {"BRDFHair4", 16},   {"MtlRenderStats", 24}, {"MtlWrapper", 28},   {"MtlMulti", 21},
               {"brdfkelomtl", 0},  {"BRDFUnknown", 0},     {"", 0},               {nullptr, 0}};
  for (const auto& c : cases) EXPECT_EQ(kldx::getBRDFKind(c.type), c.kind) << (c.type ? c.type : "null");
}

TEST(KindNames, EveryBRDFKindHasAName) {
  for (const char* type : {"BRDFKeloMtl", "BRDFLight", "BRDFAlSurface", "BRDFGGX", "BRDFGlass", "BRDFBump",
                           "BRDFLayered", "BRDFScatterVolume", "BRDFSkinComplex", "BRDFStochasticFlakes",
                           "BRDFToonMtl", "Mtl2Sided", "MtlMaterialID", "MtlOverride", "MtlRoundEdges",
                           "MtlSelectRE", "MtlUVWSelect"}) {
    // Chains the two lookups. A misspelt type stops at 0 and fails the first check; a kind with no
    // entry in the name table comes back as "" and fails the second.
    const int32_t kind = kldx::getBRDFKind(type);
    EXPECT_GT(kind, 0) << type;
    EXPECT_STRNE(kldx::getMaterialKindName(kind), "") << type;
  }
}

// Three sources are tried in order: a positive count from the kit, then the device and revision
// table, then rules on the description. For 0x73DF, revision 0xDF gives 36 and 0xAA gives 40, but
// a kit count of 52 beats both. Device 0x7500 has no row, so its description decides; "RX7900"
// without the space matches no rule, and the result is -1.
TEST(AMDComputeUnits, KitTableAndNameRules) {
  const struct {
    uint32_t device;
    uint32_t revision;
    const wchar_t* description;
    // Zero and negative values both mean that the kit gave no answer.
    int32_t kit;
    int32_t expected;
  } cases[] = {
      {0x73DF, 0xAA, L"AMD Radeon RX 6700 XT", 0, 40},  // kit reports 0 units: the id-only row
      {0x73DF, 0xDF, L"AMD Radeon RX 6700 XT", 0, 36},
      {0x73DF, 0xC5, L"", 0, 40},
      {0x73DF, 0xDF, L"", 52, 52},  // the kit's answer wins
      {0x73A2, 0x17, L"", -1, 80},
      {0x73AB, 0x00, L"", 0, 120},
      {0x73BF, 0xC1, L"", 0, 72},
      {0x73EF, 0xC1, L"", 0, 23},
      {0x743F, 0xD7, L"", 0, 12},
      {0x744C, 0xCE, L"", 0, 80},
      {0x747E, 0xFF, L"", 0, 54},
      {0x7480, 0xC3, L"", 0, 28},
      {0x7489, 0x00, L"", 0, 28},
      {0x73A3, 0x01, L"", 0, -1},  // listed only with revision 0x00
      {0x2000, 0x00, L"AMD Radeon R9", 0, 16},
      {0x7500, 0x00, L"AMD Radeon Pro W7900", 0, 96},
      {0x7500, 0x00, L"AMD Radeon RX 7900 XTX", 0, 96},
      {0x7500, 0x00, L"AMD Radeon RX 6950", 0, 80},
      {0x7500, 0x00, L"AMD Radeon Pro W6800", 0, 80},
      {0x7500, 0x00, L"AMD Radeon RX 5700", 0, -1},
      {0x7500, 0x00, L"AMD Radeon RX7900", 0, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kldx::getAMDComputeUnitCount(c.device, c.revision, c.description, c.kit), c.expected)
        << std::hex << c.device << " " << c.revision;
  }
}

// The adapter form asks AMD GPU Services first, through the kit stand-in.
TEST(AMDComputeUnits, AdapterAsksTheKitFirst) {
  // The sink is a plain function with a user pointer, so the vector to fill travels through
  // `user`.
  struct Lines {
    static void add(void* user, const char* text, int, int) { static_cast<std::vector<std::string>*>(user)->push_back(text); }
  };
  std::vector<std::string> lines;
  // The sink is global and will point at the local `lines`, so the old one has to be put back
  // before this test returns.
  const kldx::LogSink saved = kldx::globalLogSink;
  kldx::globalLogSink = {&Lines::add, &lines};
  const struct {
    bool present;
    std::vector<vendor::AgsDevice> devices;
    bool failCleanup;
    int32_t expected;
  } cases[] = {
      {false, {}, false, 72},                                            // no kit: the table
      {true, {{0x73BF, 0xC1, 99}}, false, 99},                           // the kit's count
      {true, {{0x73BF, 0xC0, 99}, {0x73BF, 0xC1, 64}}, false, 64},       // device and revision must match
      {true, {{0x73BF, 0xC1, 0}}, false, 72},                            // no count: the table
      {true, {{0x73BF, 0xC1, 99}}, true, 99},                            // a failed clean-up keeps the count
  };
  // Zeroing leaves the description empty, so no name rule can supply a count. A result of 72 can
  // then come just from the table row for 0x73BF with revision 0xC1.
  DXGI_ADAPTER_DESC1 adapter{};
  adapter.DeviceId = 0x73BF;
  adapter.Revision = 0xC1;
  for (const auto& c : cases) {
    // Emptied per case, or the line logged by a failed clean-up would count against a later case.
    lines.clear();
    vendor::Kits kits;
    kits.ags.present = c.present;
    kits.ags.devices = c.devices;
    kits.ags.failDeInitialize = c.failCleanup;
    vendor::setKits(kits);
    EXPECT_EQ(kldx::getAMDComputeUnitCount(adapter), c.expected);
    // Compares the whole log, so an absent kit, an unmatched device or a zero count must also pass
    // without a message.
    EXPECT_EQ(lines, c.failCleanup ? std::vector<std::string>{"Failed to cleanup AGS Library\n"}
                                   : std::vector<std::string>{});
  }
  vendor::resetKits();
  kldx::globalLogSink = saved;
}

// Shuffling and packing 500 bases is done once for the suite. The tests share the result through
// static members and must treat it as read-only, or their outcome would depend on the order they
// run in.
class DigitPermutationsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    permutations_ = new kldx::DigitPermutations(kldx::firstPrimes(500));
    permutations_->pack(baseTable_, packed_, inverses_);
  }
  static void TearDownTestSuite() { delete permutations_; }

  // Takes a position counted in digits, not words. Two 16-bit digits share a word, low half first:
  // position 5 is the high half of word 2.
  static uint32_t packedDigit(int64_t position) {
    const uint32_t word = packed_[static_cast<int32_t>(position / 2)];
    return position & 1 ? word >> 16 : word & 0xFFFF;
  }

  static inline kldx::DigitPermutations* permutations_ = nullptr;
  static inline KUtils::Table<uint32_t> baseTable_, packed_, inverses_;
};

// The last element pins the search limit: a sieve that stops too early cannot reach the 500th
// prime.
TEST_F(DigitPermutationsTest, PrimesEndAt3571) {
  const KUtils::Table<uint32_t> primes = kldx::firstPrimes(500);
  ASSERT_EQ(primes.count(), 500);
  EXPECT_EQ(primes[0], 2u);
  EXPECT_EQ(primes[499], 3571u);
}

// 11 and 13 are moved to the front, and the other primes follow in ascending order. The inverse
// table relies on this, as it covers the first two bases.
TEST_F(DigitPermutationsTest, BasesAreReorderedAndSized) {
  ASSERT_EQ(permutations_->baseCount(), 500);
  const uint32_t first[] = {11, 13, 2, 3, 5, 7, 17, 19};
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(permutations_->base(i), first[i]);
    EXPECT_EQ(permutations_->size(i), first[i]);
    EXPECT_EQ(permutations_->permutation(i).count(), static_cast<int32_t>(first[i]));
  }
}

TEST_F(DigitPermutationsTest, EveryPermutationIsOneAndItsInverseUndoesIt) {
  // Counts the bases left out of order. Of the 499 bases other than 2, the bound below lets four
  // come out unchanged.
  int32_t shuffled = 0;
  for (int32_t i = 0; i < permutations_->baseCount(); ++i) {
    const auto& p = permutations_->permutation(i);
    const auto& inverse = permutations_->inverse(i);
    const uint32_t b = permutations_->base(i);
    std::vector<bool> seen(b, false);
    bool identity = true;
    for (uint32_t j = 0; j < b; ++j) {
      // The range check must come first, since p[j] indexes `seen` and `inverse` next. With b
      // values below b and no repeats, every digit occurs exactly once.
      ASSERT_LT(p[j], b);
      ASSERT_FALSE(seen[p[j]]);
      seen[p[j]] = true;
      ASSERT_EQ(inverse[p[j]], j);
      identity = identity && p[j] == j;
    }
    if (b == 2) {
      EXPECT_TRUE(identity);
    } else if (!identity) {
      ++shuffled;
    }
  }
  // Every base but 2 is shuffled; a shuffle may rarely leave a small base in order.
  EXPECT_GE(shuffled, 495);
}

// The 500 primes sum to 824693 digits. The 499 odd ones take one padding digit each, which makes
// 825192 digits, or 412596 words.
TEST_F(DigitPermutationsTest, PackedLayout) {
  EXPECT_EQ(packed_.count(), 412596);
  // Two entries per base: the base itself, then the word where its digits start. Base 11 fills six
  // words, so base 13 starts at word 6.
  ASSERT_EQ(baseTable_.count(), 1000);
  EXPECT_EQ(baseTable_[0], 11u);
  EXPECT_EQ(baseTable_[1], 0u);
  EXPECT_EQ(baseTable_[2], 13u);
  EXPECT_EQ(baseTable_[3], 6u);
  EXPECT_EQ(baseTable_[4], 2u);
  EXPECT_EQ(baseTable_[5], 13u);  // 6 + (13 + 1) / 2
  EXPECT_EQ(baseTable_[6], 3u);
  EXPECT_EQ(baseTable_[7], 14u);  // 13 + 2 / 2
  for (int32_t i = 0; i < 500; ++i) {
    const uint32_t b = baseTable_[2 * i];
    // Doubling turns the word offset into the digit position that packedDigit expects.
    const int64_t start = int64_t{baseTable_[2 * i + 1]} * 2;
    const auto& p = permutations_->permutation(i);
    for (uint32_t j = 0; j < b; ++j) ASSERT_EQ(packedDigit(start + j), p[j]) << b << " " << j;
    // An odd base ends in the middle of a word, and the spare high half must be zero. For base 11
    // that is digit 11, in word 5.
    if (b & 1) {
      ASSERT_EQ(packedDigit(start + b), 0u) << b;
    }
    // Bases lie back to back with no gap beyond the padding digit. The last base has no successor,
    // and entry 2 * 499 + 3 would lie past the table.
    if (i + 1 < 500) {
      ASSERT_EQ(baseTable_[2 * i + 3] * 2, start + b + (b & 1)) << b;
    }
  }
}

TEST_F(DigitPermutationsTest, InverseTableHoldsTheFirstTwoBases) {
  ASSERT_EQ(inverses_.count(), 24);
  for (uint32_t j = 0; j < 11; ++j) EXPECT_EQ(inverses_[j], permutations_->inverse(0)[j]);
  // The inverses hold one value per word and need no padding, so the second base starts right at
  // entry 11 and the total is 11 + 13 = 24.
  for (uint32_t j = 0; j < 13; ++j) EXPECT_EQ(inverses_[11 + j], permutations_->inverse(1)[j]);
}

// A second object built from the same primes must match the first, so the shuffle may not draw on
// anything that changes between constructions.
TEST_F(DigitPermutationsTest, TheShuffleIsFixed) {
  const kldx::DigitPermutations again(kldx::firstPrimes(500));
  for (int32_t i = 0; i < 500; ++i) {
    const auto& a = permutations_->permutation(i);
    const auto& b = again.permutation(i);
    ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << i;
  }
}

// The tables every device receives, as they have always been (FNV-1a over
// the words of the base table, the packed digits and the inverses).
TEST_F(DigitPermutationsTest, TheTablesKeepTheirBits) {
  // One running hash crosses all three tables, so their order matters as well as their contents.
  // It takes a whole 32-bit word per step, not a byte, and the 64-bit product wraps by definition.
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const auto* table : {&baseTable_, &packed_, &inverses_}) {
    for (const uint32_t word : *table) hash = (hash ^ word) * 0x100000001b3ULL;
  }
  EXPECT_EQ(hash, 0xd08b75f7d94964acULL);
}

// The generator's sine bits equal std::sin's: near multiples of pi (the
// numerators of its convergents, whose sines are tiny), at the ends of the
// generator's range, and for integers of every size.
TEST(UpperWordOfSine, EqualsTheUpperWordOfStdSin) {
  // Takes the sign, the exponent and the top 20 mantissa bits of the double. The inputs stay
  // within 48 signed bits, well below 2^53, so the conversion to double is exact.
  const auto expected = [](int64_t n) { return std::bit_cast<uint64_t>(std::sin(static_cast<double>(n))) >> 32; };
  std::vector<int64_t> inputs{0,          1,          2,           3,           11,          22,
                              333,        355,        103993,      104348,      208341,      312689,
                              833719,     1146408,    4272943,     5419351,     80143857,    165707065,
                              245850922,  411557987,  1068966896,  2549491779,  6167950454,  14885392687,
                              21053343141, 192374450, 1783366216531, 3587785776203, 5371151992734,
                              8958937768937, 139755218526789, (int64_t{1} << 47) - 1};
  // The size is read once beforehand, because the loop appends to the vector it walks and would
  // otherwise not end.
  for (size_t i = 0, n = inputs.size(); i < n; ++i) inputs.push_back(-inputs[i]);
  inputs.push_back(-(int64_t{1} << 47));
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    // Shifting a signed 64-bit number right by 16 to 63 leaves between 48 bits and 1 bit with its
    // sign. Large and small magnitudes are both covered, and the range ends at -2^47 and 2^47 - 1.
    inputs.push_back(static_cast<int64_t>(random()) >> (16 + random() % 48));
  }
  for (const int64_t n : inputs) ASSERT_EQ(kldx::upperWordOfSine(n), expected(n)) << n;
}

// The 1024 words are 256 permutation entries followed by 256 gradients of three floats.
TEST(NoiseTable, PermutationThenUnitGradients) {
  KUtils::Table<uint32_t> table;
  table.setCount(3);  // replaced, not appended to
  kldx::buildGradientNoiseTable(table);
  ASSERT_EQ(table.count(), 1024);
  const uint32_t first[] = {160, 255, 147, 103, 61, 86, 90, 116};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(table[i], first[i]);
  // Sorting a copy and comparing it with 0 to 255 shows that no value is missing or doubled.
  std::vector<uint32_t> values(table.begin(), table.begin() + 256);
  std::sort(values.begin(), values.end());
  for (uint32_t v = 0; v < 256; ++v) ASSERT_EQ(values[v], v);

  // Gradients are stored as float bits in unsigned words, so they are reinterpreted, not
  // converted, and start after the 256 permutation entries.
  const auto component = [&](int i) { return std::bit_cast<float>(table[256 + i]); };
  EXPECT_EQ(component(0), -0.21515f);
  EXPECT_EQ(component(1), -0.946627f);
  EXPECT_EQ(component(2), -0.240017f);
  for (int g = 0; g < 256; ++g) {
    const float x = component(3 * g), y = component(3 * g + 1), z = component(3 * g + 2);
    // The components are rounded decimals, so lengths come out close to one: the squares of the
    // first gradient sum to about 1.0000004.
    EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0f, 1e-5f) << g;
  }
}

}  // namespace
