#pragma once
// Environment variables, settings backed by them, expansion of "${NAME}"
// references, and the computer name.

#include <cstdint>
#include <mutex>

#include "kutils/strings/charstring.h"

namespace KUtils {

// The variable's value, or the empty string when the name is null or empty
// or the variable is not set.
CharString getEnv(const char* name);

// When the variable is set and not empty, replaces `value` with it and
// returns true; otherwise leaves `value` alone and returns false.
bool getEnvInto(const char* name, CharString& value);

// True when the variable holds a number other than 0 (a switch like
// "KLDX_FORCE_DRED=1").
bool envSwitchOn(const char* name);

// Sets the variable; a null or empty value removes it. Returns 0, the C
// run-time error number on failure, or -1 for a null or empty name.
int setEnv(const char* name, const char* value);

// Replaces every "${NAME}" reference of `text` in place by the variable's
// value (nothing for a variable that is not set), innermost first. A '}'
// before every remaining "${" ends the expansion. At most kMaxExpansionRounds
// names are expanded and the text never grows beyond kMaxExpandedLength, so
// a variable whose value refers to itself cannot expand forever.
void expandEnvironmentVariables(CharString& text);
inline constexpr int kMaxExpansionRounds = 32;
inline constexpr int kMaxExpandedLength = 1 << 20;

// A setting backed by an environment variable, read on the first get() and
// remembered for the life of the object.
class EnvSetting {
 public:
  // `name` must outlive the setting (a static text).
  EnvSetting(const char* name, const char* defaultValue) : name_(name), default_(defaultValue) {}
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

  // The variable's value when it is set and not empty, otherwise the
  // default. Safe to call from several threads.
  CharString get();

 private:
  const char* name_;
  std::once_flag read_;
  CharString value_;
  CharString default_;
};

// The computer name in lower case, read from the registry value
// "ComputerName" of the key
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\ComputerName\ComputerName.
// `size` gives the buffer's size in bytes and
// returns the bytes written, terminator included. Returns 0, or -1 with
// `size` set to 0 when the value cannot be read or does not fit.
int getComputerName(char* buffer, uint32_t& size);

}  // namespace KUtils
