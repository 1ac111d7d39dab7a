#pragma once
// The shortcut commands: their ids, their keys in the "Shortcuts" group of
// pellorn.ini, the titles the shortcut editor shows, and their default
// bindings. A binding is a key code with the modifier bits Shift
// 0x2000000, Ctrl 0x4000000 and Alt 0x8000000; the mouse commands (ids 1
// to 6) hold modifier bits with button bits (left 1, right 2, middle 4);
// 0 is no binding.

#include <array>
#include <span>

inline constexpr int kShortcutSlots = 57;  // ids 1 to 56; slot 0 unused
using ShortcutBindings = std::array<int, kShortcutSlots>;

// Ids of the undo and redo commands, which both the menus and the undo
// titles refer to.
inline constexpr int kUndoCommand = 30, kRedoCommand = 31, kUndoCameraCommand = 32, kRedoCameraCommand = 33;
inline constexpr int kAlwaysOnTopCommand = 37;

struct ShortcutCommand {
  int id;
  const char* iniKey;  // null: follows the navigation preset, never stored
  const char* title;
  // Per navigation preset: 0 "3ds Max", 1 "Maya", 2 "SketchUp".
  std::array<int, 3> defaults;
};

// Every command, by id.
std::span<const ShortcutCommand> shortcutCommands();
// The defaults under a navigation preset (0 to 2).
ShortcutBindings defaultShortcutBindings(int navigationPreset);
// The stored ids in the order they are read and written: 16, 1, 7 to 15,
// 17 to 56.
std::span<const int> storedShortcutIds();
