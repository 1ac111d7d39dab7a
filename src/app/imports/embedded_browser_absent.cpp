/*
 * Gives callers an empty view maker and a null context handle, so no browser starts.
 */
#include "app/imports/embedded_browser_view.h"

BrowserViewMaker embeddedBrowserViews() { return {}; }

void prepareEmbeddedBrowser() {}

std::shared_ptr<void> startEmbeddedBrowser(const BrowserConfig& /*config*/) { return nullptr; }
