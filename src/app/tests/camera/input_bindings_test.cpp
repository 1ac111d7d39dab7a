// The navigation presets over the binding tables, the reset, and the key
// chords of events; the reset through the application with its window.
#include <gtest/gtest.h>

#include <QAction>

#include "app/navigation/input_bindings.h"
#include "app_fixture.h"
#include "gui/commands/shortcut_bindings.h"
#include "gui/main_window/tirsel_main_window.h"
#include "props/app_props.h"

namespace {

// Checks the tables that map ids to chords, where a chord is one int that joins a key or mouse
// button with its modifier bits. Ids 2 to 6 hold the navigation chords and id 16 the frame key; a
// preset writes these, while a reset also restores the other ids from a table of defaults. The
// first tests call the functions on tables of their own. The fixture tests at the end reach the
// same tables through an application, by setting the preset in its properties or by calling
// applyShortcuts.
constexpr int kAlt = Qt::AltModifier;
constexpr int kCtrl = Qt::ControlModifier;
constexpr int kShift = Qt::ShiftModifier;

}  // namespace

TEST(InputBindings, EachPresetWritesItsNavigationChordsAndFrameKey) {
  struct PresetCase {
    int preset;
    std::array<int, 5> navigation;  // ids 2 to 6
    int frameView;
  };
  // Only id 6 has the same chord in all three rows; the others differ between at least two
  // presets.
  const std::vector<PresetCase> cases = {
      {0, {kAlt | Qt::RightButton, Qt::MiddleButton, kAlt | Qt::MiddleButton, kCtrl | kAlt | Qt::MiddleButton,
           kCtrl | Qt::MiddleButton},
       Qt::Key_Z},
      {1, {0, kAlt | Qt::MiddleButton, kAlt | Qt::LeftButton, kAlt | Qt::RightButton, kCtrl | Qt::MiddleButton},
       Qt::Key_F},
      {2, {kAlt | Qt::RightButton, kShift | Qt::MiddleButton, Qt::MiddleButton, kUnboundInput, kCtrl | Qt::MiddleButton},
       Qt::Key_Z},
  };
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(c.preset);
    // Start from another preset's table, frame key unset.
    ShortcutBindings table = defaultShortcutBindings((c.preset + 1) % 3);
    // Zero counts as no frame key, so the preset may fill it in; a key the user had picked would
    // stay.
    table[16] = 0;
    // A marker at an id outside the preset's reach, which must come through unchanged.
    table[0] = 77;
    applyNavigationPreset(table, c.preset);
    // The expected chords start at id 2, so id 4 is compared with navigation[2].
    for (size_t id = 2; id <= 6; ++id) EXPECT_EQ(table[id], c.navigation[id - 2]) << "id " << id;
    EXPECT_EQ(table[16], c.frameView);
    EXPECT_EQ(table[0], 77);
  }
}

// A preset replaces the frame key when it is unbound or is Z or F, the keys the presets themselves
// use. Any other chord is the user's and stays. The whole chord is compared: Z under preset 1
// becomes F, but Ctrl+Z remains Ctrl+Z.
TEST(InputBindings, TheFrameKeySwapsWithThePresetUnlessTheUserChoseAnother) {
  struct FrameKeyCase {
    int before;
    int preset;
    int after;
  };
  const std::vector<FrameKeyCase> cases = {
      {Qt::Key_Z, 1, Qt::Key_F}, {Qt::Key_F, 0, Qt::Key_Z},        {Qt::Key_F, 2, Qt::Key_Z},
      {-1, 1, Qt::Key_F},        {Qt::Key_Z, 0, Qt::Key_Z},        {Qt::Key_F, 1, Qt::Key_F},
      {Qt::Key_G, 1, Qt::Key_G}, {kCtrl | Qt::Key_Z, 1, kCtrl | Qt::Key_Z},
  };
  for (const FrameKeyCase& c : cases) {
    ShortcutBindings table{};
    table[16] = c.before;
    applyNavigationPreset(table, c.preset);
    EXPECT_EQ(table[16], c.after) << std::hex << c.before << " under preset " << c.preset;
  }
}

TEST(InputBindings, TheResetPutsTheDefaultsInUseAndWithoutPresetKeepsTheNavigationIds) {
  ShortcutBindings defaults = defaultShortcutBindings(0);
  defaults[4] = 0x1234;  // a navigation chord no preset has
  ShortcutBindings inUse{};
  // Fills the table with a value that stands out, so that an id the reset leaves alone can be told
  // from one it writes.
  inUse.fill(99);

  // Without a preset the defaults are copied as they are from id 1 on, the odd chord at id 4
  // included, and id 0 is left alone.
  resetInputBindings(inUse, defaults, std::nullopt);
  EXPECT_EQ(inUse[0], 99);
  EXPECT_EQ(defaults[4], 0x1234);
  for (size_t id = 1; id < inUse.size(); ++id) EXPECT_EQ(inUse[id], defaults[id]) << "id " << id;

  // With a preset the defaults are rewritten too, not just the table in use: id 4 goes from 0x1234
  // to Alt and the left button in both.
  resetInputBindings(inUse, defaults, 1);
  EXPECT_EQ(defaults[4], kAlt | Qt::LeftButton);
  EXPECT_EQ(inUse[4], kAlt | Qt::LeftButton);
  EXPECT_EQ(inUse[16], Qt::Key_F);
  EXPECT_EQ(inUse[7], defaults[7]);
}

// With Shift held, a digit key can arrive as the character above it, such as Key_Exclam for 1 on a
// US keyboard. Keys outside the ten pairs, here 5, A and Plus, come back unchanged.
TEST(InputBindings, ShiftedDigitCharactersBecomeTheirDigits) {
  const std::vector<std::pair<int, int>> cases = {
      {Qt::Key_Exclam, Qt::Key_1},    {Qt::Key_At, Qt::Key_2},         {Qt::Key_NumberSign, Qt::Key_3},
      {Qt::Key_Dollar, Qt::Key_4},    {Qt::Key_Percent, Qt::Key_5},    {Qt::Key_AsciiCircum, Qt::Key_6},
      {Qt::Key_Ampersand, Qt::Key_7}, {Qt::Key_Asterisk, Qt::Key_8},   {Qt::Key_ParenLeft, Qt::Key_9},
      {Qt::Key_ParenRight, Qt::Key_0}, {Qt::Key_5, Qt::Key_5},         {Qt::Key_A, Qt::Key_A},
      {Qt::Key_Plus, Qt::Key_Plus},
  };
  for (const auto& [key, digit] : cases) EXPECT_EQ(unshiftDigitKey(key), digit) << std::hex << key;
}

// The native key is used only for a character key outside Latin: 0x0426 with native "w" or "W"
// gives Key_W either way. Escape keeps its own code although a native key comes with it, and so
// does 255.
TEST(InputBindings, NonLatinCharacterKeysTakeTheNativeKey) {
  struct ChordCase {
    int key;
    quint32 native;
    Qt::KeyboardModifiers modifiers;
    int chord;
  };
  const std::vector<ChordCase> cases = {
      {Qt::Key_W, 0, Qt::NoModifier, Qt::Key_W},
      {Qt::Key_Z, 0, Qt::ControlModifier | Qt::ShiftModifier, kCtrl | kShift | Qt::Key_Z},
      // A Cyrillic letter on the key of "w": the keysym "w".
      {0x0426, 'w', Qt::NoModifier, Qt::Key_W},
      {0x0426, 'W', Qt::AltModifier, kAlt | Qt::Key_W},
      {Qt::Key_Escape, 0xff1b, Qt::NoModifier, Qt::Key_Escape},
      {255, 5, Qt::NoModifier, 255},
  };
  for (const ChordCase& c : cases) EXPECT_EQ(keyChord(c.key, c.native, c.modifiers), c.chord) << std::hex << c.key;
}

class InputBindingReset : public AppTest {};

TEST_F(InputBindingReset, TheResetFollowsThePresetAndGivesTheWindowItsKeys) {
  TirselApp& application = makeApp();
  application.appProps().setNavigationPreset(1);
  EXPECT_EQ(application.currentNavigationPreset(), 1);
  // Both edits go straight into the table in use, past the settings, so applyShortcuts has
  // something to put back.
  application.shortcutBindings()[25] = Qt::Key_J;
  application.shortcutBindings()[4] = 0;
  application.applyShortcuts();
  EXPECT_EQ(application.shortcutBindings()[25], application.defaultShortcutTable()[25]);
  EXPECT_EQ(application.shortcutBindings()[4], kAlt | Qt::LeftButton);
  EXPECT_EQ(application.shortcutBindings()[16], Qt::Key_F);

  // Presets run from 0 to 2, so 5 is read as no preset and reported as -1.
  application.appProps().setNavigationPreset(5);
  EXPECT_EQ(application.currentNavigationPreset(), -1);
  application.shortcutBindings()[4] = 0x1234;
  application.applyShortcuts();
  EXPECT_EQ(application.shortcutBindings()[4], kAlt | Qt::LeftButton);  // the defaults' chord, no preset applied
}

// Setting the property is enough to update both the table in use and the defaults; applyShortcuts
// is not called here.
TEST_F(InputBindingReset, APresetSetOnTheSettingsMovesTheBindingsAndTheEditor) {
  TirselApp& application = makeApp();
  application.appProps().setNavigationPreset(0);
  const int maxChord = application.shortcutBindings()[4];
  // Maya's chords and frame key, with no call into the editor's own path.
  application.appProps().setNavigationPreset(1);
  EXPECT_EQ(application.shortcutBindings()[4], kAlt | Qt::LeftButton);
  EXPECT_EQ(application.defaultShortcutTable()[4], kAlt | Qt::LeftButton);
  EXPECT_EQ(application.shortcutBindings()[16], Qt::Key_F);
  // The way back works for the frame key because F is a preset's key and not a choice of the
  // user's.
  application.appProps().setNavigationPreset(0);
  EXPECT_EQ(application.shortcutBindings()[4], maxChord);
  EXPECT_EQ(application.shortcutBindings()[16], Qt::Key_Z);
}
