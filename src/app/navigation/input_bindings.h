#pragma once
// The viewport's input bindings: the navigation preset's mouse chords and
// frame-view key and the reset of the bindings in use to their defaults.

#include <optional>

#include "gui/commands/shortcut_bindings.h"

// The binding value that binds nothing.
inline constexpr int kUnboundInput = -1;

// Writes the navigation preset's chords into ids 2 to 6 of `table` and
// puts its frame-view key into id 16 (F under the Maya preset, Z under the
// others) unless the user bound that id to another key.
void applyNavigationPreset(ShortcutBindings& table, int preset);

// The reset: with a preset, both tables take its navigation bindings; then
// ids 1 to 56 in use take the defaults. Slot 0 is never written.
void resetInputBindings(ShortcutBindings& inUse, ShortcutBindings& defaults, std::optional<int> preset);

// The digit whose key the shifted digit characters of the US layout share
// ("!" 1 to ")" 0); any other key code as it is.
int unshiftDigitKey(int key);
