/*
 * Keeps the table of commands and derives the rest from it: the default bindings of a navigation
 * preset and the list of ids that are stored. A binding array is indexed by command id, not by
 * position in the table. keyChord packs a key event into the same integer form as the table's
 * keyboard entries, so callers such as SceneUndoChords find a command by plain comparison.
 */
#include "gui/commands/shortcut_bindings.h"

#include <algorithm>

namespace {

// Ids must be unique and below kShortcutSlots, as they index the bindings. Redo's 0x600005a is
// Shift 0x2000000 plus Ctrl 0x4000000 plus 0x5a, Qt's Z key. One key may serve two commands: 0x57
// is both Translate and the camera's forward move, whose title ties it to the right button. A new
// command needs a larger array here, and kShortcutSlots must grow with it.
constexpr std::array<ShortcutCommand, 56> kShortcutCommands{{
    {1, "ShortcutMouse_SetFocus", "[M] Change Focus Distance", {0xc000001, 0xc000001, 0xc000001}},
    {2, nullptr, "[M] Change FOV", {0x8000002, 0, 0x8000002}},
    {3, nullptr, "[M] Dolly Camera Sideways", {0x4, 0x8000004, 0x2000004}},
    {4, nullptr, "[M] Orbit Camera", {0x8000004, 0x8000001, 0x4}},
    {5, nullptr, "[M] Fine/Smooth Camera Zoom", {0xc000004, 0x8000002, -1}},
    {6, nullptr, "[M] Roll Camera", {0x4000004, 0x4000004, 0x4000004}},
    {7, "ShortcutKey_FirstPerson", "Toggle First Person Mode", {0x60, 0x60, 0x60}},
    {8, "ShortcutKey_ToggleUI", "Toggle Interface", {0x4000060, 0x4000060, 0x4000060}},
    {9, "ShortcutKey_Fullscreen", "Toggle Fullscreen Mode", {0x9000004, 0x9000004, 0x9000004}},
    {10, "ShortcutKey_ToggleFullscreenAndUI", "Toggle Fullscreen Mode and Interface", {0x8000060, 0x8000060, 0x8000060}},
    {11, "ShortcutKey_FlipUpAxis", "Flip Up Axis Z/Y", {0x59, 0x59, 0x59}},
    {12, "ShortcutKey_ToggleAnim", "Play/Pause Animation", {0x20, 0x20, 0x20}},
    {13, "ShortcutKey_PauseRendering", "Pause Rendering", {0x1000008, 0x1000008, 0x1000008}},
    {14, "ShortcutKey_SetInvisible", "Make Selection Invisible", {0x56, 0x56, 0x56}},
    {15, "ShortcutKey_SetVisible", "Make Selection Visible", {0x2000056, 0x2000056, 0x2000056}},
    {16, "ShortcutKey_FrameView", "Frame Selected/Scene", {0x5a, 0x46, 0x5a}},
    {17, "ShortcutKey_ToggleCamCollision", "Toggle Camera Collision", {0x43, 0x43, 0x43}},
    {18, "ShortcutKey_Clone", "Clone Selection", {0x4000044, 0x4000044, 0x4000044}},
    {19, "ShortcutKey_NewLight", "New Light", {0x4c, 0x4c, 0x4c}},
    {20, "ShortcutKey_SelectParent", "Select Parent", {0x5000013, 0x5000013, 0x5000013}},
    {21, "ShortcutKey_ToggleRecording", "Toggle Camera Recording", {0x6000052, 0x6000052, 0x6000052}},
    {22, "ShortcutKey_ToggleVideoRecording", "Toggle Video Recording", {0x5000003, 0x5000003, 0x5000003}},
    {23, "ShortcutKey_ToolSelector", "Select", {0x51, 0x51, 0x51}},
    {24, "ShortcutKey_ToolGroupSelector", "Group Select", {0x2000051, 0x2000051, 0x2000051}},
    {25, "ShortcutKey_ToolTranslator", "Translate", {0x57, 0x57, 0x57}},
    {26, "ShortcutKey_ToolRotator", "Rotate", {0x45, 0x45, 0x45}},
    {27, "ShortcutKey_ToolScaler", "Scale", {0x52, 0x52, 0x52}},
    {28, "ShortcutKey_ToolSnap", "Snap", {0x53, 0x53, 0x53}},
    {29, "ShortcutKey_ToolFocusPicker", "Pick Focus", {0x54, 0x54, 0x54}},
    {30, "ShortcutKey_Undo", "Undo", {0x400005a, 0x400005a, 0x400005a}},
    {31, "ShortcutKey_Redo", "Redo", {0x600005a, 0x600005a, 0x600005a}},
    {32, "ShortcutKey_UndoCam", "Undo Camera", {0x800005a, 0x800005a, 0x800005a}},
    {33, "ShortcutKey_RedoCam", "Redo Camera", {0xa00005a, 0xa00005a, 0xa00005a}},
    {34, "ShortcutKey_UpdateFrame", "Update animated objects", {0x55, 0x55, 0x55}},
    {35, "ShortcutKey_CopyViewportToClipboard", "Copy Viewport to Clipboard", {0x4000043, 0x4000043, 0x4000043}},
    {36, "ShortcutKey_RenderSetup", "High Quality Render Setup", {0x4000052, 0x4000052, 0x4000052}},
    {37, "ShortcutKey_AlwaysOnTop", "Always On Top", {0xc000054, 0xc000054, 0xc000054}},
    {38, "ShortcutKey_CamMoveForward", "[RMB] Camera Move Forward", {0x57, 0x57, 0x57}},
    {39, "ShortcutKey_CamMoveBackward", "[RMB] Camera Move Backward", {0x53, 0x53, 0x53}},
    {40, "ShortcutKey_CamMoveLeft", "[RMB] Camera Move Left", {0x41, 0x41, 0x41}},
    {41, "ShortcutKey_CamMoveRight", "[RMB] Camera Move Right", {0x44, 0x44, 0x44}},
    {42, "ShortcutKey_CamMoveUp", "[RMB] Camera Move Up", {0x45, 0x45, 0x45}},
    {43, "ShortcutKey_CamMoveDown", "[RMB] Camera Move Down", {0x51, 0x51, 0x51}},
    {44, "ShortcutKey_CamRun", "[RMB] Camera Move Faster", {0x2000000, 0x2000000, 0x2000000}},
    {45, "ShortcutKey_CamNoClip", "[RMB] Camera Ignore Collisions", {0x4000000, 0x4000000, 0x4000000}},
    {46, "ShortcutKey_CamPanUp", "[RMB] Camera Pan Up", {0x1000013, 0x1000013, 0x1000013}},
    {47, "ShortcutKey_CamPanDown", "[RMB] Camera Pan Down", {0x1000015, 0x1000015, 0x1000015}},
    {48, "ShortcutKey_CamPanLeft", "[RMB] Camera Pan Left", {0x1000012, 0x1000012, 0x1000012}},
    {49, "ShortcutKey_CamPanRight", "[RMB] Camera Pan Right", {0x1000014, 0x1000014, 0x1000014}},
    {50, "ShortcutKey_CamHorizontal", "Level the Camera", {0x58, 0x58, 0x58}},
    {51, "ShortcutKey_SaveNewCamera", "Save New Camera", {0x400004b, 0x400004b, 0x400004b}},
    {52, "ShortcutKey_SaveCurrentCamera", "Overwrite Camera", {0x600004b, 0x600004b, 0x600004b}},
    {53, "ShortcutKey_SwitchToHomeCamera", "Switch to Home Camera", {0x1000010, 0x1000010, 0x1000010}},
    {54, "ShortcutKey_SwitchToNextCamera", "Switch to Next Camera", {0x1000017, 0x1000017, 0x1000017}},
    {55, "ShortcutKey_SwitchToPreviousCamera", "Switch to Previous Camera", {0x1000016, 0x1000016, 0x1000016}},
    {56, "ShortcutKey_ViewFilterLightGizmos", "Toggle light gizmos", {0x47, 0x47, 0x47}},
}};

// Computed at compile time. Ids 2 to 6 are left out because they have no ini key.
constexpr std::array<int, 51> kStoredShortcutIds = [] {
  // The size has to match the loop: 16 and 1 come first, then the 50 ids from 7 to 56 without 16,
  // so 2 + 49 = 51. A larger size would leave zeros at the end, a smaller one would not compile.
  std::array<int, 51> ids{16, 1};
  int at = 2;
  for (int id = 7; id <= 56; ++id)
    if (id != 16) ids[static_cast<size_t>(at++)] = id;
  return ids;
}();

}  // namespace

// The span views a constant with static lifetime, so callers may keep it.
std::span<const ShortcutCommand> shortcutCommands() { return kShortcutCommands; }

std::span<const int> storedShortcutIds() { return kStoredShortcutIds; }

ShortcutBindings defaultShortcutBindings(int navigationPreset) {
  // A preset out of range takes the nearest one: -1 becomes 0 and 7 becomes 2.
  const auto preset = static_cast<size_t>(std::clamp(navigationPreset, 0, 2));
  // Starts with all slots at 0, no binding, which slot 0 keeps.
  ShortcutBindings bindings{};
  for (const ShortcutCommand& command : kShortcutCommands)
    bindings[static_cast<size_t>(command.id)] = command.defaults[preset];
  return bindings;
}

// Example: a non-Latin key with the native value 0x7a, 'z', becomes 0x7a - 0x20 = 0x5a; with Ctrl
// the chord is 0x400005a, the default for Undo.
int keyChord(int key, quint32 nativeVirtualKey, Qt::KeyboardModifiers modifiers) {
  // Latin-1 keys lie below this range and Qt's special keys, such as the arrows, above it; both
  // keep their code.
  if (key >= 256 && key <= 0xFFFFFF) {
    // Under X the native key is the keysym: its lower-case Latin letters
    // become Qt's letter keys.
    key = static_cast<int>(nativeVirtualKey);
    if (key >= 'a' && key <= 'z') key += Qt::Key_A - 'a';
  }
  // The modifier bits lie above the key codes, so the two never overlap. All modifiers are kept,
  // the keypad's included, so a chord matches a binding only when the modifiers are exactly the
  // same.
  return key | static_cast<int>(modifiers.toInt());
}
