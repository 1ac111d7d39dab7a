#pragma once
// Drops a saved camera on the timeline editor as the camera lists' drags
// deliver it: the window system's enter, move and drop events with the
// lists' drag data, made by hand (quicker than a drag by the display's
// pointer, which the timeline editor's tests also make once).

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QPoint>

#include "gui/timeline/tirsel_animation_editor.h"
#include "gui/widgets/render/camera_drag_data.h"

inline void dropCameraOnTimeline(TirselAnimationEditor& editor, CameraConfig* slot, QPoint at) {
  TirselMimeData data(CameraConfigGroupIdxPair{slot, -1});
  QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&editor, &enter);
  QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&editor, &move);
  QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&editor, &drop);
}
