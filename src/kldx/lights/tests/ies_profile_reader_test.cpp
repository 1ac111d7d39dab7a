/*
 * Writes small IES texts to disk, reads them with IESProfile::load and checks either the kept
 * fields or the exact error message. The returned ErrorCode tests true on failure; on success the
 * accessors hold the result. Grammar and truncation tests go through the number sequence field by
 * field, so the order of the fields is fixed both in kNumbers and in the truncation list. The
 * shape and symmetry suites check what is derived from those numbers: a shape code from the signs
 * of the sizes, and mirror flags from the range of horizontal angles. Each test builds its own
 * files and profile.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ies_file_fixture.h"
#include "kldx/lights/ies/ies_profile.h"

namespace {

using KUtils::IESProfile;
using kldx_test::IESFiles;
using kldx_test::iesText;

// Success gives an empty string, so one comparison covers both outcomes. Just the outermost error
// is returned; a nested cause has to be read through head()->inner.
std::string message(const KUtils::ErrorCode& error) { return error ? error.head()->message : ""; }

// Two vertical and one horizontal angle: the smallest complete file.
const std::string kMinimal = iesText("0 90 0", "100 50", 2, 1);

TEST(IESProfileReader, ReadsTheFieldsOfAMinimalFile) {
  IESFiles files;
  IESProfile profile;
  ASSERT_FALSE(profile.load(files.write("a.ies", kMinimal).c_str()));
  EXPECT_EQ(profile.photometricType(), IESProfile::kTypeC);
  EXPECT_TRUE(profile.flags() & IESProfile::kLM63_2002);
  EXPECT_EQ(profile.verticalAngles(), (std::vector<float>{0, 90}));
  EXPECT_EQ(profile.horizontalAngles(), (std::vector<float>{0}));
  EXPECT_EQ(profile.candela(), (std::vector<float>{100, 50}));
  EXPECT_EQ(profile.maxCandela(), 100);
  EXPECT_EQ(profile.prescribedPower(), 1000);
}

// The name becomes the suffix of the test's name, so GoogleTest needs it to be unique in the suite
// and free of spaces and punctuation.
struct GrammarCase {
  const char* name;
  std::string text;
  const char* error;  // the message, "%s" standing for the path; empty: reads
};

class IESGrammar : public testing::TestWithParam<GrammarCase> {};

TEST_P(IESGrammar, ReadsOrNamesTheField) {
  IESFiles files;
  const std::string path = files.write("g.ies", GetParam().text);
  IESProfile profile;
  const KUtils::ErrorCode error = profile.load(path.c_str());
  // The path is known only at run time, so it is put in here. One replacement is enough because no
  // message holds "%s" twice; messages about a single field have none and stay as they are.
  std::string expected = GetParam().error;
  if (const auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path);
  EXPECT_EQ(message(error), expected);
  if (error) {
    EXPECT_EQ(error.getErrorCode(0), -1);
    // A refused file leaves an empty profile behind.
    EXPECT_TRUE(profile.candela().empty());
    EXPECT_TRUE(profile.verticalAngles().empty());
  }
}

// In reading order: 1 lamp, 1000 lumens, multiplier 1, 2 vertical and 1 horizontal angles,
// photometric type 1, units 2, sizes 0 0 0, ballast 1, reserved 1, watts 0. Then come the vertical
// angles 0 and 90, the horizontal angle 0 and 2 x 1 candela values.
const std::string kNumbers = "1 1000 1 2 1 1 2 0 0 0 1 1 0 0 90 0 100 50\n";

// The numeric cases sit just past a limit. 2147483648 is one more than a 32-bit int holds, and
// 1e39 is above the largest float, about 3.4e38. In the last case 1e30 x 1e30 x 100 overflows
// although each factor fits, so the check has to follow the scaling. Ten by ten angles need 100
// candela values, far more than that short text can hold. ShortOfIntensities ends in blanks, which
// make the file long enough for the count checks, so the error comes from the missing value
// itself.
INSTANTIATE_TEST_SUITE_P(
    Files, IESGrammar,
    testing::Values(
        GrammarCase{"NoTilt", "IESNA:LM-63-2002\n[TEST] x\n" + kNumbers, "File \"%s\" does not contain photometric data"},
        GrammarCase{"Empty", "", "File \"%s\" does not contain photometric data"},
        GrammarCase{"TiltNone", "TILT=NONE\n" + kNumbers, ""},
        GrammarCase{"TiltFileName", "TILT=some_file.tlt\n" + kNumbers, ""},
        GrammarCase{"TiltIncludeLowerCase", "tilt=include\n1\n3\n0 45 90\n1 1 1\n" + kNumbers, ""},
        GrammarCase{"TiltIncludeShort", "TILT=INCLUDE\n1\n3\n0 45 90\n", "Error in IES profile format \"%s\""},
        GrammarCase{"BareCarriageReturns", "IESNA\r[X] y\rTILT=NONE\r" + kNumbers, ""},
        GrammarCase{"CrLf", "IESNA\r\nTILT=NONE\r\n1 1000 1 2 1 1 2 0 0 0\r\n1 1 0\r\n0 90\r\n0\r\n100 50\r\n", ""},
        // A line longer than 511 characters continues as the next line.
        GrammarCase{"LongLineSplits", std::string(511, 'x') + "TILT=NONE\n" + kNumbers, ""},
        GrammarCase{"SingleCommas", "TILT=NONE\n1,1000, 1 ,2,1,1,2,0,0,0,1,1,0,0,90,0,100,50\n", ""},
        GrammarCase{"DoubleComma", "TILT=NONE\n1 1000,,1 2 1 1 2 0 0 0 1 1 0 0 90 0 100 50\n",
                    "Error reading candela multiplier"},
        GrammarCase{"LampsOutOfRange", "TILT=NONE\n2147483648 1000 1 2 1 1 2 0 0 0 1 1 0 0 90 0 100 50\n",
                    "Error reading number of lamps"},
        GrammarCase{"LumensInfinite", "TILT=NONE\n1 inf 1 2 1 1 2 0 0 0 1 1 0 0 90 0 100 50\n",
                    "Error reading lumens per lamp"},
        GrammarCase{"MultiplierNaN", "TILT=NONE\n1 1000 nan 2 1 1 2 0 0 0 1 1 0 0 90 0 100 50\n",
                    "Error reading candela multiplier"},
        GrammarCase{"WidthOverflowsFloat", "TILT=NONE\n1 1000 1 2 1 1 2 1e39 0 0 1 1 0 0 90 0 100 50\n",
                    "Error reading width"},
        GrammarCase{"NoVerticalAngles", "TILT=NONE\n1 1000 1 0 1 1 2 0 0 0 1 1 0\n0\n",
                    "Error reading number of vertical angles"},
        GrammarCase{"NegativeVerticalCount", "TILT=NONE\n1 1000 1 -5 1 1 2 0 0 0 1 1 0 0 90 0 100 50\n",
                    "Error reading number of vertical angles"},
        GrammarCase{"VerticalCountBeyondFile", "TILT=NONE\n1 1000 1 2000000000 1 1 2 0 0 0 1 1 0 0 90 0 100 50\n",
                    "Error reading number of vertical angles"},
        GrammarCase{"NoHorizontalAngles", "TILT=NONE\n1 1000 1 2 0 1 2 0 0 0 1 1 0 0 90 100 50\n",
                    "Error reading number of horizontal angles"},
        // Each count fits, but their product of candela values does not.
        GrammarCase{"TableBeyondFile",
                    "TILT=NONE\n1 1000 1 10 10 1 2 0 0 0 1 1 0 0 45 90\n",
                    "Error reading number of horizontal angles"},
        GrammarCase{"ShortOfIntensities", "TILT=NONE\n1 1000 1 2 1 1 2 0 0 0 1 1 0 0 90 0 100\n  \n    \n",
                    "Error reading intensity value"},
        GrammarCase{"LetterForAngle", "TILT=NONE\n1 1000 1 2 1 1 2 0 0 0 1 1 0 0 x 0 100 50\n",
                    "Error reading vertical angle"},
        GrammarCase{"IntensityOverflowsAfterScaling",
                    "TILT=NONE\n1 1000 1e30 2 1 1 2 0 0 0 1e30 1 0 0 90 0 100 50\n",
                    "Error reading intensity value"}),
    [](const testing::TestParamInfo<GrammarCase>& info) { return std::string(info.param.name); });

// A valid file cut after each of its numbers names the next field.
TEST(IESProfileReader, TruncationNamesEachFieldInOrder) {
  // Each pair holds a valid number and the name of the field it fills. Angles and intensities
  // repeat their name because two vertical angles and two candela values are read.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"1", "number of lamps"},         {"1000", "lumens per lamp"},    {"1", "candela multiplier"},
      {"2", "number of vertical angles"}, {"1", "number of horizontal angles"}, {"1", "photometric type"},
      {"2", "units type"},              {"0", "width"},                 {"0", "length"},
      {"0", "height"},                  {"1", "ballast factor"},        {"1", "reserved value"},
      {"0", "input watts"},             {"0", "vertical angle"},        {"90", "vertical angle"},
      {"0", "horizontal angle"},        {"100", "intensity value"},     {"50", "intensity value"}};
  IESFiles files;
  std::string text = "TILT=NONE\n";
  for (const auto& [number, field] : fields) {
    // Padding keeps the count checks from naming a count instead.
    const std::string path = files.write("t.ies", text + std::string(64, ' ') + "x");
    IESProfile profile;
    // The text so far ends just before this field, so the "x" stands where its number should be.
    // The first round has no numbers at all and must name the lamps.
    EXPECT_EQ(message(profile.load(path.c_str())), "Error reading " + field) << "after \"" << text << "\"";
    // Appended after the check, so the next round gets past this field and fails at the one behind
    // it.
    text += number + " ";
  }
  IESProfile profile;
  // With all the numbers in place and no padding the text must load, which shows that the failures
  // above came from the cut and not from a bad number.
  EXPECT_FALSE(profile.load(files.write("t.ies", text).c_str()));
}

// The prefix picks the base, as strtol does with base 0: "010" is octal 8 and "0x10" is
// hexadecimal 16. A leading plus sign is accepted.
TEST(IESProfileReader, IntegersReadAsTheCConversionDoes) {
  struct Case {
    const char* lamps;
    float power;
  };
  IESFiles files;
  for (const Case c : {Case{"010", 8}, Case{"0x10", 16}, Case{"+3", 3}, Case{"12", 12}}) {
    // Lumens per lamp is 1, so lamps x lumens equals the lamp count and prescribedPower shows how
    // the integer was read.
    const std::string text = "TILT=NONE\n" + std::string(c.lamps) + " 1 1 2 1 1 2 0 0 0 1 1 0 0 90 0 100 50\n";
    IESProfile profile;
    ASSERT_FALSE(profile.load(files.write("i.ies", text).c_str())) << c.lamps;
    EXPECT_EQ(profile.prescribedPower(), c.power) << c.lamps;
  }
}

TEST(IESProfileReader, MissingFilesAndNames) {
  IESProfile profile;
  EXPECT_EQ(message(profile.load("")), "No IES profile specified");
  EXPECT_EQ(message(profile.load(nullptr)), "No IES profile specified");
  IESFiles files;
  // Built from a file that was just written, so the directory exists and nothing but the file
  // itself is missing.
  const std::string missing = files.write("x.ies", "") + ".absent";
  EXPECT_EQ(message(profile.load(missing.c_str())), "Cannot open IES profile \"" + missing + "\"");
}

// Opening a pipe for reading normally waits for a writer, and /dev/zero never ends. A loader that
// opened or read them like plain files would hang this test instead of failing it.
TEST(IESProfileReader, DevicesAndPipesAreRefusedAtOnce) {
  IESFiles files;
  const std::string pipe = files.write("p.ies", "") + ".pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), pipe}) {
    IESProfile profile;
    const KUtils::ErrorCode error = profile.load(path.c_str());
    ASSERT_TRUE(error) << path;
    EXPECT_EQ(message(error), "Cannot open IES profile \"" + path + "\"");
    // The outer message is the same as for a missing file; the nested error tells the two apart.
    // It is asserted first because the next line dereferences it.
    ASSERT_NE(error.head()->inner, nullptr);
    EXPECT_STREQ(error.head()->inner->message, "not a regular file");
  }
  // The pipe comes from mkfifo and not from files.write, so the test removes it by its own path.
  std::remove(pipe.c_str());
}

TEST(IESProfileReader, BallastAndMultiplierScaleTheTable) {
  IESFiles files;
  // Multiplier 2.5 x ballast factor 0.5 gives 1.25, so 100 becomes 125 and 50 becomes 62.5. These
  // values are exact in a float, which allows comparing without a tolerance.
  const std::string text = "TILT=NONE\n1 1000 2.5 2 1 1 2 0 0 0 0.5 1 0 0 90 0 100 50\n";
  IESProfile profile;
  ASSERT_FALSE(profile.load(files.write("s.ies", text).c_str()));
  EXPECT_EQ(profile.candela(), (std::vector<float>{125, 62.5f}));
  EXPECT_EQ(profile.maxCandela(), 125);
}

// The maximum is 0 and not the largest value, -1, so code that divides by maxCandela has to expect
// 0 even from a file that loads.
TEST(IESProfileReader, NegativeIntensitiesKeepTheMaximumAtZero) {
  IESFiles files;
  IESProfile profile;
  ASSERT_FALSE(profile.load(files.write("n.ies", iesText("0 90 0", "-5 -1", 2, 1)).c_str()));
  EXPECT_EQ(profile.maxCandela(), 0);
}

// The sizes w, l and h go into the file as written. Classification may change the sign of width
// and length or move one into the other, while height is expected back unchanged.
struct ShapeCase {
  bool lm63_2002;
  float w, l, h;
  int code;
  float width, length;  // as kept after classification
};

class IESShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(IESShape, ClassifiesBySigns) {
  const ShapeCase& c = GetParam();
  char dims[96];
  std::snprintf(dims, sizeof dims, "%g %g %g", c.w, c.l, c.h);
  IESFiles files;
  IESProfile profile;
  // The header line is the one difference between the two rule sets: the same sizes can get
  // another code with it than without it.
  const std::string text = iesText("0 90 0", "1 1", 2, 1, dims, c.lm63_2002 ? "IESNA:LM-63-2002\n" : "IESNA91\n");
  ASSERT_FALSE(profile.load(files.write("s.ies", text).c_str()));
  EXPECT_EQ(profile.shapeCode(), c.code);
  EXPECT_EQ(profile.width(), c.width);
  EXPECT_EQ(profile.length(), c.length);
  EXPECT_EQ(profile.height(), c.h);
}

// With the 2002 header equal magnitudes matter: -1 -1 -1 gives code 3, but -1 -2 -1 gives 9. Kept
// signs change too: 1 -2 0 keeps a length of 2, and 2 0 -1 keeps a width of -2. Without the
// header, 0 -0.4 0 becomes width -0.4 and length 0 and gets code 2, where the 2002 rules give 7.
INSTANTIATE_TEST_SUITE_P(
    Signs, IESShape,
    testing::Values(
        // With the 2002 header.
        ShapeCase{true, 0, 0, 0, 0, 0, 0}, ShapeCase{true, 1, -2, 0, 1, 1, 2},
        ShapeCase{true, -0.5f, -0.5f, 0, 2, -0.5f, 0.5f}, ShapeCase{true, -0.5f, -0.7f, 0, 7, -0.5f, 0.7f},
        ShapeCase{true, -1, -1, -1, 3, -1, 1}, ShapeCase{true, -1, -2, -1, 9, -1, 2},
        ShapeCase{true, -1, -1, 2, 4, -1, -1}, ShapeCase{true, -1, 3, 2, 11, -1, -3},
        ShapeCase{true, 1, -2, 3, 16, 1, 2}, ShapeCase{true, 2, 0, -1, 15, -2, 0},
        ShapeCase{true, -1, 0, -1, 14, -1, 0}, ShapeCase{true, 1, -1, -1, 6, 1, -1},
        ShapeCase{true, 1, 2, -1, 13, 1, 2}, ShapeCase{true, -1, 2, -1, 5, -1, 2},
        ShapeCase{true, -3, 2, -1, 12, -3, 2},
        // Without it, by the signs only; a negative length alone moves into
        // the width first.
        ShapeCase{false, 0, -0.4f, 0, 2, -0.4f, 0}, ShapeCase{true, 0, -0.4f, 0, 7, -0.4f, 0},
        ShapeCase{false, -1, 0, 0, 2, -1, 0}, ShapeCase{false, -1, 0, -1, 3, -1, 0},
        ShapeCase{false, -1, 0, 1, 4, -1, 0}, ShapeCase{false, -1, -1, 0, 0, -1, -1},
        ShapeCase{false, -1, 1, -1, 9, -1, 1}, ShapeCase{false, -1, 1, 0, 7, -1, 1},
        ShapeCase{false, 0, 0, 1, 16, 0, 0}, ShapeCase{false, 0, 1, 0, 1, 0, 1}, ShapeCase{false, 0, 1, -1, 5, 0, 1},
        ShapeCase{false, 1, -1, -1, 10, 1, -1}, ShapeCase{false, 1, -1, 0, 8, 1, -1},
        ShapeCase{false, 1, 0, -1, 6, 1, 0}, ShapeCase{false, 1, 1, -1, 0, 1, 1}, ShapeCase{false, 1, 1, 1, 16, 1, 1}));

// The type is the photometric type number of LM-63: 1 is C, 2 is B and 3 is A. The count must
// equal the number of angles in the horizontal text, since it is written to the file separately.
struct SymmetryCase {
  int type;
  const char* horizontal;
  int count;
  uint32_t flags;
  bool offset;
};

class IESSymmetry : public testing::TestWithParam<SymmetryCase> {};

TEST_P(IESSymmetry, FlagsFollowTheHorizontalAngles) {
  const SymmetryCase& c = GetParam();
  const std::string angles = std::string("0 90 ") + c.horizontal;
  // One candela value for each pair of angles: with the vertical angles 0 and 90, three horizontal
  // angles need 2 x 3 = 6 values.
  const std::string candela = [&] {
    std::string s;
    for (int i = 0; i < 2 * c.count; ++i) s += "1 ";
    return s;
  }();
  IESFiles files;
  IESProfile profile;
  ASSERT_FALSE(profile.load(files.write("h.ies", iesText(angles, candela, 2, c.count, "0 0 0", "", c.type)).c_str()));
  // Masks out the other bits, such as the one for the 2002 header, so that the comparison covers
  // symmetry alone.
  constexpr uint32_t kSymmetry = IESProfile::kMirrorX | IESProfile::kMirrorY | IESProfile::kRotationallySymmetric;
  EXPECT_EQ(profile.flags() & kSymmetry, c.flags);
  EXPECT_EQ(profile.rotatesXY(), c.offset);
  // The offset is in radians: a quarter turn when the profile starts at 90 degrees, otherwise 0.
  EXPECT_FLOAT_EQ(profile.horizontalOffset(), c.offset ? static_cast<float>(M_PI / 2) : 0.0f);
}

// For type 1 the range decides: 0 to 90 is mirrored on both axes, 0 to 180 on one, and 90 to 270
// on one with the quarter turn. A single angle means rotational symmetry. Type 2 reads the same 0
// to 90 as one mirror only, and -90 to 90 as a full range without any.
INSTANTIATE_TEST_SUITE_P(
    Angles, IESSymmetry,
    testing::Values(SymmetryCase{1, "0", 1, IESProfile::kRotationallySymmetric, false},
                    SymmetryCase{1, "0 45 90", 3, IESProfile::kMirrorX | IESProfile::kMirrorY, false},
                    SymmetryCase{1, "0 90 180", 3, IESProfile::kMirrorY, false},
                    SymmetryCase{1, "90 180 270", 3, IESProfile::kMirrorY, true},
                    SymmetryCase{1, "0 90 180 270 360", 5, 0, false}, SymmetryCase{1, "0 120 240", 3, 0, false},
                    SymmetryCase{2, "0 45 90", 3, IESProfile::kMirrorY, false},
                    SymmetryCase{2, "-90 0 90", 3, 0, false}, SymmetryCase{3, "0 90", 2, IESProfile::kMirrorY, false}));

}  // namespace
