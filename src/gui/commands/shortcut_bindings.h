#pragma once
// The shortcut commands: their ids, their keys in the "Shortcuts" group of
// pellorn.ini, the titles the shortcut editor shows, and their default
// bindings. A binding is a key code with the modifier bits Shift
// 0x2000000, Ctrl 0x4000000 and Alt 0x8000000; the mouse commands (ids 1
// to 6) hold modifier bits with button bits (left 1, right 2, middle 4);
// 0 is no binding.

#include <Qt>

#include <array>
#include <span>

inline constexpr int kShortcutSlots = 57;  // ids 1 to 56; slot 0 unused
using ShortcutBindings = std::array<int, kShortcutSlots>;

// Ids of the commands that both the window's actions and the viewport's
// key handling refer to.
inline constexpr int kFirstPersonCommand = 7, kCameraCollisionCommand = 17;
inline constexpr int kSelectCommand = 23, kSelectGroupCommand = 24, kMoveCommand = 25, kRotateCommand = 26,
                     kScaleCommand = 27, kSnapCommand = 28, kPickFocusCommand = 29;
inline constexpr int kUndoCommand = 30, kRedoCommand = 31, kUndoCameraCommand = 32, kRedoCameraCommand = 33;
inline constexpr int kAlwaysOnTopCommand = 37, kLightGizmosCommand = 56;
// The commands whose keys the viewport's key handling sees before the
// window's actions do: it applies its own rules to them (none while the
// left button is down, the select and group-select keys' interplay).
inline constexpr std::array kViewportKeyCommands{kFirstPersonCommand, kCameraCollisionCommand, kSelectCommand,
                                                 kSelectGroupCommand, kMoveCommand, kRotateCommand,
                                                 kScaleCommand, kSnapCommand, kPickFocusCommand};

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

// The chord of a key event: its key with its modifier bits. Character keys
// of non-Latin layouts (codes 256 to 0xFFFFFF) take the event's native
// virtual key (the X keysym, lower-case letters as Qt's letter keys), so
// that the chords work on any layout.
int keyChord(int key, quint32 nativeVirtualKey, Qt::KeyboardModifiers modifiers);
