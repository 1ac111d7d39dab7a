// The side bar's fields and the render setup on a private X display over
// the bundled sample, used with the mouse and keyboard: the scene's undo
// keys reach the scene from a field that keeps the focus after a typed
// value, while a field being typed into keeps its own text undo; the
// Objects page's fields show their whole values, and so do an IES light's
// captions, intensity mode and shape override box on the Lights page; a
// configuration's queue entry that would overwrite a file of another kind
// is refused and named.
#include <gtest/gtest.h>

#include <algorithm>

#include <QComboBox>
#include <QLabel>
#include <QAbstractButton>
#include <QFile>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QReadWriteLock>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

#include "app/editing/object_editing_host.h"
#include "crate_writer.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/panels/lights/light_lister.h"
#include "gui/panels/status/status_strip.h"
#include "gui/tirsel_light_widget.h"
#include "gui/transform_panel.h"
#include "gui/widgets/files/filename_label.h"
#include "kldx/core_editing.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "kldx/scene_editing.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

// The texts of the message boxes shown while it lives, each closed as a
// user closes it once read, and what the status bar under each read then.
class ReadBoxes : public QObject {
 public:
  ReadBoxes() { qApp->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (event->type() != QEvent::Show || !box) return false;
    texts << box->windowTitle() + QStringLiteral(": ") + box->text();
    if (auto* main = qobject_cast<TirselMainWindow*>(box->parentWidget() ? box->parentWidget()->window() : nullptr))
      statuses << QString::number(main->statusStrip()->progressBar()->value() / 10) + QStringLiteral("% ") +
                      main->statusStrip()->statusBar()->currentMessage();
    QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
    return false;
  }
  QStringList texts;
  QStringList statuses;
};

class WindowPanelFieldsTest : public WindowAppTest {
 protected:
  WindowPanelFieldsTest() { keepsApplication = true; }
  void openSample() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(200);
  }
  const TransformPanelWidgets& transformFields() const { return window->panelWidgets().transformPanel; }
  KUtils::Vector placeOf(int32_t id) { return app->editing()->core().scene().transformTree().getTransform(id).offset; }
  // Every field the right side bar shows holds its whole text within its
  // own width (not only within the side bar).
  void expectWholeFieldTexts(const char* when) const {
    QWidget* bar = window->panelWidgets().rightSideBar;
    int measured = 0;
    for (QLineEdit* edit : bar->findChildren<QLineEdit*>()) {
      if (!edit->isVisible() || edit->text().isEmpty()) continue;
      ++measured;
      // The line edit's margin of 2 px on either side, and its frame.
      const int frame = edit->hasFrame() ? 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
      const int room = edit->width() - 4 - frame;
      const int text = edit->fontMetrics().horizontalAdvance(edit->text());
      QWidget* holder = edit->parentWidget();
      EXPECT_LE(text, room) << when << ": '" << edit->text().toStdString() << "' needs " << text << " px in "
                            << holder->metaObject()->className() << " with " << room << " px";
    }
    EXPECT_GT(measured, 3) << when;
  }
  // Types `values` into the transform panel's Translate X, Rotate Y and
  // Scale Z.
  void typeTransformValues(const QStringList& values) {
    const TransformPanelWidgets& panel = transformFields();
    for (int row = 0; row < 3; ++row) {
      QDoubleSpinBox* field = panel.groups[row].values[static_cast<size_t>(row)];
      ASSERT_TRUE(field && field->isVisible());
      typeInto(*field, values[row]);
      runFor(50);
    }
  }
  // The sample opened with an IES light, and that light's row on the Lights
  // page; null when there is none.
  TirselLightWidget* iesLightRow() {
    const int32_t bulb = openSampleWithLight(QStringLiteral("LightIES"));
    if (bulb < 0) return nullptr;
    clickRightTab(QStringLiteral("Lights"));
    runFor(100);
    return window->lightLister()->findLightWidget(bulb);
  }
  // Opens the sample with a light of plug-in type `type` named "bulb"
  // added; the light's id, -1 when it did not open.
  int32_t openSampleWithLight(const QString& type) {
    QFile sample(QString(SAMPLE_SCENE));
    if (!sample.open(QIODevice::ReadOnly)) return -1;
    QString text = QString::fromUtf8(sample.readAll());
    const QString plugins = QStringLiteral(R"("plugins": [)");
    if (!text.contains(plugins)) return -1;
    text.replace(plugins, plugins + QStringLiteral(R"(
{"type": "%1", "name": "bulb", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 4, 0]}, "intensity": 10}},)")
                                        .arg(type));
    const QString path = QDir(PELLORN_SCRATCH_DIR).filePath(type + QStringLiteral("_panel.klscene"));
    QFile scene(path);
    if (!scene.open(QIODevice::WriteOnly | QIODevice::Truncate)) return -1;
    scene.write(text.toUtf8());
    scene.close();
    chooseFile(path);
    trigger("File", "Open Scene...");
    runFor(200);
    return sceneLightNamed(QStringLiteral("bulb"));
  }
  // Opens the sample and selects its sphere from the outliner; its id.
  int32_t selectSphere() {
    openSample();
    const int32_t sphere = sceneObjectNamed("sphere");
    EXPECT_GE(sphere, 0);
    if (sphere >= 0) clickOutlinerRow(sphere);
    runFor(100);
    return sphere;
  }
};

// A value typed into the Objects page's Translate X and committed with
// Return leaves the focus in the field; Ctrl+Z there undoes the move and
// Ctrl+Shift+Z redoes it. Typing in a field, before Return, Ctrl+Z takes
// back the typing and leaves the scene as it was.
TEST_F(WindowPanelFieldsTest, TheUndoKeysReachTheSceneFromAFieldThatKeepsTheFocus) {
  const int32_t sphere = selectSphere();
  ASSERT_GE(sphere, 0);
  QDoubleSpinBox* x = transformFields().groups[TransformFieldEditing::kTranslateRow].values[0];
  ASSERT_TRUE(x != nullptr && x->isVisible());
  const KUtils::Vector before = placeOf(sphere);
  const int steps = app->undoHistory().stack(false).count();
  typeInto(*x, QString::number(static_cast<double>(before.x) + 2.5));
  runFor(100);
  ASSERT_NEAR(placeOf(sphere).x, before.x + 2.5f, 1e-3f);
  ASSERT_EQ(app->undoHistory().stack(false).count(), steps + 1);
  ASSERT_TRUE(x->hasFocus());

  QTest::keyClick(x, Qt::Key_Z, Qt::ControlModifier);
  runFor(100);
  EXPECT_NEAR(placeOf(sphere).x, before.x, 1e-4f);
  EXPECT_NEAR(x->value(), static_cast<double>(before.x), 1e-3);
  QTest::keyClick(x, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  runFor(100);
  EXPECT_NEAR(placeOf(sphere).x, before.x + 2.5f, 1e-3f);

  // Being typed into, the field undoes its own text.
  QLineEdit* text = x->findChild<QLineEdit*>();
  ASSERT_TRUE(text);
  QTest::keyClick(x, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(x, QStringLiteral("4"));
  const QString typed = text->text();
  ASSERT_TRUE(typed.startsWith(QLatin1Char('4'))) << typed.toStdString();
  QTest::keyClick(x, Qt::Key_Z, Qt::ControlModifier);
  runFor(100);
  EXPECT_NE(text->text(), typed);
  EXPECT_NEAR(placeOf(sphere).x, before.x + 2.5f, 1e-3f);
  EXPECT_EQ(app->undoHistory().stack(false).count(), steps + 1);
}

// With an object selected, every field the Objects page shows holds its
// whole text within its own width (not only within the side bar), for the
// selection's own values and for long ones typed into the transform panel.
TEST_F(WindowPanelFieldsTest, TheObjectsPagesFieldsShowTheirWholeValues) {
  const int32_t sphere = selectSphere();
  ASSERT_GE(sphere, 0);
  QWidget* bar = window->panelWidgets().rightSideBar;
  expectWholeFieldTexts("the sphere selected");
  typeTransformValues({QStringLiteral("-12.5"), QStringLiteral("-90"), QStringLiteral("2.25")});
  expectWholeFieldTexts("long values typed");
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  bar->grab().save(QString(PELLORN_SHOTS_DIR) + "/objects_page_fields.png");
}

// The fields show the whole values of the object the selection moves to:
// the boxes get long values, the sphere short ones, and a click on the
// boxes' outliner row shows the boxes' values whole.
TEST_F(WindowPanelFieldsTest, TheTransformFieldsShowTheWholeValuesOfTheNextObjectSelected) {
  const int32_t sphere = selectSphere();
  const int32_t boxes = sceneObjectNamed("boxes");
  ASSERT_GE(sphere, 0);
  ASSERT_GE(boxes, 0);
  clickOutlinerRow(boxes);
  typeTransformValues({QStringLiteral("-12.3"), QStringLiteral("-123.4"), QStringLiteral("2.345")});
  clickOutlinerRow(sphere);
  typeTransformValues({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1")});
  expectWholeFieldTexts("short values typed for the sphere");
  clickOutlinerRow(boxes);
  runFor(100);
  expectWholeFieldTexts("the boxes selected again");
}

// A second-family omni light's Details box, tab by tab: each file label shows its
// whole text, or as much as its width holds ending in an ellipsis, with the
// whole text in its tool tip.
TEST_F(WindowPanelFieldsTest, AFileLabelCutToItsWidthEndsInAnEllipsis) {
  const int32_t bulb = openSampleWithLight(QStringLiteral("LightOmniMax"));
  ASSERT_GE(bulb, 0);
  clickOutlinerRow(bulb);
  auto* details = qobject_cast<TirselLightWidget*>(window->sceneOutliner()->detailsPanel());
  ASSERT_NE(details, nullptr);
  QTabWidget& tabs = *details->tabWidget();
  int labels = 0;
  int cut = 0;
  for (int tab = 0; tab < tabs.count(); ++tab) {
    QTabBar* bar = tabs.tabBar();
    clickOn(*bar, bar->tabRect(tab).center());
    runFor(50);
    for (TirselFilenameLabel* label : tabs.currentWidget()->findChildren<TirselFilenameLabel*>()) {
      if (!label->isVisible()) continue;
      ++labels;
      const QString shown = label->text();
      const QString whole = label->toolTip();
      EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width())
          << "'" << shown.toStdString() << "' is cut off";
      if (shown == whole) continue;
      ++cut;
      ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
      EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString() << " of " << whole.toStdString();
    }
  }
  EXPECT_GT(labels, 0) << "no file label shown";
  std::printf("[ labels ] %d file labels, %d cut\n", labels, cut);
}

// A still queued in the render setup and saved with the scene; the saved
// file is then changed to write over a text file. Opening it refuses that
// entry, names its field in a box, and leaves the text alone.
TEST_F(WindowPanelFieldsTest, AConfigurationsQueueEntryThatWouldOverwriteAnotherFileIsRefused) {
  openSample();
  TirselRenderStartDialog* dialog = openStillRenderSetup();
  ASSERT_TRUE(dialog) << "the render setup in its still mode";
  typeInto(*dialog->outputFileEdit, dir.filePath("still.png"), Qt::Key_Tab);
  clickOn(*dialog->addToQueueButton);
  runFor(50);
  ASSERT_EQ(dialog->renderQueue.size(), 1);
  QTest::keyClick(dialog, Qt::Key_Escape);
  runFor(50);
  const QString saved = dir.filePath("queued.pellorn");
  chooseFile(saved);
  trigger("File", "Save Scene As...");
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray text = file.readAll();
  file.close();
  const QByteArray still = dir.filePath("still.png").toUtf8();
  ASSERT_TRUE(text.contains(still)) << text.toStdString();
  text.replace(still, dir.filePath("notes.png").toUtf8());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
  file.close();
  QFile notes(dir.filePath("notes.png"));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("my notes, not a picture\n");
  notes.close();

  const ReadBoxes boxes;
  chooseFile(saved);
  trigger("File", "Open Scene...");
  runFor(300);
  const QString said = boxes.texts.join(QLatin1Char('\n'));
  ASSERT_TRUE(window->renderStartDialog());
  EXPECT_TRUE(window->renderStartDialog()->renderQueue.isEmpty());
  EXPECT_TRUE(said.contains(QStringLiteral("output_file")) && said.contains(QStringLiteral("notes.png")))
      << said.toStdString();
  ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
  EXPECT_EQ(notes.readAll(), QByteArray("my notes, not a picture\n"));
}

// A scene file that fails to load: its box names the reason the load
// logged first, not only that the log holds it, and the refusal is not
// taken for a memory failure afterwards (no status of one, no reload box).
// A USD file's reason is the USD layer's own: the file, line and what the
// parser expected, or (22 KB of crate whose 64 values name one compressed
// array of 128 MB) the bound its values passed.
TEST_F(WindowPanelFieldsTest, ARefusedSceneFilesBoxCarriesTheFirstLineOfTheReason) {
  struct Refused {
    const char* name;
    QByteArray text;
    const char* reason;  // what the box's first line must say; null for any
  };
  crate_test::CrateWriter crafted("Crafted", "Mesh");
  const uint64_t zeros = crafted.CompressedZeros(uint64_t{1} << 24);
  crafted.Triangle();
  for (int i = 0; i < 64; ++i)
    crafted.Attribute("primvars:a" + std::to_string(i), "double[]",
                      crate_test::CrateWord(crate_test::kCrateDouble, zeros, true, true));
  for (const Refused& c : {Refused{"broken.klscene", "{\"format\": \"klscene\", \"version\": 1, \"plugins\": [ not json",
                                   nullptr},
                           Refused{"broken.usda", "#usda 1.0\ndef Mesh \"A\" {\n  point3f[] points = [(0,0,0), (1,0\n}\n",
                                   "broken.usda:4:1: expected ','"},
                           Refused{"crafted.usdc", QByteArray::fromStdString(crafted.Bytes()),
                                   "crafted.usdc: its values decode to more than 67108864 bytes"}}) {
    const QString broken = dir.filePath(c.name);
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.text);
    file.close();
    const ReadBoxes boxes;
    chooseFile(broken);
    trigger("File", "Open Scene...");
    runFor(300);
    ASSERT_EQ(boxes.texts.size(), 1) << c.name << boxes.texts.join(QLatin1Char('|')).toStdString();
    const QString said = boxes.texts.front();
    const QString title = QStringLiteral("Error loading scene: ");
    ASSERT_TRUE(said.startsWith(title)) << said.toStdString();
    const QString first = said.mid(title.size()).section(QLatin1Char('\n'), 0, 0);
    EXPECT_FALSE(first.startsWith(QStringLiteral("Press OK"))) << said.toStdString();
    if (c.reason) {
      EXPECT_TRUE(first.contains(QLatin1String(c.reason))) << said.toStdString();
    }
    {
      // The log keeps the whole chain the box's words come from.
      const QReadLocker hold(&app->logLock());
      const QStringList logged = app->logManager().errorLines();
      EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&first](const QString& line) { return line.contains(first); }))
          << first.toStdString();
    }
    // The status bar under the box and after it names the failure, not the
    // empty scene that took the file's place.
    ASSERT_EQ(boxes.statuses.size(), 1) << c.name;
    const QString under = boxes.statuses.front();
    EXPECT_FALSE(under.contains(QStringLiteral("Scene ready."))) << c.name << ": " << under.toStdString();
    EXPECT_TRUE(under.endsWith(QStringLiteral("Error loading scene: ") + QLatin1String(c.name)))
        << c.name << ": " << under.toStdString();
    runFor(1000);
    EXPECT_EQ(boxes.texts.size(), 1) << c.name << boxes.texts.join(QLatin1Char('|')).toStdString();
    const QString status = window->statusStrip()->statusBar()->currentMessage();
    EXPECT_FALSE(status.contains(QStringLiteral("memory"))) << c.name << status.toStdString();
    EXPECT_FALSE(status.contains(QStringLiteral("Scene ready."))) << c.name << status.toStdString();
  }
}

// The Lights page's row of an IES light shows its intensity mode whole.
TEST_F(WindowPanelFieldsTest, AnIESLightsIntensityModeShowsItsWholeText) {
  TirselLightWidget* row = iesLightRow();
  ASSERT_NE(row, nullptr);
  int lists = 0;
  for (QComboBox* box : row->findChildren<QComboBox*>()) {
    if (!box->isVisible()) continue;
    ++lists;
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    const QRect room = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    const int needed = box->fontMetrics().horizontalAdvance(box->currentText());
    EXPECT_LE(needed, room.width()) << "'" << box->currentText().toStdString() << "' needs " << needed << " px in "
                                    << room.width();
  }
  EXPECT_GT(lists, 0);
  // The captions beside the fields show whole too.
  for (const char* caption : {"Intensity mode", "Shape"}) {
    QLabel* shown = nullptr;
    for (QLabel* label : row->findChildren<QLabel*>())
      if (label->isVisible() && label->text() == QLatin1String(caption)) shown = label;
    ASSERT_NE(shown, nullptr) << caption;
    EXPECT_GE(shown->width(), shown->fontMetrics().horizontalAdvance(shown->text())) << caption;
  }
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  row->grab().save(QString(PELLORN_SHOTS_DIR) + "/ies_light_row.png");
}

// The check box that overrides the profile's shape shares its row with the
// shape list: at the window's default size the box and its caption lie
// wholly inside the row, clear of the list.
TEST_F(WindowPanelFieldsTest, AnIESLightsOverrideShapeBoxLiesWhollyInItsRow) {
  TirselLightWidget* row = iesLightRow();
  ASSERT_NE(row, nullptr);
  QAbstractButton* box = nullptr;
  for (QAbstractButton* button : row->findChildren<QAbstractButton*>())
    if (button->isVisible() && button->text() == QLatin1String("Override shape")) box = button;
  ASSERT_NE(box, nullptr);
  const QRect placed(box->mapTo(row, QPoint(0, 0)), box->size());
  EXPECT_TRUE(row->rect().contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                            << placed.height() << " in " << row->width() << "x" << row->height();
  EXPECT_GE(box->width(), box->sizeHint().width()) << "the caption is cut";
  for (QComboBox* list : row->findChildren<QComboBox*>()) {
    if (!list->isVisible()) continue;
    const QRect other(list->mapTo(row, QPoint(0, 0)), list->size());
    EXPECT_FALSE(other.intersects(placed)) << list->currentText().toStdString();
  }
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  window->grab().save(QString(PELLORN_SHOTS_DIR) + "/ies_override_shape_window.png");
}

}  // namespace
