/*
 * Maps render state to the icons and texts the controls display, without keeping any state of its
 * own.
 */
#include "gui/panels/render/render_controls.h"

#include "gui/main_window/main_window_texts.h"

namespace {

struct ResolutionFilterRow {
  const char* icon;
  const char* toolTipEnd;
};

// The index is the filter value and the action number at once, so rows must not be reordered. The
// texts close the bold tag that resolutionFilterLook opens.
constexpr std::array<ResolutionFilterRow, 6> kResolutionFilterRows{{
    {":/res/icons/renderRes_25.svg", "25% of the current camera</b> resolution."},
    {":/res/icons/renderRes_50.svg", "50% of the current camera</b> resolution."},
    {":/res/icons/renderRes_100.svg", "current camera</b> resolution."},
    {":/res/icons/viewportRes_25.svg", "25% of viewport</b> resolution keeping current camera aspect ratio."},
    {":/res/icons/viewportRes_50.svg", "50% of viewport</b> resolution keeping current camera aspect ratio."},
    {":/res/icons/viewportRes_100.svg", "viewport</b> resolution keeping current camera aspect ratio."},
}};

}  // namespace

ResolutionFilterLook resolutionFilterLook(int value) {
  // Both -1 and 6 become 5, the last row, so the lookup below stays in range.
  const int action = value >= 0 && value < static_cast<int>(kResolutionFilterRows.size()) ? value : 5;
  const ResolutionFilterRow& row = kResolutionFilterRows[static_cast<size_t>(action)];
  return {action, row.icon,
          windowText("<p style='white-space:pre'>Render at <b>") + windowText(row.toolTipEnd)};
}

ResolutionReadout resolutionReadout(QSize render, QSize internal, int outputWidth) {
  // Only the widths decide. With render 1920x1080, internal 960x540 and an output width of 1920
  // the widths differ, and the text becomes " at 1920x1080px (scaled from 960x540px)".
  if (internal.width() == outputWidth)
    return {windowText(" at %1x%2px").arg(render.width()).arg(render.height()),
            windowText("Current render resolution")};
  return {windowText(" at %1x%2px (scaled from %3x%4px)")
              .arg(render.width())
              .arg(render.height())
              .arg(internal.width())
              .arg(internal.height()),
          windowText("The output is upscaled 2X from the render resolution")};
}
