#pragma once
// A variable of the user's persistent environment, kept in the registry
// store's HKEY_CURRENT_USER\Environment key (telemetry consent and similar
// switches that outlive the program).

namespace Win32 {
class Registry;
}

namespace kldx {

// Stores `value` (the empty text for null) under `name`. False, storing
// nothing, for a null or empty name and when the store cannot be written.
bool setUserEnvironmentVariable(Win32::Registry& registry, const char* name, const char* value);
// The same in the user's default registry store.
bool setUserEnvironmentVariable(const char* name, const char* value);

}  // namespace kldx
