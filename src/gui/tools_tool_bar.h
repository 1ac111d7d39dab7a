#pragma once
// The tool bar's tools: "Select" and "Select Group" behind one button, the
// "Move", "Rotate", "Scale" and "Move Pivot" tools, "Snap" with the
// world/local space action, and "Pick Focus Point". A right click on a
// transform tool or on "Snap" opens its option dialog; the window answers.

class QToolBar;
struct RenderControlWidgets;

// Adds the tools to `bar` and fills the controls' tool actions.
void addToolsToToolBar(QToolBar& bar, RenderControlWidgets& controls);
