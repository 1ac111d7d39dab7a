// The roles between the application and the program's own render core,
// filled at initialisation: the scene asks the application whether the user
// interacts, and the window's questions about the core's options reach the
// core's option lists.
#include <gtest/gtest.h>

#include <QApplication>

#include <array>

#include "gui/main_window/tirsel_main_window.h"
#include "kldx/livelink/dalmo/dalmo_session_control.h"
#include "kldx/livelink/host/live_link_host.h"
#include "sample_scene_app_fixture.h"

namespace {

class CoreRolesAppTest : public CoreRendererAppTest {
 protected:
  WindowHost& host() { return *app; }
  static TirselMainWindow* mainWindow() {
    TirselMainWindow* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<TirselMainWindow*>(widget)) window = found;
    return window;
  }
};

}  // namespace

// Playing an animation counts as interacting: the scene's slow procedural
// updates wait for it to stop. The threshold is the start-up's 30 ms.
TEST_F(CoreRolesAppTest, TheScenesInteractionQueryFollowsTheApplication) {
  ASSERT_TRUE(scene().frameUpdate.interactionQuery);
  EXPECT_EQ(scene().frameUpdate.slowUpdateThresholdMs, 30);
  EXPECT_FALSE(scene().frameUpdate.interactionQuery());
  app->onToggleAnimation(true);
  EXPECT_TRUE(scene().frameUpdate.interactionQuery());
  app->onToggleAnimation(false);
  EXPECT_FALSE(scene().frameUpdate.interactionQuery());
}

// The switches the window reads are the core's options, as they change.
TEST_F(CoreRolesAppTest, TheWindowReadsTheCoresOptions) {
  struct Case {
    QByteArray option;
    bool (WindowHost::*read)() const;
  };
  for (const Case& c : {Case{"apply_exposure", &WindowHost::exposureApplied},
                        Case{"enable_dynamic_textures", &WindowHost::dynamicTexturesEnabled}}) {
    for (const bool on : {true, false, true}) {
      ASSERT_TRUE(renderer->setRendererOption(c.option, on)) << c.option.constData();
      EXPECT_EQ((host().*c.read)(), on) << c.option.constData();
    }
  }
  host().setDenoiserAmount(0.25);
  EXPECT_DOUBLE_EQ(renderer->rendererNumber("denoiser_duration").value_or(-1), 0.25);
  EXPECT_DOUBLE_EQ(host().denoiserAmount(), 0.25);
}

// A render element in the viewport turns the core's denoiser off, and the
// beauty brings back the amount it had.
TEST_F(CoreRolesAppTest, TheViewModeSetsTheCoresDenoiserAmount) {
  TirselMainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);
  host().setDenoiserAmount(0.75);
  window->onViewModeChanged(1);
  EXPECT_DOUBLE_EQ(renderer->rendererNumber("denoiser_duration").value_or(-1), 0.0);
  window->onViewModeChanged(0);
  EXPECT_DOUBLE_EQ(renderer->rendererNumber("denoiser_duration").value_or(-1), 0.75);
}

// Without a live link 2 host no job switch is set; without a session the
// client is idle with no text; the viewport's requested resolution is the
// window's start value.
TEST_F(CoreRolesAppTest, LiveLinkAndSessionAnswersComeFromTheHost) {
  ASSERT_NE(renderer->liveLinkHost(), nullptr);
  for (int index = 0; index < 4; ++index) EXPECT_FALSE(host().liveLinkJobFlag(index));
  renderer->liveLinkHost()->liveLink2Manager().setJobFlags(std::array<bool, 4>{false, true, false, true}.data(), 4);
  EXPECT_TRUE(host().liveLinkJobFlag(1));
  EXPECT_FALSE(host().liveLinkJobFlag(2));
  EXPECT_TRUE(host().liveLinkJobFlag(3));
  EXPECT_FALSE(host().liveLinkJobFlag(4));
  QString text = QStringLiteral("stale");
  EXPECT_EQ(host().dalmoSessionState(text), kldx::DalmoIdle);
  EXPECT_TRUE(text.isEmpty());
  EXPECT_EQ(host().viewportRenderResolution(), app->requestedResolution());
}
