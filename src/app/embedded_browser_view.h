#pragma once
// The embedded browser that shows the asset browser dock's page.

#include "gui/asset_browser.h"

// Makes the dock's page views; empty in a build without the web engine,
// where the dock shows the page's address instead.
BrowserViewMaker embeddedBrowserViews();

// What the web engine needs before the QApplication of a run with windows
// is made.
void prepareEmbeddedBrowser();
