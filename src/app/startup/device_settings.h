#pragma once
// The shell's entries of pellorn.ini: the "Devices" array of the chosen GPU
// devices and the screen that holds the saved window position.

#include <QSettings>

#include <functional>
#include <vector>

#include "kldx/device/app_renderer.h"

class QScreen;

// The adapter index of the adapter that matches a saved device record, or -1.
using SavedDeviceMatcher = std::function<int(const AppRenderer::DeviceInfo&)>;

// The adapter indices of the saved devices that `match` finds, in the saved
// order; absent devices are dropped, duplicates kept.
std::vector<int> readSavedDevices(QSettings& ini, const SavedDeviceMatcher& match);

// Writes "Devices" from the records of `devices` that `selected` names, in
// its order; indices without a record are left out.
void writeSavedDevices(QSettings& ini, const std::vector<int>& selected, const AppRenderer::DeviceInfoTable& devices);

// The primary screen, or with a saved "WindowState/Pos" the screen holding
// that point (null when no screen holds it).
QScreen* savedStartScreen(QSettings& ini);
