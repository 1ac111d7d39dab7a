// Animation playback, free look and game-style navigation lock editing
// while on; free look and game-style navigation switch the core's camera
// collisions and are ignored while rendering is paused.
#include <gtest/gtest.h>

#include <functional>

#include "app_fixture.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// Switches playback, free look and game-style navigation on and off through the application's
// handlers and watches the current tool, the core's collisions and the navigation preset. The lock
// on editing shows as tool 0: the first mode to start puts the tool aside, and the last to end
// brings it back, in whatever order they end. Free look and game-style navigation also hand the
// user's collision setting to the core, but do nothing while rendering is paused.
class NavigationModes : public AppTest {};

}  // namespace

TEST_F(NavigationModes, EditingIsLockedFromTheFirstModeOnUntilTheLastEnds) {
  struct LockStep {
    std::function<void(TirselApp&)> act;
    int tool;  // AppProps currentTool afterwards
  };
  struct LockCase {
    const char* what;
    int toolBefore;
    std::vector<LockStep> steps;
  };
  // Each helper returns a function holding its own copy of the flag, so the table can list steps
  // before an application exists.
  const auto play = [](bool on) { return [on](TirselApp& a) { a.onToggleAnimation(on); }; };
  const auto freeLook = [](bool on) { return [on](TirselApp& a) { a.onFirstPerson(on); }; };
  const auto game = [](bool on) { return [on](TirselApp& a) { a.onFPSNavigation(on); }; };
  // In the nested case tool 3 gives way to 0 when playing starts, stays 0 when playing stops
  // because free look is still on, and returns when that ends. Tool 6 is the exception and comes
  // back as 0.
  const std::vector<LockCase> cases = {
      {"playing with the move tool", 2, {{play(true), 0}, {play(false), 2}}},
      {"object-list picking is not kept", 6, {{play(true), 0}, {play(false), 0}}},
      {"nested modes", 3, {{play(true), 0}, {freeLook(true), 0}, {play(false), 0}, {freeLook(false), 3}}},
      {"game-style navigation", 4, {{game(true), 0}, {game(false), 4}}},
      {"game-style navigation under free look", 4,
       {{freeLook(true), 0}, {game(true), 0}, {freeLook(false), 0}, {game(false), 4}}},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.what);
    TirselApp& application = makeApp();
    application.appProps().setCurrentTool(c.toolBefore);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      c.steps[i].act(application);
      EXPECT_EQ(application.appProps().currentTool(), c.steps[i].tool) << "after step " << i;
    }
    // Each case gets a fresh application; the reference above is dead from here on.
    app.reset();
  }
}

TEST_F(NavigationModes, FreeLookTakesTheUsersCollisionsAndShowsHowToMove) {
  TirselApp& application = makeApp();
  application.sceneProps().setCamCollisionsUI(true);
  application.appProps().setTelemetryEnabled(true);
  application.onFirstPerson(true);
  EXPECT_TRUE(application.sceneProps().camCollisionsCORE());
  EXPECT_TRUE(application.statusText().startsWith("Free look mode: Use WASD"));
  EXPECT_TRUE(application.usageTelemetry().features().free_look());
  // No preset applies during free look; the one in the settings is untouched and counts again
  // afterwards.
  EXPECT_EQ(application.currentNavigationPreset(), -1);
  application.onFirstPerson(false);
  EXPECT_FALSE(application.sceneProps().camCollisionsCORE());
  EXPECT_EQ(application.currentNavigationPreset(), application.appProps().navigationPreset());
}

TEST_F(NavigationModes, ModeSwitchesAreIgnoredWhileRenderingIsPaused) {
  TirselApp& application = makeApp();
  application.sceneProps().setCamCollisionsUI(true);
  application.appProps().setCurrentTool(2);
  application.onPauseRender(1);
  application.onFirstPerson(true);
  application.onFPSNavigation(true);
  EXPECT_FALSE(application.sceneProps().camCollisionsCORE());
  // Still the user's tool, so the ignored switches did not lock editing either.
  EXPECT_EQ(application.appProps().currentTool(), 2);
  application.onPauseRender(0);
  application.onFPSNavigation(true);
  EXPECT_TRUE(application.sceneProps().camCollisionsCORE());
  EXPECT_EQ(application.appProps().currentTool(), 0);
}
