// The timeline's edit commands: adding cameras, transitions and pauses,
// deleting items and clearing a track, splitting a transition at the time
// cursor, the item and add-button menus, the track toggles and the
// bookkeeping that keeps the editor connected to the tracks.
#include <QAction>
#include <QMenu>

#include "anim/animation_group.h"
#include "anim/camera_animation.h"
#include "anim/scene_animation.h"
#include "anim/sun_animation.h"
#include "gui/timeline/tirsel_animation_editor.h"
#include "gui/main_window/window_host.h"

namespace {

// Gives null for an index outside the list, so callers can pass a position plus or minus one at
// either end of the track; qobject_cast passes that null on.
Animation* itemAtIndex(const AnimationGroup* track, qsizetype index) {
  return index >= 0 && index < track->children().size() ? track->children()[index] : nullptr;
}

QAction* menuEntry(QMenu* menu, const QString& text, const char* icon) {
  return menu->addAction(QIcon(QStringLiteral(":/res/icons/") + QLatin1String(icon)), text);
}

}  // namespace

// Inserts a shot, mends the transitions around it, then adds missing ones if autoTransition is on.
// Take A, T, B with T leading from A to B, and a new shot X at position 1: the track becomes A, X,
// T, B, the repair makes T start at X, and a new transition joins A to X, which gives A, T2, X, T,
// B. The inner calls pass false so that they ask for no undo step of their own.
void TirselAnimationEditor::onAddCamera(AnimationGroup* track, int position, CameraConfig* cam,
                                        bool shouldProduceUndoAction) {
  recorded("Adding animation camera", true, shouldProduceUndoAction, [&] {
    CameraAnimation* item = app.createCameraAnimation(cam);
    if (!item) return;
    item->setParent(this);
    track->insertAnimation(item, position);
    repairTransitions(track);
    if (!autoTransition) return;
    // Looked up after the repair, which can remove transitions in front of the shot. The
    // transition behind the shot goes in first, so `at - 1` still names the neighbour in front.
    const qsizetype at = track->children().indexOf(item);
    if (auto* after = qobject_cast<CameraAnimation*>(itemAtIndex(track, at + 1)))
      onAddTransition(track, item, after, false);
    if (auto* before = qobject_cast<CameraAnimation*>(itemAtIndex(track, at - 1)))
      onAddTransition(track, before, item, false);
  });
}

void TirselAnimationEditor::onAddTransition(AnimationGroup* track, CameraAnimation* before, CameraAnimation* after,
                                            bool shouldProduceUndoAction) {
  recorded("Adding animation transition", true, shouldProduceUndoAction, [&] {
    CameraTransitionAnimation* transition = app.createCameraTransitionAnimation(before, after);
    if (!transition) return;
    transition->setParent(this);
    transition->easing = defaultInterpolation;
    track->insertAnimation(transition, static_cast<int>(track->children().indexOf(before)) + 1);
  });
}

// Only `before` decides the place. A null one gives -1 + 1 = 0, so the pause opens the track; with
// `before` at index 0 the pause lands at 1. The second neighbour is not used.
void TirselAnimationEditor::onAddPause(AnimationGroup* track, Animation* before, Animation*,
                                       bool shouldProduceUndoAction) {
  recorded("Adding animation pause", true, shouldProduceUndoAction, [&] {
    NullAnimation* pause = app.createNullAnimation();
    if (!pause) return;
    pause->setParent(this);
    track->insertAnimation(pause, static_cast<int>(before ? track->children().indexOf(before) : -1) + 1);
  });
}

// Deletion ends in a later turn of the event loop. This method opens the record on the untouched
// tracks and schedules the item's deletion; onTrackSubSequenceRemoved then completes the record
// and hands it to the undo history. The track and the flag passed in are ignored: a shot's track
// is found with trackOf.
void TirselAnimationEditor::onDelete(AnimationGroup*, Animation* anim, bool) {
  if (!anim) return;
  std::unique_ptr<AnimationEditRecord> record = app.openEditRecord(this, "Deleting animation item", true);
  // A shot's transitions would go with it a turn later, after the record
  // is complete: they go now, so that the one step holds them too.
  if (auto* shot = qobject_cast<CameraAnimation*>(anim))
    if (AnimationGroup* track = trackOf(shot))
      for (Animation* item : QList<Animation*>(track->children()))
        if (auto* transition = qobject_cast<CameraTransitionAnimation*>(item);
            transition && (transition->fromCamera() == shot || transition->toCamera() == shot)) {
          // The loop walks a copy of the children because this call changes the list. The new
          // record is not yet in pendingDeleteAction, so a removal reported from here cannot
          // complete it before the item itself has gone.
          track->removeAnimation(transition, 0);
          transition->deleteLater();
        }
  // Completed when the track reports the removal of the deleted item.
  pendingDeleteAction = std::move(record);
  anim->deleteLater();
}

void TirselAnimationEditor::onDeleteAllWithDialog(AnimationGroup* track) {
  if (!track) return;
  const QMessageBox::StandardButton answer =
      boxes.show(QMessageBox::Question, this, tr("Confirm deletion"),
                 tr("This will delete all items in this animation track.\n\nDelete them all now?"),
                 QMessageBox::Yes | QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  recorded("Deleting all animations", false, true, [&] { track->reset(); });
}

void TirselAnimationEditor::onMakeTransient(CameraAnimation* anim) {
  if (anim) anim->setSpan(0.0, 0.0);
}

void TirselAnimationEditor::onMakeNonTransient(CameraAnimation* anim) {
  if (!anim) return;
  // Length in seconds. Without a recording it is the transition time but at least 1, so a setting
  // of 0.4 gives 1. With two keyframes or more, entry 15 of the last one divided by 1000 replaces
  // it: 4500 gives 4.5, and the lower bound no longer applies.
  double D = std::max(1.0, static_cast<double>(static_cast<float>(app.transitionTime())));
  if (anim->camera && anim->camera->keyframes.size() >= 2)
    D = static_cast<double>(anim->camera->keyframes.back()[15]) / 1000.0;
  anim->setSpan(0.0, D);
}

// Keeps the rule that a transition stands directly between two shots and refers to exactly those
// two. One that does is pointed at its present neighbours; one that lacks a shot on either side is
// taken out. In A, T1, T2, B the first has T2 behind it and goes, after which T2 stands between A
// and B and stays.
void TirselAnimationEditor::repairTransitions(AnimationGroup* track) {
  for (qsizetype i = 0; i < track->children().size();) {
    auto* transition = qobject_cast<CameraTransitionAnimation*>(track->children()[i]);
    if (!transition) {
      ++i;
      continue;
    }
    auto* prev = qobject_cast<CameraAnimation*>(itemAtIndex(track, i - 1));
    auto* next = qobject_cast<CameraAnimation*>(itemAtIndex(track, i + 1));
    if (prev && next) {
      if (transition->fromCamera() != prev) transition->setFromCamera(prev);
      if (transition->toCamera() != next) transition->setToCamera(next);
      ++i;
      continue;
    }
    // `i` is not advanced, since the next item moves into this index and would be skipped.
    track->removeAnimation(transition, 0);
    // A transition with another parent is only taken out of the track; deleting it is left to that
    // owner.
    if (transition->parent() == this) transition->deleteLater();
  }
}

void TirselAnimationEditor::insertCameraInTransition(Animation* item) {
  auto* transition = qobject_cast<CameraTransitionAnimation*>(item);
  AnimationGroupSequential* cameras = trackNumber(1);
  if (!transition || !cameras) return;
  const double d = transition->trimmedDuration();
  const double t = std::clamp(transition->time(), 0.0, d);
  // onAddTransition gives new transitions this default, so both parts take the easing of the one
  // they replace.
  defaultInterpolation = transition->easing;
  // The saved camera and the shot are both made before the track is touched, so a failure of
  // either leaves the transition in place.
  CameraConfig* camera = app.addCameraSlotOfView();
  if (!camera) return;
  CameraAnimation* shot = app.createCameraAnimation(camera);
  if (!shot) return;
  const int k = cameras->removeAnimation(transition, 0);
  cameras->insertAnimation(shot, k);
  transition->deleteLater();
  if (auto* before = qobject_cast<CameraAnimation*>(itemAtIndex(cameras, k - 1))) {
    onAddTransition(cameras, before, shot, false);
    // The transition went in directly behind `before`, at k, and pushed the shot to k + 1. The
    // shot's index is therefore looked up again below.
    if (Animation* made = itemAtIndex(cameras, k)) made->setSpan(0.0, t);
  }
  const qsizetype at = cameras->children().indexOf(shot);
  if (auto* after = qobject_cast<CameraAnimation*>(itemAtIndex(cameras, at + 1))) {
    onAddTransition(cameras, shot, after, false);
    if (Animation* made = itemAtIndex(cameras, at + 1)) made->setSpan(0.0, d - t);
  }
}

// --- Menus ---

QMenu* TirselAnimationEditor::buildItemMenu(QPoint globalPos, AnimationGroup* track, Animation* item) {
  // The menu is a child of the editor and comes back empty, not null, when there is no track or
  // item. Its entries hold plain pointers to the item and its present neighbours, so it fits only
  // while the track stays as it is now.
  auto* menu = new QMenu(this);
  if (!track || !item) return menu;
  const qsizetype index = track->children().indexOf(item);
  Animation* prev = itemAtIndex(track, index - 1);
  Animation* next = itemAtIndex(track, index + 1);
  auto* shot = qobject_cast<CameraAnimation*>(item);
  auto* transition = qobject_cast<CameraTransitionAnimation*>(item);
  auto* pause = qobject_cast<NullAnimation*>(item);
  auto* scene = qobject_cast<SceneAnimation*>(item);
  auto* sun = qobject_cast<SunAnimation*>(item);
  const auto isShot = [](Animation* anim) { return qobject_cast<CameraAnimation*>(anim) != nullptr; };

  if (shot) {
    QMenu* cameras = menu->addMenu(item->objectName());
    for (const QString& name : app.cameraNames()) {
      CameraConfig* camera = app.findCameraByName(name);
      if (!camera) continue;
      QAction* entry = cameras->addAction(camera->objectName());
      if (camera == shot->camera) {
        entry->setCheckable(true);
        entry->setChecked(true);
        entry->setEnabled(false);
        continue;
      }
      connect(entry, &QAction::triggered, this, [this, shot, camera] {
        AnimationGroupSequential* cameraTrack = trackNumber(1);
        CameraAnimation* replacement = app.createCameraAnimation(camera);
        if (!cameraTrack || !replacement) return;
        // The replacement takes over the old shot's index. Transitions beside it still refer to
        // the old shot, which is about to be deleted, so repairTransitions has to point them at
        // the new one.
        const int k = cameraTrack->removeAnimation(shot, 0);
        cameraTrack->insertAnimation(replacement, k);
        shot->deleteLater();
        repairTransitions(cameraTrack);
      });
    }
    menu->addSeparator();
  } else {
    QString title = item->objectName();
    if (title.isEmpty()) title = pause ? tr("Pause") : transition ? tr("Transition") : QString();
    if (!title.isEmpty()) {
      QAction* label = menu->addAction(title);
      label->setEnabled(false);
      label->setObjectName(QStringLiteral("propertyLabel"));
      menu->addSeparator();
    }
  }

  if (scene) {
    struct Flag {
      const char* text;
      const char* icon;
      int32_t bit;
    };
    static constexpr Flag flags[] = {{"Camera", "camera_settings.svg", SceneAnimation::UseCamera},
                                     {"Lights", "lights.svg", SceneAnimation::UseLights},
                                     {"Objects", "objects.svg", SceneAnimation::UseObjects},
                                     {"Materials and Textures", "materials_settings.svg",
                                      SceneAnimation::UseMaterialsAndTextures},
                                     {"Frame Interpolation", "interpolate_easeinout_icon.svg",
                                      SceneAnimation::UseFrameInterpolation}};
    const int32_t built = scene->useFlags;
    for (const Flag& flag : flags) {
      QAction* entry = menuEntry(menu, tr(flag.text), flag.icon);
      entry->setCheckable(true);
      entry->setChecked((built & flag.bit) != 0);
      connect(entry, &QAction::toggled, this, [scene, built, bit = flag.bit](bool on) {
        scene->useFlags = on ? (built | bit) : (built & ~bit);
      });
    }
    menu->addSeparator();
    if (scene->cameras.size() > 1) {
      QMenu* active = menu->addMenu(QIcon(QStringLiteral(":/res/icons/camera_settings.svg")), tr("Active Camera"));
      for (const SceneAnimation::Camera& camera : scene->cameras) {
        QAction* entry = active->addAction(camera.name);
        entry->setCheckable(true);
        entry->setChecked(camera.id == scene->usedCamUID());
        connect(entry, &QAction::triggered, this, [scene, id = camera.id] { scene->setUsedCamUID(id); });
      }
      menu->addSeparator();
    }
  }
  if (scene || sun) {
    QAction* before = menuEntry(menu, tr("Add Pause Before"), "add_pause_icon.svg");
    // Offered only for the first item, where `prev` is null and onAddPause therefore inserts at 0.
    before->setEnabled(index == 0);
    connect(before, &QAction::triggered, this, [=, this] { onAddPause(track, prev, item, true); });
  }
  if (shot) {
    QAction* transitionBefore = menuEntry(menu, tr("Add Transition Before"), "add_transition_icon.svg");
    QAction* transitionAfter = menuEntry(menu, tr("Add Transition After"), "add_transition_icon.svg");
    QAction* pauseBefore = menuEntry(menu, tr("Add Pause Before"), "add_pause_icon.svg");
    QAction* pauseAfter = menuEntry(menu, tr("Add Pause After"), "add_pause_icon.svg");
    // A transition needs a shot on both sides. In A, T, B the two "after" entries of A are
    // disabled because T comes next. A pause may also go before a shot that opens the track, but
    // none is offered after the last shot, where `next` is null.
    transitionBefore->setEnabled(isShot(prev));
    pauseBefore->setEnabled(isShot(prev) || index == 0);
    transitionAfter->setEnabled(isShot(next));
    pauseAfter->setEnabled(isShot(next));
    connect(transitionBefore, &QAction::triggered, this,
            [=, this] { onAddTransition(track, qobject_cast<CameraAnimation*>(prev), shot, true); });
    connect(transitionAfter, &QAction::triggered, this,
            [=, this] { onAddTransition(track, shot, qobject_cast<CameraAnimation*>(next), true); });
    connect(pauseBefore, &QAction::triggered, this, [=, this] { onAddPause(track, prev, item, true); });
    connect(pauseAfter, &QAction::triggered, this, [=, this] { onAddPause(track, item, next, true); });
    menu->addSeparator();
    QAction* linear = menuEntry(menu, tr("Linear Path"), "keyframe_linear.svg");
    linear->setCheckable(true);
    // Exact comparison works because the handlers store these same constants, and 0 and 0.5 have
    // exact float values. With another bendiness neither entry is ticked.
    linear->setChecked(shot->bendiness == 0.0f);
    connect(linear, &QAction::triggered, this,
            [this, shot] { recorded("Changing path to Linear", false, true, [shot] { shot->bendiness = 0.0f; }); });
    QAction* smooth = menuEntry(menu, tr("Smooth Path"), "keyframe_smooth.svg");
    smooth->setCheckable(true);
    smooth->setChecked(shot->bendiness == 0.5f);
    connect(smooth, &QAction::triggered, this, [this, shot] {
      recorded(tr("Change path to Smooth").toUtf8().constData(), false, true, [shot] { shot->bendiness = 0.5f; });
    });
    menu->addSeparator();
  }
  if (transition) {
    struct Easing {
      const char* text;
      const char* icon;
      int value;
    };
    static constexpr Easing easings[] = {{"Linear", "interpolate_linear_icon.svg", 0},
                                         {"In/Out Quad", "interpolate_easeinout_icon.svg", 3},
                                         {"In Quad", "interpolate_easein_icon.svg", 1},
                                         {"Out Quad", "interpolate_easeout_icon.svg", 2}};
    for (const Easing& easing : easings) {
      QAction* entry = menuEntry(menu, tr(easing.text), easing.icon);
      if (transition->easing == easing.value) {
        entry->setCheckable(true);
        entry->setChecked(true);
      }
      connect(entry, &QAction::triggered, this, [this, transition, value = easing.value] {
        recorded("Changing animation interpolation", false, true, [&] {
          transition->easing = value;
          // Also kept as the default, so transitions added later start with the same choice.
          defaultInterpolation = value;
        });
      });
    }
  }
  // A shot needs a recording of at least two keyframes or a length above 0 to get a range entry.
  // Without either it gets no duration entry instead, and scene items get neither.
  if (shot && ((shot->camera && shot->camera->keyframes.size() > 1) || shot->duration() > 0.0)) {
    menu->addSeparator();
    connect(menuEntry(menu, tr("Set Range"), "duration_icon.svg"), &QAction::triggered, this,
            [=, this] { onTrimRangeDialog(globalPos, item); });
  } else if (transition || pause || sun) {
    menu->addSeparator();
    connect(menuEntry(menu, tr("Set Duration"), "duration_icon.svg"), &QAction::triggered, this,
            [=, this] { onDurationDialog(globalPos, item); });
  }
  menu->addSeparator();
  connect(menuEntry(menu, tr("Go To Start"), "play_start_icon.svg"), &QAction::triggered, this,
          [=, this] { onGoToTime(itemStartTime(item)); });
  connect(menuEntry(menu, tr("Go To End"), "play_end_icon.svg"), &QAction::triggered, this,
          [=, this] { onGoToTime(itemStartTime(item) + item->trimmedDuration()); });
  menu->addSeparator();
  QAction* remove = menuEntry(menu, tr("Delete"), "trash_icon.svg");
  connect(remove, &QAction::triggered, this, [=, this] { onDelete(track, item, true); });
  remove->setEnabled(!scene && !sun);
  if (track->children().size() > 1) {
    QAction* removeAll = menuEntry(menu, tr("Delete ALL"), "trash_icon.svg");
    connect(removeAll, &QAction::triggered, this, [=, this] { onDeleteAllWithDialog(track); });
    removeAll->setEnabled(!scene && !sun);
  }
  return menu;
}

QMenu* TirselAnimationEditor::buildAddButtonMenu(int buttonIndex) {
  auto* menu = new QMenu(this);
  AnimationGroupSequential* cameras = trackNumber(1);
  if (buttonIndex < 0 || buttonIndex >= addButtons.size() || !cameras) return menu;
  const AddButton button = addButtons[buttonIndex];
  const int i = static_cast<int>(cameras->children().indexOf(button.item));
  Animation* prev = itemAtIndex(cameras, i - 1);
  // When the button's item is not in the track `i` is -1, and -1 + 1 would name the first item as
  // its neighbour, hence the test. `prev` needs none, as -2 is out of range too.
  Animation* next = i >= 0 ? itemAtIndex(cameras, i + 1) : nullptr;
  auto* shot = qobject_cast<CameraAnimation*>(button.item);
  const auto asShot = [](Animation* anim) { return qobject_cast<CameraAnimation*>(anim); };

  QMenu* insert = menu->addMenu(QIcon(QStringLiteral(":/res/icons/create_camera.svg")), tr("Insert Camera"));
  // InsertBefore takes the item's own index and pushes the item back; other kinds go behind it.
  // For an item at 2 that is 2 or 3; with no item in the track the second form gives 0.
  const int position = button.kind == InsertBefore ? i : i + 1;
  for (const QString& name : app.cameraNames())
    connect(insert->addAction(name), &QAction::triggered, this, [this, cameras, position, name] {
      onAddCamera(cameras, position, app.findCameraByName(name), true);
    });
  menu->addSeparator();
  QAction* transition = menuEntry(menu, tr("Add Transition"), "add_transition_icon.svg");
  if (button.kind == InsertBefore) {
    transition->setEnabled(shot && asShot(prev));
    connect(transition, &QAction::triggered, this, [=, this] { onAddTransition(cameras, asShot(prev), shot, true); });
  } else if (button.kind == InsertAfter) {
    transition->setEnabled(shot && asShot(next));
    connect(transition, &QAction::triggered, this, [=, this] { onAddTransition(cameras, shot, asShot(next), true); });
  } else {
    transition->setEnabled(false);
  }
  menu->addSeparator();
  QAction* pause = menuEntry(menu, tr("Add Pause"), "add_pause_icon.svg");
  pause->setEnabled(shot != nullptr);
  if (button.kind == InsertBefore)
    connect(pause, &QAction::triggered, this, [=, this] { onAddPause(cameras, prev, shot, true); });
  else
    connect(pause, &QAction::triggered, this, [=, this] { onAddPause(cameras, shot, next, true); });
  return menu;
}

// --- Tracks ---

void TirselAnimationEditor::onTrackToggled(bool) {
  // One slot serves three actions and tells them apart by sender(), which is null when the slot is
  // called directly and not through a signal. The flag is ignored: the track's own state is
  // flipped.
  QObject* from = sender();
  int index = -1;
  if (from == sceneTrackAction) index = 0;
  if (from == camerasTrackAction) index = 1;
  if (from == sunTrackAction) index = 2;
  Animation* track = index >= 0 ? trackNumber(index) : nullptr;
  if (!track) return;
  track->setEnabled(!track->isEnabled());
  if (track->isEnabled()) track->setTime(track->time(), true);
  update();
}

void TirselAnimationEditor::onTrackAdded(Animation* animTrack) {
  connect(animTrack, &QObject::objectNameChanged, this, &TirselAnimationEditor::onChange);
  connect(animTrack, &Animation::spanChanged, this, &TirselAnimationEditor::onChange);
  if (auto* group = qobject_cast<AnimationGroup*>(animTrack)) {
    connect(group, &AnimationGroup::animationAdded, this, &TirselAnimationEditor::onTrackSubSequenceAdded);
    connect(group, &AnimationGroup::animationRemoved, this, &TirselAnimationEditor::onTrackSubSequenceRemoved);
    // Items already in the group are passed on by hand, since animationAdded reports only those
    // that come later.
    for (Animation* item : group->children()) onTrackSubSequenceAdded(item);
  }
  onChange();
}

void TirselAnimationEditor::onTrackRemoved(Animation* animTrack) {
  disconnect(animTrack, nullptr, this, nullptr);
  for (EditorRegion& row : regions)
    if (row.content.animation == animTrack) row.content = ItemRegion();
  if (animTrack->parent() == this) animTrack->deleteLater();
  onChange();
}

void TirselAnimationEditor::onTrackSubSequenceAdded(Animation* anim) {
  connect(anim, &QObject::objectNameChanged, this, &TirselAnimationEditor::onChange);
  connect(anim, &Animation::spanChanged, this, &TirselAnimationEditor::onChange);
  connect(anim, &Animation::offsetsChanged, this, &TirselAnimationEditor::onChange);
  onChange();
}

void TirselAnimationEditor::onTrackSubSequenceRemoved(Animation* anim) {
  // Qt adds a connection for each connect call, so an item taken out and put back would otherwise
  // call onChange twice for each change.
  disconnect(anim, nullptr, this, nullptr);
  // The item may be on its way out: nothing keeps pointing at it.
  if (anim == selectedItem) selectedItem = nullptr;
  if (anim == leftItem) leftItem = nullptr;
  if (anim == rightItem) rightItem = nullptr;
  for (EditorRegion& row : regions)
    for (ItemRegion& entry : row.content.children)
      if (entry.animation == anim) entry = ItemRegion();
  addButtons.removeIf([anim](const AddButton& button) { return button.item == anim; });
  onChange();
  if (pendingDeleteAction) {
    // A record left by onDelete is completed here, with the item already out of the track, so this
    // is the state after the deletion. Moving the pointer out leaves it null, and the next removal
    // does not add the record again.
    pendingDeleteAction->captureAfter();
    app.addEditRecord(std::move(pendingDeleteAction));
  }
}
