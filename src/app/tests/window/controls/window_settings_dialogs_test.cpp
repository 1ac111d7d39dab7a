// Edit > Preferences, Edit > Mouse and Key Shortcuts, a colour button's
// picker, a sun's map and File > Dalmo Session in the window on a private X
// display, as a user reaches them; each dialog photographed under
// pellorn-shots.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QTabBar>
#include <QDir>
#include <QFile>
#include <QStackedWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <fstream>
#include <string>

#include "app/render/viewport/core_viewport_rendering.h"
#include "gui/dialogs/key_shortcut_dialog.h"
#include "gui/dialogs/prefs_dialog.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/dialogs/session_dialogs.h"
#include "gui/panels/lights/light_lister.h"
#include "gui/tirsel_light_widget.h"
#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/colour/color_picker.h"
#include "gui/widgets/values/geo_location_widget.h"
#include "gui/widgets/buttons/kit_buttons.h"
#include "gui/widgets/values/map_dialog.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "kldx/lights/light_properties.h"
#include "props/kldx_property.h"
#include "fresh_process_fixture.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowSettingsDialogsTest : public WindowAppTest {
 protected:
  WindowSettingsDialogsTest() { keepsApplication = true; }
  // Review sessions are offered when the user's switch asks for them.
  void SetUp() override {
    qputenv("KLDX_MORVO_PELLORN_DALMO", "1");
    WindowAppTest::SetUp();
  }
  void TearDown() override {
    WindowAppTest::TearDown();
    qunsetenv("KLDX_MORVO_PELLORN_DALMO");
  }
  static void photograph(QWidget& widget, const QString& name) {
    ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
    const QString file = QString::fromUtf8(PELLORN_SHOTS_DIR) + "/" + name;
    EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
  }
  template <typename Dialog>
  Dialog* shownDialog() const {
    for (Dialog* found : window->findChildren<Dialog*>())
      if (found->isVisible()) return found;
    return nullptr;
  }
};

TEST_F(WindowSettingsDialogsTest, PreferencesFromTheEditMenuSetTheTessellationTheRendererUses) {
  trigger("Edit", "Preferences...");
  runFor(50);
  auto* prefs = shownDialog<TirselPrefsDialog>();
  ASSERT_TRUE(prefs);
  QTabBar* tabs = prefs->tabWidget->tabBar();
  for (int tab = 0; tab < prefs->tabWidget->count(); ++tab) {
    if (!prefs->tabWidget->isTabVisible(tab)) continue;
    clickOn(*tabs, tabs->tabRect(tab).center());
    runFor(20);
    EXPECT_EQ(prefs->tabWidget->currentIndex(), tab);
    photograph(*prefs, QStringLiteral("preferences_tab%1.png").arg(tab));
  }
  // The start-up pass showed the stored settings.
  EXPECT_EQ(prefs->spinSampleThreshold->value(), app->appProps().pauseSampleThreshold());
  EXPECT_EQ(prefs->comboDenoiserModePrimary->currentData().toInt(), 1);
  clickOn(*tabs, tabs->tabRect(2).center());
  runFor(20);
  chooseInCombo(*prefs->comboTessellationLevel, QStringLiteral("High"));
  runFor(20);
  EXPECT_EQ(app->appProps().displacementTessellationLevel(), 3);
  kldx::Property* option = app->rendererOptions()->find("displacement_tessellation");
  ASSERT_TRUE(option);
  EXPECT_EQ(option->value().asInt(), 3);
  // A change made elsewhere shows at once.
  app->appProps().setDisplacementTessellationLevel(1);
  EXPECT_EQ(prefs->comboTessellationLevel->currentText(), "Low");
  // Escape typed into the dialog closes it.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : prefs, Qt::Key_Escape);
  runFor(50);
  EXPECT_FALSE(prefs->isVisible());
}

// The preference "Per-triangle tessellation level", clicked off and on,
// takes the scene's top level off the per-triangle rate and back: the
// renderer's next frames hand it the choice.
TEST_F(WindowSettingsDialogsTest, ClickingPerTriangleTessellationSwitchesTheTopLevelsRate) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(300);
  auto* core = dynamic_cast<CoreViewportRendering*>(renderer);
  ASSERT_TRUE(core);
  const auto variableRate = [core] {
    const kldx::Scene& scene = dynamic_cast<kldx::SceneRenderingAdapter&>(*core->core().scene).scene();
    return scene.loadStructures && scene.loadStructures->variableTessellation();
  };
  EXPECT_TRUE(variableRate());
  trigger("Edit", "Preferences...");
  runFor(50);
  auto* prefs = shownDialog<TirselPrefsDialog>();
  ASSERT_TRUE(prefs);
  QTabBar* tabs = prefs->tabWidget->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(2).center());
  runFor(20);
  ASSERT_TRUE(prefs->checkDisplaceVariable->isVisible());
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    QTest::mouseClick(prefs->checkDisplaceVariable, Qt::LeftButton);
    QElapsedTimer waited;
    waited.start();
    while (variableRate() != on && waited.elapsed() < 5000) runFor(20);
    EXPECT_EQ(variableRate(), on);
    EXPECT_EQ(app->appProps().displacementVariableTessellation(), on ? 1 : 0);
  }
  prefs->close();
}

TEST_F(WindowSettingsDialogsTest, AShortcutCapturedInTheEditorOpensItsCommandAndIsSaved) {
  trigger("Edit", "Mouse and Key Shortcuts...");
  runFor(50);
  auto* shortcuts = shownDialog<TirselKeyShortcutDialog>();
  ASSERT_TRUE(shortcuts);
  photograph(*shortcuts, QStringLiteral("key_shortcuts.png"));
  // "High Quality Render Setup" on the Tools tab.
  QTableWidget* tools = shortcuts->tables[3];
  QTableWidgetItem* cell = nullptr;
  for (int row = 0; row < tools->rowCount(); ++row)
    if (tools->item(row, 0)->text() == "High Quality Render Setup") cell = tools->item(row, 1);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->text(), shortcutText((Qt::ControlModifier | Qt::Key_R).toCombined()));
  const QRect box = tools->visualItemRect(cell);
  QTest::mouseClick(tools->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
  runFor(20);
  EXPECT_EQ(cell->text(), "Press ESC to Cancel...");
  QWidget* grabber = QWidget::keyboardGrabber();
  ASSERT_TRUE(grabber) << "the capture holds the keyboard";
  QTest::keyClick(grabber, Qt::Key_J, Qt::ControlModifier);
  runFor(20);
  const int ctrlJ = (Qt::ControlModifier | Qt::Key_J).toCombined();
  EXPECT_EQ(cell->text(), shortcutText(ctrlJ));
  EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
  shortcuts->okButton->click();
  EXPECT_FALSE(shortcuts->isVisible());

  // The window takes the new key for the command.
  window->activateWindow();
  runFor(50);
  QTest::keyClick(window, Qt::Key_J, Qt::ControlModifier);
  runFor(100);
  TirselRenderStartDialog* setup = window->renderStartDialog();
  ASSERT_TRUE(setup);
  EXPECT_TRUE(setup->isVisible());
  setup->reject();
  window->saveWindowState();
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  EXPECT_EQ(ini.value("Shortcuts/ShortcutKey_RenderSetup").toInt(), ctrlJ);
}

TEST_F(WindowSettingsDialogsTest, TheSelectionColourButtonOpensThePickerThatSetsTheColourLive) {
  trigger("Edit", "Preferences...");
  runFor(50);
  auto* prefs = shownDialog<TirselPrefsDialog>();
  ASSERT_TRUE(prefs);
  QTabBar* pages = prefs->tabWidget->tabBar();
  QTest::mouseClick(pages, Qt::LeftButton, Qt::NoModifier, pages->tabRect(1).center());
  runFor(20);
  ASSERT_TRUE(prefs->pushSelectionColor->isVisible());
  EXPECT_EQ(prefs->pushSelectionColor->color(), app->appProps().selectionColor());
  QTest::mouseClick(prefs->pushSelectionColor, Qt::LeftButton);
  runFor(50);
  auto* picker = prefs->pushSelectionColor->findChild<TirselColorPicker*>();
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->isVisible());
  // The red field in whole steps, as the range list offers it.
  chooseInCombo(*picker->rangeList, QStringLiteral("0 - 255"));
  typeInto(*picker->intFields[0], QStringLiteral("200"), Qt::Key_Tab);
  runFor(20);
  EXPECT_EQ(app->appProps().selectionColor().red(), 200);
  photograph(*picker, QStringLiteral("colour_picker.png"));
  picker->accept();
}

// The sample with a sun placed by location instead of its own light.
QString writeSunScene() {
  const QString path = QDir(PELLORN_SCRATCH_DIR).filePath(QStringLiteral("window_sun_map.klscene"));
  std::ifstream in(SAMPLE_SCENE);
  std::ofstream out(path.toStdString());
  std::string line;
  for (int i = 0; i < 4 && std::getline(in, line); ++i) out << line << '\n';
  out << R"({"type": "SunLight", "name": "sun", "params": {"intensity": 1, "sun_position_mode": 2, )"
         R"("scene_name": {"strings": ["sun", "scene/lights/sun"]}}})"
      << "\n]}\n";
  return path;
}

// The map is a Qt Quick view, whose scene graph starts once a process: the
// map opened again under a later application of the process (a repeated
// run) faults in it.
using WindowSunMapTest = InFreshProcess<WindowSettingsDialogsTest>;

TEST_F(WindowSunMapTest, ASunsMapButtonOpensTheMapWhoseChoiceMovesTheSun) {
  EXPECT_IN_FRESH_PROCESS(passes([&] {
    chooseFile(writeSunScene());
    trigger("File", "Open Scene...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sceneLightNamed(QStringLiteral("sun")) >= 0; }, 10000));
    const int32_t sun = sceneLightNamed(QStringLiteral("sun"));
    TirselLightWidget* row = window->lightLister()->findLightWidget(sun);
    ASSERT_NE(row, nullptr);
    // The Lights page in front, as its tab's click shows it.
    for (QWidget* child = row; child->parentWidget() != nullptr; child = child->parentWidget())
      if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget())) stack->setCurrentWidget(child);
    runFor(50);
    auto* place = row->findChild<TirselGeoLocationWidget*>();
    ASSERT_NE(place, nullptr);
    place->mapButton->click();
    TirselMapDialog* map = place->mapDialog;
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([map] { return map->isVisible(); }, 10000));
    photograph(*map, QStringLiteral("sun_map.png"));
    // A right click on the map picks the point; Select writes it to the sun.
    map->setCoordinates(QPointF(51.5, -0.12));
    map->selectButton->click();
    EXPECT_TRUE(QTest::qWaitFor([map] { return !map->isVisible(); }, 10000));
    const kldx::GeoCoords placed = app->lightRecord(sun)->geo_coordinates->value().asGeoCoords();
    EXPECT_NEAR(placed.first, 51.5f, 1e-3);
    EXPECT_NEAR(placed.second, -0.12f, 1e-3);
  }));
}

TEST_F(WindowSettingsDialogsTest, TheDalmoSessionEntryOpensTheNewSessionDialog) {
  trigger("File", "Dalmo Session");
  runFor(50);
  auto* session = shownDialog<TirselNewDalmoSessionDialog>();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->windowTitle(), "LiveLink Interactive Dalmo Session");
  photograph(*session, QStringLiteral("new_session.png"));
  // Start without an address: the window's message box says why.
  QString said;
  pressButton(QMessageBox::Ok, &said);
  session->startButton->click();
  EXPECT_EQ(said, "Warning: Server address should not be empty.");
  EXPECT_FALSE(session->isBusy());
  session->closeButton->click();
  EXPECT_FALSE(session->isVisible());
  TirselDalmoSessionInfoDialog info(window, "http://127.0.0.1:1/session/abc", true);
  info.show();
  runFor(20);
  photograph(info, QStringLiteral("session_info.png"));
}

}  // namespace
