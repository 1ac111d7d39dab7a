/*
 * Saves and loads the application's properties through an INI file in a temporary folder and
 * checks which keys reach the file and which values come back. A key table gives each property its
 * storage mode: never, always or only while changed. The tests set properties on one object, save
 * it, and load the file into a new object that plays the next start of the program. Others write
 * entries by hand, to see how loading treats bad ones, or make saving fail. The last test
 * redirects the user's data folder, so the real settings are not touched.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QMetaProperty>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "props/app_props.h"
#include "props/pellorn_ini.h"
#include "props_test_util.h"

using props_test::differentValue;
using props_test::KeyRow;
using props_test::readKeyTable;

namespace {

// Each test gets its own folder, which is removed with the fixture, so no entries carry over from
// one test to another.
class PellornIni : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  // A fresh view of the file, as the next start of the program would open it.
  std::unique_ptr<QSettings> open() const {
    return std::make_unique<QSettings>(dir.filePath("pellorn.ini"), QSettings::IniFormat);
  }

  void save(const AppProps& props) const {
    auto ini = open();
    // The settings object is destroyed at the end of this helper, which also writes out any change
    // still pending.
    ASSERT_TRUE(savePreferences(props, *ini));
  }

  void load(AppProps& props) const { loadPreferences(props, *open()); }

  QSet<QString> preferenceKeys() const {
    auto ini = open();
    ini->beginGroup("Preferences");
    // Lists just the keys directly inside the group, without the group's name in front.
    const QStringList keys = ini->childKeys();
    return QSet<QString>(keys.begin(), keys.end());
  }

  QTemporaryDir dir;
  const std::vector<KeyRow> rows = readKeyTable("appprops.tsv");
};

TEST_F(PellornIni, EveryStoredKeyRoundTripsAndNoOtherIsWritten) {
  AppProps saved;
  QSet<QString> stored;
  for (const KeyRow& row : rows) {
    // Any other value of this property would turn saving off, and the save below would fail.
    if (row.key == "autoSaveIniFile") continue;
    ASSERT_TRUE(saved.setProperty(row.key, differentValue(saved.property(row.key))));
    if (row.persistMode != TirselPropsBase::PersistNever) stored.insert(QString(row.key));
  }
  save(saved);
  // Comparing whole sets catches both a missing key and one that should not have been written.
  EXPECT_EQ(preferenceKeys(), stored);

  AppProps loaded;
  load(loaded);
  for (const KeyRow& row : rows) {
    SCOPED_TRACE(row.key.toStdString());
    // A never-stored key was changed before saving but must come back at its default.
    const QVariant expected = row.persistMode == TirselPropsBase::PersistNever
                                  ? loaded.defaultValue(row.key)
                                  : saved.property(row.key);
    EXPECT_EQ(loaded.property(row.key), expected);
  }
}

TEST_F(PellornIni, KeysAtTheirDefaultsAreWrittenOnlyWhenAlwaysStored) {
  save(AppProps());
  const QSet<QString> keys = preferenceKeys();
  for (const KeyRow& row : rows) {
    SCOPED_TRACE(row.key.toStdString());
    EXPECT_EQ(keys.contains(QString(row.key)), row.persistMode == TirselPropsBase::PersistAlways);
  }
}

// A key stored only while changed loses its entry when set back to its
// default; otherwise the old value would return at the next start.
TEST_F(PellornIni, IfChangedKeyResetToItsDefaultStaysReset) {
  AppProps props;
  props.setTrackingCameraOffsetX(12.5f);
  props.setCameraTrackingId("stage-cam");
  // The largest 64-bit value fits neither a signed 64-bit integer nor a double exactly, so a
  // detour through either would show.
  props.setCameraTrackingPluginId(0xFFFFFFFFFFFFFFFFull);
  save(props);
  EXPECT_TRUE(preferenceKeys().contains("trackingCameraOffsetX"));

  AppProps restarted;
  load(restarted);
  EXPECT_EQ(restarted.trackingCameraOffsetX(), 12.5f);
  EXPECT_EQ(restarted.cameraTrackingId(), "stage-cam");
  EXPECT_EQ(restarted.cameraTrackingPluginId(), 0xFFFFFFFFFFFFFFFFull);

  restarted.setTrackingCameraOffsetX(0.0f);
  restarted.setCameraTrackingId("");
  // Saves into the same file again, so the old entries are there to be removed. The plug-in ID was
  // not reset and has to stay.
  save(restarted);
  const QSet<QString> keys = preferenceKeys();
  EXPECT_FALSE(keys.contains("trackingCameraOffsetX"));
  EXPECT_FALSE(keys.contains("cameraTrackingId"));
  EXPECT_TRUE(keys.contains("cameraTrackingPluginId"));

  AppProps again;
  load(again);
  EXPECT_EQ(again.trackingCameraOffsetX(), 0.0f);
  EXPECT_EQ(again.cameraTrackingId(), "");
  EXPECT_EQ(again.cameraTrackingPluginId(), 0xFFFFFFFFFFFFFFFFull);
}

TEST_F(PellornIni, LoadSkipsNeverStoredKeysAndUnconvertibleEntries) {
  {
    // The block around these lines ends the settings object, so its entries are written out before
    // the load.
    auto ini = open();
    ini->beginGroup("Preferences");
    const std::pair<const char*, QVariant> entries[] = {
        {"headless", true},                  // never stored
        {"autoTrimCamera", false},           // never stored
        {"pauseSampleThreshold", "plenty"},  // not an int
        {"selectionColor", "not a colour"},  // not a colour
        {"snapshotResDefault", "wide"},      // not a size
        {"iconSize", "32"},                  // stored always
        {"lastVersionCheckTime", "1700000000123"},
        {"cameraTrackingPort", "9000"},  // stored if changed
        {"noSuchKey", 1},
    };
    for (const auto& [key, value] : entries) ini->setValue(key, value);
  }
  AppProps props;
  // The spies are attached before loading, so they count only the changes that loading makes.
  QSignalSpy iconSpy(&props, &AppProps::iconSizeChanged);
  QSignalSpy thresholdSpy(&props, &AppProps::pauseSampleThresholdChanged);
  load(props);

  EXPECT_FALSE(props.headless());
  EXPECT_TRUE(props.autoTrimCamera());
  EXPECT_EQ(props.pauseSampleThreshold(), 4000);
  EXPECT_EQ(props.selectionColor(), QColor(0, 255, 0, 255));
  EXPECT_EQ(props.snapshotResDefault(), QSize(1920, 1080));
  EXPECT_EQ(props.iconSize(), 32);
  // Too large for 32 bits, so the text has to be converted to a 64-bit number.
  EXPECT_EQ(props.lastVersionCheckTime(), 1700000000123LL);
  EXPECT_EQ(props.cameraTrackingPort(), 9000);
  EXPECT_EQ(iconSpy.count(), 1);
  // The unusable "plenty" leaves the default of 4000 in place and announces no change.
  EXPECT_EQ(thresholdSpy.count(), 0);
}

TEST_F(PellornIni, NothingIsWrittenWhileAutoSaveIsOff) {
  {
    auto ini = open();
    // Group and key in one path reach the same entry as beginGroup followed by the key.
    ini->setValue("Preferences/iconSize", 40);
  }
  AppProps props;
  props.setIconSize(64);
  props.setTrackingCameraOffsetY(3.0f);
  props.setAutoSaveIniFile(false);
  // The result is false although nothing went wrong with the file, so false means "not saved" and
  // not always an error. The file keeps its old 40 and gains no key.
  EXPECT_FALSE(savePreferences(props, *open()));
  EXPECT_EQ(preferenceKeys(), QSet<QString>{"iconSize"});
  EXPECT_EQ(open()->value("Preferences/iconSize").toInt(), 40);
}

TEST_F(PellornIni, SaveThatCannotWriteTheFileReportsFailure) {
  // The file would lie below a plain file, which no user can write into.
  QFile blocker(dir.filePath("not-a-folder"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  QSettings ini(dir.filePath("not-a-folder/pellorn.ini"), QSettings::IniFormat);
  AppProps props;
  props.setIconSize(64);
  // The error has to be known before the call returns, not just when the settings object writes on
  // destruction.
  EXPECT_FALSE(savePreferences(props, ini));
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  // Keeps the pointer to the name and does not copy it, so the name must outlive the object; a
  // literal does.
  ScopedEnv(const char* name, const QString& value) : m_name(name) {
    if (qEnvironmentVariableIsSet(name)) m_old = qEnvironmentVariable(name);
    qputenv(name, value.toLocal8Bit());
  }
  ~ScopedEnv() {
    if (m_old) {
      qputenv(m_name, m_old->toLocal8Bit());
    } else {
      qunsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  // Empty when the variable was not set before. That differs from a variable set to empty text,
  // which is put back as such.
  std::optional<QString> m_old;
};

TEST_F(PellornIni, LivesInTheUserApplicationDataFolder) {
  // Must be set before the path is asked for, and stays in force until the test ends.
  const ScopedEnv dataHome("XDG_DATA_HOME", dir.path());
  const QString path = pellornIniPath();
  EXPECT_TRUE(path.startsWith(dir.path() + "/")) << path.toStdString();
  EXPECT_TRUE(path.endsWith("/pellorn.ini")) << path.toStdString();

  AppProps props;
  props.setIconSize(48);
  {
    // The block closes the file's settings object before a second one reads the same path.
    QSettings ini(path, QSettings::IniFormat);
    ASSERT_TRUE(savePreferences(props, ini));
  }
  AppProps restarted;
  QSettings ini(path, QSettings::IniFormat);
  loadPreferences(restarted, ini);
  EXPECT_EQ(restarted.iconSize(), 48);
}

}  // namespace
