/*
 * Checks the text listing of graphics adapters, first over a hand-built table whose exact output
 * is known, then over the adapters the machine reports, where only the heading and the first index
 * can be predicted.
 */
#include <gtest/gtest.h>

#include "app/startup/device_list.h"

namespace {

AppRenderer::DeviceInfo device(const char* name, float memory, uint32_t nodes, bool compatible) {
  AppRenderer::DeviceInfo info;
  info.name = name;
  info.memoryGB = memory;
  info.nodeCount = nodes;
  info.compatible = compatible;
  return info;
}

TEST(DeviceList, NamesEachAdapterByItsIndex) {
  AppRenderer::DeviceInfoTable devices;
  devices.append(device("Big GPU", 23.99f, 2, true));
  devices.append(device("Microsoft Basic Render Driver", 0.0f, 1, false));
  // A node count of 0 is still listed as 1x, and 1.5 is padded to two decimals.
  devices.append(device("Old GPU", 1.5f, 0, false));
  EXPECT_EQ(deviceListText(devices), "Devices detected on the system:\n"
                                     " [#0] 2x \"Big GPU\" 23.99 GB, compatible\n"
                                     " [#1] <system reserved>\n"
                                     " [#2] 1x \"Old GPU\" 1.50 GB, INCOMPATIBLE\n");
}

TEST(DeviceList, ListsTheSystemsAdapters) {
  const AppRenderer::DeviceInfoTable devices = systemDevices();
  ASSERT_GT(devices.count(), 0);  // the software GPU at least
  EXPECT_TRUE(deviceListText(devices).startsWith("Devices detected on the system:\n [#0] "));
}

}  // namespace
