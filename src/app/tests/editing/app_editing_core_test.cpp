// The application's edit session over the program's own renderer and the
// bundled sample: the scene's objects get their records at load, a moved
// selection is one step that undoes and redoes through the scene's
// transforms, the original scene's objects sub-state puts it back, and a
// saved configuration holds what was moved and hidden.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "app/editing/app_editing_session.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "app/editing/object_states.h"
#include "app/editing/undo_history.h"
#include "config_host_fakes.h"
#include "hub_fixture.h"
#include "kldx/core_editing.h"
#include "kldx/wiring/default_services.h"
#include "kldx/scene_editing.h"
#include "scene_states/program_scene_states.h"
#include "session_edit_steps.h"
#include "test_paths.h"

namespace {

// Each test gets a fresh renderer with the sample scene loaded and an edit session created with
// the fixture's state store, undo history and object table. The tests first register the scene's
// objects and then add the default states, before any edit is made. Edits go in through the
// session, and their results are read back from the scene's transform tree, the object table or a
// configuration that is saved and parsed again.
class AppEditingCoreTest : public kldx_test::HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    makeDevices({adapter(0x10DE, L"Software GPU")});
    makeHub(kldx::defaultHubServices());
    renderer = CoreViewportRendering::create(std::move(hub), {32, 24});
    // A fatal failure here ends the set-up and googletest skips the test body, so the tests can
    // use the renderer and session without checking them. The tear-down still runs, possibly with
    // null pointers, which reset() accepts.
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(renderer->loadScene(SAMPLE_SCENE));
    session = AppEditingSession::create(*renderer, states, undo, objectStates, {});
    ASSERT_TRUE(session);
  }
  void TearDown() override {
    // The session was created on the renderer, so it goes first. Both must be gone before the base
    // class tears down, because fixture members would otherwise live until after it.
    session.reset();
    renderer.reset();
    HubTest::TearDown();
  }

  // The first object of that name, -1 for none.
  int32_t objectNamed(const char* name) {
    for (int32_t id : everyObject(session->objects())) {
      // Held in a local so that the characters behind ptr() outlive the comparison. An object
      // without a name gives null, which std::string must not be built from.
      const KUtils::CharString own = session->objects().objectName(id);
      if (own.ptr() && std::string(own.ptr()) == name) return id;
    }
    return -1;
  }
  float xOf(int32_t id) { return session->core().scene().transformTree().getTransform(id).offset.x; }
  std::string savedFullName(int32_t id) { return session->objects().fullName(id).ptr(); }

  // A configuration saved from the session's scene, read back; a failed
  // save or read gives a document that is no object.
  rapidjson::Document saveAndRead() {
    FakeConfigHost host{true};
    // The host points at the fixture's own table and states, so the save sees the edits the test
    // has just made.
    host.sharedObjects = &objectStates;
    host.makeScene = [this] { return renderer->makeConfigSaveScene(); };
    host.sceneStates = &states;
    QTemporaryDir folder;
    SceneConfigFiles files(host, folder.path(), folder.path());
    const QString path = folder.filePath(QStringLiteral("sample.pellorn"));
    // A default document is null, so returning it early makes the caller's IsObject() check fail.
    rapidjson::Document doc;
    if (!files.saveConfig(path, false, false, false)) return doc;
    QFile file(path);
    // Parse copies the strings into the document, which therefore stays valid after the byte array
    // and the temporary folder are gone.
    if (file.open(QIODevice::ReadOnly)) doc.Parse(file.readAll().constData());
    return doc;
  }

  std::unique_ptr<CoreViewportRendering> renderer;
  ProgramSceneStates states{{}};
  // Notifications are ignored, since the tests look at the stack itself.
  UndoHistory undo{[](int, bool, const QString&, const QString&) {}};
  ObjectStateTable objectStates;
  std::unique_ptr<AppEditingSession> session;
};

}  // namespace

TEST_F(AppEditingCoreTest, AMovedSelectionIsOneStepThroughTheScenesTransformsAndTheOriginalStatePutsItBack) {
  session->registerSceneObjects();
  states.addDefaultStates();
  const int32_t sphere = objectNamed("sphere");
  ASSERT_GE(sphere, 0);
  const ObjectStateEntry* entry = objectStates.find(sphere);
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->flags & object_state::kRegistered, 0u);
  EXPECT_NE(entry->flags & object_state::kVisible, 0u);

  session->selectExactly({sphere});
  EXPECT_EQ(session->objects().selectedObjects(), std::vector<int32_t>{sphere});
  const float start = xOf(sphere);
  // The snapshot is stored before the move and the step recorded after it, so that undo returns to
  // `start` and redo to `start` + 1.
  session->storeSelectionSnapshot();
  session->pivots().applyTransformation({KUtils::Matrix::identity(), {1, 0, 0}}, false);
  ASSERT_NEAR(xOf(sphere), start + 1, 1e-4f);
  session->recordManipulation();
  EXPECT_STREQ(undo.stack(false).top()->name(), "Objects manipulation");
  EXPECT_NE(objectStates.find(sphere)->flags & object_state::kTransformChanged, 0u);

  undo.undo(false);
  EXPECT_NEAR(xOf(sphere), start, 1e-4f);
  undo.redo(false);
  EXPECT_NEAR(xOf(sphere), start + 1, 1e-4f);
  // The redo has left the sphere one unit away from `start`, so coming back here is the
  // sub-state's doing and not a leftover of the undo.
  states.applySubState(kOriginalSceneName, SubStateType::Objects);
  EXPECT_NEAR(xOf(sphere), start, 1e-4f);
}

TEST_F(AppEditingCoreTest, TheSavedChangesHoldTheMovedObjectsTransformAndTheHiddenObjectsVisibility) {
  session->registerSceneObjects();
  states.addDefaultStates();
  const int32_t sphere = objectNamed("sphere");
  const int32_t torus = objectNamed("torus");
  ASSERT_GE(sphere, 0);
  ASSERT_GE(torus, 0);
  // A copy taken before the move, to compare the saved numbers with.
  const KUtils::Transform start = session->core().scene().transformTree().getTransform(sphere);

  // A manipulator drag: the placements before, the move, one step.
  moveOneAlongXAndHide(*session, sphere, torus);

  const rapidjson::Document doc = saveAndRead();
  ASSERT_TRUE(doc.IsObject());
  ASSERT_TRUE(doc.HasMember("changes"));
  const rapidjson::Value& changes = doc["changes"];

  ASSERT_TRUE(changes.HasMember("transforms"));
  const rapidjson::Value& transforms = changes["transforms"];
  // Objects never moved are not written.
  ASSERT_EQ(transforms.Size(), 1u);
  EXPECT_EQ(transforms[0]["scene_name"].GetString(), savedFullName(sphere));
  const rapidjson::Value& moved = transforms[0]["transform"];
  // Nine matrix values come first and the offset last, so indices 9, 10 and 11 are x, y and z.
  // Only x has grown by one.
  ASSERT_EQ(moved.Size(), 12u);
  EXPECT_NEAR(moved[9].GetDouble(), start.offset.x + 1.0, 1e-4);
  EXPECT_NEAR(moved[10].GetDouble(), start.offset.y, 1e-4);
  EXPECT_NEAR(moved[11].GetDouble(), start.offset.z, 1e-4);

  ASSERT_TRUE(changes.HasMember("visibility"));
  const rapidjson::Value& visibility = changes["visibility"];
  // The sphere was moved but stayed visible, so the torus alone is listed.
  ASSERT_EQ(visibility.Size(), 1u);
  EXPECT_EQ(visibility[0]["scene_name"].GetString(), savedFullName(torus));
  EXPECT_FALSE(visibility[0]["visible"].GetBool());
}

TEST_F(AppEditingCoreTest, AnUnchangedSampleWritesNoPlacementsButItsLightAndObjectLists) {
  session->registerSceneObjects();
  states.addDefaultStates();
  const rapidjson::Document doc = saveAndRead();
  ASSERT_TRUE(doc.IsObject());
  const rapidjson::Value& changes = doc["changes"];
  EXPECT_FALSE(changes.HasMember("transforms"));
  EXPECT_FALSE(changes.HasMember("visibility"));
  // Unlike the two lists above, this one is written even when it is empty.
  ASSERT_TRUE(changes.HasMember("objects"));
  EXPECT_EQ(changes["objects"].Size(), 0u);
  // The sample's two lights are listed by the scene's light list.
  EXPECT_TRUE(changes.HasMember("lights"));
  EXPECT_TRUE(doc.HasMember("scene_states"));
}
