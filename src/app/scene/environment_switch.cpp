/*
 * Scans integers out of environment variables: the switches do it once, at the first value(),
 * while propertyCamerasEnabled is worked out during static initialization, before any switch need
 * be asked.
 */
#include "app/scene/environment_switch.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool environmentFlagOn(const char* name) {
  int value = 0;
  return scanEnvironmentInteger(std::getenv(name), value) && value != 0;
}

}  // namespace

bool scanEnvironmentInteger(const char* text, int& value) {
  return text != nullptr && std::sscanf(text, "%i", &value) == 1;
}

int EnvironmentSwitch::value() {
  // call_once holds concurrent first callers until value_ is stored, so the read after it needs no
  // lock.
  std::call_once(read_, [this] {
    value_ = default_;
    int scanned = 0;
    if (scanEnvironmentInteger(std::getenv(name_), scanned)) value_ = scanned;
  });
  return value_;
}

constinit EnvironmentSwitch experimentalFeaturesSwitch{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", 0};

constinit EnvironmentSwitch debugTexturesSwitch{"KLDX_ENABLE_DEBUG_TEXTURES", 0};

const bool propertyCamerasEnabled = environmentFlagOn("KLDX_ENABLE_PROPERTY_CAMERAS");

bool caseInsensitiveLessThan(const QString& first, const QString& second) {
  return QString::compare(first, second, Qt::CaseInsensitive) < 0;
}
