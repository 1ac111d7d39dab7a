// The States page of the window on a private X display, over the bundled
// sample opened from the File menu: scene states made with the panel's
// create button and the window's name pop-up are listed, a light edited in
// the Lights page marks the Details box's lights row, switching to a state
// clears the changed marks of what it applied and a save after it gives its
// values back on reopening, and deleting a state asks
// whether its own sub-states go too. The page is photographed for a
// person to look at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <functional>
#include <utility>

#include "gui/browsers/scene_states_panel.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/camera_lister/camera_tile.h"
#include "anim/camera_config.h"
#include "gui/widgets/buttons/clickable_label.h"
#include "gui/widgets/render/scene_states_chooser.h"
#include "gui/panels/lights/light_lister.h"
#include "gui/tirsel_light_widget.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/buttons/delete_tool_button.h"
#include "gui/widgets/layout/state_status_widget.h"
#include "gui/widgets/layout/tab.h"
#include "gui/widgets/windows/tool_dialog.h"
#include "scene_states/program_scene_states.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowSceneStatesTest : public WindowAppTest {
 protected:
  WindowSceneStatesTest() { keepsApplication = true; }
  // The States page's create button, then the window's pop-up with `name`
  // typed and its Create button.
  void createState(const QString& name) {
    if (!panel->isVisible()) clickRightTab(QStringLiteral("States"));
    createNamedThrough(panel->createButton(), name);
  }
  // The pointer over row `row` of the list, then two clicks on the tools'
  // delete button that shows beside it; `asking` runs before the second.
  void deleteRow(int row, const std::function<void()>& asking) {
    if (!panel->isVisible()) clickRightTab(QStringLiteral("States"));
    QListWidget& list = panel->list();
    const QPoint over = list.visualItemRect(list.item(row)).center();
    QTest::mouseMove(list.viewport(), over + QPoint(-4, 0));
    runFor(30);
    QTest::mouseMove(list.viewport(), over);
    TirselDeleteToolButton& remove = panel->deleteControl();
    const QDeadlineTimer shown(5000);
    while (!remove.isVisible() && !shown.hasExpired()) runFor(20);
    ASSERT_TRUE(remove.isVisible()) << "no tools beside the row";
    QTest::mouseClick(&remove, Qt::LeftButton);
    runFor(50);
    asking();
    QTest::mouseClick(&remove, Qt::LeftButton);
    runFor(50);
  }
  // The sample opened from the File menu, with the states Day and then
  // Night made on the States page.
  void openSampleWithDayAndNight() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(200);
    panel = window->sceneStatesPanel();
    if (panel == nullptr) return;
    createState("Day");
    createState("Night");
  }
  QStringList rowNames() const {
    QStringList names;
    for (int row = 0; row < panel->list().count(); ++row) names << panel->list().item(row)->text();
    return names;
  }

  TirselSceneStatesWidget* panel = nullptr;
};

// The name typed into the create pop-up and Return make the state.
TEST_F(WindowSceneStatesTest, ReturnInTheCreatePopupsNameFieldMakesTheState) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(200);
  panel = window->sceneStatesPanel();
  ASSERT_NE(panel, nullptr);
  clickRightTab(QStringLiteral("States"));
  clickOn(panel->createButton());
  runFor(20);
  QLineEdit* field = nullptr;
  for (TirselToolDialog* popup : window->findChildren<TirselToolDialog*>())
    if (popup->isVisible())
      for (QPushButton* button : popup->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Create")) field = popup->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr) << "no pop-up";
  ASSERT_TRUE(field->hasFocus());
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(field, QStringLiteral("Dusk"));
  QTest::keyClick(field, Qt::Key_Return);
  runFor(50);
  EXPECT_FALSE(field->window()->isVisible()) << "the pop-up stays";
  EXPECT_EQ(rowNames(), (QStringList{"ORIGINAL SCENE", "Dusk"}));
}

TEST_F(WindowSceneStatesTest, TheStatesPageListsTheStatesAndMarksTheEditedLights) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(200);
  panel = window->sceneStatesPanel();
  ASSERT_NE(panel, nullptr);
  // Each kind's editor heads its type page, in the header of its tab.
  const auto* right = qobject_cast<QStackedWidget*>(window->panelWidgets().rightSideBar);
  const auto* left = qobject_cast<QStackedWidget*>(window->panelWidgets().leftSideBar);
  ASSERT_TRUE(right != nullptr && left != nullptr);
  const std::pair<SubStateType, QWidget*> pages[] = {
      {SubStateType::Environment, right->widget(0)}, {SubStateType::Lights, right->widget(1)},
      {SubStateType::Objects, right->widget(2)},     {SubStateType::Materials, right->widget(3)},
      {SubStateType::PostProcessing, left->widget(1)}};
  for (const auto& [kind, page] : pages) {
    const auto* tab = page->findChild<TirselTab*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(panel->subStateEditor(kind).parentWidget()->parentWidget(), tab) << kindIndex(kind);
  }
  createState("Day");
  createState("Night");
  EXPECT_EQ(rowNames(), (QStringList{"ORIGINAL SCENE", "Day", "Night"}));
  ASSERT_EQ(panel->list().selectedItems().size(), 1);
  EXPECT_EQ(panel->list().selectedItems().front()->text(), "Night");
  EXPECT_TRUE(panel->warningIcon(SubStateType::Lights).isHidden());

  // A light's intensity edited in its Lights page row.
  const int32_t key = sceneLightNamed(QStringLiteral("key_light"));
  ASSERT_GE(key, 0);
  TirselLightWidget* row = window->lightLister()->findLightWidget(key);
  ASSERT_NE(row, nullptr);
  clickRightTab(QStringLiteral("Lights"));
  // The lights editor heads the Lights page.
  TirselSubStateWidget& lightsEditor = panel->subStateEditor(SubStateType::Lights);
  runFor(50);
  EXPECT_TRUE(lightsEditor.isVisible());
  TirselDoubleSpinBox* box = row->intensityControl()->spinBox;
  typeInto(*box, QString::number(box->value() + 2.0, 'f', 3));
  runFor(20);
  EXPECT_FALSE(panel->warningIcon(SubStateType::Lights).isHidden());
  EXPECT_TRUE(panel->warningIcon(SubStateType::Environment).isHidden());
  // The scene as loaded is in force, which cannot be updated.
  EXPECT_EQ(lightsEditor.statusLine().currentIndex(), TirselStateStatusWidget::modifiedCreateSubState);

  clickRightTab(QStringLiteral("States"));
  runFor(150);
  EXPECT_TRUE(panel->warningIcon(SubStateType::Lights).isVisible());
  EXPECT_TRUE(panel->detailsStatus().isVisible());
  EXPECT_TRUE(panel->listerStatus().isVisible());
  EXPECT_EQ(panel->list().item(2)->toolTip(),
            "Environment:\tORIGINAL SCENE\nLights:\t\tORIGINAL SCENE\nObjects:\t\tORIGINAL SCENE\n"
            "Materials:\tORIGINAL SCENE\nPost:\t\tORIGINAL SCENE");
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  const QString path = QString(PELLORN_SHOTS_DIR) + "/scene_states_panel.png";
  EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
}

// Switching to a state puts back the light's intensity edited since, and
// its row's caption loses the changed mark as the values are the state's.
TEST_F(WindowSceneStatesTest, AStateSwitchClearsTheChangedMarksOfTheValuesItApplied) {
  openSampleWithDayAndNight();
  ASSERT_NE(panel, nullptr);
  const int32_t key = sceneLightNamed(QStringLiteral("key_light"));
  ASSERT_GE(key, 0);
  TirselLightWidget* row = window->lightLister()->findLightWidget(key);
  ASSERT_NE(row, nullptr);
  clickRightTab(QStringLiteral("Lights"));
  TirselDoubleSpinBox* box = row->intensityControl()->spinBox;
  const double stateValue = box->value();
  typeInto(*box, QString::number(stateValue + 2.0, 'f', 3));
  runFor(50);
  const auto intensityCaption = [row]() -> QString {
    for (const QLabel* label : row->findChildren<QLabel*>())
      if (label->isVisible() && label->text().startsWith(QStringLiteral("Intensity"))) return label->text();
    return {};
  };
  ASSERT_TRUE(intensityCaption().endsWith(QStringLiteral(" *"))) << intensityCaption().toStdString();

  clickRightTab(QStringLiteral("States"));
  QListWidget& list = panel->list();
  clickOn(*list.viewport(), list.visualItemRect(list.item(1)).center());
  runFor(100);
  clickRightTab(QStringLiteral("Lights"));
  EXPECT_NEAR(box->value(), stateValue, 1e-3);
  EXPECT_FALSE(intensityCaption().endsWith(QStringLiteral(" *"))) << intensityCaption().toStdString();
  EXPECT_EQ(panel->subStateEditor(SubStateType::Lights).statusLine().currentIndex(),
            TirselStateStatusWidget::usingSelected);
}

// A value a state switch applies is saved as the scene holds it: the light's
// intensity of the state switched to comes back from the saved
// configuration, and so do both states' values.
TEST_F(WindowSceneStatesTest, AStateSwitchSavedAndReopenedGivesBackEveryValue) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(200);
  panel = window->sceneStatesPanel();
  ASSERT_NE(panel, nullptr);
  const auto intensityBox = [this]() -> TirselDoubleSpinBox* {
    TirselLightWidget* row = window->lightLister()->findLightWidget(sceneLightNamed(QStringLiteral("key_light")));
    return row ? row->intensityControl()->spinBox : nullptr;
  };
  const auto chooseState = [this](const QString& name) {
    clickRightTab(QStringLiteral("States"));
    QListWidget& list = panel->list();
    for (int row = 0; row < list.count(); ++row)
      if (list.item(row)->text() == name) clickOn(*list.viewport(), list.visualItemRect(list.item(row)).center());
    runFor(100);
    clickRightTab(QStringLiteral("Lights"));
  };
  clickRightTab(QStringLiteral("Lights"));
  ASSERT_NE(intensityBox(), nullptr);
  const double original = intensityBox()->value();
  const double bright = original + 2.5;
  typeInto(*intensityBox(), QString::number(bright, 'f', 3));
  runFor(50);
  createState("Bright");
  chooseState(QStringLiteral("ORIGINAL SCENE"));
  ASSERT_NEAR(intensityBox()->value(), original, 1e-3);
  chooseState(QStringLiteral("Bright"));
  ASSERT_NEAR(intensityBox()->value(), bright, 1e-3);

  saveAndReopen(dir.filePath(QStringLiteral("bright.pellorn")));
  runFor(200);
  clickRightTab(QStringLiteral("Lights"));
  ASSERT_NE(intensityBox(), nullptr);
  EXPECT_NEAR(intensityBox()->value(), bright, 1e-3) << "the state switched to";
  chooseState(QStringLiteral("ORIGINAL SCENE"));
  EXPECT_NEAR(intensityBox()->value(), original, 1e-3) << "the scene as loaded";
  chooseState(QStringLiteral("Bright"));
  EXPECT_NEAR(intensityBox()->value(), bright, 1e-3) << "the state again";
}

// The chooser over a camera's thumbnail on the Camera page: picking a state
// there makes it the scene's current state and links it with the camera,
// and the tile shows its name.
TEST_F(WindowSceneStatesTest, ACameraTilesChooserAppliesAndLinksTheState) {
  openSampleWithDayAndNight();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(app->currentSceneStateName(), QStringLiteral("Night"));
  TirselCameraLister* lister = window->cameraLister();
  ASSERT_NE(lister, nullptr);
  ASSERT_GT(lister->cameraCount(), 0);
  CameraConfig* camera = lister->cameraAt(0);
  TirselCameraWidget* tile = lister->tileOf(camera);
  ASSERT_NE(tile, nullptr);
  TirselSceneStatesChooserWidget* chooser = tile->sceneStateChooserWidget();
  ASSERT_NE(chooser, nullptr);
  const int day = static_cast<int>(app->sceneStateNames().indexOf(QStringLiteral("Day")));
  ASSERT_GE(day, 0);
  // The tile's label, clicked on the Camera page, offers the states.
  clickSideTab(false, QStringLiteral("Camera"));
  chooseFromMenu(chooser->label(), QStringLiteral("Day"));
  runFor(50);
  EXPECT_EQ(app->currentSceneStateName(), QStringLiteral("Day"));
  EXPECT_EQ(camera->sceneStateIndex, day);
  EXPECT_EQ(chooser->label().text(), QStringLiteral("Day"));
  ASSERT_EQ(panel->list().selectedItems().size(), 1);
  EXPECT_EQ(panel->list().selectedItems().front()->text(), "Day");
}

// A state with a sub-state of its own: the question offers to keep or
// delete it; Cancel changes nothing.
TEST_F(WindowSceneStatesTest, DeletingAStateAsksWhetherItsOwnSubStatesGo) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(200);
  panel = window->sceneStatesPanel();
  ASSERT_NE(panel, nullptr);
  // The lights editor's create button, at the head of the Lights page.
  clickRightTab(QStringLiteral("Lights"));
  QToolButton* createLights = nullptr;
  for (QToolButton* button : panel->subStateEditor(SubStateType::Lights).findChildren<QToolButton*>())
    if (button->defaultAction() == &panel->subStateEditor(SubStateType::Lights).createControl()) createLights = button;
  ASSERT_NE(createLights, nullptr);
  clickOn(*createLights);
  runFor(50);
  createState("Evening");
  ProgramSceneStates& states = app->sceneStates();
  const QStringList& lights = states.subStateNameList[kindIndex(SubStateType::Lights)];
  ASSERT_TRUE(lights.contains("Sub State"));

  QStringList buttons;
  const auto answer = [&buttons](const QString& chosen) {
    answerNextModal([&buttons, chosen](QWidget& modal) {
      auto* box = qobject_cast<QMessageBox*>(&modal);
      ASSERT_TRUE(box) << modal.metaObject()->className();
      buttons.clear();
      QAbstractButton* pick = nullptr;
      for (QAbstractButton* button : box->buttons()) {
        buttons << button->text().remove(QLatin1Char('&'));
        if (button->text().remove(QLatin1Char('&')) == chosen) pick = button;
      }
      ASSERT_NE(pick, nullptr) << chosen.toStdString();
      pick->click();
    });
  };
  deleteRow(1, [&answer] { answer("Cancel"); });
  buttons.sort();
  EXPECT_EQ(buttons, (QStringList{"Cancel", "Delete sub-states", "Keep sub-states"}));
  EXPECT_EQ(rowNames(), (QStringList{"ORIGINAL SCENE", "Evening"}));

  deleteRow(1, [&answer] { answer("Delete sub-states"); });
  EXPECT_EQ(rowNames(), QStringList{"ORIGINAL SCENE"});
  EXPECT_FALSE(states.subStateNameList[kindIndex(SubStateType::Lights)].contains("Sub State"));
}

}  // namespace
