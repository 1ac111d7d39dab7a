#pragma once
// The Details panel of a scene object, by its kind.

#include "gui/object_panels/object_panel_frame.h"

class QWidget;

namespace kldx {
class MovableObject;
}

// The panel of `object` (scatter, fur, multimatte, decal, camera, clipper or
// water surface) as a child of `parent`; null for a kind without one here.
QWidget* makeObjectPanel(kldx::MovableObject& object, const ObjectPanelServices& services, QWidget& parent);
