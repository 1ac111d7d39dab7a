/*
 * Sends a queue of render tasks through the configuration text and back, then damages the text to
 * see which faults drop a task and which are tolerated. A helper builds tasks whose numbers depend
 * on a seed, so a test can tell which task survived. Damaged texts are made by editing the saved
 * JSON as a document and turning it into text again. On loading, a fake world serves as both
 * arguments, supplying the cameras and receiving the queue, and cameras are matched by name.
 */
#include <gtest/gtest.h>

#include <QColor>

#include <rapidjson/document.h>

#include <memory>
#include <string>

#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_fixture.h"
#include "kldx/config/tests/config_world_fakes.h"

namespace kldx::config_test {
namespace {

// A task with every value off its default; `seed` keeps tasks apart.
std::shared_ptr<QueuedRenderTask> renderTaskWithValues(int32_t seed) {
  // The settings are filled by position, so the values must follow the order of the fields. The
  // ten leading numbers run from seed + 1 to seed + 10, which makes two swapped fields visible.
  // 0x80000001 has the top bit set and is 2147483649 when written unsigned; a signed 32-bit path
  // would break it.
  auto task = std::make_shared<QueuedRenderTask>();
  auto settings = std::make_shared<RenderTaskSettings>();
  *settings = RenderTaskSettings{seed + 1, seed + 2, seed + 3, seed + 4, seed + 5, seed + 6, seed + 7, seed + 8,
                                 seed + 9, seed + 10, 0x80000001u, true, true, true, true, true, true, true,
                                 false, true, "/renders/out.png", "/renders/out.mp4", "1-5,8"};
  task->settings = settings;
  // Tests recognize a task by this value: seeds 0, 1 and 2 give 11, 12 and 13.
  task->outputTypes = seed + 11;
  task->fps = 29.97f;
  task->orthoWidth = 2.5f;
  task->fovX = 60.25f;
  task->fovY = 40.5f;
  task->eyeDistMm = 65.0f;
  task->rotationFocus = true;
  task->stereoTopBottom = true;
  task->enabled = false;
  // The accented letter makes the name leave ASCII, so the round trip also covers the text
  // encoding.
  task->name = QStringLiteral("Hall \u00e9 %1").arg(seed);
  task->taskSceneState = QStringLiteral("Night");
  task->dialogSceneState = QStringLiteral("Day");
  return task;
}

KUtils::CharString savedRenderQueue(const FakeConfigWorld& world) {
  auto saver = createConfigSaver();
  saver->saveRenderTasks(world);
  return saver->saveToString();
}

// A queue with a live camera's task, a deleted camera's task and a task that
// names no scene states.
TEST(SceneConfigRenderTasks, TheQueueRoundTripsByteIdentically) {
  FakeConfigWorld world;
  const auto hall = world.addCamera("Hall");
  hall->thumbnail = QImage(4, 2, QImage::Format_RGB32);
  hall->thumbnail.fill(QColor(1, 2, 3));
  world.queue = {renderTaskWithValues(0), renderTaskWithValues(100), renderTaskWithValues(200)};
  world.queue[0]->camera = hall;
  world.queue[0]->name = "Hall";
  {
    // The task does not own its camera, so the record dies with `gone` at the end of this block
    // and the task is left with an expired reference.
    auto gone = std::make_shared<SavedCameraRecord>();
    gone->name = "Gone";
    world.queue[1]->camera = gone;
  }
  world.queue[2]->taskSceneState.clear();
  world.queue[2]->dialogSceneState.clear();
  world.queue[2]->settings->outputFile.clear();
  const std::string text = savedRenderQueue(world).ptr();
  EXPECT_NE(text.find(R"({"render_settings":{"render_tasks":[{"cam_index":"Hall","first_frame":1,)"),
            std::string::npos)
      << text;
  // The name of the deleted camera must not reach the text; the task keeps its own name instead,
  // as checked after loading.
  EXPECT_EQ(text.find("Gone"), std::string::npos);
  // Saved with the denoiser as a final pass.
  EXPECT_NE(text.find(R"("denoiser_final_pass":true,)"), std::string::npos);
  // The render elements appear as a positive number although their top bit is set.
  EXPECT_NE(text.find(R"("render_elements":2147483649,)"), std::string::npos);

  FakeConfigWorld loaded;
  // The copied list shares the camera records, which is why the loaded task can be compared with
  // `hall` by pointer.
  loaded.cameras = world.cameras;
  CapturedLog log;
  parsed(text)->loadRenderTasks(loaded, loaded);
  EXPECT_TRUE(log.lines().empty());
  ASSERT_EQ(loaded.queue.size(), 3u);
  EXPECT_EQ(loaded.queue[0]->camera.lock(), hall);
  EXPECT_EQ(loaded.queue[0]->thumbnail, hall->thumbnail);
  EXPECT_TRUE(loaded.queue[1]->camera.expired());
  EXPECT_EQ(loaded.queue[1]->name, world.queue[1]->name);
  // The text holds the opposite sense of this field: false here is written as
  // "denoiser_final_pass":true and must be turned back on loading.
  EXPECT_FALSE(loaded.queue[1]->settings->denoiserNotFinalPass);
  // Qt treats a null and an empty string as equal, so this checks only that no state name was
  // loaded.
  EXPECT_EQ(loaded.queue[2]->taskSceneState, QString());
  EXPECT_EQ(loaded.queue[2]->settings->renderElements, 0x80000001u);
  EXPECT_EQ(loaded.queue[2]->settings->customFrames, QStringLiteral("1-5,8"));
  EXPECT_EQ(std::string(savedRenderQueue(loaded).ptr()), text);
}

TEST(SceneConfigRenderTasks, AnEmptyQueueIsWrittenAndAddsNothing) {
  FakeConfigWorld world;
  const std::string text = savedRenderQueue(world).ptr();
  EXPECT_EQ(text, R"({"render_settings":{"render_tasks":[]},"version":12})");
  parsed(text)->loadRenderTasks(world, world);
  EXPECT_TRUE(world.queue.empty());
}

// One task of the saved queue changed; the task is dropped with the warning
// naming its index, the tasks around it still load.
TEST(SceneConfigRenderTasks, ATaskMissingAValueItNeedsIsDropped) {
  FakeConfigWorld world;
  world.queue = {renderTaskWithValues(0), renderTaskWithValues(1), renderTaskWithValues(2)};
  rapidjson::Document saved;
  saved.Parse(savedRenderQueue(world).ptr());
  // A null replacement removes the member; other replacements are parsed as JSON and put in its
  // place. Each one has the wrong type or range: -1 for an unsigned value, a string for a number,
  // 1 for a boolean and 1.5 for an integer.
  const std::pair<const char*, const char*> changes[] = {
      {"fps", nullptr}, {"first_frame", nullptr}, {"task_enabled", nullptr}, {"render_elements", "-1"},
      {"fov_x", "\"wide\""}, {"use_denoiser", "1"}, {"output_width", "1.5"},
  };
  for (const auto& [member, replacement] : changes) {
    rapidjson::Document changed;
    // A deep copy for each case keeps the damage of one case out of the next.
    changed.CopyFrom(saved, changed.GetAllocator());
    rapidjson::Value& task = changed["render_settings"]["render_tasks"][1];
    if (replacement) {
      rapidjson::Document value;
      value.Parse(replacement);
      // The copy goes into the allocator of `changed`, because `value` and its memory end with
      // this block while the task is still to be written out.
      task[member].CopyFrom(value, changed.GetAllocator());
    } else {
      task.RemoveMember(member);
    }
    KUtils::CharString text;
    ASSERT_TRUE(jsonValueToString(text, changed));
    FakeConfigWorld loaded;
    CapturedLog log;
    parsed(text.ptr())->loadRenderTasks(loaded, loaded);
    ASSERT_EQ(loaded.queue.size(), 2u) << member;
    // The second task left must be the one with seed 2, whose value is 13; a 12 would mean the
    // damaged one was kept.
    EXPECT_EQ(loaded.queue[1]->outputTypes, world.queue[2]->outputTypes) << member;
    EXPECT_EQ(log.countContaining("render task No. 1. It is going to be removed"), 1u) << member;
    // A value of the wrong kind is reported with its path in addition to the removal warning,
    // while a missing member gets the removal warning alone.
    EXPECT_EQ(log.countContaining(std::string("render_settings.render_tasks[1].") + member), replacement ? 1u : 0u)
        << member;
  }
}

TEST(SceneConfigRenderTasks, OptionalMembersApplyThroughTheApplication) {
  FakeConfigWorld world;
  world.addCamera("Hall")->thumbnail = QImage(2, 2, QImage::Format_RGB32);
  world.queue = {renderTaskWithValues(0)};
  rapidjson::Document saved;
  saved.Parse(savedRenderQueue(world).ptr());
  rapidjson::Value& task = saved["render_settings"]["render_tasks"][0];
  task.RemoveMember("task_name");
  // The queued task has no camera, so the member is added here rather than changed.
  task.AddMember("cam_index", "Nobody", saved.GetAllocator());
  // Spaces at the ends are dropped and inner runs shrink to one, so this becomes "1-3 , 9"; the
  // single space before the comma stays.
  task["custom_frames"].SetString(" 1-3 ,  9 ", saved.GetAllocator());
  KUtils::CharString text;
  ASSERT_TRUE(jsonValueToString(text, saved));
  FakeConfigWorld loaded;
  loaded.cameras = world.cameras;
  parsed(text.ptr())->loadRenderTasks(loaded, loaded);
  ASSERT_EQ(loaded.queue.size(), 1u);
  // A camera that is not found leaves the task without camera, name or
  // picture.
  EXPECT_TRUE(loaded.queue[0]->camera.expired());
  EXPECT_TRUE(loaded.queue[0]->name.isEmpty());
  EXPECT_TRUE(loaded.queue[0]->thumbnail.isNull());
  EXPECT_EQ(loaded.queue[0]->settings->customFrames, QStringLiteral("1-3 , 9"));

  // A camera found gives its name unless the task names itself.
  task["cam_index"].SetString("Hall");
  ASSERT_TRUE(jsonValueToString(text, saved));
  FakeConfigWorld withCamera;
  withCamera.cameras = world.cameras;
  parsed(text.ptr())->loadRenderTasks(withCamera, withCamera);
  ASSERT_EQ(withCamera.queue.size(), 1u);
  EXPECT_EQ(withCamera.queue[0]->name, QStringLiteral("Hall"));
  EXPECT_FALSE(withCamera.queue[0]->thumbnail.isNull());
}

TEST(SceneConfigRenderTasks, AMalformedSectionLoadsNothing) {
  // The cases put an array where an object belongs, an object where the list belongs, list entries
  // that are no objects, and no list at all.
  for (const char* json : {R"({"render_settings":[]})", R"({"render_settings":{"render_tasks":{}}})",
                           R"({"render_settings":{"render_tasks":[1,null]}})", R"({"render_settings":{}})"}) {
    FakeConfigWorld world;
    parsed(json)->loadRenderTasks(world, world);
    EXPECT_TRUE(world.queue.empty()) << json;
  }
}

}  // namespace
}  // namespace kldx::config_test
