/*
 * Creates the preferences and shortcut dialogs on the main window and relays calls between them,
 * the application and that window. build() has to run first, because it sets the window and both
 * dialog pointers; finishInitialization() then binds the preferences to the application's options
 * and fills the shortcut tables. The dialogs are held in QPointers, which become null if Qt
 * deletes a dialog, so calls into one test its pointer first.
 */
#include "gui/dialogs/settings_dialogs.h"

#include <QGroupBox>

#include "gui/main_window/tirsel_main_window.h"
#include "props/app_props.h"
#include "props/kldx_property.h"

SettingsDialogs::SettingsDialogs(SettingsDialogsHost& app_, AppProps& props_) : app(app_), props(props_) {}

QDialog* SettingsDialogs::dialog(WindowDialog which) {
  if (which == WindowDialog::Preferences) return prefs;
  if (which == WindowDialog::KeyShortcuts) return keys;
  return nullptr;
}

void SettingsDialogs::build(TirselMainWindow& window_) {
  window = &window_;
  prefs = new TirselPrefsDialog(*this, &props, window);
  keys = new TirselKeyShortcutDialog(window, app, *this, props.navigationPreset());
}

void SettingsDialogs::finishInitialization() {
  if (prefs) {
    kldx::PropertyList* post = app.postProcessingOptions();
    prefs->connectProperties(post, app.propertyLinks());
    const SettingsDialogsHost::Denoisers denoisers = app.interactiveDenoisers();
    prefs->setDenoiserAvailability(denoisers.optix, denoisers.dlss, denoisers.openImageDenoise);
    // The HDR group needs a display that takes HDR images.
    const kldx::Property* hdr = post ? post->find("hdr_on") : nullptr;
    // Without post-processing options, or without the property among them, hdr is null and the
    // group is disabled, just as when the Active flag is clear.
    prefs->groupHdr->setEnabled(hdr && (hdr->flags() & kldx::Property::Active) != 0);
  }
  refreshShortcuts();
}

void SettingsDialogs::setCameraTrackers(const std::vector<CameraTrackerEntry>& trackers) {
  if (prefs) prefs->setCameraTrackers(trackers);
}

void SettingsDialogs::showNavigationPreset(int preset) {
  if (!keys) return;
  keys->showNavigationPreset(preset);
  keys->updateTables(true);
}

void SettingsDialogs::refreshShortcuts() {
  if (keys) keys->updateTables(true);
}

void SettingsDialogs::onChangeIconSize(int pxSize) {
  if (window) window->onChangeIconSize_internal(pxSize);
}

void SettingsDialogs::applyShortcut(int commandId, int key) {
  if (window) window->applyShortcut(commandId, key);
}

// Valid only after build(), which sets the window.
MessageBoxes& SettingsDialogs::messageBoxes() { return window->messageBoxes(); }
