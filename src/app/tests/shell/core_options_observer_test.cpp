// The application hears the render core's own option changes, whoever makes
// them, and its observer never outlives what it watches.
#include <gtest/gtest.h>

#include <memory>

#include "app/render/settings/core_options_observer.h"
#include "props/app_props.h"
#include "props/kldx_property.h"
#include "sample_scene_app_fixture.h"

namespace {

TEST_F(CoreRendererAppTest, TheCoresHdrOptionSwitchesThePresentedRangeWhoeverSetsIt) {
  app->setForceHdrSupport();
  kldx::PropertyList* post = app->postProcessingOptions();
  ASSERT_TRUE(post);
  kldx::Property* hdr = post->find("hdr_on");
  ASSERT_TRUE(hdr);
  hdr->setValue(kldx::Variant(true));
  EXPECT_TRUE(app->hdrOutputOn());
  // As a recording switches it off: the presented range follows.
  hdr->setValue(kldx::Variant(false));
  EXPECT_FALSE(app->hdrOutputOn());
}

TEST_F(CoreRendererAppTest, TheTransparencyOverlayIsNotedForTelemetryOnlyWhenSwitchedOn) {
  app->appProps().setTelemetryEnabled(true);
  kldx::PropertyList* options = app->rendererOptions();
  ASSERT_TRUE(options);
  kldx::Property* overlay = options->find("hilight_transp_pixels");
  ASSERT_TRUE(overlay);
  overlay->setValue(kldx::Variant(false));
  const telemetry::FeaturesUsed* before = app->usageTelemetry().recorded();
  EXPECT_FALSE(before && before->highlight_transparent());
  overlay->setValue(kldx::Variant(true));
  const telemetry::FeaturesUsed* after = app->usageTelemetry().recorded();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->highlight_transparent());
}

// An owner that can be told to go away, as the render core's option sets
// tell their observers when the core is destroyed.
class ObservedOwner : public kldx::PropertyOwner {};

TEST(CoreOptionsObserver, LeavesLiveOwnersAndForgetsDestroyedOnes) {
  ObservedOwner kept;
  auto gone = std::make_unique<ObservedOwner>();
  {
    const CoreOptionsObserver observer({&kept.properties(), &gone->properties(), &kept.properties(), nullptr},
                                       [](kldx::Property&) {});
    // Told of its owner's end, the observer does not leave it again when it
    // goes itself (ASan sees a freed owner touched).
    gone.reset();
  }
  // Left by the observer: telling the kept owner's observers reaches no
  // destroyed one (ASan sees a use after its scope).
  kept.notifyListDestroyed();
  SUCCEED();
}

}  // namespace
