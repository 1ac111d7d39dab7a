#pragma once
// The frame the side-bar pages share: the caption in row 0 of the page's
// grid (the scene-state editor of the page's kind goes in row 1) and the
// kit's tab page below, which scrolls the page's content.

#include "gui/panels/render_settings_panel.h"

class QBoxLayout;
class QGridLayout;
class QString;
class QWidget;
class TirselTab;
struct MainWindowPanelWidgets;

// The side pages' frames the render core's rows go into; any may be
// missing.
struct SidePageWidgets {
  TirselTab* color = nullptr;
  RenderSettingsTab render;
  TirselTab* environment = nullptr;
  QGridLayout* materialArea = nullptr;
};

// The page's grid, made for `page` (which has none yet), with the caption
// label named "tabLabel" across both columns of row 0.
QGridLayout* captionedSidePage(QWidget& page, const QString& caption);
// The same caption over a page laid out in a column: the label first in
// `column` (the layout of `page`).
void captionColumnPage(QWidget& page, QBoxLayout& column, const QString& caption);
// Where a column page's content starts: after its caption, if it has one.
int columnPageContentStart(const QBoxLayout& column);
// A tab page in row 2 of `grid`, across both columns, taking the height
// left.
TirselTab* addSidePageTab(QWidget& page, QGridLayout& grid, bool scrollable);

// Captions and tab pages for the Camera, Color, Render, Objects and
// Materials pages of the side bars' stacks, made with the bars.
void buildSidePageFrames(MainWindowPanelWidgets& panels);
