#include "kldx/convert/user_environment.h"

#include "win32/registry.h"

namespace kldx {

bool setUserEnvironmentVariable(Win32::Registry& registry, const char* name, const char* value) {
  if (name == nullptr || *name == '\0') return false;
  // No program listens for environment changes here, so nothing is told.
  return registry.writeString(Win32::RegistryHive::CurrentUser, "Environment", name, value ? value : "");
}

bool setUserEnvironmentVariable(const char* name, const char* value) {
  Win32::Registry registry(Win32::Registry::defaultStorePath());
  return setUserEnvironmentVariable(registry, name, value);
}

}  // namespace kldx
