// The window's menu entries in the running program on a private X display:
// entries whose dialog this build does not make are disabled rather than
// silent, and closing the window ends the scene before the windows go.
#include <gtest/gtest.h>

#include "props/scene_props.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowMenuAuditTest : public WindowAppTest {};

TEST_F(WindowMenuAuditTest, EntriesWithoutTheirDialogAreDisabled) {
  struct Entry {
    const char* menu;
    const char* text;
  };
  for (const Entry& e : {Entry{"File", "Scene Stats..."}, Entry{"Edit", "Preferences..."},
                         Entry{"Edit", "Render Devices..."}, Entry{"Edit", "Mouse and Key Shortcuts..."},
                         Entry{"Tools", "High Quality Render..."}, Entry{"Tools", "Record Viewport to Video File..."}}) {
    QAction* entry = menuAction(e.menu, e.text);
    ASSERT_TRUE(entry) << e.menu << " > " << e.text;
    EXPECT_FALSE(entry->isEnabled()) << e.menu << " > " << e.text;
  }
  // The entries this build connects stay enabled.
  for (const Entry& e : {Entry{"File", "New Scene"}, Entry{"File", "Open Scene..."}, Entry{"File", "Save Scene As..."},
                         Entry{"Edit", "Save Scene Settings as Default"}, Entry{"Tools", "Quick Record Viewport"}}) {
    QAction* entry = menuAction(e.menu, e.text);
    ASSERT_TRUE(entry) << e.menu << " > " << e.text;
    EXPECT_TRUE(entry->isEnabled()) << e.menu << " > " << e.text;
  }
}

TEST_F(WindowMenuAuditTest, ClosingTheWindowEndsTheScene) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(200);
  ASSERT_FALSE(app->sceneProps().filenameScene().isEmpty());
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(app->sceneProps().filenameScene().isEmpty()) << "the scene was not closed";
  EXPECT_EQ(app->undoHistory().stack(false).count(), 0);
}

}  // namespace
