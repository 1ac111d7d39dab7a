/*
 * Asks for the dark title bar under the current attribute first, and under the one used by earlier
 * Windows 10 builds only when that call fails.
 */
#include "gui/widgets/theme/dark_title_bar.h"

#include "win32/dwm.h"

void enableDarkTitleBar(QWidget& window) {
  const auto handle = reinterpret_cast<HWND>(window.winId());
  const BOOL dark = TRUE;
  if (FAILED(DwmSetWindowAttribute(handle, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark)))
    DwmSetWindowAttribute(handle, DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1, &dark, sizeof dark);
}
