// The animation bar under the viewport and the timeline editor beside it,
// kept in step with the main animation.

#include <QAction>
#include <QDoubleSpinBox>
#include <QSignalBlocker>

#include "gui/animation_bar.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/main_window/window_host.h"
#include "gui/timeline/tirsel_animation_editor.h"

// Passes one checked flag to the bar's panels and the timeline editor, and brings the bar's speed,
// loop and play controls into line with the main animation. Bar, editor, animation and collision
// action may each be null and are tested first.
void TirselMainWindow::onToggleAnimEditor(bool checked) {
  if (animationBar) animationBar->showEditorPanels(checked);
  if (timelineEditor) timelineEditor->setExpanded(checked);
}

void TirselMainWindow::syncAnimationControls(bool playing) {
  if (const AnimationPlayback* animation = host.mainAnimation(); animationBar != nullptr && animation != nullptr) {
    if (QDoubleSpinBox* speed = animationBar->speedBox(); speed->value() != animation->speed()) {
      // Keeps the copied speed from coming back as if the user had typed it.
      const QSignalBlocker blocked(speed);
      speed->setValue(animation->speed());
    }
    if (animation->looping() != animationBar->loopAction()->isChecked())
      animationBar->loopAction()->setChecked(animation->looping());
    if (playing != animationBar->playAction()->isChecked()) animationBar->playAction()->setChecked(playing);
  }
  QAction* collision = panelParts.render.collision;
  if (collision == nullptr) return;
  // Collision is switched off before its action is disabled. When playback stops the action is
  // enabled again, but collision stays off.
  if (playing && collision->isChecked()) setCamCollisions(false, true);
  collision->setEnabled(!playing);
}
