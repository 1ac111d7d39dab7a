/*
 * Supplies an empty view maker and a preparation that does nothing.
 */
#include "app/embedded_browser_view.h"

BrowserViewMaker embeddedBrowserViews() { return {}; }

void prepareEmbeddedBrowser() {}
