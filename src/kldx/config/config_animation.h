#pragma once
// The application's timeline as the configuration file keeps it
// ("animation_playback_resolution", "animation_fps", the whole animation's
// trims and "animation_tracks"). The animation editor's undo snapshot is this
// section alone.

#include <rapidjson/document.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kldx/config/config_object_refs.h"
#include "kldx/config/json_helpers.h"
#include "kldx/config/saved_cameras.h"

namespace kldx {

// A start and an end of one sun movement.
struct SunDateTime {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;

  bool operator==(const SunDateTime&) const = default;
};

// One sun light moved by the sun item.
struct SunKey {
  int32_t objectId = -1;
  SunDateTime start;
  SunDateTime end;

  bool operator==(const SunKey&) const = default;
};

// One item of a track; the members past the trims belong to its kind.
struct TimelineItem {
  enum class Kind { Other, Camera, Transition, Pause, Scene, Sun };
  // Bits of `sceneFlags`: what the scene's own animation plays.
  static constexpr uint32_t UseCamera = 1u << 0;
  static constexpr uint32_t UseLights = 1u << 1;
  static constexpr uint32_t UseObjects = 1u << 2;
  static constexpr uint32_t UseMaterials = 1u << 3;
  static constexpr uint32_t UseFrameInterpolation = 1u << 8;
  // Values of `interpolation`.
  enum Interpolation : int32_t { Linear = 0, InQuad = 1, OutQuad = 2, InOutQuad = 3 };

  Kind kind = Kind::Other;
  double duration = 0.0;  // seconds
  double trimLeft = 0.0;
  double trimRight = 0.0;
  // A shot's camera; a transition's start and target cameras.
  std::weak_ptr<const SavedCameraRecord> camera;
  std::weak_ptr<const SavedCameraRecord> target;
  float bendiness = 0.0f;  // shots
  int32_t interpolation = Linear;
  uint32_t sceneFlags = 0;
  std::vector<SunKey> sunKeys;
};

struct TimelineTrack {
  bool on = true;
  std::vector<std::shared_ptr<TimelineItem>> items;  // in play order
};

// The application's animation: the scene track (the scene's own animation
// and pauses), the camera track (shots, transitions, pauses) and the sun
// track (the sun movement and pauses).
struct Timeline {
  static constexpr size_t SceneTrack = 0;
  static constexpr size_t CameraTrack = 1;
  static constexpr size_t SunTrack = 2;

  double fps = 0.0;
  double trimStart = 0.0;  // seconds
  double trimEnd = 0.0;
  std::array<TimelineTrack, 3> tracks;
};

// The saved camera of that object name, or null.
class SavedCameraLookup {
 public:
  virtual std::shared_ptr<const SavedCameraRecord> findCameraByName(const KUtils::CharString& name) const = 0;

 protected:
  ~SavedCameraLookup() = default;
};

// What the animation section asks of the application.
class TimelineServices : public SavedCameraLookup {
 public:
  // The timeline's playback resolution; 0 by 0 resets it.
  virtual void onTimelineResolutionChange(int32_t width, int32_t height, bool fromConfig) = 0;

 protected:
  ~TimelineServices() = default;
};

// Adds the section's members to the top level.
void addAnimationSection(rapidjson::Value& doc, const Timeline& timeline, int32_t width, int32_t height,
                         const SceneObjectDirectory& objects, JsonAllocator& allocator);

// The rates a timeline plays at, in frames a second, and the frames one of
// its tracks may last: over 48 days at 24 frames a second, and far inside
// what a frame number counts.
inline constexpr double kTimelineLeastFps = 0.01;
inline constexpr double kTimelineMostFps = 1000.0;
inline constexpr double kTimelineMostFrames = 1.0e8;

// Applies the section to the timeline. The scene and sun animations already
// on their tracks are kept and placed where the file puts them, else
// appended to their track again. A rate outside the timeline's rates, and a
// duration or trim that is negative or takes its track past the frames a
// track may last, is refused with `fileName` and the member's path.
void loadAnimationSection(const rapidjson::Value& doc, Timeline& timeline, TimelineServices& app,
                          const SceneObjectDirectory& objects, ObjectRefFinder& finder, const std::string& fileName);

}  // namespace kldx
