/*
 * Checks how a timeline is written to a configuration and read back. TimelineWorld supplies
 * cameras and sun objects and wraps saver and loader, so a test takes saved or handwritten JSON,
 * loads it into a timeline and compares items, timings and log lines. A load works on a timeline
 * that already holds the scene's and the sun's own items, which is why the timelines here grow out
 * of bareTimeline and not out of an empty one. CapturedLog has to exist before the load whose
 * messages it counts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_fixture.h"
#include "kldx/config/tests/config_world_fakes.h"

namespace kldx::config_test {
namespace {

// Everything beyond kind and duration stays at the item's defaults; callers set cameras, trims or
// keys through the returned pointer.
std::shared_ptr<TimelineItem> timelineItemOf(TimelineItem::Kind kind, double duration) {
  auto item = std::make_shared<TimelineItem>();
  item->kind = kind;
  item->duration = duration;
  return item;
}

// The world a timeline plays in: cameras "Front" and "Side", a sun created in
// the program (id 7) and one from the scene (id 3).
struct TimelineWorld {
  // Declared ahead of the cameras because members are initialised in the order of their
  // declaration, and addCamera needs a constructed world.
  FakeConfigWorld world;
  // Timeline items refer to their cameras weakly, as the lock() calls in the tests show, so
  // ownership has to sit outside the timeline.
  std::shared_ptr<SavedCameraRecord> front = world.addCamera("Front");
  std::shared_ptr<SavedCameraRecord> side = world.addCamera("Side");

  TimelineWorld() {
    world.objectNames = {{3, "Scene/Sky/Sun"}, {7, "Evening sun"}};
    // With 7 alone in this list, the saver writes the key of sun 7 with its id under "object" and
    // the key of sun 3 with its name under "scene_name".
    world.newObjects = {7};
  }

  // A fresh timeline with the scene's and the sun's own animations only.
  static Timeline bareTimeline() {
    Timeline timeline;
    timeline.tracks[Timeline::SceneTrack].items = {timelineItemOf(TimelineItem::Kind::Scene, 12.0)};
    timeline.tracks[Timeline::SunTrack].items = {timelineItemOf(TimelineItem::Kind::Sun, 5.0)};
    return timeline;
  }

  // Gives each track something a load could lose: flags and a trim on the scene's item, a
  // switched-off camera track with a transition between two cameras, and sun keys of both kinds.
  // Fractions such as 0.5, 1.25 and 0.125 are exact in binary, so the tests can compare them with
  // plain equality.
  Timeline richTimeline() const {
    Timeline timeline = bareTimeline();
    timeline.fps = 25.0;
    timeline.trimStart = 0.5;
    timeline.trimEnd = 1.25;
    TimelineItem& scene = *timeline.tracks[Timeline::SceneTrack].items[0];
    scene.sceneFlags = TimelineItem::UseCamera | TimelineItem::UseMaterials | TimelineItem::UseFrameInterpolation;
    scene.trimLeft = 0.25;
    // The pause goes in front, which moves the scene's own item to index 1. The round trip test
    // relies on that place in the rich timeline and looks for the same item at the back of the
    // loaded one.
    timeline.tracks[Timeline::SceneTrack].items.insert(timeline.tracks[Timeline::SceneTrack].items.begin(),
                                                        timelineItemOf(TimelineItem::Kind::Pause, 2.0));

    TimelineTrack& cameras = timeline.tracks[Timeline::CameraTrack];
    cameras.on = false;
    auto firstShot = timelineItemOf(TimelineItem::Kind::Camera, 3.0);
    firstShot->camera = front;
    firstShot->bendiness = 0.5f;
    auto transition = timelineItemOf(TimelineItem::Kind::Transition, 1.5);
    transition->camera = front;
    transition->target = side;
    transition->interpolation = TimelineItem::InQuad;
    transition->trimRight = 0.125;
    // At the 25 frames a second set above, one frame lasts 1 / 25 = 0.04. The saver marks this
    // shot with "cam_transient":true, while the shot of 3.0 gets false.
    auto cut = timelineItemOf(TimelineItem::Kind::Camera, 0.04);  // one frame: a cut
    cut->camera = side;
    cameras.items = {firstShot, transition, cut, timelineItemOf(TimelineItem::Kind::Pause, 1.0)};

    TimelineItem& sun = *timeline.tracks[Timeline::SunTrack].items[0];
    // The first key belongs to the sun created in the program and the second to the scene's. Once
    // id 7 is gone, a load has to drop the first and keep the second.
    sun.sunKeys = {SunKey{7, {2024, 6, 21, 6, 0, 0}, {2024, 6, 21, 21, 30, 15}},
                   SunKey{3, {1999, 1, 2, 3, 4, 5}, {2000, 6, 7, 8, 9, 10}}};
    return timeline;
  }

  // The resolution is fixed at 1280 by 720, so texts saved from the same world differ only where
  // the timelines do.
  KUtils::CharString saved(const Timeline& timeline) const {
    auto saver = createConfigSaver();
    saver->saveAnimation(timeline, 1280, 720, world);
    return saver->saveToString();
  }

  // Not const, because a load also records the playback resolution in the world. The one fake
  // fills both world arguments of loadAnimation.
  void load(const std::string& text, Timeline& timeline) {
    parsed(text)->loadAnimation(timeline, world, world);
  }
};

// Reduces a track to its sequence of kinds, so that one comparison covers both the number of items
// and their order.
std::vector<TimelineItem::Kind> timelineKinds(const TimelineTrack& track) {
  std::vector<TimelineItem::Kind> kinds;
  for (const auto& item : track.items) kinds.push_back(item->kind);
  return kinds;
}

// Saves, loads into a bare timeline and saves again; equal texts show that nothing the saver
// writes is lost or altered on the way. Single fields are compared as well, because a value
// missing from both texts would go unnoticed in that comparison.
TEST(SceneConfigAnimation, ARichTimelineRoundTripsByteIdentically) {
  TimelineWorld fixture;
  const Timeline rich = fixture.richTimeline();
  const KUtils::CharString first = fixture.saved(rich);
  const std::string text = first.ptr();
  EXPECT_NE(text.find(R"("type":"camera","duration":0.04,"trim_left":0.0,"trim_right":0.0,"cam_transient":true)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("cam_transient":false,"cam_name":"Front","cam_transition_bendiness":0.5)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("object":7,"sun_datetime_start":[2024,6,21,6,0,0])"), std::string::npos);
  EXPECT_NE(text.find(R"("scene_name":"Scene/Sky/Sun")"), std::string::npos);

  Timeline loaded = TimelineWorld::bareTimeline();
  // Taken before the load, so that comparing pointers afterwards tells the kept item from a new
  // one with equal contents.
  const std::shared_ptr<TimelineItem> ownScene = loaded.tracks[Timeline::SceneTrack].items[0];
  const std::shared_ptr<TimelineItem> ownSun = loaded.tracks[Timeline::SunTrack].items[0];
  CapturedLog log;
  auto loader = parsed(text);
  loader->loadAnimation(loaded, fixture.world, fixture.world);
  EXPECT_EQ(fixture.world.resolutions, (std::vector<std::pair<int32_t, int32_t>>{{1280, 720}}));

  // The scene's and the sun's own animations are kept, not replaced.
  EXPECT_EQ(loaded.tracks[Timeline::SceneTrack].items.back(), ownScene);
  EXPECT_EQ(loaded.tracks[Timeline::SunTrack].items[0], ownSun);
  EXPECT_EQ(ownScene->duration, 12.0);  // the scene's length is its own
  // Unlike the length, trim and flags do come from the file: bareTimeline sets neither of them.
  EXPECT_EQ(ownScene->trimLeft, 0.25);
  EXPECT_EQ(ownScene->sceneFlags, rich.tracks[0].items[1]->sceneFlags);
  for (size_t t = 0; t < rich.tracks.size(); ++t) {
    EXPECT_EQ(timelineKinds(loaded.tracks[t]), timelineKinds(rich.tracks[t])) << t;
    EXPECT_EQ(loaded.tracks[t].on, rich.tracks[t].on) << t;
  }
  const auto& cameras = loaded.tracks[Timeline::CameraTrack].items;
  EXPECT_EQ(cameras[0]->camera.lock(), fixture.front);
  EXPECT_EQ(cameras[0]->bendiness, 0.5f);
  EXPECT_EQ(cameras[1]->camera.lock(), fixture.front);
  EXPECT_EQ(cameras[1]->target.lock(), fixture.side);
  EXPECT_EQ(cameras[1]->interpolation, TimelineItem::InQuad);
  EXPECT_EQ(cameras[1]->trimRight, 0.125);
  EXPECT_EQ(cameras[2]->duration, 0.04);
  EXPECT_EQ(ownSun->sunKeys, rich.tracks[2].items[0]->sunKeys);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(loaded.fps, 25.0);
  EXPECT_EQ(loaded.trimStart, 0.5);
  EXPECT_EQ(loaded.trimEnd, 1.25);
  EXPECT_EQ(std::string(fixture.saved(loaded).ptr()), text);

  // A sun created in the program that is gone loses its key, reported once.
  fixture.world.newObjects.clear();
  CapturedLog goneLog;
  Timeline again = TimelineWorld::bareTimeline();
  fixture.load(text, again);
  // Key 3 is found by its scene name and stays, so one of the two keys is left.
  EXPECT_EQ(again.tracks[Timeline::SunTrack].items[0]->sunKeys.size(), 1u);
  EXPECT_EQ(goneLog.countContaining("Could not find object with ID '7'"), 1u);
}

// Loads into a timeline that still has its content, not into a bare one, so the file has to
// replace what is there instead of adding to it. The removed camera item comes back as the fourth,
// and the trim of 9.0 returns to 0.0.
TEST(SceneConfigAnimation, AnUndoSnapshotKeepsTheTimeline) {
  TimelineWorld fixture;
  Timeline timeline = fixture.richTimeline();
  const std::string snapshot = fixture.saved(timeline).ptr();
  // An edit after the snapshot, undone by reading the snapshot back.
  timeline.tracks[Timeline::CameraTrack].items.pop_back();
  timeline.tracks[Timeline::SceneTrack].items[0]->trimRight = 9.0;
  timeline.tracks[Timeline::SunTrack].items[0]->sunKeys.clear();
  fixture.load(snapshot, timeline);
  EXPECT_EQ(std::string(fixture.saved(timeline).ptr()), snapshot);
  EXPECT_EQ(timelineKinds(timeline.tracks[Timeline::CameraTrack]).size(), 4u);
  // Reads through the track again rather than through a pointer taken earlier, since a load may
  // build the pause at index 0 anew.
  EXPECT_EQ(timeline.tracks[Timeline::SceneTrack].items[0]->trimRight, 0.0);
}

// One handwritten file and the kinds each track must hold after it is read. Where the file sets
// the trim to 3, trimStart also tells whether the loader accepted the section as a whole: 3 if it
// did, 0.5 if not.
struct AnimationReadingCase {
  const char* name;
  const char* json;
  std::vector<TimelineItem::Kind> scene;
  std::vector<TimelineItem::Kind> camera;
  std::vector<TimelineItem::Kind> sun;
  double trimStart;  // the timeline starts with 0.5
};

using TimelineKind = TimelineItem::Kind;

// A track keeps what was read up to the first item it cannot use and drops the rest: of "Front", a
// transition, "Gone" and a pause, the first two stay. The scene's and the sun's own items are
// exceptions, for they remain on their tracks, after the pauses read, even when no item places
// them. A repeated scene item is passed over without ending the track.
TEST(SceneConfigAnimation, TracksEndWhereTheFileStopsMakingSense) {
  // Before every case: a pause and the scene's animation on the scene track,
  // one shot of "Front" on the camera track, the sun's animation alone.
  const AnimationReadingCase cases[] = {
      {"one track changes nothing",
       R"({"animation_trim_start":3,"animation_tracks":[{"track_items":[]}]})",
       {TimelineKind::Pause, TimelineKind::Scene}, {TimelineKind::Camera}, {TimelineKind::Sun}, 0.5},
      {"a missing camera ends the track after the transition",
       R"({"animation_trim_start":3,"animation_tracks":[{"track_items":[{"type":"scene"}]},
          {"track_items":[{"type":"camera","cam_name":"Front"},{"type":"transition"},
                          {"type":"camera","cam_name":"Gone"},{"type":"pause"}]},
          {"track_items":[{"type":"pause"},{"type":"sun"}]}]})",
       {TimelineKind::Scene},
       {TimelineKind::Camera, TimelineKind::Transition},
       {TimelineKind::Pause, TimelineKind::Sun},
       3.0},
      {"a transition first leaves the camera track empty",
       R"({"animation_tracks":[{"track_items":[]},{"track_items":[{"type":"transition"},{"type":"pause"}]}]})",
       {TimelineKind::Scene}, {}, {TimelineKind::Sun}, 0.5},
      {"the scene's animation follows pauses when no item places it",
       R"({"animation_tracks":[{"track_items":[{"type":"pause"},{"type":"pause"}]},{"track_items":[]}]})",
       {TimelineKind::Pause, TimelineKind::Pause, TimelineKind::Scene}, {}, {TimelineKind::Sun}, 0.5},
      {"a track without items keeps the scene's animation and ends the section",
       R"({"animation_trim_start":3,"animation_tracks":[{"track_on":false},{"track_items":[]},{"track_items":[]}]})",
       {TimelineKind::Scene}, {TimelineKind::Camera}, {TimelineKind::Sun}, 0.5},
      {"a second scene item is skipped",
       R"({"animation_tracks":[{"track_items":[{"type":"scene"},{"type":"pause"},{"type":"scene"},
          {"type":"pause"}]},{"track_items":[]}]})",
       {TimelineKind::Scene, TimelineKind::Pause, TimelineKind::Pause}, {}, {TimelineKind::Sun}, 0.5},
      {"an item its track does not take ends the track",
       R"({"animation_tracks":[{"track_items":[{"type":"pause"},{"type":"camera"},{"type":"scene"}]},
          {"track_items":[{"type":"pause"},{"duration":1}]},{"track_items":[{"type":"scene"},{"type":"sun"}]}]})",
       {TimelineKind::Pause, TimelineKind::Scene}, {TimelineKind::Pause}, {TimelineKind::Sun}, 0.5},
  };
  for (const AnimationReadingCase& test : cases) {
    // Built anew for each case, because a load changes both the timeline and the world.
    TimelineWorld fixture;
    Timeline timeline = TimelineWorld::bareTimeline();
    timeline.trimStart = 0.5;
    auto& scene = timeline.tracks[Timeline::SceneTrack].items;
    scene.insert(scene.begin(), timelineItemOf(TimelineKind::Pause, 1.0));
    auto shot = timelineItemOf(TimelineKind::Camera, 2.0);
    shot->camera = fixture.front;
    // This shot separates a track left alone from one read as empty: it is still there after the
    // file with a single track, but gone once a camera track with an empty item list is read.
    timeline.tracks[Timeline::CameraTrack].items = {shot};
    fixture.load(test.json, timeline);
    EXPECT_EQ(timelineKinds(timeline.tracks[0]), test.scene) << test.name;
    EXPECT_EQ(timelineKinds(timeline.tracks[1]), test.camera) << test.name;
    EXPECT_EQ(timelineKinds(timeline.tracks[2]), test.sun) << test.name;
    EXPECT_EQ(timeline.trimStart, test.trimStart) << test.name;
  }
}

// Rates, durations and trims are held to what the timeline can play and
// count in frames; a value outside is refused and named, the rest of the
// file read.
TEST(SceneConfigAnimation, TimingsOutsideWhatFramesCountAreRefusedByName) {
  struct TimingCase {
    const char* name;
    const char* json;
    const char* refused;  // the member's path in the warning; null for none
    double fps;
    // A refused duration leaves 0 on a shot that itself stays on the track. The value -1 marks
    // files without shots, for which the checks of the items are skipped.
    double firstShot;
    double secondShot;
    double trimLeft;
    double trimStart;
  };
  // The arguments are pasted in as JSON text, so "1e300" or "-1" reach the parser just as written.
  const auto shots = [](const char* first, const char* second, const char* trim) {
    return std::string(R"({"animation_fps":30,"animation_trim_start":1,"animation_tracks":[{"track_items":[]},)") +
           R"({"track_items":[{"type":"camera","cam_name":"Front","duration":)" + first + R"(,"trim_left":)" + trim +
           R"(},{"type":"camera","cam_name":"Side","duration":)" + second + "}]}]}";
  };
  // These strings need names that last to the end of the test, because the cases below keep
  // nothing but c_str() pointers into them.
  const std::string good = shots("2", "3", "0.5");
  const std::string negative = shots("-2", "3", "0.5");
  const std::string huge = shots("1e300", "3", "0.5");
  const std::string negativeTrim = shots("2", "3", "-1");
  // 3e6 seconds are 9e7 frames at 30 a second: the second shot takes the
  // track past the frames a track may last.
  const std::string tooLong = shots("3e6", "3e6", "0");
  // Two tracks are needed even though they are empty: with a single one the loader leaves the trim
  // unread, as the case "one track changes nothing" shows.
  const auto timeline = [](const char* fps, const char* trim) {
    return std::string(R"({"animation_fps":)") + fps + R"(,"animation_trim_start":)" + trim +
           R"(,"animation_tracks":[{"track_items":[]},{"track_items":[]}]})";
  };
  const std::string zeroRate = timeline("0", "1");
  const std::string fastRate = timeline("1e6", "1");
  const std::string negativeTrimStart = timeline("30", "-3");
  const TimingCase cases[] = {
      {"good values", good.c_str(), nullptr, 30, 2, 3, 0.5, 1},
      {"a negative duration", negative.c_str(), "animation_tracks[1].track_items[0].duration", 30, 0, 3, 0.5, 1},
      {"a duration no frame counts", huge.c_str(), "animation_tracks[1].track_items[0].duration", 30, 0, 3, 0.5, 1},
      {"a negative trim", negativeTrim.c_str(), "animation_tracks[1].track_items[0].trim_left", 30, 2, 3, 0, 1},
      {"a track too long", tooLong.c_str(), "animation_tracks[1].track_items[1].duration", 30, 3e6, 0, 0, 1},
      {"no rate", zeroRate.c_str(), "animation_fps", 25, -1, -1, 0, 1},
      {"a rate past the fastest", fastRate.c_str(), "animation_fps", 25, -1, -1, 0, 1},
      {"a negative trim of the timeline", negativeTrimStart.c_str(), "animation_trim_start", 30, -1, -1, 0, 0.5},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TimelineWorld fixture;
    Timeline timeline = TimelineWorld::bareTimeline();
    // No file here sets a rate of 25 or a timeline trim of 0.5, so finding them after the load
    // means that the file's value was not applied.
    timeline.fps = 25.0;
    timeline.trimStart = 0.5;
    CapturedLog log;
    fixture.load(c.json, timeline);
    EXPECT_EQ(timeline.fps, c.fps);
    EXPECT_EQ(timeline.trimStart, c.trimStart);
    const auto& items = timeline.tracks[Timeline::CameraTrack].items;
    if (c.firstShot >= 0) {
      // Ends the test on a wrong count, since the indexing that follows would otherwise run past
      // the items.
      ASSERT_EQ(items.size(), 2u);
      EXPECT_EQ(items[0]->duration, c.firstShot);
      EXPECT_EQ(items[1]->duration, c.secondShot);
      EXPECT_EQ(items[0]->trimLeft, c.trimLeft);
    }
    if (!c.refused) {
      EXPECT_TRUE(log.lines().empty());
      continue;
    }
    ASSERT_EQ(log.lines().size(), 1u);
    // For the case "no rate" the text searched for is "member animation_fps is ". The words on
    // both sides make sure that the whole path is matched and not a part of a longer one.
    EXPECT_NE(log.lines()[0].find(std::string("member ") + c.refused + " is "), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("refused"), std::string::npos) << log.lines()[0];
  }
}

class SceneConfigAnimationFile : public ConfigFilesTest {};

// Goes through loadFile instead of a text in memory, so that there is a path for the warning to
// name. The file has no tracks at all, which shows that the rate is checked without them.
TEST_F(SceneConfigAnimationFile, ARefusedTimingNamesTheFile) {
  const std::string file = path("bad timing.pellorn");
  writeAll(file, R"({"version":1,"animation_fps":-24})");
  auto loader = createConfigLoader();
  // A result that tests as false stands for success; after a failed load the checks below would
  // say nothing about the rate.
  ASSERT_FALSE(loader->loadFile(file.c_str()));
  TimelineWorld fixture;
  Timeline timeline = TimelineWorld::bareTimeline();
  timeline.fps = 24.0;
  CapturedLog log;
  loader->loadAnimation(timeline, fixture.world, fixture.world);
  // The rate set beforehand differs from the file's in its sign alone, so a loader that dropped
  // the sign would be caught by the missing warning and not by this line.
  EXPECT_EQ(timeline.fps, 24.0);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find(file), std::string::npos) << log.lines()[0];
  EXPECT_NE(log.lines()[0].find("animation_fps is -24"), std::string::npos) << log.lines()[0];
}

// The third item names a camera the world lacks, so the track stops at two items. The transition
// ahead of it stays and gets "Side", the camera it starts from, as its target. What was read
// before the break, such as the shot's trim and the interpolation, is kept.
TEST(SceneConfigAnimation, ATransitionBeforeAMissingCameraEndsOnItsStart) {
  TimelineWorld fixture;
  Timeline timeline = TimelineWorld::bareTimeline();
  fixture.load(R"({"animation_tracks":[{"track_items":[]},{"track_items":[
      {"type":"camera","cam_name":"Side","duration":2,"trim_left":0.5},
      {"type":"transition","interpolation":"in_out_quad"},{"type":"camera","cam_name":"Gone"}]}]})",
               timeline);
  const auto& items = timeline.tracks[Timeline::CameraTrack].items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->duration, 2.0);
  EXPECT_EQ(items[0]->trimLeft, 0.5);
  EXPECT_EQ(items[1]->target.lock(), fixture.side);
  EXPECT_EQ(items[1]->interpolation, TimelineItem::InOutQuad);
}

// Four keys go in and one comes out. The first gives five numbers for its start, so the missing
// seconds become 0. The second stops at the hour and is refused with its path. The last two name
// an object the world does not have, and together they cause a single message.
TEST(SceneConfigAnimation, SunKeysNeedTheirLightAndYearToMinute) {
  TimelineWorld fixture;
  Timeline timeline = TimelineWorld::bareTimeline();
  CapturedLog log;
  fixture.load(R"({"animation_tracks":[{"track_items":[]},{"track_items":[]},{"track_items":[{"type":"sun",
      "sun_keys":[{"scene_name":"Scene/Sky/Sun","sun_datetime_start":[2024,6,21,12,30],
                   "sun_datetime_end":[2024,6,21,13,30,59]},
                  {"scene_name":"Scene/Sky/Sun","sun_datetime_start":[2024,6,21,12],
                   "sun_datetime_end":[2024,6,21,13,0]},
                  {"scene_name":"Nowhere","sun_datetime_start":[2024,6,21,12,0],
                   "sun_datetime_end":[2024,6,21,13,0]},
                  {"scene_name":"Nowhere","sun_datetime_start":[2024,6,21,12,0],
                   "sun_datetime_end":[2024,6,21,13,0]}]}]}]})",
               timeline);
  const auto& keys = timeline.tracks[Timeline::SunTrack].items[0]->sunKeys;
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], (SunKey{3, {2024, 6, 21, 12, 30, 0}, {2024, 6, 21, 13, 30, 59}}));
  EXPECT_EQ(log.countContaining("Could not find object with name 'Nowhere'"), 1u);
  EXPECT_EQ(log.countContaining("animation_tracks[2].track_items[0].sun_keys[1].sun_datetime_start"), 1u);
}

// Each load is expected to report one resolution to the world, and 0 by 0 when the file holds no
// complete pair of integers. A width of 640 with no height, or with a height of 1.5, is not taken
// over by half.
TEST(SceneConfigAnimation, AnIncompleteResolutionResetsTheTimelineResolution) {
  const std::pair<const char*, std::pair<int32_t, int32_t>> cases[] = {
      {R"({})", {0, 0}},
      {R"({"animation_playback_resolution":{"animation_playback_width":640}})", {0, 0}},
      {R"({"animation_playback_resolution":{"animation_playback_width":640,"animation_playback_height":1.5}})",
       {0, 0}},
      {R"({"animation_playback_resolution":[640,480]})", {0, 0}},
      {R"({"animation_playback_resolution":{"animation_playback_width":640,"animation_playback_height":480}})",
       {640, 480}},
  };
  for (const auto& [json, expected] : cases) {
    // The fake collects the resolutions of all loads it sees, so a world shared between cases
    // would hold more than the single entry compared below.
    TimelineWorld fixture;
    Timeline timeline = TimelineWorld::bareTimeline();
    fixture.load(json, timeline);
    EXPECT_EQ(fixture.world.resolutions, (std::vector<std::pair<int32_t, int32_t>>{expected})) << json;
  }
}

}  // namespace
}  // namespace kldx::config_test
