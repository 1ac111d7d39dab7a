/*
 * Checks AppProps and SceneProps against their key tables and against values written out by hand.
 * The typed suite PropsObject runs once per class and goes through the Qt meta-object, matching
 * row i of the table with property i, signal i and default getter i of the class, so the row order
 * matters as much as the content. The other tests use named keys for behaviour that the tables do
 * not state: NaN, writes from inside a change handler, null against empty strings, rejected
 * writes, labels and translation.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTranslator>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "props/app_props.h"
#include "props/scene_props.h"
#include "props_test_util.h"

using props_test::differentValue;
using props_test::KeyRow;
using props_test::readKeyTable;

namespace {

// Declared without a body: a class added to PropsClasses needs its own specialization naming a
// table, or the program does not build.
template <typename Props>
const char* keyTable();
template <>
const char* keyTable<AppProps>() {
  return "appprops.tsv";
}
template <>
const char* keyTable<SceneProps>() {
  return "sceneprops.tsv";
}

// Fixture for one property class. Each test gets a fresh object and reads the table again, so
// changes made by one test do not reach the next.
template <typename Props>
class PropsObject : public ::testing::Test {
 protected:
  // Property `i` of the class's own keys (0 = first row of the key table).
  QMetaProperty key(int i) const { return meta->property(offset + i); }
  QVariant value(int i) const { return key(i).read(&props); }

  // Members are initialised in the order of declaration: meta is taken from props and offset from
  // meta, so props has to come before them.
  Props props;
  const std::vector<KeyRow> rows = readKeyTable(keyTable<Props>());
  const QMetaObject* meta = props.metaObject();
  // Qt numbers inherited properties first, objectName among them. Adding this offset turns a table
  // row into the index of the class's own property.
  const int offset = meta->propertyOffset();
};

// Works through a base reference because metaObject() is virtual and returns the data of the
// actual class. The key must name an existing property, since the index is not checked.
QMetaMethod changeSignal(const QObject& object, const char* key) {
  const QMetaObject* meta = object.metaObject();
  return meta->property(meta->indexOfProperty(key)).notifySignal();
}

using PropsClasses = ::testing::Types<AppProps, SceneProps>;
TYPED_TEST_SUITE(PropsObject, PropsClasses);

// Records, whenever a change signal reaches it, which keys report that their
// setter is emitting.
class NotifyingProbe : public QObject {
  Q_OBJECT

 public:
  // Keeps references only, so the object and the rows must outlive the probe.
  NotifyingProbe(const TirselPropsBase& props, const std::vector<KeyRow>& rows)
      : m_props(props), m_rows(rows) {}

  // The signal is known only at run time, so the slot is looked up by its signature as well; that
  // lookup relies on the moc output included at the end of the file. record() takes no parameters,
  // which lets it connect to a change signal of any type. Sender and probe live in one thread, so
  // it runs during the emission.
  void listenTo(const QMetaMethod& signal) {
    connect(&m_props, signal, this, metaObject()->method(metaObject()->indexOfSlot("record()")));
  }

  // Grows by one entry for each flagged key at each signal and is never cleared here.
  std::vector<QByteArray> notifying;

 public Q_SLOTS:
  void record() {
    // Asks for every key, not just the announced one, so a flag raised on the wrong key shows up
    // too.
    for (const KeyRow& row : m_rows) {
      if (m_props.isNotifying(row.key)) notifying.push_back(row.key);
    }
  }

 private:
  const TirselPropsBase& m_props;
  const std::vector<KeyRow>& m_rows;
};

// Stricter than QVariant equality for strings only: QString() against QString("") gives false
// here, although == calls them equal.
bool sameValue(const QVariant& a, const QVariant& b) {
  // Null and empty strings compare equal in Qt; the defaults keep them apart.
  if (a.metaType().id() == QMetaType::QString && a.toString().isNull() != b.toString().isNull()) {
    return false;
  }
  return a == b;
}

TEST(TirselPropsBase, HasNoMembersOfItsOwnInTheMetaObject) {
  const QMetaObject& meta = TirselPropsBase::staticMetaObject;
  EXPECT_STREQ(meta.className(), "TirselPropsBase");
  // An offset is the number of inherited members and a count includes them, so the two are equal
  // exactly when the class adds none.
  EXPECT_EQ(meta.propertyCount(), meta.propertyOffset());
  EXPECT_EQ(meta.methodCount(), meta.methodOffset());
  EXPECT_EQ(meta.superClass(), &QObject::staticMetaObject);
}

TYPED_TEST(PropsObject, MetaObjectFollowsTheKeyTable) {
  // Fixture members need this-> throughout, because the base class depends on the type parameter.
  const int n = static_cast<int>(this->rows.size());
  ASSERT_EQ(this->meta->propertyCount() - this->offset, n);
  // Each key brings two methods, a change signal and a default getter.
  ASSERT_EQ(this->meta->methodCount() - this->meta->methodOffset(), 2 * n);
  EXPECT_EQ(this->props.persistModes().size(), n);

  for (int i = 0; i < n; ++i) {
    const KeyRow& row = this->rows[i];
    SCOPED_TRACE(row.key.toStdString());
    const QMetaProperty property = this->key(i);
    EXPECT_EQ(QByteArray(property.name()), row.key);
    EXPECT_EQ(property.metaType(), row.type);
    EXPECT_TRUE(property.isReadable() && property.isWritable() && property.isStored() &&
                property.isDesignable() && property.isScriptable());
    EXPECT_FALSE(property.isConstant() || property.isFinal() || property.isResettable() ||
                 property.isUser());

    // Signal i is method i of the class, default getter i follows all signals.
    const QMetaMethod signal = property.notifySignal();
    EXPECT_EQ(signal.methodIndex() - this->meta->methodOffset(), i);
    EXPECT_EQ(signal.name(), row.key + "Changed");
    EXPECT_EQ(signal.methodType(), QMetaMethod::Signal);
    ASSERT_EQ(signal.parameterCount(), 1);
    EXPECT_EQ(signal.parameterMetaType(0), row.type);

    // With the 43 keys of SceneProps, the signals are methods 0 to 42 of the class and the getters
    // 43 to 85, so the getter of row 2 is method 45.
    const QMetaMethod getter = this->meta->method(this->meta->methodOffset() + n + i);
    EXPECT_EQ(getter.methodSignature(), "default_" + row.key + "()");
    EXPECT_EQ(getter.methodType(), QMetaMethod::Method);
    EXPECT_EQ(getter.access(), QMetaMethod::Public);
    EXPECT_EQ(getter.returnMetaType(), row.type);

    // Nothing has been written to the object yet, so the current value must equal both the table's
    // default and what defaultValue() returns.
    const QVariant value = this->value(i);
    EXPECT_TRUE(sameValue(value, row.defaultValue)) << value.toString().toStdString();
    EXPECT_TRUE(sameValue(this->props.defaultValue(row.key), value));
    // The fallback -1 matches none of the parsed modes 0 to 2, so a missing key fails instead of
    // passing as never.
    EXPECT_EQ(this->props.persistModes().value(row.key, -1), row.persistMode);
    const QString label = this->props.labelForKey(row.key);
    // Null is the answer for a name that is not a key, while a key without a label gives an empty
    // string. Comparing with the row alone would miss the difference, because the two compare
    // equal.
    EXPECT_FALSE(label.isNull());
    EXPECT_EQ(label, row.label);
  }
}

// The object is not reset between rounds: in round i the earlier keys already hold changed values,
// which is why every round takes its own snapshot.
TYPED_TEST(PropsObject, EverySetterStoresAndAnnouncesOnlyItsOwnKey) {
  const int n = static_cast<int>(this->rows.size());
  for (int i = 0; i < n; ++i) {
    const QMetaProperty property = this->key(i);
    SCOPED_TRACE(property.name());
    std::vector<QVariant> before;
    for (int j = 0; j < n; ++j) before.push_back(this->value(j));

    // Spy and probe last for one round; their destructors disconnect them, so later writes to
    // other keys do not reach them.
    QSignalSpy spy(&this->props, property.notifySignal());
    NotifyingProbe probe(this->props, this->rows);
    probe.listenTo(property.notifySignal());
    const QVariant next = differentValue(before[i]);
    ASSERT_TRUE(this->props.setProperty(property.name(), next));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0), next);
    EXPECT_EQ(this->value(i), next);
    // One entry means that one signal arrived and that, while it was being sent, this key and no
    // other was flagged. The next check shows that the flag is down again once the setter has
    // returned.
    EXPECT_EQ(probe.notifying, std::vector<QByteArray>{this->rows[i].key});
    EXPECT_FALSE(this->props.isNotifying(this->rows[i].key));

    // Writing the stored value again does nothing.
    ASSERT_TRUE(this->props.setProperty(property.name(), next));
    EXPECT_EQ(spy.count(), 1);

    // No other key moved, and the default getter does not follow the value.
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      EXPECT_EQ(this->value(j), before[j]) << this->rows[j].key.toStdString();
    }
    // sameValue is used here so that a default changing between a null and an empty string is
    // noticed.
    EXPECT_TRUE(sameValue(this->props.defaultValue(property.name()), this->rows[i].defaultValue));
  }
}

TYPED_TEST(PropsObject, NotifyAllAnnouncesEveryValueOnce) {
  // Done before the spies exist, so this change is not counted. It also gives the inherited
  // property a value of its own to announce.
  this->props.setObjectName("props");
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  // Starts at 0 and not at the class's offset, so objectName is expected to be announced along
  // with the keys.
  for (int i = 0; i < this->meta->propertyCount(); ++i) {
    spies.push_back(
        std::make_unique<QSignalSpy>(&this->props, this->meta->property(i).notifySignal()));
  }
  bool flagDuringEmission = false;
  // Samples the flag in the middle of notifyAll(), during the signal of the inherited property;
  // after the call it has to be false again.
  QObject::connect(&this->props, &QObject::objectNameChanged, [this, &flagDuringEmission] {
    flagDuringEmission = this->props.notifyingAll();
  });

  this->props.notifyAll();

  EXPECT_TRUE(flagDuringEmission);
  EXPECT_FALSE(this->props.notifyingAll());
  for (int i = 0; i < this->meta->propertyCount(); ++i) {
    const QMetaProperty property = this->meta->property(i);
    SCOPED_TRACE(property.name());
    // Stops the test on a wrong count, since the next line reads the first recorded signal.
    ASSERT_EQ(spies[i]->count(), 1);
    EXPECT_EQ(spies[i]->at(0).at(0), property.read(&this->props));
  }
}

// NaN is not equal even to itself, so a setter that skips equal values never sees a repeat. Three
// writes of NaN give counts 1, 2 and 3, and the write of 2.0 brings the count to 4.
TEST(TirselPropsSetter, NaNAlwaysStoresAndAnnounces) {
  AppProps app;
  SceneProps scene;
  const struct {
    TirselPropsBase* props;
    const char* key;
    // Holds a float for the first key and a double for the second, matching the type of each
    // property.
    QVariant nan;
  } cases[] = {
      {&app, "hdrWhiteLevel", std::numeric_limits<float>::quiet_NaN()},
      {&scene, "camFov", std::numeric_limits<double>::quiet_NaN()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    QSignalSpy spy(c.props, changeSignal(*c.props, c.key));
    for (int i = 1; i <= 3; ++i) {
      c.props->setProperty(c.key, c.nan);
      EXPECT_EQ(spy.count(), i);
      EXPECT_TRUE(std::isnan(c.props->property(c.key).toDouble()));
    }
    c.props->setProperty(c.key, 2.0);
    EXPECT_EQ(spy.count(), 4);
  }
}

// The default of camFov is 75.0, so writing 50.0 is a change and emits. The handler then tries to
// store 51.0, which is dropped: there is no second call and camFov stays 50.0. Its write to
// camGravity goes through, because the guard applies to the key being announced and not to the
// whole object.
TEST(TirselPropsSetter, OwnChangeHandlerCannotOverwriteTheAnnouncedValue) {
  SceneProps props;
  int calls = 0;
  bool notifyingInside = false;
  QObject::connect(&props, &SceneProps::camFovChanged, [&](double value) {
    ++calls;
    notifyingInside = props.isNotifying("camFov");
    props.setCamFov(value + 1.0);  // dropped: echo from inside the key's own signal
    props.setCamGravity(value);    // other keys still take writes
  });

  props.setCamFov(50.0);

  EXPECT_EQ(calls, 1);
  EXPECT_EQ(props.camFov(), 50.0);
  EXPECT_EQ(props.camGravity(), 50.0);
  EXPECT_TRUE(notifyingInside);
  EXPECT_FALSE(props.isNotifying("camFov"));
  EXPECT_FALSE(props.isNotifying("camGravity"));
  // Neither an unknown name nor an inherited property counts as a key, so both simply answer
  // false.
  EXPECT_FALSE(props.isNotifying("noSuchKey"));
  EXPECT_FALSE(props.isNotifying("objectName"));
}

// filenameScene starts as a null string and cameraTrackingId as an empty one, and each is written
// with the opposite kind. The setter sees no difference, so it sends no signal and leaves the
// original kind in place.
TEST(TirselPropsSetter, NullAndEmptyStringsAreEqual) {
  SceneProps scene;
  AppProps app;
  QSignalSpy sceneSpy(&scene, &SceneProps::filenameSceneChanged);
  QSignalSpy appSpy(&app, &AppProps::cameraTrackingIdChanged);

  scene.setFilenameScene(QString(""));
  app.setCameraTrackingId(QString());

  EXPECT_EQ(sceneSpy.count(), 0);
  EXPECT_TRUE(scene.filenameScene().isNull());
  EXPECT_EQ(appSpy.count(), 0);
  EXPECT_FALSE(app.cameraTrackingId().isNull());
}

// The key currentTool yields currentTool(), setCurrentTool(), currentToolChanged() and
// default_currentTool().
TEST(TirselPropsSetter, TypedAccessorsFollowTheNamingRule) {
  AppProps props;
  // -1 is never written in this test, so it would show that the signal did not arrive.
  int announced = -1;
  QObject::connect(&props, &AppProps::currentToolChanged, [&](int tool) { announced = tool; });
  props.setCurrentTool(7);
  EXPECT_EQ(props.currentTool(), 7);
  EXPECT_EQ(announced, 7);
  EXPECT_EQ(props.default_currentTool(), 0);
  // Any int is stored as given: no clamping or validation.
  props.setNavigationPreset(3);
  EXPECT_EQ(props.navigationPreset(), 3);
}

TEST(TirselPropsSetter, ByNameWriteOfUnknownKeyOrUnconvertibleValueChangesNothing) {
  SceneProps props;
  QSignalSpy spy(&props, &SceneProps::camTypeChanged);
  // A QSize cannot be converted to the int that camType holds, so setProperty fails before
  // anything is stored or announced.
  EXPECT_FALSE(props.setProperty("camType", QVariant::fromValue(QSize(1, 2))));
  EXPECT_EQ(props.camType(), 0);
  EXPECT_EQ(spy.count(), 0);
  // The invalid QVariant marks a name that is not a key, including the inherited objectName, which
  // is a real property.
  EXPECT_FALSE(props.defaultValue("noSuchKey").isValid());
  EXPECT_FALSE(props.defaultValue("objectName").isValid());
}

// Values that the key descriptions state, checked apart from the key tables.
TEST(TirselPropsDefaults, StatedValues) {
  AppProps app;
  SceneProps scene;
  // The C++ type of each literal matters because the loop compares meta types: 24.0f, 0u and
  // qint64(0) could not be replaced by plain ints. In the same way QString() and QString("") state
  // different defaults, which sameValue tells apart.
  const struct {
    const TirselPropsBase* props;
    const char* key;
    QVariant value;
    int persist;
  } cases[] = {
      {&app, "resolutionFilter", 5, TirselPropsBase::PersistAlways},
      {&app, "pauseSampleThreshold", 4000, TirselPropsBase::PersistAlways},
      {&app, "selectionColor", QColor(0, 255, 0, 255), TirselPropsBase::PersistAlways},
      {&app, "selectionHighlightColor", QColor(0, 255, 255, 255), TirselPropsBase::PersistAlways},
      {&app, "autoTrimCamera", true, TirselPropsBase::PersistNever},
      {&app, "snapshotRes", QSize(1920, 1080), TirselPropsBase::PersistNever},
      {&app, "snapshotResDefault", QSize(1920, 1080), TirselPropsBase::PersistAlways},
      {&app, "snapshotSamples", 100, TirselPropsBase::PersistNever},
      {&app, "qualityPresetRenderDialog", 4, TirselPropsBase::PersistNever},
      {&app, "sequenceFPS", 24.0f, TirselPropsBase::PersistNever},
      {&app, "snapshotFovX", 360.0f, TirselPropsBase::PersistNever},
      {&app, "snapshotFovY", 180.0f, TirselPropsBase::PersistNever},
      {&app, "snapshotEyeDistMM", 65, TirselPropsBase::PersistNever},
      {&app, "snapshotRenderElements", 0u, TirselPropsBase::PersistNever},
      {&app, "denoiserChoice", 6, TirselPropsBase::PersistAlways},
      {&app, "denoiserSwitchSamples", 10, TirselPropsBase::PersistAlways},
      {&app, "hdrWhiteLevel", 120.0f, TirselPropsBase::PersistAlways},
      {&app, "hdrMaxLuminance", 10000.0f, TirselPropsBase::PersistAlways},
      {&app, "viewportUpscaleSharpness", 0.25f, TirselPropsBase::PersistAlways},
      {&app, "iconSize", 24, TirselPropsBase::PersistAlways},
      {&app, "liveLinkPort", 20701, TirselPropsBase::PersistAlways},
      {&app, "liveLink2Port", 20703, TirselPropsBase::PersistAlways},
      {&app, "commandPort", 20702, TirselPropsBase::PersistAlways},
      {&app, "renderServerAnnounceAddress", QString(""), TirselPropsBase::PersistAlways},
      {&app, "updateServerUrl", QString(""), TirselPropsBase::PersistAlways},
      {&app, "telemetrySinkHost", QString(""), TirselPropsBase::PersistAlways},
      {&app, "qualityPresetServer", QString(""), TirselPropsBase::PersistAlways},
      {&app, "ambrelServiceAddress", QString(""), TirselPropsBase::PersistAlways},
      {&app, "ambrelLoginHosts", QString(""), TirselPropsBase::PersistAlways},
      {&app, "telemetryHashSeed", QString(""), TirselPropsBase::PersistAlways},
      {&app, "telemetryCaFile", QString(""), TirselPropsBase::PersistAlways},
      {&app, "liveLinkPortOverride", 0, TirselPropsBase::PersistNever},
      {&app, "lastVersionCheckTime", qint64(0), TirselPropsBase::PersistAlways},
      {&app, "untestedDriverWarned", QString(), TirselPropsBase::PersistAlways},
      {&app, "autoSaveIniFile", true, TirselPropsBase::PersistNever},
      {&app, "placeLightsDistance", 1.0f, TirselPropsBase::PersistNever},
      {&app, "placeDecalsRotationStep", 15, TirselPropsBase::PersistNever},
      {&app, "cameraTrackingPluginId", quint64(0), TirselPropsBase::PersistIfChanged},
      {&app, "cameraTrackingId", QString(""), TirselPropsBase::PersistIfChanged},
      {&app, "trackingCameraOffsetX", 0.0f, TirselPropsBase::PersistIfChanged},
      {&app, "trackingOriginOffsetRoll", 0.0f, TirselPropsBase::PersistIfChanged},
      {&app, "isCameraTrackingFovTracked", true, TirselPropsBase::PersistIfChanged},
      {&app, "cameraTrackingHFov", 0.0f, TirselPropsBase::PersistNever},
      {&scene, "renderMetersScale", 0.01, TirselPropsBase::PersistNever},
      {&scene, "camOrthoWidth", 1000.0, TirselPropsBase::PersistNever},
      {&scene, "camFov", 75.0, TirselPropsBase::PersistNever},
      {&scene, "camFilmGateMM", 36.0, TirselPropsBase::PersistNever},
      {&scene, "camFocalLengthMM", 35.0, TirselPropsBase::PersistNever},
      {&scene, "camMoveSpeed", 1.4, TirselPropsBase::PersistNever},
      {&scene, "camAvatarHeight", 1.8, TirselPropsBase::PersistNever},
      {&scene, "camStepHeightRatio", 0.16, TirselPropsBase::PersistNever},
      {&scene, "camHeightTolerance", 0.1, TirselPropsBase::PersistNever},
      {&scene, "camGravity", 9.81, TirselPropsBase::PersistNever},
      {&scene, "camFNumber", 8.0, TirselPropsBase::PersistNever},
      {&scene, "camISO", 200.0, TirselPropsBase::PersistNever},
      {&scene, "camShutterSpeed", 200.0, TirselPropsBase::PersistNever},
      {&scene, "camExposureValue", 8.0, TirselPropsBase::PersistNever},
      {&scene, "camDofNumSides", 5, TirselPropsBase::PersistNever},
      {&scene, "camWhiteBalance", QColor(255, 255, 255, 255), TirselPropsBase::PersistNever},
      {&scene, "camClipNear", 0.0, TirselPropsBase::PersistNever},
      {&scene, "camClipFar", 0.0, TirselPropsBase::PersistNever},
      {&scene, "autoUpdateDynamicObjects", true, TirselPropsBase::PersistNever},
      {&scene, "filenameScene", QString(), TirselPropsBase::PersistNever},
      {&app, "comparisonToolPath", QString(""), TirselPropsBase::PersistAlways},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const QVariant value = c.props->property(c.key);
    EXPECT_EQ(value.metaType(), c.value.metaType());
    EXPECT_TRUE(sameValue(value, c.value)) << value.toString().toStdString();
    EXPECT_EQ(c.props->persistModes().value(c.key, -1), c.persist);
  }
  // These totals must change with the tables, because MetaObjectFollowsTheKeyTable requires
  // persistModes() to have as many entries as the table has rows.
  EXPECT_EQ(app.persistModes().size(), 183);
  EXPECT_EQ(scene.persistModes().size(), 43);
}

TEST(TirselPropsLabels, LabelForKey) {
  AppProps app;
  SceneProps scene;
  // Covers three outcomes: a text, an empty string for a key without a label, and null for a name
  // that is no key of this object. currentTool shows the last two, being empty for AppProps and
  // null for SceneProps.
  const struct {
    const TirselPropsBase* props;
    const char* key;
    const char* label;  // nullptr: a null string
  } cases[] = {
      {&scene, "camAvatarHeight", "Eye Height"},
      {&scene, "camWhiteBalance", "Camera Balance"},
      {&scene, "renderMetersScale", "Scene Meters Scale"},
      {&scene, "camFNumber", "F-Number"},
      {&scene, "isTestScene", ""},
      {&scene, "camCollisionsCORE", ""},
      {&scene, "noSuchKey", nullptr},
      {&scene, "objectName", nullptr},
      {&scene, "currentTool", nullptr},
      {&app, "currentTool", ""},
      {&app, "cameraTrackingId", ""},
      {&app, "camAvatarHeight", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const QString label = c.props->labelForKey(c.key);
    // Nullness is compared on its own because the equality check below would accept a null string
    // where an empty one is expected.
    EXPECT_EQ(label.isNull(), c.label == nullptr);
    if (c.label) {
      EXPECT_EQ(label, QString(c.label));
    }
  }
}

// Marks every text it translates with its context.
class MarkingTranslator : public QTranslator {
 public:
  // The prefix shows both that a text went through translation and which context it was looked up
  // in.
  QString translate(const char* context, const char* source, const char*, int) const override {
    return QStringLiteral("[%1] %2").arg(context, source);
  }
  // A QTranslator that has loaded no data reports itself as empty, and installTranslator() then
  // returns false, so the test below depends on this override.
  bool isEmpty() const override { return false; }
};

TEST(TirselPropsLabels, SceneLabelsAreTranslatedInTheirClassContext) {
  // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are
  // declared before it and outlive it.
  int argc = 1;
  char name[] = "pellorn_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  MarkingTranslator translator;
  ASSERT_TRUE(QCoreApplication::installTranslator(&translator));

  SceneProps scene;
  AppProps appProps;
  EXPECT_EQ(scene.labelForKey("camAvatarHeight"), "[SceneProps] Eye Height");
  // A key without a label must bypass the translator, which would otherwise turn the empty text
  // into one that starts with [SceneProps].
  EXPECT_EQ(scene.labelForKey("isTestScene"), "");
  EXPECT_EQ(appProps.labelForKey("currentTool"), "");
  QCoreApplication::removeTranslator(&translator);
}

}  // namespace

#include "tirsel_props_test.moc"
