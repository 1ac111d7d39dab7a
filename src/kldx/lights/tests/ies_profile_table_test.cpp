/*
 * Checks how IESProfileTable shares loaded profiles by path. Acquiring a path returns a handle
 * that counts as one reference to a slot; the first acquisition reads the file, converts its
 * figures and bakes a texture, and later ones reuse the slot, even when the read failed. When the
 * last handle goes, the texture is released and the slot is free for another path. A recording
 * texture store shows what was created and is still live, and a null store is passed where
 * textures don't matter. A log capture shows which failures were reported.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "../../../tests/render_log_capture.h"
#include "ies_file_fixture.h"
#include "kldx/lights/ies/ies_profile_table.h"
#include "kldx/textures/profile_texture_store.h"

namespace {

using kldx::IESProfileHandle;
using kldx::IESProfileSlot;
using kldx::IESProfileTable;
using kldx_test::IESFiles;
using kldx_test::iesText;
using kldx_test::LogCapture;

using kldx_test::kPi;

using Textures = kldx_test::RecordingProfileTextures;

// Keeps error lines only, so messages of other levels can't upset the exact comparisons and counts
// below.
std::vector<std::string> errorLines(const LogCapture& log) {
  std::vector<std::string> lines;
  for (const auto& l : log.lines()) {
    if (l.level == kldx::LogError) lines.push_back(l.text);
  }
  return lines;
}

// The same 100 cd in every direction, so the total power has a simple closed form: 4 x pi x 100,
// about 1256.64.
const std::string kIsotropic = iesText("0 90 180 0", "100 100 100", 3, 1);

TEST(IESProfileTable, AcquiringTwiceReadsOnceAndReleasingBothFreesTheSlot) {
  IESFiles files;
  const std::string path = files.write("a.ies", kIsotropic);
  Textures textures;
  // Declared after the textures and before the handles. Locals are destroyed in reverse order, so
  // a handle that still holds a slot can release it into a table that still exists.
  IESProfileTable table(&textures, nullptr);
  IESProfileHandle first = table.acquire(path);
  // The file is gone: a second acquisition that read it would fail.
  std::remove(path.c_str());
  IESProfileHandle second = table.acquire(path);
  EXPECT_EQ(first.slot(), second.slot());
  EXPECT_TRUE(table.isLoaded(second));
  EXPECT_EQ(table.fileName(second), path);
  EXPECT_EQ(table.find(first.slot())->references, 2);
  EXPECT_EQ(textures.created, 1);
  EXPECT_EQ(table.usedCount(), 1);

  const int slot = first.slot();
  // Assigning an empty handle drops one reference. The texture has to stay live because the second
  // handle still uses the slot.
  first = IESProfileHandle();
  EXPECT_EQ(textures.live.size(), 1u);
  second = IESProfileHandle();
  EXPECT_TRUE(textures.live.empty());
  EXPECT_EQ(table.usedCount(), 0);
  // A freed slot can still be looked up; it is emptied and not removed. A non-null result from
  // find therefore doesn't mean that the slot is in use.
  EXPECT_EQ(table.find(slot)->references, 0);
  EXPECT_TRUE(table.find(slot)->fileName.empty());
  EXPECT_EQ(table.find(slot)->texture.slot, -1);
  // The handle is empty by now, and asking the table about it must give plain defaults.
  EXPECT_FALSE(table.isLoaded(second));
  EXPECT_EQ(table.fileName(second), "");
}

// Slots are handed out alike for profiles that read and for those that do
// not; missing files keep this test free of power sums.
TEST(IESProfileTable, FreedSlotsAreReusedLastFirst) {
  IESProfileTable table(nullptr, nullptr);
  LogCapture log;
  IESProfileHandle a = table.acquire("/nonexistent/a.ies");
  IESProfileHandle b = table.acquire("/nonexistent/b.ies");
  IESProfileHandle c = table.acquire("/nonexistent/c.ies");
  EXPECT_EQ(a.slot(), 0);
  EXPECT_EQ(b.slot(), 1);
  EXPECT_EQ(c.slot(), 2);
  a = IESProfileHandle();
  b = IESProfileHandle();
  // Slot 0 was freed first and slot 1 after it, so the free slots work as a stack: d gets 1 and e
  // gets 0. With none left, f opens slot 3. In use are then c, d, e and f.
  const IESProfileHandle d = table.acquire("/nonexistent/d.ies");
  const IESProfileHandle e = table.acquire("/nonexistent/e.ies");
  const IESProfileHandle f = table.acquire("/nonexistent/f.ies");
  EXPECT_EQ(d.slot(), 1);
  EXPECT_EQ(e.slot(), 0);
  EXPECT_EQ(f.slot(), 3);
  EXPECT_EQ(table.usedCount(), 4);
}

TEST(IESProfileTable, HandlesCountTheirCopies) {
  IESFiles files;
  IESProfileTable table(nullptr, nullptr);
  IESProfileHandle a = table.acquire(files.write("a.ies", kIsotropic));
  const int slot = a.slot();
  {
    const IESProfileHandle copy(a);
    IESProfileHandle assigned;
    assigned = copy;
    // Three references: the first handle, the copy and the assigned one. A move hands its
    // reference over, so the count stays at 3 and the source is left with slot -1.
    EXPECT_EQ(table.find(slot)->references, 3);
    IESProfileHandle moved(std::move(assigned));
    EXPECT_EQ(assigned.slot(), -1);
    EXPECT_EQ(table.find(slot)->references, 3);
  }
  // The copy and the moved handle ended with the block and gave back one reference each.
  EXPECT_EQ(table.find(slot)->references, 1);
  // Assigning a handle its own slot keeps the slot alive throughout.
  const IESProfileHandle& self = a;
  a = self;
  EXPECT_TRUE(table.isLoaded(a));
  EXPECT_EQ(table.find(slot)->references, 1);
  // Releasing a free slot again changes nothing.
  a = IESProfileHandle();
  // The slot is already free, and -1 and 99 are outside the table. All three calls must leave the
  // count of used slots at 0.
  table.release(slot);
  table.release(-1);
  table.release(99);
  EXPECT_EQ(table.usedCount(), 0);
  LogCapture log;
  // Shows that the extra release did not list the slot as free twice. If it had, b and c would
  // both get the same slot and share it under two different paths.
  const IESProfileHandle b = table.acquire("/nonexistent/b.ies");
  const IESProfileHandle c = table.acquire("/nonexistent/c.ies");
  EXPECT_EQ(b.slot(), slot);
  EXPECT_EQ(c.slot(), slot + 1);
}

TEST(IESProfileTable, AFailedFileIsLoggedOnceAndKeepsItsSlotUntilReleased) {
  IESFiles files;
  // The "x" stands where the width belongs. The 40 blanks make the file long enough for the checks
  // on the angle counts, so the width is the first thing to fail.
  const std::string path = files.write("bad.ies", "TILT=NONE\n1 1000 1 2 1 1 2 x" + std::string(40, ' '));
  Textures textures;
  IESProfileTable table(&textures, nullptr);
  LogCapture log;
  IESProfileHandle first = table.acquire(path);
  EXPECT_FALSE(table.isLoaded(first));
  EXPECT_TRUE(table.find(first.slot())->failed);
  EXPECT_EQ(table.find(first.slot())->texture.slot, -1);
  EXPECT_EQ(errorLines(log), (std::vector<std::string>{"Error loading IES file '" + path +
                                                       "' : -1: Error reading width\n"}));
  // Mended or not, the file is not read again while the slot lives.
  files.write("bad.ies", kIsotropic);
  IESProfileHandle second = table.acquire(path);
  EXPECT_EQ(second.slot(), first.slot());
  EXPECT_FALSE(table.isLoaded(second));
  EXPECT_EQ(errorLines(log).size(), 1u);
  EXPECT_EQ(textures.created, 0);

  // Both references must go before the failure is forgotten. The next acquisition of the same path
  // then reads the mended file.
  first = IESProfileHandle();
  second = IESProfileHandle();
  EXPECT_FALSE(table.find(0)->failed);
  // The temporary handle lives to the end of the full expression, so its slot is still held while
  // isLoaded looks at it.
  EXPECT_TRUE(table.isLoaded(table.acquire(path)));
}

TEST(IESProfileTable, AnEmptyNameFailsSilently) {
  IESProfileTable table(nullptr, nullptr);
  LogCapture log;
  const IESProfileHandle handle = table.acquire("");
  EXPECT_FALSE(table.isLoaded(handle));
  // A failed acquisition still takes a real slot, so a valid slot number is no proof of a loaded
  // profile.
  EXPECT_GE(handle.slot(), 0);
  EXPECT_TRUE(errorLines(log).empty());
}

// The sizes are the file's text in its own units, where 1 is feet and 2 is meters. The last four
// numbers are what the slot holds, in meters.
struct DimensionCase {
  const char* name;
  const char* dims;
  int units;
  int code;
  float width, length, height, diameter;
};

class IESSlotDimensions : public testing::TestWithParam<DimensionCase> {};

TEST_P(IESSlotDimensions, InMetersByShape) {
  const DimensionCase& c = GetParam();
  IESFiles files;
  IESProfileTable table(nullptr, nullptr);
  const IESProfileHandle handle =
      table.acquire(files.write("d.ies", iesText("0 90 180 0", "1 1 1", 3, 1, c.dims, "IESNA:LM-63-2002\n", 1,
                                                 "1000", c.units)));
  // The reference points into the table, and the handle above keeps the slot filled while it is
  // read.
  const IESProfileSlot& slot = *table.find(handle.slot());
  ASSERT_FALSE(slot.failed);
  EXPECT_EQ(slot.shapeCode, c.code);
  EXPECT_FLOAT_EQ(slot.width, c.width);
  EXPECT_FLOAT_EQ(slot.length, c.length);
  EXPECT_FLOAT_EQ(slot.height, c.height);
  EXPECT_FLOAT_EQ(slot.diameter, c.diameter);
}

// Sizes that a shape doesn't use are 0: a circle keeps just its diameter, and a cylinder its
// diameter and the length along its axis. Signs are gone by then. In feet, 0.5 x 0.3048 gives
// 0.1524 and 2 x 0.3048 gives 0.6096.
INSTANTIATE_TEST_SUITE_P(
    Shapes, IESSlotDimensions,
    testing::Values(DimensionCase{"Circle", "-0.5 -0.5 0", 2, 2, 0, 0, 0, 0.5f},
                    DimensionCase{"CircleInFeet", "-0.5 -0.5 0", 1, 2, 0, 0, 0, 0.1524f},
                    DimensionCase{"Sphere", "-0.2 -0.2 -0.2", 2, 3, 0, 0, 0, 0.2f},
                    DimensionCase{"VerticalCylinder", "-0.2 -0.2 0.6", 2, 4, 0, 0, 0.6f, 0.2f},
                    DimensionCase{"CylinderAlongLength", "-0.3 0.9 -0.3", 2, 5, 0, 0.9f, 0, 0.3f},
                    DimensionCase{"CylinderAlongWidth", "0.9 -0.3 -0.3", 2, 6, 0.9f, 0, 0, 0.3f},
                    DimensionCase{"RectangleInFeet", "2 -1 0", 1, 1, 0.6096f, 0.3048f, 0, 0},
                    DimensionCase{"Cuboid", "0.1 0.2 0.3", 2, 16, 0.1f, 0.2f, 0.3f, 0}),
    [](const testing::TestParamInfo<DimensionCase>& info) { return std::string(info.param.name); });

TEST(IESProfileTable, PowerFiguresAndSymmetry) {
  IESFiles files;
  IESProfileTable table(nullptr, nullptr);
  const IESProfileHandle rated = table.acquire(files.write("r.ies", kIsotropic));
  const IESProfileSlot& r = *table.find(rated.slot());
  EXPECT_EQ(r.prescribedPower, 1000);
  // The two figures differ on purpose: 1000 is lamps x lumens from the file, while 1256.637 is the
  // candela table summed over the sphere.
  EXPECT_NEAR(r.integratedPower, 1256.637, 0.01);
  EXPECT_EQ(r.maxIntensity, 100);
  EXPECT_TRUE(r.axiallySymmetric);

  // Lamps x lumens at most 0: the power comes from the profile itself.
  const IESProfileHandle unrated = table.acquire(files.write(
      "u.ies", iesText("0 90 180 0 90", "50 50 50 50 50 50", 3, 2, "0 0 0", "IESNA:LM-63-2002\n", 1, "-1")));
  const IESProfileSlot& u = *table.find(unrated.slot());
  EXPECT_NEAR(u.prescribedPower, 4 * kPi * 50, 0.01);
  EXPECT_EQ(u.prescribedPower, u.integratedPower);
  // The values are equal all around, but two horizontal angles are given, so the profile doesn't
  // count as symmetric.
  EXPECT_FALSE(u.axiallySymmetric);
}

TEST(IESProfileTable, BakesOneRowForSymmetricProfilesAndASquareOtherwise) {
  IESFiles files;
  Textures textures;
  IESProfileTable table(&textures, nullptr);
  const IESProfileHandle symmetric = table.acquire(files.write("s.ies", iesText("0 90 180 0", "90 60 30", 3, 1)));
  const Textures::Texture& row = textures.live.at(table.find(symmetric.slot())->texture.slot);
  EXPECT_EQ(row.width, 1024);
  EXPECT_EQ(row.height, 1);
  // Four bytes for each float texel: 1024 x 4 = 4096 here, and 256 x 4 = 1024 for the square
  // below.
  EXPECT_EQ(row.rowPitch, 4096);
  ASSERT_EQ(row.pixels.size(), 1024u);
  // Texel i is at vertical angle (i + 0.5) / 1024 x 180 degrees: falling
  // from 90 cd straight down to 30 cd straight up.
  EXPECT_NEAR(row.pixels[0], 90 / kPi, 0.1);
  // Texel 511 is at about 89.91 degrees, still in the first segment, which falls by 30 cd over 90
  // degrees. That gives about 60.03 cd, or 19.11 after the division by pi that the texels carry.
  EXPECT_NEAR(row.pixels[511], (90 - 30 * (511.5 / 1024 * 180) / 90) / kPi, 0.1);
  EXPECT_NEAR(row.pixels[1023], 30 / kPi, 0.1);

  const IESProfileHandle square =
      table.acquire(files.write("q.ies", iesText("0 90 180 0 90", "1 1 1 2 2 2", 3, 2)));
  const Textures::Texture& sphere = textures.live.at(table.find(square.slot())->texture.slot);
  EXPECT_EQ(sphere.width, 256);
  EXPECT_EQ(sphere.height, 256);
  EXPECT_EQ(sphere.rowPitch, 1024);
  EXPECT_EQ(sphere.pixels.size(), 65536u);
}

// Loaded says that the figures are valid, not that there is a texture. Users of the texture have
// to test its slot for -1 themselves.
TEST(IESProfileTable, ATextureThatCannotBeMadeLeavesTheProfileLoaded) {
  IESFiles files;
  Textures textures;
  textures.refuse = true;
  IESProfileTable table(&textures, nullptr);
  const IESProfileHandle handle = table.acquire(files.write("a.ies", kIsotropic));
  EXPECT_TRUE(table.isLoaded(handle));
  EXPECT_EQ(table.find(handle.slot())->texture.slot, -1);
}

// Reserved slots 0 to 3 exist but are unused: no references, no texture, and a used count of 0.
// Slot 4 is past the end, where find returns null.
TEST(IESProfileTable, ReserveMakesEmptySlots) {
  IESProfileTable table(nullptr, nullptr);
  table.reserve(4);
  ASSERT_NE(table.find(3), nullptr);
  EXPECT_EQ(table.find(3)->texture.slot, -1);
  EXPECT_TRUE(table.find(3)->texture.owner);
  EXPECT_EQ(table.find(3)->references, 0);
  EXPECT_EQ(table.find(4), nullptr);
  EXPECT_EQ(table.usedCount(), 0);
}

}  // namespace
