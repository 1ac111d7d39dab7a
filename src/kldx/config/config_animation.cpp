/*
 * Turns a timeline into JSON members and applies such members to a timeline that already exists.
 * Writing walks the tracks and makes one object of each item, with extra members that depend on
 * its kind. Reading goes through a short-lived reader that takes the frame rate first, because the
 * longest accepted durations depend on it, then rebuilds the tracks by position and reads the
 * whole animation's trims last. The order of items matters too: a transition takes its start
 * camera from the shot before it and gets its target from the shot after it.
 */
#include "kldx/config/config_animation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kldx/config/config_member_reader.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

// Indexed by TimelineItem::Kind, so the order must follow that enum; Other, at index 0, has no
// name.
constexpr const char* kTimelineItemTypes[] = {nullptr, "camera", "transition", "pause", "scene", "sun"};
// Indexed by the TimelineItem::Interpolation values 0 to 3. The reader compares against these
// words as literals, so a renamed entry has to change in readItem as well.
constexpr const char* kTimelineInterpolationNames[] = {"linear", "in_quad", "out_quad", "in_out_quad"};

struct TimelineSceneFlagKey {
  const char* member;
  uint32_t bit;
};
// Shared by the writer and the reader, so a flag added here is both saved and loaded. The bits
// have gaps (frame interpolation is bit 8), which is why they are listed and not derived from the
// position.
constexpr TimelineSceneFlagKey kTimelineSceneFlagKeys[] = {
    {"use_camera", TimelineItem::UseCamera},
    {"use_lights", TimelineItem::UseLights},
    {"use_objects", TimelineItem::UseObjects},
    {"use_materials_and_textures", TimelineItem::UseMaterials},
    {"use_frame_interpolation", TimelineItem::UseFrameInterpolation},
};

// A shot this short is reported as a momentary cut.
constexpr double kTransientShotFrames = 2.0;
// Date-time arrays need the year to the minute; the second may be missing.
constexpr rapidjson::SizeType kSunDateTimeLeastFields = 5;

// The fields go out by position, year first and second last; readSunDateTime picks them up by the
// same positions.
rapidjson::Value sunDateTimeJSON(const SunDateTime& time, JsonAllocator& allocator) {
  rapidjson::Value array(rapidjson::kArrayType);
  for (const int32_t field : {time.year, time.month, time.day, time.hour, time.minute, time.second}) {
    array.PushBack(field, allocator);
  }
  return array;
}

void addTimelineItem(rapidjson::Value& items, const TimelineItem& item, double fps,
                     const SceneObjectDirectory& objects, JsonAllocator& allocator) {
  rapidjson::Value object(rapidjson::kObjectType);
  addJsonType(object, kTimelineItemTypes[static_cast<size_t>(item.kind)], allocator);
  addJsonDouble(object, "duration", item.duration, allocator);
  addJsonDouble(object, "trim_left", item.trimLeft, allocator);
  addJsonDouble(object, "trim_right", item.trimRight, allocator);
  switch (item.kind) {
    case TimelineItem::Kind::Camera:
      // Derived from the length and the rate: at 24 frames a second a shot of 0.05 s lasts 1.2
      // frames and is transient, one of 0.1 s lasts 2.4 and is not. Loading ignores this member.
      addJsonBool(object, "cam_transient", item.duration * fps < kTransientShotFrames, allocator);
      // The item holds its camera weakly, so a shot whose camera has been deleted is written
      // without a name.
      if (const auto camera = item.camera.lock()) addJsonString(object, "cam_name", camera->name, allocator);
      addJsonFloat(object, "cam_transition_bendiness", item.bendiness, allocator);
      break;
    case TimelineItem::Kind::Transition: {
      // The value is a plain integer and is about to index the name table; anything outside 0 to 3
      // is written as "linear".
      const bool known = item.interpolation >= TimelineItem::Linear && item.interpolation <= TimelineItem::InOutQuad;
      // StringRef stores the pointer without copying, which works because the names are static and
      // outlive the document.
      object.AddMember("interpolation",
                       rapidjson::StringRef(kTimelineInterpolationNames[known ? item.interpolation : 0]),
                       allocator);
      break;
    }
    case TimelineItem::Kind::Scene:
      for (const TimelineSceneFlagKey& key : kTimelineSceneFlagKeys) {
        // Cleared flags are written as false and not left out, because on loading an absent flag
        // leaves its bit as it was.
        addJsonBool(object, key.member, (item.sceneFlags & key.bit) != 0, allocator);
      }
      break;
    case TimelineItem::Kind::Sun: {
      rapidjson::Value keys(rapidjson::kArrayType);
      for (const SunKey& key : item.sunKeys) {
        rapidjson::Value keyObject(rapidjson::kObjectType);
        addObjectRef(keyObject, key.objectId, objects, allocator);
        keyObject.AddMember("sun_datetime_start", sunDateTimeJSON(key.start, allocator), allocator);
        keyObject.AddMember("sun_datetime_end", sunDateTimeJSON(key.end, allocator), allocator);
        keys.PushBack(keyObject, allocator);
      }
      object.AddMember("sun_keys", keys, allocator);
      break;
    }
    case TimelineItem::Kind::Pause:
    case TimelineItem::Kind::Other:
      break;
  }
  // RapidJSON moves the value into the array and leaves `object` null, so this has to come last.
  items.PushBack(object, allocator);
}

std::string timelineIndexPath(const std::string& path, rapidjson::SizeType index) {
  return path + "[" + std::to_string(index) + "]";
}

// A date-time array of integers, at least year to minute.
bool readSunDateTime(const MemberReader& reader, const char* name, SunDateTime& out) {
  const rapidjson::Value* array = reader.array(name);
  if (!array) return false;
  // IsInt also refuses numbers written with a fraction, such as 30.0, so GetInt below is valid for
  // each element.
  if (array->Size() < kSunDateTimeLeastFields ||
      !std::all_of(array->Begin(), array->End(), [](const rapidjson::Value& v) { return v.IsInt(); })) {
    reader.warnKind(name);
    return false;
  }
  // Positions past the end read as 0: [2024, 6, 21, 12, 30] gives second 0. Elements after the
  // sixth are ignored.
  const auto field = [array](rapidjson::SizeType i) { return i < array->Size() ? (*array)[i].GetInt() : 0; };
  out = SunDateTime{field(0), field(1), field(2), field(3), field(4), field(5)};
  return true;
}

// Serves one load. It keeps references to its arguments, the file name included, so it must not
// outlive the call that made it. m_trackSeconds and m_placedOwn describe the track being read and
// start afresh in readTrack.
class TimelineReader {
 public:
  TimelineReader(Timeline& timeline, TimelineServices& app, const SceneObjectDirectory& objects,
                 ObjectRefFinder& finder, const std::string& fileName)
      : m_timeline(timeline), m_app(app), m_objects(objects), m_finder(finder), m_fileName(fileName) {
    // The animations that belong to the scene and the sun are found before
    // anything changes: resetting their tracks must not lose them.
    m_scene = firstOfKind(Timeline::SceneTrack, TimelineItem::Kind::Scene);
    m_sun = firstOfKind(Timeline::SunTrack, TimelineItem::Kind::Sun);
  }

  void read(const rapidjson::Value& doc) {
    const MemberReader top(doc, "");
    readResolution(top);
    // Must come before the tracks, since mostSeconds divides by this rate. A refused rate leaves
    // the timeline's earlier one in force.
    readTiming(top, "animation_fps", kTimelineLeastFps, kTimelineMostFps, m_timeline.fps);
    const rapidjson::Value* tracks = top.array("animation_tracks");
    // With fewer than two tracks the timeline keeps its tracks and trims, though resolution and
    // rate have been applied already.
    if (!tracks || tracks->Size() < 2) return;
    // Tracks beyond the timeline's three are ignored; a file with two leaves the sun track as it
    // was.
    const rapidjson::SizeType count = std::min<rapidjson::SizeType>(tracks->Size(), m_timeline.tracks.size());
    for (rapidjson::SizeType i = 0; i < count; ++i) {
      // A track without an item array stops the load here: later tracks and both trims keep their
      // earlier values.
      if (!readTrack((*tracks)[i], i, timelineIndexPath("animation_tracks", i))) return;
    }
    readTiming(top, "animation_trim_start", 0.0, mostSeconds(0.0), m_timeline.trimStart);
    readTiming(top, "animation_trim_end", 0.0, mostSeconds(0.0), m_timeline.trimEnd);
  }

 private:
  // Returns a shared owner, so the item survives the clearing of its track; null when the track
  // has none of that kind.
  std::shared_ptr<TimelineItem> firstOfKind(size_t track, TimelineItem::Kind kind) const {
    const auto& items = m_timeline.tracks[track].items;
    const auto found =
        std::find_if(items.begin(), items.end(), [kind](const auto& item) { return item->kind == kind; });
    return found != items.end() ? *found : nullptr;
  }

  // The seconds a track that already lasts `used` seconds has left, at the
  // timeline's rate (the fastest one while it has none).
  double mostSeconds(double used) const {
    const double fps = m_timeline.fps;
    // At 25 frames a second a track may last 1.0e8 / 25 = 4,000,000 s, so after 3,999,990 s there
    // are 10 left. A rate still at 0 counts as 1000, which gives 100,000 s.
    const double rate = fps >= kTimelineLeastFps && fps <= kTimelineMostFps ? fps : kTimelineMostFps;
    // Clamped at zero, so a full track still accepts items of zero length.
    return std::max(0.0, kTimelineMostFrames / rate - used);
  }

  // A member that is a number within [least, most] into `out`; any other
  // number is refused, reported with the file and the member.
  void readTiming(const MemberReader& reader, const char* name, double least, double most, double& out) const {
    double value = 0.0;
    if (!reader.get(name, value, jsonGetDouble)) return;
    // Both limits are allowed values. On refusal `out` keeps what it held, so callers rely on its
    // earlier value as the fallback.
    if (std::isfinite(value) && value >= least && value <= most) {
      out = value;
      return;
    }
    logWarning("Configuration file %s: member %s is %g, outside %g to %g; refused", m_fileName.c_str(),
               reader.childPath(name).c_str(), value, least, most);
  }

  void readResolution(const MemberReader& top) {
    int32_t width = 0;
    int32_t height = 0;
    if (const rapidjson::Value* resolution = top.object("animation_playback_resolution")) {
      const MemberReader reader(*resolution, top.childPath("animation_playback_resolution"));
      if (!reader.get("animation_playback_width", width, jsonGetInt) ||
          !reader.get("animation_playback_height", height, jsonGetInt)) {
        // Both go back to zero because the width may have been read before the height failed: 1920
        // without a height becomes 0 by 0, not 1920 by 0.
        width = 0;
        height = 0;
      }
    }
    // Called on each load, also when the member is missing, so a resolution from an earlier
    // configuration does not stay in force.
    m_app.onTimelineResolutionChange(width, height, true);
  }

  // False when the track has no items, which ends the section.
  bool readTrack(const rapidjson::Value& value, size_t index, const std::string& path) {
    if (!value.IsObject()) {
      logWarning("Configuration member %s has an unexpected type; skipped", path.c_str());
      // True means go on with the next track; this one keeps the items it had.
      return true;
    }
    TimelineTrack& track = m_timeline.tracks[index];
    const MemberReader reader(value, path);
    // The scene's and the sun's items live on through m_scene and m_sun; other items lose this
    // track's ownership here.
    track.items.clear();
    m_trackSeconds = 0.0;
    track.on = true;
    reader.get("track_on", track.on, jsonGetBool);
    const rapidjson::Value* items = reader.array("track_items");
    m_placedOwn = false;
    for (rapidjson::SizeType i = 0; items && i < items->Size(); ++i) {
      const std::string itemPath = timelineIndexPath(reader.childPath("track_items"), i);
      if (!(*items)[i].IsObject()) {
        logWarning("Configuration member %s has an unexpected type; skipped", itemPath.c_str());
        continue;
      }
      // Items placed before the one that ends the track stay on it.
      if (!readItem((*items)[i], index, itemPath)) break;
    }
    // The scene's and the sun's animations are never lost, also when the
    // track's items are missing.
    const std::shared_ptr<TimelineItem>* own = index == Timeline::SceneTrack ? &m_scene
                                               : index == Timeline::SunTrack ? &m_sun
                                                                             : nullptr;
    // Reached also after an early break, so the item lands behind whatever was read.
    if (own && *own && !m_placedOwn) track.items.push_back(*own);
    return items != nullptr;
  }

  // False when the item ends the track.
  bool readItem(const rapidjson::Value& value, size_t trackIndex, const std::string& path) {
    const MemberReader reader(value, path);
    std::string kind;
    if (!reader.get("type", kind, jsonGetByteArray)) return false;
    TimelineTrack& track = m_timeline.tracks[trackIndex];
    std::shared_ptr<TimelineItem> item;
    bool reused = false;  // the scene's or the sun's own animation
    // Pauses are accepted on every track; the other kinds only on their own.
    if (kind == "pause") {
      item = std::make_shared<TimelineItem>();
      item->kind = TimelineItem::Kind::Pause;
    } else if (trackIndex == Timeline::SceneTrack && kind == "scene") {
      // Only the first such item places the scene's animation; later ones
      // are skipped.
      if (!m_scene || m_placedOwn) return true;
      // The existing item is changed in place, not copied, so other holders of it see the loaded
      // values.
      item = m_scene;
      reused = true;
      for (const TimelineSceneFlagKey& key : kTimelineSceneFlagKeys) {
        if (bool on = false; reader.get(key.member, on, jsonGetBool)) {
          // Only the named bit changes: with flags 0b111, "use_lights" false gives 0b101.
          item->sceneFlags = on ? item->sceneFlags | key.bit : item->sceneFlags & ~key.bit;
        }
      }
    } else if (trackIndex == Timeline::SunTrack && kind == "sun") {
      if (!m_sun || m_placedOwn) return true;
      item = m_sun;
      reused = true;
      readSunKeys(reader, *item);
    } else if (trackIndex == Timeline::CameraTrack && kind == "camera") {
      item = cameraShot(reader, track);
      // The missing camera ends the track, since the items after it may build on this shot.
      if (!item) return false;
    } else if (trackIndex == Timeline::CameraTrack && kind == "transition") {
      const TimelineItem* shot = track.items.empty() ? nullptr : track.items.back().get();
      // A transition must directly follow a shot; after a pause, another transition or nothing it
      // ends the track.
      if (!shot || shot->kind != TimelineItem::Kind::Camera) return false;
      item = std::make_shared<TimelineItem>();
      item->kind = TimelineItem::Kind::Transition;
      // Only the start is known here. The target stays empty until a shot comes directly after and
      // cameraShot fills it in.
      item->camera = shot->camera;
      std::string name;
      reader.get("interpolation", name, jsonGetByteArray);
      // A missing or unknown name falls back to linear.
      item->interpolation = name == "in_out_quad" ? TimelineItem::InOutQuad
                            : name == "in_quad"   ? TimelineItem::InQuad
                            : name == "out_quad"  ? TimelineItem::OutQuad
                                                  : TimelineItem::Linear;
    } else {
      // An unknown type, or a known one on the wrong track such as "camera" on the scene track,
      // ends the track.
      return false;
    }
    // The scene's animation keeps the length of the scene's own frames.
    if (item != m_scene) readTiming(reader, "duration", 0.0, mostSeconds(m_trackSeconds), item->duration);
    // The scene's own length counts as well, so pauses after it get only what remains.
    m_trackSeconds += item->duration;
    // Trims are bounded by the longest possible track, not by the item's duration.
    readTiming(reader, "trim_left", 0.0, mostSeconds(0.0), item->trimLeft);
    readTiming(reader, "trim_right", 0.0, mostSeconds(0.0), item->trimRight);
    m_placedOwn = m_placedOwn || reused;
    // The pointer is moved away, so the uses of `item` above must stay before this.
    track.items.push_back(std::move(item));
    return true;
  }

  // A shot of the named camera, the transition before it ending on it; null
  // when the camera is gone, the transition then ending on its start camera.
  std::shared_ptr<TimelineItem> cameraShot(const MemberReader& reader, TimelineTrack& track) const {
    KUtils::CharString name;
    reader.get("cam_name", name, jsonGetString);
    const std::shared_ptr<const SavedCameraRecord> camera = m_app.findCameraByName(name);
    // Only a transition directly before the shot is completed; with anything else in between there
    // is none to update.
    TimelineItem* transition = !track.items.empty() && track.items.back()->kind == TimelineItem::Kind::Transition
                                   ? track.items.back().get()
                                   : nullptr;
    if (!camera) {
      // A transition from A to a deleted camera becomes one from A to A, so its target is not left
      // empty.
      if (transition) transition->target = transition->camera;
      return nullptr;
    }
    auto shot = std::make_shared<TimelineItem>();
    shot->kind = TimelineItem::Kind::Camera;
    shot->camera = camera;
    reader.get("cam_transition_bendiness", shot->bendiness, jsonGetFloat);
    if (transition) transition->target = camera;
    return shot;
  }

  void readSunKeys(const MemberReader& reader, TimelineItem& sun) {
    // The old keys go even when the file has no "sun_keys", which leaves the sun item without
    // movements.
    sun.sunKeys.clear();
    const rapidjson::Value* keys = reader.array("sun_keys");
    for (rapidjson::SizeType i = 0; keys && i < keys->Size(); ++i) {
      const std::string path = timelineIndexPath(reader.childPath("sun_keys"), i);
      if (!(*keys)[i].IsObject()) {
        logWarning("Configuration member %s has an unexpected type; skipped", path.c_str());
        continue;
      }
      const MemberReader keyReader((*keys)[i], path);
      SunKey key;
      const std::optional<int32_t> light = m_finder.find((*keys)[i], m_objects, path);
      // The checks stop at the first failure, and a key is added only when its light was found and
      // both times are valid; one bad key does not affect the others.
      if (light && readSunDateTime(keyReader, "sun_datetime_start", key.start) &&
          readSunDateTime(keyReader, "sun_datetime_end", key.end)) {
        key.objectId = *light;
        sun.sunKeys.push_back(key);
      }
    }
  }

  Timeline& m_timeline;
  TimelineServices& m_app;
  const SceneObjectDirectory& m_objects;
  ObjectRefFinder& m_finder;
  // Shared ownership keeps this item alive between the clearing of its track and its return to it.
  std::shared_ptr<TimelineItem> m_scene;
  std::shared_ptr<TimelineItem> m_sun;
  const std::string& m_fileName;
  bool m_placedOwn = false;  // the track's own animation was placed by an item
  double m_trackSeconds = 0.0;  // the durations of the track's items so far
};

}  // namespace

// AddMember appends without looking for duplicates, so `doc` should not hold these members yet.
// Width and height come from the caller because the timeline does not store them.
void addAnimationSection(rapidjson::Value& doc, const Timeline& timeline, int32_t width, int32_t height,
                         const SceneObjectDirectory& objects, JsonAllocator& allocator) {
  rapidjson::Value resolution(rapidjson::kObjectType);
  addJsonInt(resolution, "animation_playback_width", width, allocator);
  addJsonInt(resolution, "animation_playback_height", height, allocator);
  doc.AddMember("animation_playback_resolution", resolution, allocator);
  addJsonDouble(doc, "animation_fps", timeline.fps, allocator);
  addJsonDouble(doc, "animation_trim_start", timeline.trimStart, allocator);
  addJsonDouble(doc, "animation_trim_end", timeline.trimEnd, allocator);
  rapidjson::Value tracks(rapidjson::kArrayType);
  // Empty tracks are written too: the reader assigns tracks by position, so leaving one out would
  // shift those after it.
  for (const TimelineTrack& track : timeline.tracks) {
    rapidjson::Value object(rapidjson::kObjectType);
    addJsonBool(object, "track_on", track.on, allocator);
    rapidjson::Value items(rapidjson::kArrayType);
    for (const auto& item : track.items) addTimelineItem(items, *item, timeline.fps, objects, allocator);
    object.AddMember("track_items", items, allocator);
    tracks.PushBack(object, allocator);
  }
  doc.AddMember("animation_tracks", tracks, allocator);
}

void loadAnimationSection(const rapidjson::Value& doc, Timeline& timeline, TimelineServices& app,
                          const SceneObjectDirectory& objects, ObjectRefFinder& finder, const std::string& fileName) {
  // The reader is a temporary that ends with this statement, so its references stay valid
  // throughout.
  TimelineReader(timeline, app, objects, finder, fileName).read(doc);
}

}  // namespace kldx
