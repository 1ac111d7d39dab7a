// The status strip's render statistics: the device description and
// balance, the frame-rate and memory indicators with their tool tips and
// colour levels, the headset box and the load progress.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gui/panels/status/render_stats_texts.h"
#include "gui/panels/status/status_strip.h"
#include "gui_test_app.h"
#include "kldx/hub/core_settings.h"

namespace {

// Binary gigabytes, 2^30 bytes. The label counts in the same unit: 7 * kGiB / 2 bytes must read
// 3.50GB.
constexpr uint64_t kGiB = 1ULL << 30;
// Level colours from worst to best. The frame rate climbs through them as it rises, while the
// memory share falls through them in the opposite direction.
const QColor kBad(225, 22, 28), kPoor(243, 113, 43), kFair(243, 184, 48), kGood(144, 191, 87);

// The tests compare whole style sheets, so this text must match the strip's character for
// character. QColor::name() gives lower-case #rrggbb, so kBad becomes "QLabel {color: #e1161c;}".
QString sheetOf(const QColor& colour) { return QStringLiteral("QLabel {color: %1;}").arg(colour.name()); }

// Fills a snapshot as the renderer would. The count is that of the names, empty ones included;
// shares may be fewer, and entries not listed keep the defaults of RenderStats. Neither list may
// be longer than the arrays it is copied into.
kldx::RenderStats statsWithDevices(const std::vector<std::string>& names, const std::vector<int32_t>& shares) {
  kldx::RenderStats stats;
  stats.deviceCount = static_cast<int32_t>(names.size());
  // strncpy stops after 63 bytes and pads shorter names with zeros. The 64th byte of an entry is
  // not written and keeps its initial value.
  for (size_t i = 0; i < names.size(); ++i) std::strncpy(stats.deviceNames[i].data(), names[i].c_str(), 63);
  size_t i = 0;
  for (const int32_t share : shares) stats.deviceShares[i++] = share;
  return stats;
}

class RenderStatsDisplay : public gui_test::GuiTest {
 protected:
  StatusStrip strip{nullptr};
};

// Equal names are merged even when others stand between them, and the order is that of first
// appearance: b, B, b, C, B gives two b, then two B, then C.
TEST(RenderStatsTexts, EqualDeviceNamesAreCountedAtTheirFirstPlace) {
  struct NamesCase {
    QStringList names;
    const char* text;
  };
  const NamesCase table[] = {
      {{}, ""},
      {{"A"}, "A"},
      {{"A", "A"}, "2 x A"},
      {{"A", "B", "A"}, "2 x A, B"},
      {{"A", "B", "B"}, "A, 2 x B"},
      {{"A", "A", "A"}, "3 x A"},
      {{"RTX", "RTX 4090", "RTX"}, "2 x RTX, RTX 4090"},  // equal means the whole name
      {{"b", "B", "b", "C", "B"}, "2 x b, 2 x B, C"},
  };
  for (const NamesCase& row : table)
    EXPECT_EQ(renderDevicesText(row.names), row.text) << row.names.join('|').toStdString();
}

// An empty name ends the list whatever deviceCount says: the count is 4 here, yet "GPU 3" behind
// the gap is not read.
TEST(RenderStatsTexts, DeviceNamesRunUpToTheFirstEmptyEntry) {
  kldx::RenderStats stats = statsWithDevices({"GPU 0", "GPU 1", "", "GPU 3"}, {});
  EXPECT_EQ(renderDeviceNames(stats), (QStringList{"GPU 0", "GPU 1"}));
  // A name filling its whole entry, without a terminator.
  std::memset(stats.deviceNames[1].data(), 'x', stats.deviceNames[1].size());
  // Reading has to stop at the end of the 64-byte entry. Without that bound the second name would
  // run on into the following entry.
  EXPECT_EQ(renderDeviceNames(stats), (QStringList{"GPU 0", QString(64, 'x')}));
  EXPECT_TRUE(renderDeviceNames(kldx::RenderStats{}).isEmpty());
}

// The fraction is cut, not rounded, to thousandths: 0.9999 gives 999.9 and so 999, and the full
// 1000 needs a fraction of at least 1. NaN has no place in an ordering and must still end as 0.
TEST(RenderStatsTexts, LoadProgressIsClampedPerMille) {
  struct ProgressCase {
    float fraction;
    int value;
  };
  const ProgressCase table[] = {
      {0.0f, 0},    {0.25f, 250}, {1.0f / 3.0f, 333}, {0.9999f, 999}, {1.0f, 1000}, {1.5f, 1000}, {-0.2f, 0},
      {std::numeric_limits<float>::infinity(), 1000}, {std::nanf(""), 0}};
  for (const ProgressCase& row : table) EXPECT_EQ(loadProgressValue(row.fraction), row.value) << row.fraction;
}

// Numbers without a state of their own, here 9 and -1, read as an error rather than as an empty
// text.
TEST(RenderStatsTexts, HeadsetStatesHaveTheirNames) {
  struct StateCase {
    int state;
    const char* text;
  };
  const StateCase table[] = {{0, "UNKNOWN"}, {1, "IDLE"},    {4, "VISIBLE"}, {5, "FOCUSED"},
                             {7, "LOST - PENDING XR RESTART"},   {8, "EXITING"}, {9, "ERROR"}, {-1, "ERROR"}};
  for (const StateCase& row : table) EXPECT_EQ(headsetStateText(row.state), row.text) << row.state;
}

// The device indicator shows the description, or the number of devices
// when more than two of more than one kind render; with several devices its
// tool tip adds the balance up to the first device without a share.
TEST_F(RenderStatsDisplay, TheDeviceIndicatorNamesTheDevicesAndTheirBalance) {
  struct DeviceCase {
    std::vector<std::string> names;
    std::vector<int32_t> shares;
    const char* label;
    const char* toolTip;  // null: none set
  };
  // The label turns into a number only when both conditions hold. A, B, B has three devices of two
  // kinds and shows 3; three equal devices stay "3 x A", and two different ones stay "A, B". The
  // tool tip keeps the full description in each of these cases.
  const std::vector<DeviceCase> table = {
      {{"A"}, {100}, "A", nullptr},
      {{"A", "B"}, {70, 30}, "A, B", "A, B\nDevice balance 70:30"},
      {{"A", "B", "B"}, {50, 30, 20}, "3", "A, 2 x B\nDevice balance 50:30:20"},
      {{"A", "A", "A"}, {34, 33, 33}, "3 x A", "3 x A\nDevice balance 34:33:33"},
      {{"A", "B", "C", "D"}, {60, 40, 0, 30}, "4", "A, B, C, D\nDevice balance 60:40"},
      {{"A", "B", "A"}, {0, 50, 50}, "3", "2 x A, B\nDevice balance 0:50:50"},  // only later zeros end it
  };
  for (const DeviceCase& row : table) {
    // A new strip for each row keeps one row's tool tip from reaching the next. The single-device
    // row expects none at all.
    StatusStrip fresh(nullptr);
    const kldx::RenderStats stats = statsWithDevices(row.names, row.shares);
    // The description comes from the names passed here, the balance from the statistics shown
    // afterwards, so the label is checked after both calls.
    fresh.setRenderDevices(renderDeviceNames(stats));
    fresh.showRenderStats(stats);
    EXPECT_EQ(fresh.renderDeviceLabel()->text(), row.label) << row.label;
    EXPECT_EQ(fresh.renderDeviceLabel()->toolTip(), row.toolTip ? QString(row.toolTip) : QString()) << row.label;
    EXPECT_EQ(fresh.renderDeviceLabel()->styleSheet(), sheetOf(fresh.palette().color(QPalette::PlaceholderText)));
  }
}

// The render time is the frame time less the post time, not below zero. At 16 fps a frame takes
// 62.50 ms, so 2.5 ms of post leaves 60.00; at 200 fps it takes 5 ms, less than the 10 ms of post,
// and leaves 0.00. A rate of 0 counts as 0.01 fps, or 100000 ms. The colour changes exactly at 10,
// 16 and 25 fps.
TEST_F(RenderStatsDisplay, TheFrameRateShowsItsLevelAndTheTimesOfAFrame) {
  struct FrameRateCase {
    float fps;
    float postMs;
    const char* text;
    QColor colour;
    const char* frameTimes;  // render+post
  };
  const FrameRateCase table[] = {
      {0.0f, 5.0f, "  0.00", kBad, "99995.00+5.00"},  // no division by zero
      {9.99f, 0.0f, "  9.99", kBad, "100.10+0.00"},
      {10.0f, 20.0f, " 10.00", kPoor, "80.00+20.00"},
      {15.99f, 0.0f, " 15.99", kPoor, "62.54+0.00"},
      {16.0f, 2.5f, " 16.00", kFair, "60.00+2.50"},
      {24.99f, 0.0f, " 24.99", kFair, "40.02+0.00"},
      {25.0f, 4.0f, " 25.00", kGood, "36.00+4.00"},
      {200.0f, 10.0f, "200.00", kGood, "0.00+10.00"},  // post longer than the frame
      {1234.567f, 0.25f, "1234.57", kGood, "0.56+0.25"},
  };
  for (const FrameRateCase& row : table) {
    // One strip serves all rows here, so each call has to replace the text, colour and tool tip
    // that the previous row left.
    kldx::RenderStats stats;
    stats.framesPerSecond = row.fps;
    stats.postMilliseconds = row.postMs;
    stats.renderSeconds = 12.5f;
    stats.samples = 41;
    strip.showRenderStats(stats);
    EXPECT_EQ(strip.frameRateLabel()->text(), row.text) << row.fps;
    EXPECT_EQ(strip.frameRateLabel()->styleSheet(), sheetOf(row.colour)) << row.fps;
    EXPECT_EQ(strip.frameRateLabel()->toolTip(),
              QStringLiteral("Render time: 12.50 s\nSamples accumulated: 41\nLast render+post time: %1 ms")
                  .arg(row.frameTimes))
        << row.fps;
  }
}

// The colour follows used over total, not over budget: 7 of 8 GiB is 87.5 % and poor, though the
// budget of 6 is exceeded. Levels change above 70, 80 and 90 %, without rounding to whole
// percents, since 90.1 % is already bad. Available is budget less used, and others is total less
// budget.
TEST_F(RenderStatsDisplay, TheMemoryShowsItsShareOfTheDeviceAndWhatIsLeft) {
  struct MemoryCase {
    uint64_t used, budget, total;
    const char* text;
    QColor colour;
    const char* figures;  // total, available, others
  };
  const MemoryCase table[] = {
      {7 * kGiB / 2, 6 * kGiB, 8 * kGiB, "  3.50GB", kGood, "8.00 2.50 2.00"},
      {700, 1000, 1000, "  0.00GB", kGood, "0.00 0.00 0.00"},  // 70 %
      {701, 1000, 1000, "  0.00GB", kFair, "0.00 0.00 0.00"},
      {800, 1000, 1000, "  0.00GB", kFair, "0.00 0.00 0.00"},
      {801, 1000, 1000, "  0.00GB", kPoor, "0.00 0.00 0.00"},
      {9 * kGiB, 10 * kGiB, 10 * kGiB, "  9.00GB", kPoor, "10.00 1.00 0.00"},  // exactly 90 %
      {901, 1000, 1000, "  0.00GB", kBad, "0.00 0.00 0.00"},                    // 90.1 %
      {7 * kGiB, 6 * kGiB, 8 * kGiB, "  7.00GB", kPoor, "8.00 0.00 2.00"},  // past the budget: none left
      {kGiB, 12 * kGiB, 8 * kGiB, "  1.00GB", kGood, "8.00 11.00 0.00"},     // a budget above the total
      {kGiB, 0, 0, "  1.00GB", kGood, "0.00 0.00 0.00"},                     // no device figures
      {1000 * kGiB, 0, 0, "1000.00GB", kGood, "0.00 0.00 0.00"},
  };
  for (const MemoryCase& row : table) {
    kldx::RenderStats stats;
    stats.gpuMemoryUsed = row.used;
    stats.gpuMemoryBudget = row.budget;
    // A total of 0 must not be divided by and counts as the good level. The figures are unsigned,
    // so a difference below zero has to be caught before subtracting or it would wrap to a huge
    // number.
    stats.primaryDeviceMemory = row.total;
    strip.showRenderStats(stats);
    const QStringList figures = QString(row.figures).split(' ');
    EXPECT_EQ(strip.memoryLabel()->text(), row.text) << row.used;
    EXPECT_EQ(strip.memoryLabel()->styleSheet(), sheetOf(row.colour)) << row.used;
    EXPECT_EQ(strip.memoryLabel()->toolTip(),
              QStringLiteral("Primary device total memory: %1 GB\nPrimary device available memory: %2 GB\nUsed by "
                             "other processes: %3 GB")
                  .arg(figures[0], figures[1], figures[2]))
        << row.used;
  }
}

TEST_F(RenderStatsDisplay, TheHeadsetBoxShowsTheSessionOnlyWhileOneRuns) {
  // isVisible() is true only when the parents are shown as well, so the strip has to be shown
  // before the box can be tested.
  strip.show();
  EXPECT_FALSE(strip.headsetBox()->isVisible());
  strip.showHeadset("Quest 3", 5);
  EXPECT_TRUE(strip.headsetBox()->isVisible());
  EXPECT_EQ(strip.headsetBox()->objectName(), "tag");
  EXPECT_EQ(strip.headsetNameLabel()->text(), "Quest 3");
  EXPECT_EQ(strip.headsetStateLabel()->text(), "FOCUSED");
  // A second call while the box is shown replaces the state in place; no hiding is needed between
  // two states.
  strip.showHeadset("Quest 3", 7);
  EXPECT_EQ(strip.headsetStateLabel()->text(), "LOST - PENDING XR RESTART");
  strip.hideHeadset();
  EXPECT_FALSE(strip.headsetBox()->isVisible());
}

TEST_F(RenderStatsDisplay, LoadProgressShowsTheBar) {
  strip.show();
  // The bar starts hidden and the first progress value brings it up, even one outside the range.
  ASSERT_FALSE(strip.progressBar()->isVisible());
  strip.setLoadProgress(1.5f);
  EXPECT_TRUE(strip.progressBar()->isVisible());
  EXPECT_EQ(strip.progressBar()->value(), 1000);
  // A value below zero empties the bar and does not block later ones: the following 0.5 sets 500.
  strip.setLoadProgress(-1.0f);
  EXPECT_EQ(strip.progressBar()->value(), 0);
  strip.setLoadProgress(0.5f);
  EXPECT_EQ(strip.progressBar()->value(), 500);
}

}  // namespace
