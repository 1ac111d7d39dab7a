#pragma once
// The Render page of the left side bar: its "Basic" and "Advanced" switch
// over two pages of rows linked to the render core's renderer options (the
// Advanced page with every row, the Basic page with the common ones), and
// the Materials page's "Clay mode" group over the same options.

#include <array>

class PropertyUILinksManager;
class QAbstractButton;
class QGridLayout;
class QLabel;
class QWidget;
class TirselTab;

namespace kldx {
class PropertyList;
}

struct RenderSettingsTab {
  TirselTab* tab = nullptr;
  QAbstractButton* basic = nullptr;
  QAbstractButton* advanced = nullptr;
  // By page, 0 Advanced and 1 Basic: the reservoir warning shown instead
  // of the reservoir rows with several render devices, and the reservoir
  // switch; null where the page has none.
  std::array<QLabel*, 2> reservoirWarnings{};
  std::array<QAbstractButton*, 2> reservoirSwitches{};
};

// The radio switch in header row 1 of the page's tab. "Basic" starts
// checked.
RenderSettingsTab buildRenderSettingsTab(TirselTab& tab);
// The Advanced rows into the tab's first page, the Basic rows into a new
// page, which becomes the current one. `deviceCount` decides between the
// reservoir rows (one device) and the warning (more).
void fillRenderSettingsPages(PropertyUILinksManager& links, RenderSettingsTab& tab, kldx::PropertyList& renderer,
                             int deviceCount);
// The checkable "Clay mode" group at `row` of `area`, across two columns.
void buildClayModeGroup(PropertyUILinksManager& links, QGridLayout& area, int row, kldx::PropertyList& renderer);
