/*
 * Saves the chosen GPUs to the settings as descriptions, not as indices, and finds them again at a
 * later start. Reading rebuilds one record per entry and asks the matcher for its present adapter
 * index; writing goes from index to record. Both sides share the key names and the word layout of
 * the UUID, so a change to one needs the same change to the other.
 */
#include "app/startup/device_settings.h"

#include <QGuiApplication>
#include <QPoint>
#include <QScreen>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kDeviceUuidWords = 4;

QString deviceUuidKey(int word) { return QStringLiteral("Uuid%1").arg(word); }

// Missing or non-numeric entries read as 0.
uint32_t savedDeviceNumber(const QSettings& ini, const QString& key) { return ini.value(key).toUInt(); }

}  // namespace

std::vector<int> readSavedDevices(QSettings& ini, const SavedDeviceMatcher& match) {
  std::vector<int> found;
  // Each entry is matched against the adapters; the file's count is bounded
  // so that an edited file cannot stall the start.
  constexpr int kMaxSavedDevices = 64;
  const int count = std::min(ini.beginReadArray(QStringLiteral("Devices")), kMaxSavedDevices);
  for (int entry = 0; entry < count; ++entry) {
    ini.setArrayIndex(entry);
    AppRenderer::DeviceInfo wanted;
    const QByteArray name = ini.value(QStringLiteral("Name")).toString().toUtf8();
    if (!name.isEmpty()) wanted.name = KUtils::CharString(name.constData(), static_cast<int>(name.size()));
    wanted.deviceId = savedDeviceNumber(ini, QStringLiteral("DeviceID"));
    wanted.subSysId = savedDeviceNumber(ini, QStringLiteral("SubsysID"));
    wanted.nodeCount = savedDeviceNumber(ini, QStringLiteral("NodeCount"));
    for (int word = 0; word < kDeviceUuidWords; ++word) {
      const uint32_t value = savedDeviceNumber(ini, deviceUuidKey(word));
      // Word 0 fills bytes 0 to 3 and word 3 bytes 12 to 15, in the machine's byte order;
      // writeSavedDevices takes them out the same way, so the UUID comes back unchanged.
      std::memcpy(wanted.cudaUuid.data() + word * sizeof value, &value, sizeof value);
    }
    if (const int adapter = match(wanted); adapter >= 0) found.push_back(adapter);
  }
  ini.endArray();
  return found;
}

void writeSavedDevices(QSettings& ini, const std::vector<int>& selected, const AppRenderer::DeviceInfoTable& devices) {
  ini.beginWriteArray(QStringLiteral("Devices"));
  int entry = 0;
  for (const int adapter : selected) {
    if (adapter < 0 || adapter >= devices.count()) continue;
    const AppRenderer::DeviceInfo& device = devices[adapter];
    // The entry number moves only for a written record, so the array has no gaps: with two
    // devices, a selection of 1, 7, 0 gives entries 0 and 1.
    ini.setArrayIndex(entry++);
    ini.setValue(QStringLiteral("Name"), QString::fromUtf8(device.name.length() ? device.name.ptr() : ""));
    ini.setValue(QStringLiteral("DeviceID"), device.deviceId);
    ini.setValue(QStringLiteral("SubsysID"), device.subSysId);
    ini.setValue(QStringLiteral("NodeCount"), static_cast<int>(device.nodeCount));
    for (int word = 0; word < kDeviceUuidWords; ++word) {
      uint32_t value = 0;
      std::memcpy(&value, device.cudaUuid.data() + word * sizeof value, sizeof value);
      ini.setValue(deviceUuidKey(word), value);
    }
  }
  ini.endArray();
}

// Needs the QGuiApplication to exist, since the screens come from it.
QScreen* savedStartScreen(QSettings& ini) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ini.beginGroup(QStringLiteral("WindowState"));
  const QVariant position = ini.value(QStringLiteral("Pos"));
  ini.endGroup();
  if (position.isValid()) screen = QGuiApplication::screenAt(position.toPoint());
  return screen;
}
