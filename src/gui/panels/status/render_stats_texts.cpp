/*
 * Turns render statistics into texts, colours and a progress value. The functions keep no state,
 * so each result depends on the arguments alone. The list from renderDeviceNames is in the form
 * renderDevicesText takes, while the two colour functions share one table of levels.
 */
#include "gui/panels/status/render_stats_texts.h"

#include <algorithm>
#include <array>
#include <vector>

#include "kldx/hub/core_settings.h"

namespace {

// Red, green, blue of the four levels, bad first.
constexpr std::array<std::array<int, 3>, 4> kLevelColours{{
    {225, 22, 28},
    {243, 113, 43},
    {243, 184, 48},
    {144, 191, 87},
}};

// The level is not checked and must be 0 to 3.
QColor levelColour(size_t level) {
  const std::array<int, 3>& rgb = kLevelColours[level];
  return {rgb[0], rgb[1], rgb[2]};
}

}  // namespace

QStringList renderDeviceNames(const kldx::RenderStats& stats) {
  QStringList names;
  for (const std::array<char, 64>& entry : stats.deviceNames) {
    // The table's entries need not end in a terminator.
    const size_t length = std::find(entry.begin(), entry.end(), '\0') - entry.begin();
    // Entries behind an empty one are not read, even if they hold names.
    if (length == 0) break;
    names.append(QString::fromUtf8(entry.data(), static_cast<qsizetype>(length)));
  }
  return names;
}

QString renderDevicesText(const QStringList& names) {
  QString text;
  // Marks entries already merged into an earlier one. For X, Y, Y, X the first pass marks index 3
  // and writes "2 x X", the second marks index 2 and adds ", 2 x Y", and the rest are skipped.
  std::vector<bool> counted(static_cast<size_t>(names.size()), false);
  for (qsizetype i = 0; i < names.size(); ++i) {
    if (counted[static_cast<size_t>(i)]) continue;
    int count = 1;
    for (qsizetype j = i + 1; j < names.size(); ++j) {
      if (counted[static_cast<size_t>(j)] || names[j] != names[i]) continue;
      counted[static_cast<size_t>(j)] = true;
      ++count;
    }
    if (!text.isEmpty()) text += QStringLiteral(", ");
    if (count > 1) text += QStringLiteral("%1 x ").arg(count);
    text += names[i];
  }
  return text;
}

QString deviceBalanceText(const kldx::RenderStats& stats) {
  if (stats.deviceCount <= 1) return {};
  QString text = QString::number(stats.deviceShares[0]);
  // Capped at the table's size, so a larger device count cannot read past its end. Four devices
  // with 50, 30, 0 and 20 give "50:30".
  const auto count = std::min(static_cast<size_t>(stats.deviceCount), kldx::RenderStats::kMaxDevices);
  for (size_t i = 1; i < count && stats.deviceShares[i] != 0; ++i)
    text += QStringLiteral(":%1").arg(stats.deviceShares[i]);
  return text;
}

// A bound belongs to the better level: 10 is already orange and 25 green.
QColor frameRateColour(float fps) {
  if (fps < 10.0f) return levelColour(0);
  if (fps < 16.0f) return levelColour(1);
  if (fps < 25.0f) return levelColour(2);
  return levelColour(3);
}

QColor memoryColour(uint64_t usedBytes, uint64_t totalBytes) {
  // Scaled before the division, so that whole percentages come out exact.
  const double percent =
      totalBytes == 0 ? 0.0 : static_cast<double>(usedBytes) * 100.0 / static_cast<double>(totalBytes);
  // Here a bound belongs to the better level too: 9 of 10 bytes is exactly 90 and gives level 1,
  // not 0.
  if (percent > 90.0) return levelColour(0);
  if (percent > 80.0) return levelColour(1);
  if (percent > 70.0) return levelColour(2);
  return levelColour(3);
}

QString headsetStateText(int state) {
  static constexpr std::array<const char*, 9> kStates{
      "UNKNOWN", "IDLE", "READY", "SYNCHRONIZED", "VISIBLE", "FOCUSED", "STOPPING", "LOST - PENDING XR RESTART",
      "EXITING"};
  // Negative numbers are tested first, as the cast would make them huge. 8 is the last name; 9
  // gives "ERROR".
  if (state < 0 || static_cast<size_t>(state) >= kStates.size()) return QStringLiteral("ERROR");
  return QString::fromLatin1(kStates[static_cast<size_t>(state)]);
}

int loadProgressValue(float fraction) {
  // Not a number counts as nothing done.
  if (!(fraction > 0.0f)) return 0;
  // Capped before scaling, so anything above 1 gives 1000. The cast drops the fraction: 0.9996
  // gives 999, not a full bar.
  return static_cast<int>(std::min(fraction, 1.0f) * 1000.0f);
}
