/*
 * Stands in for the application behind the timeline editor, so that tests can drive edits and
 * check them as text. The constructor hangs three tracks under one root, and the `create...`
 * methods make items that the caller still has to insert in a track. An edit is recorded by
 * opening a record before it, capturing after it and handing the record back; the finished records
 * stay in `records` for the test to inspect.
 */
#pragma once
// An animation tree with the application's three tracks and the items the
// timeline editor asks for, and undo records that keep a text of the
// tracks before and after each edit.

#include <QGuiApplication>
#include <QPixmap>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "anim/animation_group.h"
#include "anim/camera_animation.h"
#include "anim/camera_config.h"
#include "anim/scene_animation.h"
#include "anim/sun_animation.h"
#include "gui/timeline/animation_editing.h"

namespace gui_test {

class FakeTimelineEditing final : public AnimationEditing {
 public:
  FakeTimelineEditing() {
    root.setObjectName(QStringLiteral("Root"));
    scene->setObjectName(QStringLiteral("Scene Animation"));
    cameras->setObjectName(QStringLiteral("Cameras Animation"));
    sun->setObjectName(QStringLiteral("Sun Animation"));
    scene->setUnclamped(true);
    for (Animation* track : {static_cast<Animation*>(scene), static_cast<Animation*>(cameras),
                             static_cast<Animation*>(sun)})
      root.insertAnimation(track, -1);
    sceneAnimation->setObjectName(QStringLiteral("Scene Animation"));
    sunAnimation->setObjectName(QStringLiteral("Sun Animation"));
    scene->insertAnimation(sceneAnimation, -1);
    sun->insertAnimation(sunAnimation, -1);
  }

  // A saved camera at `x` on the x axis, with a thumbnail of `colour`.
  CameraConfig* addSlot(const QString& name, float x, QColor colour = Qt::darkCyan) {
    auto* slot = new CameraConfig(&root);
    slot->setObjectName(name);
    // The braces zero the whole key. The ones at 0, 4 and 8 form the diagonal of a 3×3 identity,
    // and element 9 takes `x`.
    CameraPoseKey key{};
    key[0] = key[4] = key[8] = 1.0f;
    key[9] = x;
    slot->keyframes.push_back(key);
    QPixmap picture(144, 81);
    picture.fill(colour);
    slot->thumbnail = picture;
    savedCameras.push_back(slot);
    return slot;
  }

  AnimationGroupParallel& animationRoot() override { return root; }
  CameraAnimation* createCameraAnimation(CameraConfig* slot) override {
    if (!slot) return nullptr;
    auto* shot = new CameraAnimation(&root);
    shot->camera = slot;
    shot->setObjectName(slot->objectName());
    // `shotSeconds` is read when the shot is made, so a test that wants another length sets it
    // beforehand.
    shot->setSpan(0.0, shotSeconds);
    return shot;
  }
  CameraTransitionAnimation* createCameraTransitionAnimation(CameraAnimation* before,
                                                             CameraAnimation* after) override {
    auto* transition = new CameraTransitionAnimation(&root);
    transition->setFromCamera(before);
    transition->setToCamera(after);
    // One second, the same as `transitionTime()` reports; keep the two equal.
    transition->setSpan(0.0, 1.0);
    return transition;
  }
  NullAnimation* createNullAnimation() override {
    auto* pause = new NullAnimation(&root);
    pause->setSpan(0.0, 1.0);
    return pause;
  }
  CameraConfig* addCameraSlotOfView() override {
    // The number is the count before adding, padded to three digits: the first camera is "Camera
    // 000", and with one saved the next is "Camera 001".
    return addSlot(QStringLiteral("Camera %1").arg(savedCameras.size(), 3, 10, QLatin1Char('0')), 0.0f);
  }
  QStringList cameraNames() const override {
    QStringList names;
    for (const CameraConfig* slot : savedCameras) names.append(slot->objectName());
    return names;
  }
  CameraConfig* findCameraByName(const QString& name) const override {
    // Names are not kept unique; of several equal ones the earliest added is found.
    for (CameraConfig* slot : savedCameras)
      if (slot->objectName() == name) return slot;
    return nullptr;
  }
  double sceneScale() const override { return scale; }
  double transitionTime() const override { return 1.0; }

  // The tracks as text: each item's kind, span, trims and path settings.
  std::string snapshot() const {
    // This text is all a record compares. An item's name, or the camera a shot refers to, is not
    // in it, so changing only those does not count as a change. Floating-point values are written
    // with six decimals, which hides smaller differences.
    std::string text;
    for (Animation* track : root.children()) {
      text += track->objectName().toStdString() + (track->isEnabled() ? "" : " off") + ":";
      // The cast is unchecked, so only groups may be inserted directly in the root.
      for (Animation* item : static_cast<AnimationGroup*>(track)->children()) {
        text += " ";
        text += item->metaObject()->className();
        text += "(" + std::to_string(item->duration()) + "," + std::to_string(item->trimStart()) + "," +
                std::to_string(item->trimEnd());
        if (auto* shot = qobject_cast<CameraAnimation*>(item)) text += "," + std::to_string(shot->bendiness);
        if (auto* transition = qobject_cast<CameraTransitionAnimation*>(item))
          text += ",e" + std::to_string(transition->easing);
        text += ")";
      }
      text += "\n";
    }
    return text;
  }

  // The constructor takes `before`, so the record must be opened ahead of the edit. `hasChanges`
  // means something only after `captureAfter`; until then `after` is empty and differs from any
  // track text.
  struct Record final : AnimationEditRecord {
    Record(const FakeTimelineEditing& tracks, QByteArray name, bool notMergeable)
        : tracks(tracks), name(std::move(name)), notMergeable(notMergeable), before(tracks.snapshot()) {}
    void captureAfter() override { after = tracks.snapshot(); }
    bool hasChanges() const override { return before != after; }
    const FakeTimelineEditing& tracks;
    QByteArray name;
    bool notMergeable;
    std::string before;
    std::string after;
  };

  std::unique_ptr<AnimationEditRecord> openEditRecord(AnimationEditorView*, const QByteArray& name,
                                                      bool notMergeable) override {
    return std::make_unique<Record>(*this, name, notMergeable);
  }
  void addEditRecord(std::unique_ptr<AnimationEditRecord> record) override {
    // Ownership moves into the list. The unchecked cast holds only for records that
    // `openEditRecord` made. Records are kept as they come, without merging or a test for changes,
    // so the list shows exactly what was handed over.
    records.emplace_back(static_cast<Record*>(record.release()));
  }
  std::vector<std::string> recordNames() const {
    std::vector<std::string> names;
    for (const auto& record : records) names.push_back(record->name.toStdString());
    return names;
  }

  // Must stay the first of these members: the initializers below pass its address, and members are
  // constructed in the order of declaration.
  AnimationGroupParallel root;
  AnimationGroupSequential* scene = new AnimationGroupSequential(&root);
  AnimationGroupSequential* cameras = new AnimationGroupSequential(&root);
  AnimationGroupSequential* sun = new AnimationGroupSequential(&root);
  SceneAnimation* sceneAnimation = new SceneAnimation(&root);
  SunAnimation* sunAnimation = new SunAnimation(&root);
  std::vector<CameraConfig*> savedCameras;
  std::vector<std::unique_ptr<Record>> records;
  double shotSeconds = 2.0;
  double scale = 1.0;
};

}  // namespace gui_test
