#pragma once
// A render core's option lists as in the core's own tests, on an offscreen
// widget application made for the suite.

#include "gui/property_links/property_ui_links_manager.h"
#include "gui_test_app.h"
#include "kldx/post/tests/options_fixture.h"

namespace gui_test {

// Edits through the link layer without a scene: applied, not recorded.
class UnrecordedEdits final : public PropertyEditRecording {
 public:
  SceneStatesModel* propertyEditStates() override { return nullptr; }
  void addUndoAction(std::unique_ptr<Action> /*action*/) override {}
  void pushPropertyUndoAction(std::unique_ptr<Action> /*action*/) override {}
  double propertyMetersScale() const override { return 1.0; }

  PropertyUILinksManager links{this};
};

class OptionsGuiTest : public kldx::options_test::OptionsTest {
 protected:
  static void SetUpTestSuite() { SuiteApplication::start("offscreen"); }
  static void TearDownTestSuite() { SuiteApplication::end(); }
};

}  // namespace gui_test
