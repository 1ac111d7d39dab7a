#pragma once
// What the status bar makes of the render core's statistics: the render
// devices' description, the device balance, the levels of the frame rate
// and the video memory, and the headset session's state.

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kldx {
struct RenderStats;
}

// The record's device names in order, up to the first empty one.
QStringList renderDeviceNames(const kldx::RenderStats& stats);
// Equal names counted once, at their first place: A, B, A gives
// "2 x A, B".
QString renderDevicesText(const QStringList& names);
// The devices' balance values from the first up to the first 0 ("60:40");
// empty for fewer than two devices.
QString deviceBalanceText(const kldx::RenderStats& stats);
// Red, orange, yellow or green as the frame rate or the share of the
// device's memory in use is bad, poor, fair or good. Without a known total
// the memory counts as good.
QColor frameRateColour(float fps);
QColor memoryColour(uint64_t usedBytes, uint64_t totalBytes);
// The OpenXR session state's name; "ERROR" for a number it does not have.
QString headsetStateText(int state);
// A load's done fraction as the progress bar's value, 0 to 1000.
int loadProgressValue(float fraction);
