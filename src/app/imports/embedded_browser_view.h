#pragma once
// The embedded browser that shows the asset browser dock's page.

#include <memory>

#include "app/startup/browser_config.h"
#include "gui/asset_browser.h"

// Makes the dock's page views; empty in a build without the web engine,
// where the dock shows the page's address instead.
BrowserViewMaker embeddedBrowserViews();

// What the web engine needs before the QApplication of a run with windows
// is made.
void prepareEmbeddedBrowser();

// The embedded browser's context for the run, set up from `config`; it
// lives as long as the handle (null without the web engine).
std::shared_ptr<void> startEmbeddedBrowser(const BrowserConfig& config);
