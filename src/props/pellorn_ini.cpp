/*
 * Moves settings between the AppProps meta-object and one group of the INI file. Loading and
 * saving walk the Qt properties by index and ask the persistence map which of them take part, so a
 * new persisted key needs no code here. The caller supplies the QSettings object, and each
 * function closes the group it opens.
 */
#include "props/pellorn_ini.h"

#include <QDir>
#include <QMetaProperty>
#include <QStandardPaths>

#include "props/app_props.h"

namespace {

constexpr auto kPreferencesGroup = "Preferences";

int persistMode(const AppProps& props, const char* key) {
  // A property without a registered mode, such as the inherited objectName, counts as
  // PersistNever.
  return props.persistModes().value(QByteArray(key), TirselPropsBase::PersistNever);
}

}  // namespace

QString pellornIniPath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QStringLiteral("pellorn.ini"));
}

namespace {

// Reads one kept setting from the open preferences group.
void loadProperty(AppProps& props, QSettings& ini, const QMetaProperty& property) {
  if (persistMode(props, property.name()) == TirselPropsBase::PersistNever) return;
  QVariant entry = ini.value(property.name());
  // An INI file gives values back as text, so convert() turns for example "true" into a bool in
  // place. A failed conversion leaves the property at its current value.
  if (entry.isValid() && entry.convert(property.metaType())) property.write(&props, entry);
}

}  // namespace

void loadPreferences(AppProps& props, QSettings& ini) {
  ini.beginGroup(kPreferencesGroup);
  const QMetaObject* meta = props.metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) loadProperty(props, ini, meta->property(i));
  ini.endGroup();
}

void loadPreference(AppProps& props, QSettings& ini, const char* key) {
  const QMetaObject* meta = props.metaObject();
  const int index = meta->indexOfProperty(key);
  if (index < 0) return;
  ini.beginGroup(kPreferencesGroup);
  loadProperty(props, ini, meta->property(index));
  ini.endGroup();
}

bool savePreferences(const AppProps& props, QSettings& ini) {
  if (!props.autoSaveIniFile()) return false;
  ini.beginGroup(kPreferencesGroup);
  const QMetaObject* meta = props.metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    const int mode = persistMode(props, property.name());
    if (mode == TirselPropsBase::PersistNever) continue;
    const QVariant value = property.read(&props);
    if (!value.isValid()) continue;
    // The default is an invalid QVariant when the key has no default getter; that differs from any
    // valid value, so the entry is then written.
    if (mode == TirselPropsBase::PersistIfChanged && value == props.defaultValue(property.name())) {
      ini.remove(property.name());
    } else {
      ini.setValue(property.name(), value);
    }
  }
  ini.endGroup();
  // Success means the file was written: a read-only or unwritable file must
  // not be reported as saved.
  ini.sync();
  return ini.status() == QSettings::NoError;
}
