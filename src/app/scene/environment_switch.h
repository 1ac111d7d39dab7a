#pragma once
// Integer switches taken from the environment, and the process-wide ones the
// program reads before its entry.

#include <QString>

#include <atomic>
#include <mutex>

// The integer in an environment variable, read on the first value() and
// kept for the life of the object: a later change of the environment is not
// seen. The text is scanned as by "%i" (sign, then decimal, 0x hexadecimal
// or 0 octal digits, stopping at the first other character); an unset or
// unparsable variable gives the default. Safe to call from several threads.
class EnvironmentSwitch {
 public:
  constexpr EnvironmentSwitch(const char* name, int defaultValue) : name_(name), default_(defaultValue) {}
  EnvironmentSwitch(const EnvironmentSwitch&) = delete;
  EnvironmentSwitch& operator=(const EnvironmentSwitch&) = delete;

  int value();

 private:
  const char* name_;
  int default_;
  std::once_flag read_;
  int value_ = 0;
};

// The integer of `text` scanned as by "%i"; false when none.
bool scanEnvironmentInteger(const char* text, int& value);

// KLDX_ENABLE_EXPERIMENTAL_FEATURES, default 0: USD files open as scenes.
extern constinit EnvironmentSwitch experimentalFeaturesSwitch;

// KLDX_ENABLE_DEBUG_TEXTURES, default 0: the developer's debug-texture
// overlay shows over the viewport.
extern constinit EnvironmentSwitch debugTexturesSwitch;

// KLDX_ENABLE_PROPERTY_CAMERAS holds a non-zero integer; worked out once,
// before the entry.
extern const bool propertyCamerasEnabled;

// Orders `first` before `second` without regard to case.
bool caseInsensitiveLessThan(const QString& first, const QString& second);
