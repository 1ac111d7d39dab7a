#pragma once
// The Color corrections and Environment pages of the side bars, filled with
// rows linked to the render core's post-processing and renderer options:
// checkable groups of colour corrections (with the colour balance's tone
// ranges behind a radio switch), and fold-out groups of the environment
// (sky, sun, clouds, wind, fog, ambient, background).

class PropertyUILinksManager;
class QGridLayout;
class QToolButton;
class QWidget;
class RecentFilesAndMenu;
class TirselTab;
struct ColorCorrectionWidgets;

namespace kldx {
class PropertyList;
}

// The post-processing rows into the tab's first page. The colour balance's
// rows, radio switch and buttons go to `widgets`; its twelve component
// options start unavailable (disabled rows), the radio switch hidden and
// "All" checked.
void fillColorCorrectionsPage(PropertyUILinksManager& links, TirselTab& tab, kldx::PropertyList& post,
                              RecentFilesAndMenu* lutFiles, ColorCorrectionWidgets& widgets);

struct EnvironmentFiles {
  RecentFilesAndMenu* environments = nullptr;
  RecentFilesAndMenu* backgrounds = nullptr;
};

// A tab page for the Environment page's groups, in row 2 of the page's
// grid (below its caption and scene-state editor), taking the place of the
// page's own "Sun" fold-out: `sunGroup`, the widget that takes the sun's
// panel, moves into the tab's "Sun" group and `sunRollout` goes.
TirselTab* fillEnvironmentPage(PropertyUILinksManager& links, QWidget& page, kldx::PropertyList& renderer,
                               const EnvironmentFiles& files, QWidget* sunGroup, QToolButton* sunRollout);
