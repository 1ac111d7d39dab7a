/*
 * Reads three switches from string values under the current user's "Environment" registry key; an
 * unusable value leaves a consent off, while the session switch then tries the process
 * environment.
 */
#include "app/startup/user_switches.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "win32/registry.h"

namespace {

// The string value `name` of the user's environment no longer than
// `maxBytes`; nothing when it is absent, not a string or longer.
std::optional<std::string> environmentString(const Win32::Registry& registry, const char* name, size_t maxBytes) {
  Win32::RegistryValue value;
  if (registry.queryValue(Win32::RegistryHive::CurrentUser, "Environment", name, value, false) != Win32::kErrorSuccess ||
      value.type != Win32::kRegString || value.data.size() > maxBytes)
    return std::nullopt;
  return value.data;
}

bool consent(const Win32::Registry& registry, const char* name) {
  const std::optional<std::string> text = environmentString(registry, name, 256);
  // Only the first character counts: "10" is on, "true" is off.
  return text && !text->empty() && (*text)[0] == '1';
}

}  // namespace

UserSwitches readUserSwitches(const Win32::Registry& registry) {
  UserSwitches switches;
  switches.sendFeedback = consent(registry, "MORVO_PELLORN_SEND_FEEDBACK");
  switches.sendPersonalizedFeedback = consent(registry, "MORVO_PELLORN_SEND_PERSONALIZED_FEEDBACK");
  // A stored "0" or empty string settles the switch as off here, but "10" exceeds the one-byte
  // limit and falls through to the process environment.
  if (const std::optional<std::string> text = environmentString(registry, "KLDX_MORVO_PELLORN_DALMO", 1)) {
    switches.dalmo = *text == "1";
  } else if (const char* variable = std::getenv("KLDX_MORVO_PELLORN_DALMO")) {
    int number = 0;
    // %i also takes hex and octal: "0x10" reads as 16 and is on, "yes" reads nothing and stays
    // off.
    switches.dalmo = std::sscanf(variable, "%i", &number) == 1 && number != 0;
  }
  return switches;
}
