// The application's edit session over the program's own renderer and the
// bundled sample: the scene's objects get their records at load, a moved
// selection is one step that undoes and redoes through the scene's
// transforms, and the original scene's objects sub-state puts it back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app_editing_session.h"
#include "app/core_viewport_rendering.h"
#include "app/object_states.h"
#include "app/undo_history.h"
#include "hub_fixture.h"
#include "kldx/core_editing.h"
#include "kldx/hub/default_services.h"
#include "kldx/scene_editing.h"
#include "scene_states/program_scene_states.h"
#include "test_paths.h"

namespace {

// Builds the session over a real renderer with the sample scene loaded, anew for each test. The
// session is created on references to the renderer, the states, the undo history and the object
// table, so these must exist before it.
class AppEditingCoreTest : public kldx_test::HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    makeDevices({adapter(0x10DE, L"Software GPU")});
    makeHub(kldx::defaultHubServices());
    // The hub is moved into the renderer, so a test cannot use the fixture's `hub` afterwards.
    renderer = CoreViewportRendering::create(std::move(hub), {32, 24});
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(renderer->loadScene(SAMPLE_SCENE));
    session = AppEditingSession::create(*renderer, states, undo, objectStates, {});
    ASSERT_TRUE(session);
  }
  void TearDown() override {
    // The session goes first because it was created on the renderer, and the base fixture is taken
    // down last. After a SetUp that stopped early these pointers may be null, which reset()
    // accepts.
    session.reset();
    renderer.reset();
    HubTest::TearDown();
  }

  // The first object of that name, -1 for none.
  int32_t objectNamed(const char* name) {
    for (int32_t id : everyObject(session->objects())) {
      const KUtils::CharString own = session->objects().objectName(id);
      // An object's name may be null, and a std::string must not be built from a null pointer.
      if (own.ptr() && std::string(own.ptr()) == name) return id;
    }
    return -1;
  }
  float xOf(int32_t id) { return session->core().scene().transformTree().getTransform(id).offset.x; }

  std::unique_ptr<CoreViewportRendering> renderer;
  ProgramSceneStates states{{}};
  UndoHistory undo{[](int, bool, const QString&, const QString&) {}};
  ObjectStateTable objectStates;
  std::unique_ptr<AppEditingSession> session;
};

}  // namespace

TEST_F(AppEditingCoreTest, AMovedSelectionIsOneStepThroughTheScenesTransformsAndTheOriginalStatePutsItBack) {
  // Registration and the default states come before any move, so the original state is set up
  // while the sphere is still in its loaded place.
  session->registerSceneObjects();
  states.addDefaultStates();
  const int32_t sphere = objectNamed("sphere");
  ASSERT_GE(sphere, 0);
  // The flags checked here show that registering made a record for the sphere, marked as
  // registered and visible.
  const ObjectStateEntry* entry = objectStates.find(sphere);
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->flags & object_state::kRegistered, 0u);
  EXPECT_NE(entry->flags & object_state::kVisible, 0u);

  session->selectExactly({sphere});
  EXPECT_EQ(session->objects().selectedObjects(), std::vector<int32_t>{sphere});
  const float start = xOf(sphere);
  // The snapshot has to precede the move and recordManipulation to follow it: the step lies
  // between the two.
  session->storeSelectionSnapshot();
  // No rotation or scaling, only a shift by 1 along x, which xOf can measure.
  session->pivots().applyTransformation({KUtils::Matrix::identity(), {1, 0, 0}}, false);
  ASSERT_NEAR(xOf(sphere), start + 1, 1e-4f);
  session->recordManipulation();
  EXPECT_STREQ(undo.stack(false).top()->name(), "Objects manipulation");
  // Looked up again instead of through `entry`, so the check does not depend on the earlier
  // pointer still being valid.
  EXPECT_NE(objectStates.find(sphere)->flags & object_state::kTransformChanged, 0u);

  undo.undo(false);
  EXPECT_NEAR(xOf(sphere), start, 1e-4f);
  undo.redo(false);
  EXPECT_NEAR(xOf(sphere), start + 1, 1e-4f);
  // Applied after the redo, with the sphere at start + 1. Right after the undo it would already be
  // at start, and the last check would pass even if the state did nothing.
  states.applySubState(kOriginalSceneName, SubStateType::Objects);
  EXPECT_NEAR(xOf(sphere), start, 1e-4f);
}
