#pragma once
// Registry values and keys that an installation adds, and their removal at
// uninstall time, on the installer's registry store. Places are the root
// key names ("HKEY_CURRENT_USER" ...); paths take '\' or '/'.

#include <string>

// Writes the value `valueName` (empty: the key's default value) of type
// "REG_SZ" (also for a null type), "REG_DWORD" (hexadecimal text, "0x"
// allowed) or "REG_BINARY" (pairs of hexadecimal digits); another type name
// writes an empty REG_SZ value. Missing keys are created first and counted
// in `keysCreated`. 0, a Windows error, or -1 for a missing argument, an
// unknown place, a path of more than 510 characters or binary text that
// does not decode (nothing is written then).
int setRegistryValue(const char* place, const char* path, const char* type, const char* valueName, const char* data,
                     int* keysCreated);
// Creates the key and its missing parents; the number created, 0 when it
// existed or could not be made (keys made on the way are removed again).
int createRegistryKeyPath(const char* place, const char* path);
// Deletes the key and then up to `levels` - 1 of its parents, deepest
// first, stopping at a key that still has subkeys; the number deleted, -1
// for a missing argument or an unknown place.
int deleteRegistryKeyLevels(const char* place, const char* path, int levels);
// 0 or a Windows error; -1 for a missing argument or an unknown place.
long deleteRegistryValue(const char* place, const char* path, const char* valueName);
