#pragma once
// The application as the timeline editor sees it: the animation tree, the
// items it makes, the saved cameras, the scene's scale and the scene undo
// history its records go to.

#include "gui/timeline/animation_editing.h"

class TirselApp;

class TimelineEditing final : public AnimationEditing {
 public:
  explicit TimelineEditing(TirselApp& app) : app(app) {}

  AnimationGroupParallel& animationRoot() override;
  CameraAnimation* createCameraAnimation(CameraConfig* slot) override;
  CameraTransitionAnimation* createCameraTransitionAnimation(CameraAnimation* before,
                                                             CameraAnimation* after) override;
  NullAnimation* createNullAnimation() override;
  CameraConfig* addCameraSlotOfView() override;
  QStringList cameraNames() const override;
  CameraConfig* findCameraByName(const QString& name) const override;
  double sceneScale() const override;
  double transitionTime() const override;
  std::unique_ptr<AnimationEditRecord> openEditRecord(AnimationEditorView* editor, const QByteArray& name,
                                                      bool notMergeable) override;
  void addEditRecord(std::unique_ptr<AnimationEditRecord> record) override;

 private:
  TirselApp& app;
};
