#pragma once
// The camera tool bar's "Grid Overlay" button and its drop-down panel: the
// guide, the flips of the golden spiral, the line colour and width.

#include <QColor>

#include <functional>

class TirselColorButton;
class QToolBar;
struct GridOverlaySettings;
struct NavigationWidgets;

// Adds the checkable "Grid Overlay" action to `bar`, its panel dropping
// down from the button's arrow, and fills the grid widgets of
// `navigation`; returns the line colour button.
TirselColorButton* buildGridOverlayPanel(QToolBar& bar, NavigationWidgets& navigation);

// The colour button sets the lines' colour; a click asks `choose` (the
// current colour in, an invalid one back for none). The lines start white.
void bindGridOverlayColor(TirselColorButton& button, GridOverlaySettings& grid,
                          std::function<QColor(const QColor&)> choose);
