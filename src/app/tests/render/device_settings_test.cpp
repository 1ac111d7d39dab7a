// The devices and the start screen kept in pellorn.ini.
#include <gtest/gtest.h>

#include <QPoint>
#include <QScreen>
#include <QSettings>

#include <cstring>
#include <string>

#include "app/startup/device_list.h"
#include "app/startup/device_settings.h"
#include "app_fixture.h"
#include "props/app_props.h"

namespace {

// The other fields are derived from the arguments, so records stay distinct without spelling out
// each byte. Identifier byte i is uuidSeed + i: seeds 10 and 50 give identifiers that differ at
// every position.
AppRenderer::DeviceInfo savedDeviceRecord(const char* name, uint32_t deviceId, uint32_t nodes, uint8_t uuidSeed) {
  AppRenderer::DeviceInfo info;
  info.name = name;
  info.deviceId = deviceId;
  info.subSysId = deviceId + 0x1000;
  info.nodeCount = nodes;
  for (size_t i = 0; i < info.cudaUuid.size(); ++i) info.cudaUuid[i] = static_cast<uint8_t>(uuidSeed + i);
  return info;
}

// Matches as the renderer does: name, ids, node count when both are known,
// identifier.
SavedDeviceMatcher matcherOver(const AppRenderer::DeviceInfoTable& adapters) {
  // The table is captured by reference, so it must outlive the matcher and is read as it stands
  // when the matcher is called.
  return [&adapters](const AppRenderer::DeviceInfo& wanted) {
    for (int a = 0; a < adapters.count(); ++a) {
      const AppRenderer::DeviceInfo& d = adapters[a];
      // Zero means an unknown node count and matches any other: 2 against 0 passes, 2 against 1
      // does not.
      const bool nodesMatch = d.nodeCount == 0 || wanted.nodeCount == 0 || d.nodeCount == wanted.nodeCount;
      // The pointer is read only for a non-empty name, and going through std::string compares the
      // characters, not the addresses.
      if (std::string(d.name.length() ? d.name.ptr() : "") == (wanted.name.length() ? wanted.name.ptr() : "") &&
          d.deviceId == wanted.deviceId && d.subSysId == wanted.subSysId && nodesMatch &&
          d.cudaUuid == wanted.cudaUuid)
        return a;
    }
    // No adapter fits. Where several fit, the loop has already returned the lowest index.
    return -1;
  };
}

class DeviceSettings : public AppTest {
 protected:
  // For the tests that call the settings functions without an app; those that build one use
  // pellornIniPath(), the file the app itself works on.
  QString iniPath() const { return dir.filePath("pellorn.ini"); }
  AppRenderer::DeviceInfoTable adapters;
};

}  // namespace

TEST_F(DeviceSettings, TheDevicesRoundTripInTheUsersOrder) {
  adapters.append(savedDeviceRecord("Adapter Zero", 0x2684, 1, 10));
  adapters.append(savedDeviceRecord("Adapter One", 0x2704, 2, 50));
  adapters.append(savedDeviceRecord("Ädapter Two", 0x2782, 1, 90));
  {
    // Leaving the scope destroys the QSettings, which writes its pending changes out before the
    // file is opened for reading.
    QSettings out(iniPath(), QSettings::IniFormat);
    // Indexes 7 and -1 have no adapter and are left out, while the repeated 2 is kept: {2, 0, 7,
    // 2, -1} is stored as {2, 0, 2}, three entries.
    writeSavedDevices(out, {2, 0, 7, 2, -1}, adapters);
  }
  {
    const QSettings raw(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("Devices/size").toInt(), 3);
    // QSettings numbers array entries from 1, so entry 1 is adapter 2, the first in the user's
    // order, and entry 2 is adapter 0.
    EXPECT_EQ(raw.value("Devices/1/Name").toString(), QString::fromUtf8("Ädapter Two"));
    EXPECT_EQ(raw.value("Devices/2/DeviceID").toUInt(), 0x2684u);
    // 0x2684 + 0x1000, as savedDeviceRecord derives it.
    EXPECT_EQ(raw.value("Devices/2/SubsysID").toUInt(), 0x3684u);
    EXPECT_EQ(raw.value("Devices/2/NodeCount").toInt(), 1);
    uint32_t word1 = 0;
    // The identifier is stored as 32-bit words in memory order. Uuid1 covers bytes 4 to 7, which
    // for seed 10 hold 14 to 17.
    std::memcpy(&word1, adapters[0].cudaUuid.data() + 4, 4);
    EXPECT_EQ(raw.value("Devices/2/Uuid1").toUInt(), word1);
    EXPECT_EQ(raw.value("Devices/3/Name").toString(), QString::fromUtf8("Ädapter Two"));
  }
  QSettings in(iniPath(), QSettings::IniFormat);
  // Each entry must match on all its fields, so this also proves that the non-ASCII name and the
  // whole identifier survive the file.
  EXPECT_EQ(readSavedDevices(in, matcherOver(adapters)), (std::vector<int>{2, 0, 2}));
}

TEST_F(DeviceSettings, SavedDevicesThatNoLongerMatchAreDropped) {
  adapters.append(savedDeviceRecord("Adapter Zero", 0x2684, 1, 10));
  adapters.append(savedDeviceRecord("Adapter One", 0x2704, 2, 50));
  {
    QSettings out(iniPath(), QSettings::IniFormat);
    writeSavedDevices(out, {1, 0}, adapters);
  }
  struct DeviceChangeCase {
    const char* what;
    std::function<void(AppRenderer::DeviceInfo&)> change;
    std::vector<int> found;
  };
  // Each change touches adapter 1 alone, so adapter 0 is still found and the saved order {1, 0}
  // shrinks to {0}. The node count case works because 2 and 1 are both known; a 0 would have
  // matched.
  const std::vector<DeviceChangeCase> cases = {
      {"unchanged", [](AppRenderer::DeviceInfo&) {}, {1, 0}},
      {"another node count", [](AppRenderer::DeviceInfo& d) { d.nodeCount = 1; }, {0}},
      {"another identifier", [](AppRenderer::DeviceInfo& d) { d.cudaUuid[15] ^= 1; }, {0}},
      {"another name", [](AppRenderer::DeviceInfo& d) { d.name = "Adapter 1"; }, {0}},
  };
  for (const DeviceChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    AppRenderer::DeviceInfoTable present = adapters;
    c.change(present[1]);
    QSettings in(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(readSavedDevices(in, matcherOver(present)), c.found);
  }
}

TEST_F(DeviceSettings, MissingOrMalformedEntriesReadAsZero) {
  {
    QSettings out(iniPath(), QSettings::IniFormat);
    out.setValue("Devices/size", 2);
    // Text that is no number converts to 0. The entry's other keys are absent and must read as
    // zero or empty too.
    out.setValue("Devices/1/DeviceID", "lots");
    out.setValue("Devices/2/Name", "Named");
    out.setValue("Devices/2/Uuid3", 7);
  }
  std::vector<AppRenderer::DeviceInfo> asked;
  QSettings in(iniPath(), QSettings::IniFormat);
  // Records what the reader asks for and refuses it. Two calls are expected, so even the entry
  // without a name has to reach the matcher.
  readSavedDevices(in, [&](const AppRenderer::DeviceInfo& d) {
    asked.push_back(d);
    return -1;
  });
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].name.length(), 0);
  EXPECT_EQ(asked[0].deviceId, 0u);
  EXPECT_EQ(asked[0].nodeCount, 0u);
  EXPECT_EQ(std::string(asked[1].name.ptr()), "Named");
  uint32_t word3 = 0;
  // Uuid3 covers bytes 12 to 15, the last word checked here.
  std::memcpy(&word3, asked[1].cudaUuid.data() + 12, 4);
  EXPECT_EQ(word3, 7u);
}

TEST_F(DeviceSettings, TheStartScreenHoldsTheSavedPosition) {
  struct StartScreenCase {
    const char* what;
    QVariant position;
    QScreen* screen;
  };
  // Without a saved position the primary screen is expected, but a saved position that no screen
  // contains gives nullptr, not the primary screen.
  const std::vector<StartScreenCase> cases = {
      {"no saved position", QVariant(), QGuiApplication::primaryScreen()},
      {"on the screen", QPoint(100, 80), QGuiApplication::primaryScreen()},
      {"off every screen", QPoint(-20000, 40000), nullptr},
  };
  for (const StartScreenCase& c : cases) {
    SCOPED_TRACE(c.what);
    QSettings settings(iniPath(), QSettings::IniFormat);
    // All cases share one file, so the position stored by an earlier case has to go first.
    // Removing the group removes WindowState/Pos with it.
    settings.remove("WindowState");
    if (c.position.isValid()) settings.setValue("WindowState/Pos", c.position);
    EXPECT_EQ(savedStartScreen(settings), c.screen);
  }
}

// Devices named on the command line win over the saved ones and are written
// back as given; an index with no adapter is left out.
TEST_F(DeviceSettings, CommandLineDevicesOverrideTheSavedOnes) {
  const AppRenderer::DeviceInfoTable present = systemDevices();
  ASSERT_GT(present.count(), 0);
  {
    QSettings out(pellornIniPath(), QSettings::IniFormat);
    // One valid device is saved beforehand, so the size of 0 read at the end can only come from
    // the app replacing the list.
    writeSavedDevices(out, {0}, present);
  }
  auto renderer = std::make_unique<FakeRenderer>(calls);
  app = std::make_unique<TirselApp>(handOver(std::move(renderer)), false, true);
  // The index lies past the last adapter and is given twice: the selection must keep both as
  // given, although neither can be saved. It is made before init() so that the saved devices do
  // not take its place.
  app->selectDevice(present.count() + 3);
  app->selectDevice(present.count() + 3);
  ASSERT_TRUE(app->init());
  EXPECT_EQ(app->deviceSelection(), (std::vector<int>{present.count() + 3, present.count() + 3}));
  // The file is checked only after the app is destroyed, so that whatever it writes on its way out
  // is included.
  app.reset();
  const QSettings raw(pellornIniPath(), QSettings::IniFormat);
  EXPECT_EQ(raw.value("Devices/size").toInt(), 0);
}

// A run that never started (a refused command line) leaves the user's file
// as it was.
TEST_F(DeviceSettings, AnAppThatNeverStartedWritesNothing) {
  const AppRenderer::DeviceInfoTable present = systemDevices();
  ASSERT_GT(present.count(), 0);
  {
    QSettings out(pellornIniPath(), QSettings::IniFormat);
    writeSavedDevices(out, {0}, present);
  }
  // init() is not called here, which is what makes this a run that never started.
  app = std::make_unique<TirselApp>(handOver(std::make_unique<FakeRenderer>(calls)), false, true);
  app->selectDevice(present.count() - 1);
  app.reset();
  const QSettings raw(pellornIniPath(), QSettings::IniFormat);
  EXPECT_EQ(raw.value("Devices/size").toInt(), 1);
}

TEST_F(DeviceSettings, SavedDevicesAreTakenWithoutACommandLineChoice) {
  const AppRenderer::DeviceInfoTable present = systemDevices();
  ASSERT_GT(present.count(), 0);
  {
    QSettings out(pellornIniPath(), QSettings::IniFormat);
    // The same adapter twice shows that loading keeps duplicates. Using the last index makes the
    // test work on a machine with a single adapter, where it is 0.
    writeSavedDevices(out, {present.count() - 1, present.count() - 1}, present);
  }
  makeApp();
  EXPECT_EQ(app->deviceSelection(), (std::vector<int>{present.count() - 1, present.count() - 1}));
  EXPECT_EQ(app->startScreen(), QGuiApplication::primaryScreen());
}

TEST_F(DeviceSettings, AConsoleRunNeverWritesTheFile) {
  for (const bool console : {false, true}) {
    SCOPED_TRACE(console);
    // The first pass, without a console, leaves a file behind. Unless it is removed, the console
    // pass would find it and fail.
    QFile::remove(pellornIniPath());
    makeApp(console);
    app->appProps().setAmdExperimentalWarned(true);
    app.reset();
    EXPECT_EQ(QFile::exists(pellornIniPath()), !console);
  }
}
