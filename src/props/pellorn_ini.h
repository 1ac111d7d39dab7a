#pragma once
// pellorn.ini, the application's Qt INI settings file in the per-user
// application-data folder. Its group "Preferences" holds the AppProps keys
// whose persistence mode is not PersistNever, one entry per key.

#include <QSettings>
#include <QString>

class AppProps;

// Full path of pellorn.ini.
QString pellornIniPath();

// Writes every stored "Preferences" entry of a persisted key that converts to
// the key's type through the key's setter; other entries are ignored.
void loadPreferences(AppProps& props, QSettings& ini);
// Reads the one kept setting `key` (a setting needed before the rest).
void loadPreference(AppProps& props, QSettings& ini, const char* key);

// Writes the persisted keys into "Preferences" unless autoSaveIniFile is off;
// returns whether it wrote. A PersistIfChanged key equal to its default has
// its entry removed, so that resetting it lasts beyond the next start.
bool savePreferences(const AppProps& props, QSettings& ini);
