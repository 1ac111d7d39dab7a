#pragma once
// A render core's option lists as in the core's own tests, on an offscreen
// widget application made for the suite.

#include <QApplication>

#include "gui/property_links/property_ui_links_manager.h"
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
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "pellorn_gui_tests";
    static char* argv[] = {name, nullptr};
    application = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete application;
    application = nullptr;
  }
  static inline QApplication* application = nullptr;
};

}  // namespace gui_test
