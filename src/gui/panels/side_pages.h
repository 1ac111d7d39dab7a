#pragma once
// The frame the side-bar pages share: each page is the kit's tab page, its
// caption in row 0 of the tab's header (the scene-state editor of the
// page's kind goes in header row 1) over the page's content grid.

#include "gui/panels/render/render_settings_panel.h"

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

// The tab page filling `page` (which has no layout yet), with `caption`
// in a label named "tabLabel" across both columns of header row 0.
TirselTab& makeSidePageTab(QWidget& page, const QString& caption, bool scrollable);
// The tab page filling `page`; made, scrolling and without a caption, when
// the page has none yet.
TirselTab& sidePageTab(QWidget& page);
// The widget in content row 2 of the page's tab that holds the main
// widgets of pages whose widgets stack (the Objects and States pages),
// taking the height left; made on first use, without a layout.
QWidget& sidePageHolder(QWidget& page);
// The holder's column; made when it has no layout yet.
QBoxLayout& sidePageColumn(QWidget& page);

// The Color, Render and Materials pages' frames of the side bars' stacks,
// made with the bars.
void buildSidePageFrames(MainWindowPanelWidgets& panels);
