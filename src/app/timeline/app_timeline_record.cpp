// The animation tree to and from the configuration file's record of it:
// saves, loads and the animation editor's undo snapshots go through it.
// Shots and transitions name their camera slots; a load makes the camera
// items again with their handlers.
#include <map>

#include "app/timeline/app_timeline.h"

#include "anim/camera_animation.h"
#include "app/config/config_save_scene.h"
#include "app/timeline/timeline_record.h"
#include "app/tirsel_app.h"
#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "app/shell_text.h"

namespace {

// The objects of a renderer without a scene: none is found.
class NoSceneObjects final : public kldx::SceneObjectDirectory {
 public:
  bool isNewObject(int32_t) const override { return false; }
  KUtils::CharString name(int32_t) const override { return {}; }
  KUtils::CharString fullName(int32_t) const override { return {}; }
  std::optional<int32_t> findByFullName(const KUtils::CharString&) const override { return std::nullopt; }
};

kldx::SunDateTime sunDateTime(int year, int month, int day, int hour, int minute, int second) {
  return {year, month, day, hour, minute, second};
}

// The record puts the year first while SunKey takes day, month, year, so both converters reorder
// by position: 21 June 2024 is stored as 2024, 6, 21 and comes back through sunKeyOf as 21, 6,
// 2024.
kldx::SunKey sunKeyRecord(const SunKey& key) {
  return {static_cast<int32_t>(key.sunId),
          sunDateTime(key.startYear, key.startMonth, key.startDay, key.startHour, key.startMinute, key.startSecond),
          sunDateTime(key.endYear, key.endMonth, key.endDay, key.endHour, key.endMinute, key.endSecond)};
}

SunKey sunKeyOf(const kldx::SunKey& record) {
  const kldx::SunDateTime& s = record.start;
  const kldx::SunDateTime& e = record.end;
  return {static_cast<uint32_t>(record.objectId), s.day, s.month, s.year, s.hour, s.minute, s.second,
          e.day, e.month, e.year, e.hour, e.minute, e.second};
}

// The saved cameras a record names, by slot: only their names are read.
class SlotRecords {
 public:
  explicit SlotRecords(TimelineRecord& record) : record(record) {}

  // Gives one shared record per slot, so two shots of the same slot point to the same saved
  // camera. A null slot gives an empty pointer.
  std::weak_ptr<const kldx::SavedCameraRecord> of(const CameraConfig* slot) {
    if (!slot) return {};
    auto& made = bySlot[slot];
    if (!made) {
      auto camera = std::make_shared<kldx::SavedCameraRecord>();
      camera->name = charStringOf(slot->objectName());
      made = camera;
      // The weak pointers handed out depend on this list: the map goes away with the helper when
      // savedTimeline returns, and the record's own list then keeps the cameras alive.
      record.cameras.push_back(std::move(camera));
    }
    return made;
  }

 private:
  TimelineRecord& record;
  std::map<const CameraConfig*, std::shared_ptr<const kldx::SavedCameraRecord>> bySlot;
};

// What the file's animation section asks of the application while it is
// read: the slots its shots name, and the playback resolution.
class TimelineLoading final : public kldx::TimelineServices {
 public:
  explicit TimelineLoading(TirselApp& app) : app(app) {}

  // Each call makes a new record, also for a name asked before; slotOf leads from its address back
  // to the slot.
  std::shared_ptr<const kldx::SavedCameraRecord> findCameraByName(const KUtils::CharString& name) const override {
    CameraConfig* slot = app.findCameraByName(qStringOf(name));
    if (!slot) return nullptr;
    auto camera = std::make_shared<kldx::SavedCameraRecord>();
    camera->name = name;
    slots[camera.get()] = slot;
    // Items hold their camera weakly, so this list keeps the records alive until the tracks are
    // rebuilt; otherwise lock would give null and the shots would lose their slots.
    kept.push_back(camera);
    return camera;
  }
  void onTimelineResolutionChange(int32_t width, int32_t height, bool fromConfig) override {
    app.onTimelineResolutionChange(width, height, fromConfig);
  }

  // An empty or expired pointer locks to null, which is not a key of the map, so it ends as no
  // slot, like a record that findCameraByName did not make.
  CameraConfig* slotOf(const std::weak_ptr<const kldx::SavedCameraRecord>& camera) const {
    const auto found = slots.find(camera.lock().get());
    return found != slots.end() ? found->second : nullptr;
  }

 private:
  TirselApp& app;
  mutable std::map<const kldx::SavedCameraRecord*, CameraConfig*> slots;
  mutable std::vector<std::shared_ptr<const kldx::SavedCameraRecord>> kept;
};

// The tracks made again from the record: the camera items anew, the scene
// and sun animations placed where the record puts them.
void rebuildTracks(AppTimeline& owner, const kldx::Timeline& timeline, const TimelineLoading& loading) {
  AnimationTracks& tree = owner.animationTracks();
  // The position here is the index into timeline.tracks; savedTimeline uses the same order, and
  // changing one alone would put items on another track.
  const std::array<AnimationGroupSequential*, 3> groups{tree.scene, tree.cameras, tree.sun};
  for (AnimationGroupSequential* group : groups) tree.clear(*group);
  for (size_t t = 0; t < groups.size(); ++t) {
    AnimationGroupSequential& group = *groups[t];
    const kldx::TimelineTrack& track = timeline.tracks[t];
    CameraAnimation* lastShot = nullptr;
    const kldx::TimelineItem* pendingTransition = nullptr;
    const auto place = [&group](Animation* item, const kldx::TimelineItem& record) {
      item->setTrimStart(record.trimLeft);
      item->setTrimEnd(record.trimRight);
      group.insertAnimation(item, -1);
    };
    // A transition joins the shot before it to the next one.
    const auto joinTo = [&](CameraAnimation* next) {
      // Does nothing until a transition is waiting and a shot came before it, so it can be called
      // for each shot. The check also covers the call after the loop on a track without shots,
      // where next is null.
      if (!pendingTransition || !lastShot) return;
      CameraTransitionAnimation* transition = owner.createCameraTransitionAnimation(lastShot, next);
      transition->setSpan(0.0, pendingTransition->duration);
      transition->easing = pendingTransition->interpolation;
      place(transition, *pendingTransition);
      pendingTransition = nullptr;
    };
    for (const auto& item : track.items) {
      switch (item->kind) {
        case kldx::TimelineItem::Kind::Pause: {
          NullAnimation* pause = owner.createNullAnimation();
          pause->setSpan(0.0, item->duration);
          place(pause, *item);
          break;
        }
        case kldx::TimelineItem::Kind::Camera: {
          CameraAnimation* shot = owner.createCameraAnimation(loading.slotOf(item->camera));
          // A slot that is not found drops the shot but leaves lastShot and the waiting transition
          // as they are: shot A, a transition, a lost shot and shot C give a transition from A to
          // C.
          if (!shot) break;
          shot->setSpan(0.0, item->duration);
          shot->bendiness = item->bendiness;
          // The transition goes in ahead of the shot it leads to. For shot A, transition, shot B,
          // the transition is only remembered when met, made here once B exists, placed, and then
          // B follows it.
          joinTo(shot);
          place(shot, *item);
          lastShot = shot;
          break;
        }
        case kldx::TimelineItem::Kind::Transition:
          pendingTransition = item.get();
          break;
        case kldx::TimelineItem::Kind::Scene:
          // The scene and sun animations are the tree's own objects, so they are filled in again
          // and not created.
          tree.sceneAnimation->useFlags = static_cast<int32_t>(item->sceneFlags);
          place(tree.sceneAnimation, *item);
          break;
        case kldx::TimelineItem::Kind::Sun:
          tree.sunAnimation->keys.clear();
          for (const kldx::SunKey& key : item->sunKeys) tree.sunAnimation->keys.push_back(sunKeyOf(key));
          // The record holds a duration but no start, so the animation keeps the start it has.
          tree.sunAnimation->setSpan(tree.sunAnimation->start(), item->duration);
          place(tree.sunAnimation, *item);
          break;
        case kldx::TimelineItem::Kind::Other:
          break;
      }
    }
    // A last transition with no shot after it keeps its time on the shot
    // before.
    joinTo(lastShot);
    group.setEnabled(track.on);
  }
  // A rate of zero or less leaves the root's own. With false the times stay and the frame numbers
  // follow.
  if (timeline.fps > 0.0) tree.root->setFps(timeline.fps, false);
  tree.root->setTrimStart(timeline.trimStart);
  tree.root->setTrimEnd(timeline.trimEnd);
}

}  // namespace

// Walks the three groups and turns children into items by their class; durations and trims are
// copied alike for all kinds. The caller owns the record and has to keep it while using the items'
// weak camera pointers.
std::unique_ptr<TimelineRecord> AppTimeline::savedTimeline() const {
  auto record = std::make_unique<TimelineRecord>();
  SlotRecords slots(*record);
  kldx::Timeline& timeline = record->timeline;
  const AnimationTracks& tree = *tracks;
  timeline.fps = tree.root->fps();
  timeline.trimStart = tree.root->trimStart();
  timeline.trimEnd = tree.root->trimEnd();
  const std::array<const AnimationGroupSequential*, 3> groups{tree.scene, tree.cameras, tree.sun};
  for (size_t t = 0; t < groups.size(); ++t) {
    kldx::TimelineTrack& track = timeline.tracks[t];
    track.on = groups[t]->isEnabled();
    for (const Animation* child : groups[t]->children()) {
      auto item = std::make_shared<kldx::TimelineItem>();
      item->duration = child->duration();
      item->trimLeft = child->trimStart();
      item->trimRight = child->trimEnd();
      if (qobject_cast<const NullAnimation*>(child)) {
        item->kind = kldx::TimelineItem::Kind::Pause;
      } else if (const auto* shot = qobject_cast<const CameraAnimation*>(child)) {
        // Without its slot a shot has no name to be saved under, so it is left out and the track
        // holds fewer items than the group.
        if (!shot->camera) continue;
        item->kind = kldx::TimelineItem::Kind::Camera;
        item->camera = slots.of(shot->camera);
        item->bendiness = shot->bendiness;
      } else if (const auto* transition = qobject_cast<const CameraTransitionAnimation*>(child)) {
        item->kind = kldx::TimelineItem::Kind::Transition;
        item->interpolation = transition->easing;
      } else if (const auto* scene = qobject_cast<const SceneAnimation*>(child)) {
        item->kind = kldx::TimelineItem::Kind::Scene;
        // The flags keep their bit pattern: -1 is stored as 4294967295 and cast back to -1 in
        // rebuildTracks.
        item->sceneFlags = static_cast<uint32_t>(scene->useFlags);
      } else if (const auto* sun = qobject_cast<const SunAnimation*>(child)) {
        item->kind = kldx::TimelineItem::Kind::Sun;
        for (const SunKey& key : sun->keys) item->sunKeys.push_back(sunKeyRecord(key));
      } else {
        continue;
      }
      track.items.push_back(std::move(item));
    }
  }
  record->resolution = links.timelineResolution();
  return record;
}

// Reads the section into a record of the present tree and rebuilds the tracks from it afterwards.
// The groups are cleared only in rebuildTracks, once reading is done.
void AppTimeline::loadTimeline(kldx::ConfigLoad& reader) {
  // The record starts as the tree is: its scene and sun items stand for
  // the scene and sun animations, which the reader keeps.
  const std::unique_ptr<TimelineRecord> record = savedTimeline();
  kldx::Timeline& timeline = record->timeline;
  // Owns the camera records that the read items point to weakly, so it has to live until
  // rebuildTracks returns.
  TimelineLoading loading(app);
  ViewportRendering* renderer = app.viewportRenderer();
  const std::unique_ptr<ConfigSaveScene> scene = renderer ? renderer->makeConfigSaveScene() : nullptr;
  const NoSceneObjects noObjects;
  reader.loadAnimation(timeline, loading, scene ? static_cast<const kldx::SceneObjectDirectory&>(*scene) : noObjects);
  rebuildTracks(*this, timeline, loading);
}

// Writes the tree as configuration text, which restoreAnimationSnapshot reads back. Shots carry
// their slot's name, so a restore finds only slots that still have that name.
KUtils::CharString AppTimeline::animationSnapshot() const {
  const std::unique_ptr<TimelineRecord> record = savedTimeline();
  const std::unique_ptr<kldx::ConfigSave> saver = kldx::createConfigSaver();
  ViewportRendering* renderer = app.viewportRenderer();
  const std::unique_ptr<ConfigSaveScene> scene = renderer ? renderer->makeConfigSaveScene() : nullptr;
  const NoSceneObjects noObjects;
  saver->saveAnimation(record->timeline, record->resolution.width(), record->resolution.height(),
                       scene ? static_cast<const kldx::SceneObjectDirectory&>(*scene) : noObjects);
  return saver->saveToString();
}

void AppTimeline::restoreAnimationSnapshot(const KUtils::CharString& snapshot) {
  const std::unique_ptr<kldx::ConfigLoad> loader = kldx::createConfigLoader();
  // A non-zero result from parse ends the restore before loadTimeline, with the tree as it was. A
  // null string is parsed as empty text.
  if (loader->parse(snapshot.ptr() ? snapshot.ptr() : "")) return;
  loadTimeline(*loader);
}
