#pragma once
// The tools tool bar: "Select" and "Select Group" behind one button, the
// "Move", "Rotate" and "Scale" tools, "Move Pivot", and "Snap" with the
// world/local space action. A right click on a transform tool or on
// "Snap" opens its option dialog; the window answers.

class QLabel;
class QToolBar;
class QWidget;
struct MainWindowPanelWidgets;

// Adds the tools to `bar`, each followed by its option dialog as a hidden
// tool window of `window`, and fills the panels' tool actions, popups and
// snapping controls.
void addToolsToToolBar(QToolBar& bar, QWidget& window, MainWindowPanelWidgets& panels);

// A new, parentless "No objects selected" label, centred and taking all
// the room it gets: the transform and pivot dialogs show it in place of
// their fields while nothing is selected.
QLabel* makeNoSelectionLabel();
