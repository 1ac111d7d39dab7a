// Groups of equal lights in the window's light lister, on a private X
// display: a point light made from the creation bar copies the scene's
// like light and joins its row's group at once, a light edited in its row
// until it equals another joins that one's group, a light a live-link host
// changes until it equals another shows in that one's group at once, and a
// configuration saved with two such lights and opened again shows them as
// one group.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include <array>
#include <mutex>
#include <set>
#include <string>

#include "../../../kutils/tests/support/held_port.h"
#include "../../kldx/livelink/tests/live_link_host_peer_process.h"
#include "kldx/livelink/host/live_link_host.h"
#include "kutils/plugin_api/plugin_desc.h"

#include "gui/panels/lights/light_lister.h"
#include "gui/tirsel_light_widget.h"
#include "gui/widgets/values/tristate_check_box.h"
#include "gui/widgets/render/viewport_widget.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowLightGroupsTest : public WindowAppTest {
 protected:
  std::set<int32_t> pointLights() const {
    std::set<int32_t> ids;
    for (const ListedSceneLight& light : app->sceneLights())
      if (light.type == 3) ids.insert(light.id);
    return ids;
  }
  // A point light chosen from the light button's menu and dropped on the
  // floor by a click; its id, -1 when none was made.
  int32_t placePointLight(int across) {
    const std::set<int32_t> before = pointLights();
    QToolButton* lightButton = window->panelWidgets().creation.lightButton;
    if (lightButton == nullptr) return -1;
    chooseFromMenu(*lightButton, QStringLiteral("Point"));
    runFor(100);
    TirselViewportWidget* view = window->viewport();
    const QPoint foot(view->width() * across / 8, view->height() * 7 / 8);
    QTest::mouseMove(view, foot);
    runFor(30);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, foot);
    runFor(100);
    QTest::keyClick(view, Qt::Key_Escape);
    runFor(30);
    for (const int32_t id : pointLights())
      if (!before.contains(id)) return id;
    return -1;
  }
  QString lightName(int32_t id) const {
    for (const ListedSceneLight& light : app->sceneLights())
      if (light.id == id) return light.name;
    return {};
  }
  // The lister's row that leads the group of the light's row: its own row
  // when it leads or is in no group; null when the light has no row.
  TirselLightWidget* leadingRow(int32_t id) const {
    TirselLightWidget* row = window->lightLister()->findLightWidget(id);
    if (row == nullptr) return nullptr;
    return row->groupLeader() != nullptr ? row->groupLeader() : row;
  }
  // Whether the lights' rows show as one entry: one leads, the other is
  // its hidden member.
  ::testing::AssertionResult showAsOneGroup(int32_t first, int32_t second) const {
    TirselLightWidget* a = window->lightLister()->findLightWidget(first);
    TirselLightWidget* b = window->lightLister()->findLightWidget(second);
    if (a == nullptr || b == nullptr) return ::testing::AssertionFailure() << "a light has no row";
    if (leadingRow(first) != leadingRow(second)) return ::testing::AssertionFailure() << "the rows lead apart";
    TirselLightWidget* member = leadingRow(first) == a ? b : a;
    if (member->isVisible()) return ::testing::AssertionFailure() << "the group's member row is shown";
    return ::testing::AssertionSuccess();
  }

  // The sample opened from the File menu, ready for edits.
  void openSample() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    ASSERT_TRUE(app->editing());
  }

  QTemporaryDir dir;
};

TEST_F(WindowLightGroupsTest, ANewLightJoinsItsEqualsGroupAndAReopenedConfigurationKeepsThemOneEntry) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  const int32_t first = placePointLight(3);
  ASSERT_GE(first, 0);
  const int32_t second = placePointLight(5);
  ASSERT_GE(second, 0);
  clickRightTab(QStringLiteral("Lights"));
  runFor(50);
  // The second light copied the first: changed so by the application, it
  // joins the first's group.
  EXPECT_TRUE(showAsOneGroup(first, second));
  const QString firstName = lightName(first);
  const QString secondName = lightName(second);
  ASSERT_NE(firstName, secondName);

  ASSERT_NO_FATAL_FAILURE(saveAndReopen(dir.filePath(QStringLiteral("lights.pellorn"))));
  runFor(150);
  clickRightTab(QStringLiteral("Lights"));
  runFor(50);
  // The file makes both lights again; applied, it groups them.
  const int32_t firstAgain = sceneLightNamed(firstName);
  const int32_t secondAgain = sceneLightNamed(secondName);
  ASSERT_GE(firstAgain, 0);
  ASSERT_GE(secondAgain, 0);
  EXPECT_TRUE(showAsOneGroup(firstAgain, secondAgain));
}

// The first light switched off in its row; the second, made like it, is
// made on and so stands apart; switched off in its row too, it equals the
// first and the two show as one entry.
TEST_F(WindowLightGroupsTest, ALightEditedInItsRowUntilItEqualsAnotherJoinsItsGroup) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  const int32_t first = placePointLight(3);
  ASSERT_GE(first, 0);
  clickRightTab(QStringLiteral("Lights"));
  runFor(50);
  const auto switchOff = [this](int32_t id) {
    TirselLightWidget* row = window->lightLister()->findLightWidget(id);
    ASSERT_TRUE(row && row->enabledBox() && row->enabledBox()->isVisible());
    ASSERT_TRUE(row->enabledBox()->isChecked());
    clickOn(*row->enabledBox());
    runFor(100);
    ASSERT_FALSE(row->enabledBox()->isChecked());
  };
  ASSERT_NO_FATAL_FAILURE(switchOff(first));
  const int32_t second = placePointLight(5);
  ASSERT_GE(second, 0);
  clickRightTab(QStringLiteral("Lights"));
  runFor(50);
  ASSERT_FALSE(showAsOneGroup(first, second)) << "a light made on joined one that is off";

  ASSERT_NO_FATAL_FAILURE(switchOff(second));
  EXPECT_TRUE(showAsOneGroup(first, second));
}

// Two point lights a host sends, alike but for their colour: the host makes
// the second as red as the first, and the Lights page shows the two as one
// entry without waiting for another rebuild of the page.
TEST_F(WindowLightGroupsTest, ALightAHostMakesEqualToAnotherShowsInItsGroupAtOnce) {
  const QString scene = dir.filePath(QStringLiteral("host_lamps.klscene"));
  {
    QFile file(scene);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"format": "klscene", "version": 1, "plugins": [
  {"type": "InfoRenderEngine", "name": "engine", "params": {"host": "Rhinoceros"}},
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
  {"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,10]}, "fov": 0.5}},
  {"type": "LightOmni", "name": "lamp_red", "params": {"color": {"color": [1, 0.1, 0.1]}, "intensity": 5,
    "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, -2,2,0]}}},
  {"type": "LightOmni", "name": "lamp_blue", "params": {"color": {"color": [0.1, 0.1, 1]}, "intensity": 5,
    "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 2,2,0]}}}
]})");
  }
  kldx::LiveLinkHost* host = renderer->liveLinkHost();
  ASSERT_NE(host, nullptr);
  // The host's job lets its lights be edited here, as a live link 2 job's
  // flags say: the Lights page stays while its scene is shown.
  host->liveLink2Manager().setJobFlags(std::array<bool, 4>{false, true, false, false}.data(), 4);
  const HeldPort port;
  const HeldPort discovery{SOCK_DGRAM};
  host->setDiscoveryPort(discovery.port());
  {
    const std::lock_guard hold(*host);
    host->startServers(port.port(), 0);
  }
  const std::string scenePath = scene.toStdString();
  kldx::testing::HostPeer peer(LIVE_LINK_SCENE_PEER, KELO_DR1_LIBRARY_DIR, port.port(), discovery.port(),
                               scenePath.c_str());
  const QDeadlineTimer loaded(30000);
  while ((sceneLightNamed(QStringLiteral("lamp_red")) < 0 || sceneLightNamed(QStringLiteral("lamp_blue")) < 0) &&
         !loaded.hasExpired())
    runFor(50);
  const int32_t red = sceneLightNamed(QStringLiteral("lamp_red"));
  const int32_t blue = sceneLightNamed(QStringLiteral("lamp_blue"));
  ASSERT_GE(red, 0);
  ASSERT_GE(blue, 0);
  clickRightTab(QStringLiteral("Lights"));
  runFor(100);
  ASSERT_FALSE(showAsOneGroup(red, blue)) << "lights of two colours show as one";

  uint64_t lamp = 0;
  {
    const std::lock_guard hold(*host);
    const Plugin* plugin = host->liveLinkScene().getKeloScene().findPlugin("lamp_blue");
    ASSERT_NE(plugin, nullptr);
    lamp = plugin->instanceId();
  }
  ASSERT_TRUE(peer.send("color " + std::to_string(lamp) + " 1 0.1 0.1"));
  const QDeadlineTimer grouped(20000);
  while (!showAsOneGroup(red, blue) && !grouped.hasExpired()) runFor(50);
  EXPECT_TRUE(showAsOneGroup(red, blue));
}

}  // namespace
