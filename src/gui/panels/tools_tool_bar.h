#pragma once
// The tools tool bar: "Select" and "Select Group" behind one button, the
// "Move", "Rotate" and "Scale" tools, "Move Pivot", and "Snap" with the
// world/local space action. A right click on a transform tool or on
// "Snap" opens its option dialog; the window answers.

class QLabel;
class QToolBar;
struct RenderControlWidgets;

// Adds the tools to `bar` and fills the controls' tool actions.
void addToolsToToolBar(QToolBar& bar, RenderControlWidgets& controls);

// A new, parentless "No objects selected" label, centred and taking all
// the room it gets: the transform and pivot dialogs show it in place of
// their fields while nothing is selected.
QLabel* makeNoSelectionLabel();
