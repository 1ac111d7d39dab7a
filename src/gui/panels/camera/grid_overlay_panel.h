#pragma once
// The camera panel's "Grid Overlay" button and its tool window: the guide,
// the flips of the golden spiral, the line colour and width. A right click
// on the button opens the window (the main window's event filter).

#include <QColor>

#include <functional>

class TirselColorButton;
class QToolBar;
class QWidget;
struct GridOverlaySettings;
struct NavigationWidgets;

// Adds the checkable "Grid Overlay" action to `bar`, builds its hidden tool
// window as a child of `window`, and fills the grid widgets of
// `navigation`; returns the line colour button.
TirselColorButton* buildGridOverlayPanel(QToolBar& bar, QWidget& window, NavigationWidgets& navigation);

// The colour button sets the lines' colour; a click asks `choose` (the
// current colour in, an invalid one back for none). The lines start white.
void bindGridOverlayColor(TirselColorButton& button, GridOverlaySettings& grid,
                          std::function<QColor(const QColor&)> choose);
