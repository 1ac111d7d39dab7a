/*
 * Rewrites shortcut tables in place, indexed by command id, and turns shifted digit keys back into
 * digits. A reset applies the preset to both tables before it copies the defaults, so the copy
 * already carries the preset's chords.
 */
#include "app/navigation/input_bindings.h"

#include <Qt>

#include <array>

namespace {

constexpr size_t kFrameViewId = 16;
constexpr int kKeyF = Qt::Key_F;
constexpr int kKeyZ = Qt::Key_Z;
constexpr int kMayaPreset = 1;

}  // namespace

void applyNavigationPreset(ShortcutBindings& table, int preset) {
  const auto column = static_cast<size_t>(preset);
  for (const ShortcutCommand& command : shortcutCommands()) {
    if (command.id >= 2 && command.id <= 6) table[static_cast<size_t>(command.id)] = command.defaults.at(column);
  }
  // The preset's own key replaces the other preset's one or no key; a key
  // of the user's choice stays.
  const int wanted = preset == kMayaPreset ? kKeyF : kKeyZ;
  const int other = preset == kMayaPreset ? kKeyZ : kKeyF;
  int& frameView = table[kFrameViewId];
  // Under preset 1 a stored Z, 0 or -1 becomes F, while G stays.
  if (frameView <= 0 || frameView == other) frameView = wanted;
}

void resetInputBindings(ShortcutBindings& inUse, ShortcutBindings& defaults, std::optional<int> preset) {
  if (preset) {
    applyNavigationPreset(defaults, *preset);
    applyNavigationPreset(inUse, *preset);
  }
  // Being last, the copy also replaces a frame-view key the user chose in `inUse`.
  for (size_t id = 1; id < inUse.size(); ++id) inUse[id] = defaults[id];
}

int unshiftDigitKey(int key) {
  // The US layout's digit row, shifted, from 0 to 9.
  static constexpr std::array<int, 10> kShiftedDigits{
      Qt::Key_ParenRight, Qt::Key_Exclam,      Qt::Key_At,        Qt::Key_NumberSign, Qt::Key_Dollar,
      Qt::Key_Percent,    Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk,   Qt::Key_ParenLeft};
  for (size_t digit = 0; digit < kShiftedDigits.size(); ++digit) {
    // Qt numbers Key_0 to Key_9 consecutively, so the array position is the digit: Key_Dollar at
    // position 4 gives Key_4.
    if (kShiftedDigits[digit] == key) return Qt::Key_0 + static_cast<int>(digit);
  }
  return key;
}
