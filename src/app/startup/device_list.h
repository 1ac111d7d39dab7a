#pragma once
// The device list that the command line prints: one line per adapter, by
// the index that "-device" takes.

#include <QByteArray>

#include "kldx/device/app_renderer.h"

QByteArray deviceListText(const AppRenderer::DeviceInfoTable& devices);

// The adapters of the system, as the presentation renderer enumerates them.
AppRenderer::DeviceInfoTable systemDevices();
