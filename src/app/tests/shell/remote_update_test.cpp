// Remote updates on the GUI thread: a scene property's change signal is
// invoked with the value of a supported type and the stored value kept;
// renderer options go to the renderer; a camera slot outside the list, an
// unknown kind and a missing sun change nothing; the sun's changes put it
// in geolocation mode and take the zone of an offset the table holds;
// "close" ends the program with code 0. The sun's clock as a query reply
// gives it. On the sample scene, a sub-state chosen elsewhere is one undo
// step, post-processing options are found by their exact names and the
// session's points of interest are added and removed by id; a host's frame
// requests switch the HDR output to suit their format, are kept once a
// format, and end when the host leaves.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QDoubleSpinBox>
#include <QObject>
#include <QPoint>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "../../../kutils/tests/support/held_port.h"
#include "../../kldx/lights/tests/light_test_host.h"
#include "app/editing/app_editing_session.h"
#include "app/live_link/remote_update_value.h"
#include "app_fixture.h"
#include "gui/panels/camera/camera_options.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/hub/core/frame_download.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/lights/light_properties.h"
#include "kldx/livelink/host/live_link_host.h"
#include "props/kldx_property.h"
#include "props/scene_props.h"
#include "sample_scene_app_fixture.h"
#include "scene_states/scene_states_model.h"

namespace {

// The renderer double with an environment sun of the light tests' scene.
struct SunRenderer final : FakeRenderer {
  explicit SunRenderer(std::shared_ptr<Calls> calls_) : FakeRenderer(std::move(calls_)) {}
  kldx::PropertyList* sunProperties() override { return withSun ? sun.properties() : nullptr; }

  bool withSun = true;
  kldx_test::LightHost lightHost;
  kldx::LightPropertyOwner sun{kldx_test::lightScene(), -1, lightHost};
};

class RemoteUpdateAppTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    auto made = std::make_unique<SunRenderer>(calls);
    renderer = made.get();
    makeAppOn(std::move(made));
  }

  void apply(int kind, const QByteArray& name, const QVariant& value) {
    LiveLinkRemoteUpdateTaskInfo task(name, value);
    task.remoteTask = kind;
    app->applyRemoteUpdate(task);
  }
  kldx::Property& sunProperty(const char* key) { return *renderer->sun.properties()->find(key); }
  // The application's window.
  static const TirselMainWindow* mainWindow() {
    const TirselMainWindow* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = dynamic_cast<TirselMainWindow*>(widget)) window = found;
    return window;
  }

  SunRenderer* renderer = nullptr;
};

}  // namespace

TEST_F(RemoteUpdateAppTest, AScenePropertysChangeSignalCarriesASupportedValueAndTheStoredValueStays) {
  SceneProps& props = app->sceneProps();
  std::vector<double> fields;
  std::vector<QColor> balances;
  const QObject scope;  // ends the connections below with the locals they write
  QObject::connect(&props, &SceneProps::camFovChanged, &scope, [&fields](double value) { fields.push_back(value); });
  QObject::connect(&props, &SceneProps::camWhiteBalanceChanged, &scope,
                   [&balances](const QColor& value) { balances.push_back(value); });
  const double storedFov = props.camFov();

  apply(4, "camFov", 50.0);
  apply(4, "camWhiteBalance", QColor(255, 200, 100));
  // A point is no type a change is announced with; unknown names are none.
  apply(4, "camWhiteBalance", QPoint(1, 2));
  apply(4, "noSuchProperty", 1.0);
  ASSERT_EQ(fields, std::vector<double>{50.0});
  ASSERT_EQ(balances.size(), 1u);
  EXPECT_EQ(balances[0], QColor(255, 200, 100));
  EXPECT_EQ(props.camFov(), storedFov);
}

// The window's camera options show a remote change and answer it with
// nothing: no undo step, no value written back, no lens value derived.
TEST_F(RemoteUpdateAppTest, ARemoteChangeMovesTheCameraOptionsAndLeavesNoUndoStep) {
  const TirselMainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);
  const CameraOptionsWidgets& options = window->panelWidgets().cameraPanel.widgets;
  ASSERT_NE(options.fov, nullptr);
  ASSERT_NE(options.dof, nullptr);
  SceneProps& props = app->sceneProps();
  props.setCamUseFov(true);
  const double storedFov = props.camFov();
  const double storedFocalLength = props.camFocalLengthMM();
  const bool storedDof = props.camDof();

  apply(4, "camFov", 50.0);
  apply(4, "camDof", !storedDof);
  EXPECT_DOUBLE_EQ(options.fov->value(), 50.0);
  EXPECT_NE(options.dof->isChecked(), storedDof);
  EXPECT_EQ(app->undoHistory().stack(false).count(), 0);
  EXPECT_EQ(app->undoHistory().stack(true).count(), 0);
  EXPECT_EQ(props.camFov(), storedFov);
  EXPECT_EQ(props.camFocalLengthMM(), storedFocalLength);
  EXPECT_EQ(props.camDof(), storedDof);

  // The user's own edit of the field is one step.
  options.fov->setValue(60.0);
  EXPECT_EQ(props.camFov(), 60.0);
  EXPECT_EQ(app->undoHistory().stack(false).count(), 1);
}

// A field of view stored from elsewhere, or brought back by an undo,
// carries the window's focal length with it.
TEST_F(RemoteUpdateAppTest, AStoredFieldOfViewAndItsUndoKeepTheFocalLengthInStep) {
  const TirselMainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);
  const CameraOptionsWidgets& options = window->panelWidgets().cameraPanel.widgets;
  ASSERT_NE(options.fov, nullptr);
  SceneProps& props = app->sceneProps();
  props.setCamUseFov(true);
  props.setCamFov(70.0);
  const double focalAt70 = props.camFocalLengthMM();
  props.setCamFov(40.0);
  EXPECT_GT(props.camFocalLengthMM(), focalAt70 + 1.0);
  props.setCamFov(70.0);
  EXPECT_NEAR(props.camFocalLengthMM(), focalAt70, 1e-3);
  ASSERT_EQ(app->undoHistory().stack(false).count(), 0);

  options.fov->setValue(50.0);
  ASSERT_EQ(app->undoHistory().stack(false).count(), 1);
  EXPECT_GT(props.camFocalLengthMM(), focalAt70 + 1.0);
  app->onEditUndo(false);
  EXPECT_EQ(props.camFov(), 70.0);
  EXPECT_NEAR(props.camFocalLengthMM(), focalAt70, 1e-3);
}

TEST_F(RemoteUpdateAppTest, RendererOptionsGoToTheRendererAndWhatNamesNothingChangesNothing) {
  calls->options.clear();
  apply(3, "gi_on", false);
  ASSERT_EQ(calls->options.size(), 1u);
  EXPECT_EQ(calls->options[0].first, "gi_on");
  EXPECT_EQ(calls->options[0].second, QVariant(false));

  calls->options.clear();
  const size_t resolutions = calls->resolutions.size();
  apply(5, {}, 7);   // no such camera slot
  apply(6, {}, {});  // no current camera
  apply(99, "camFov", 1.0);
  EXPECT_TRUE(calls->options.empty());
  EXPECT_EQ(calls->resolutions.size(), resolutions);
  EXPECT_FALSE(app->requestedExit());
}

TEST_F(RemoteUpdateAppTest, SunChangesPutTheSunInGeolocationModeAndTakeAZoneOnlyForAnOffsetOfTheTable) {
  struct SunTimeCase {
    QByteArray offset;
    int zone;  // expected index afterwards
  };
  const int unchanged = sunProperty("time_zone").value().asInt();
  const std::optional<int> plusFiveThirty = timeZoneOfOffset("5.5");
  ASSERT_TRUE(plusFiveThirty);
  const SunTimeCase cases[] = {{"5.5", *plusFiveThirty}, {"5.25", *plusFiveThirty}, {"east", *plusFiveThirty}};
  EXPECT_NE(unchanged, *plusFiveThirty);
  int hour = 6;
  for (const SunTimeCase& c : cases) {
    sunProperty("sun_position_mode").setValue(kldx::Variant(int32_t{0}));
    apply(16, c.offset, QVariant::fromValue(kldx::Time{hour, 15, 0}));
    EXPECT_EQ(sunProperty("sun_position_mode").value().asInt(), 2) << c.offset.constData();
    EXPECT_EQ(sunProperty("time").value().asTime().hours, hour) << c.offset.constData();
    EXPECT_EQ(sunProperty("time_zone").value().asInt(), c.zone) << c.offset.constData();
    ++hour;
  }

  apply(15, {}, QVariant::fromValue(kldx::Date{21, 6, 2025}));
  EXPECT_EQ(sunProperty("date").value().asDate().month, 6);
  EXPECT_EQ(sunProperty("date").value().asDate().year, 2025);
  apply(17, {}, QVariant::fromValue(kldx::GeoCoords{46.05f, 14.5f}));
  EXPECT_EQ(sunProperty("geo_coordinates").value().asGeoCoords().first, 46.05f);
  EXPECT_EQ(sunProperty("geo_coordinates").value().asGeoCoords().second, 14.5f);

  // Without a sun nothing is set.
  renderer->withSun = false;
  sunProperty("sun_position_mode").setValue(kldx::Variant(int32_t{0}));
  apply(15, {}, QVariant::fromValue(kldx::Date{1, 1, 2030}));
  EXPECT_EQ(sunProperty("sun_position_mode").value().asInt(), 0);
  EXPECT_EQ(sunProperty("date").value().asDate().year, 2025);
}

TEST_F(RemoteUpdateAppTest, CloseEndsTheProgramWithCodeZero) {
  apply(7, {}, {});
  EXPECT_EQ(app->requestedExit(), 0);
}

TEST(RemoteSunClock, TheReplyTimeIsHoursDotMinutesAnHourEarlierWithDaylightSaving) {
  struct ClockCase {
    kldx::Time time;
    bool daylightSaving;
    float timeOfDay;
  };
  const ClockCase cases[] = {
      {{0, 30, 0}, true, 23.3f}, {{0, 30, 0}, false, 0.3f}, {{12, 45, 10}, true, 11.45f}, {{23, 5, 0}, false, 23.05f}};
  for (const ClockCase& c : cases) {
    EXPECT_FLOAT_EQ(remoteSunClock(c.time, c.daylightSaving, 0).timeOfDay, c.timeOfDay)
        << c.time.hours << ":" << c.time.minutes << " " << c.daylightSaving;
  }
  // The zone's offset, and none outside the table.
  const std::optional<int> minusNineThirty = timeZoneOfOffset("-9.5");
  ASSERT_TRUE(minusNineThirty);
  EXPECT_FLOAT_EQ(remoteSunClock({}, false, *minusNineThirty).utcOffset, -9.5f);
  EXPECT_FLOAT_EQ(remoteSunClock({}, false, kldx::kTimeZoneCount).utcOffset, 0.0f);
  EXPECT_FALSE(timeZoneOfOffset("-9.25"));
}

namespace {

class RemoteUpdateCoreTest : public SampleSceneAppTest {
 protected:
  void apply(int kind, const QByteArray& name, const QVariant& value) {
    LiveLinkRemoteUpdateTaskInfo task(name, value);
    task.remoteTask = kind;
    app->applyRemoteUpdate(task);
  }
};

}  // namespace

TEST_F(RemoteUpdateCoreTest, ASubStateChosenElsewhereIsAppliedAsOneUndoStep) {
  AppEditingSession* session = app->editing();
  ASSERT_TRUE(session);
  SceneStatesModel& model = session->sceneStatesModel();
  const size_t objects = kindIndex(SubStateType::Objects);
  const QString original = model.currentSubStateName[objects];
  ASSERT_FALSE(original.isEmpty());
  model.storeSubState(QStringLiteral("Remote"), SubStateType::Objects, {}, true);
  ASSERT_EQ(model.currentSubStateName[objects], QStringLiteral("Remote"));
  const int steps = app->undoHistory().stack(false).count();

  apply(1, original.toUtf8(), static_cast<int>(SubStateType::Objects));
  EXPECT_EQ(model.currentSubStateName[objects], original);
  EXPECT_EQ(app->undoHistory().stack(false).count(), steps + 1);
  app->undoHistory().undo(false);
  EXPECT_EQ(model.currentSubStateName[objects], QStringLiteral("Remote"));

  // A component the scene states do not have is no step.
  apply(1, original.toUtf8(), 7);
  EXPECT_EQ(model.currentSubStateName[objects], QStringLiteral("Remote"));
}

TEST_F(RemoteUpdateCoreTest, APostProcessingOptionIsFoundByItsExactNameAndTakesTheValueAsItsType) {
  kldx::PropertyList* options = app->postProcessingOptions();
  ASSERT_NE(options, nullptr);
  kldx::Property* blur = options->find("motion_blur_on");
  ASSERT_NE(blur, nullptr);
  const bool was = blur->value().asBool();
  apply(2, "MOTION_BLUR_ON", !was);
  EXPECT_EQ(blur->value().asBool(), was);
  apply(2, "motion_blur_on", !was ? 1 : 0);
  EXPECT_EQ(blur->value().asBool(), !was);
}

// A host's float and colour settings reach their options, as the listener
// hands them over.
TEST_F(RemoteUpdateCoreTest, AHostsFloatAndColourSettingsAreApplied) {
  kldx::PropertyList* options = app->postProcessingOptions();
  ASSERT_NE(options, nullptr);
  kldx::Property* single = nullptr;
  kldx::Property* colour = nullptr;
  for (int i = 0; i < options->count(); ++i) {
    kldx::Property* option = options->at(i);
    if (!single && option->value().type() == kldx::Variant::Type::Float) single = option;
    if (!colour && option->value().type() == kldx::Variant::Type::Color) colour = option;
  }
  ASSERT_NE(single, nullptr);
  ASSERT_NE(colour, nullptr);
  kldx::Variant number;
  number.setFloat(single->value().asFloat() + 0.25f);
  apply(2, single->desc().key.ptr(), variantToQVariant(number));
  EXPECT_EQ(single->value().asFloat(), number.asFloat());
  kldx::Variant tint;
  tint.resetType(kldx::Variant::Type::Color);
  tint.asColor() = KUtils::Color{0.5f, 0.25f, 0.125f};
  apply(2, colour->desc().key.ptr(), variantToQVariant(tint));
  EXPECT_EQ(colour->value().asColor().g, 0.25f);
  EXPECT_EQ(colour->value().asColor().b, 0.125f);
}

TEST_F(RemoteUpdateCoreTest, PointsOfInterestAreAddedByIdAndTypeAndRemovedByIdTheLastTakingTheirPlace) {
  const QVariant here = QVariant::fromValue(KUtils::Vector{1.0f, 2.0f, 3.0f});
  // Before a session made the list nothing is kept.
  apply(9, "7,2", here);
  kldx::TirselCore& core = renderer->core();
  ASSERT_EQ(core.dalmoPointsOfInterest, nullptr);
  core.dalmoPointsOfInterest = std::make_unique<kldx::DalmoPointsOfInterest>();
  kldx::DalmoPointsOfInterest& list = *core.dalmoPointsOfInterest;
  list.shownKinds = {2};

  for (const char* name : {"7,2", "8,2", "9,2", "10,5", "x,2", "11"}) apply(9, name, here);
  const auto ids = [&list] {
    std::vector<int32_t> kept;
    for (const kldx::PointsOfInterestList::Entry& point : list.entries) kept.push_back(point.id);
    return kept;
  };
  ASSERT_EQ(ids(), (std::vector<int32_t>{7, 8, 9}));
  EXPECT_EQ(list.entries[0].kind, 2);
  EXPECT_EQ(list.entries[0].position, (KUtils::Vector{1.0f, 2.0f, 3.0f}));

  list.dirty = false;
  apply(10, "7", {});
  EXPECT_EQ(ids(), (std::vector<int32_t>{9, 8}));
  EXPECT_TRUE(list.dirty);
  list.dirty = false;
  apply(10, "42", {});
  EXPECT_EQ(ids(), (std::vector<int32_t>{9, 8}));
  EXPECT_TRUE(list.dirty);
}

TEST_F(RemoteUpdateCoreTest, FrameRequestsSuitTheHdrOutputToTheirFormatOnceEachAndEndWhenTheHostLeaves) {
  kldx::PropertyList& options = *app->postProcessingOptions();
  kldx::Property& hdr = *options.find("hdr_on");
  kldx::Property& white = *options.find("hdr_white_level");
  ASSERT_FALSE(hdr.value().asBool());
  kldx::TirselCore& core = renderer->core();
  const auto kinds = [&core] {
    std::vector<int32_t> requested;
    for (const auto& buffer : core.frameDownloader->frameBuffers()) requested.push_back(buffer->kind);
    return requested;
  };

  const auto nits = [&white] {
    const kldx::Variant& value = white.value();
    return value.type() == kldx::Variant::Type::Int ? static_cast<double>(value.asInt()) : value.asFloat();
  };

  apply(8, {}, 1);
  ASSERT_NE(core.frameDownloader, nullptr);
  EXPECT_TRUE(hdr.value().asBool());
  EXPECT_EQ(nits(), 80.0);
  // Already on: a second request of the format changes no option.
  white.setValue(*qVariantToVariant(white.value(), 100));
  apply(8, {}, 1);
  EXPECT_EQ(kinds(), std::vector<int32_t>{1});
  EXPECT_EQ(nits(), 100.0);
  apply(8, {}, 2);
  EXPECT_FALSE(hdr.value().asBool());
  apply(8, {}, 4);
  EXPECT_FALSE(hdr.value().asBool());
  EXPECT_EQ(kinds(), (std::vector<int32_t>{1, 2, 4}));

  // The tick that sees the host's link in another state than 3 drops them.
  const HeldPort port;
  kldx::LiveLinkHost* host = renderer->liveLinkHost();
  ASSERT_NE(host, nullptr);
  {
    const std::lock_guard hold(*host);
    host->startServers(port.port(), 0);
  }
  app->updateLiveLink();
  EXPECT_EQ(core.frameDownloader, nullptr);
}
