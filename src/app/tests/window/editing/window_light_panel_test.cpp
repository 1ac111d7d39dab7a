// The light panels of the window on a private X display, over the bundled
// sample opened from the File menu, used with the mouse and keyboard: the
// Lights page in its basic and compact modes and a light's Details box
// (its outliner row clicked) show the light's intensity, a value typed
// there changes the light as one undo step, and the Edit menu's Undo
// restores it. The pages are photographed for a person to look at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QStyle>
#include <QStyleOptionButton>
#include <QFile>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTreeWidgetItem>

#include <array>
#include <cmath>
#include <cstdio>

#include "gui/browsers/scene_outliner.h"
#include "gui/tirsel_light_widget.h"
#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/colour/color_manager.h"
#include "gui/widgets/buttons/rollout_button.h"
#include "gui/widgets/values/tristate_check_box.h"
#include "kldx/lights/light_properties.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowLightPanelTest : public WindowAppTest {
 protected:
  WindowLightPanelTest() { keepsApplication = true; }
  void shoot(const char* name) {
    runFor(150);
    ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
    const QString path = (QString(PELLORN_SHOTS_DIR) + "/light_panel_%1.png").arg(QLatin1String(name));
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
  }
  float intensityOf(int32_t id) const { return app->lightRecord(id)->intensity->value().asFloat(); }
  int sceneSteps() { return app->undoHistory().stack(false).count(); }
  // Opens `scene` from the File menu; the Lights page's row of its
  // "key_light", null when there is none.
  TirselLightWidget* openWithKeyLight(const QString& scene) {
    chooseFile(scene);
    trigger("File", "Open Scene...");
    runFor(200);
    const int32_t key = sceneLightNamed(QStringLiteral("key_light"));
    return key >= 0 ? window->lightLister()->findLightWidget(key) : nullptr;
  }
};

TEST_F(WindowLightPanelTest, TheLightsPageAndTheDetailsBoxShowAndEditTheLightsIntensity) {
  TirselLightWidget* row = openWithKeyLight(SAMPLE_SCENE);
  ASSERT_NE(row, nullptr);
  const int32_t key = row->light().id;
  clickRightTab(QStringLiteral("Lights"));
  shoot("lights_basic");
  const float before = intensityOf(key);
  TirselDoubleSpinBox* box = row->intensityControl()->spinBox;
  EXPECT_TRUE(box->isVisible());
  EXPECT_NEAR(box->value(), before, 1e-3);
  EXPECT_NE(row->parameterBox(), nullptr);
  EXPECT_TRUE(row->parameterBox()->isVisible());

  // The compact line shows the value with two decimals and writes nothing.
  const LightListerWidgets& header = window->panelWidgets().lightLister;
  ASSERT_NE(header.compact, nullptr);
  clickOn(*header.compact);
  runFor(50);
  EXPECT_EQ(row->mode(), LightUICompact);
  shoot("lights_compact");
  EXPECT_TRUE(box->isVisible());
  EXPECT_NEAR(box->value(), before, 0.006);
  EXPECT_FLOAT_EQ(intensityOf(key), before);
  clickOn(*header.basic);
  runFor(50);
  EXPECT_EQ(row->mode(), LightUIBasic);

  // An edit in the row changes the light as one step; Undo restores it.
  const int steps = sceneSteps();
  typeInto(*box, QString::number(before + 2.0, 'f', 3));
  EXPECT_NEAR(intensityOf(key), before + 2.0, 1e-4);
  EXPECT_EQ(sceneSteps(), steps + 1);
  undoFromEditMenu();
  runFor(50);
  EXPECT_NEAR(intensityOf(key), before, 1e-4);
  EXPECT_NEAR(box->value(), before, 1e-3);

  // The outliner's Details box holds the light's tabbed panel.
  TirselSceneOutlinerWidget* outliner = window->sceneOutliner();
  ASSERT_NE(outliner, nullptr);
  clickRightTab(QStringLiteral("Objects"));
  TirselTreeWidget& tree = outliner->tree();
  QTreeWidgetItem* keyRow = tree.itemOf(key);
  ASSERT_NE(keyRow, nullptr);
  tree.scrollToItem(keyRow);
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.visualItemRect(keyRow).center());
  runFor(50);
  auto* details = qobject_cast<TirselLightWidget*>(outliner->detailsPanel());
  ASSERT_NE(details, nullptr);
  ASSERT_NE(details->tabWidget(), nullptr);
  shoot("details");
  TirselDoubleSpinBox* detailsBox = details->intensityControl()->spinBox;
  EXPECT_TRUE(detailsBox->isVisible());
  EXPECT_NEAR(detailsBox->value(), before, 1e-3);
  // Selecting the row was a step of its own.
  const int selected = sceneSteps();
  typeInto(*detailsBox, QString::number(before + 1.0, 'f', 3));
  EXPECT_NEAR(intensityOf(key), before + 1.0, 1e-4);
  EXPECT_EQ(sceneSteps(), selected + 1);
  runFor(50);
  // The lister's row follows the Details box's edit.
  EXPECT_NEAR(box->value(), before + 1.0, 1e-3);
  undoFromEditMenu();
  runFor(50);
  EXPECT_NEAR(intensityOf(key), before, 1e-4);
  EXPECT_NEAR(detailsBox->value(), before, 1e-3);
}

// A light's swatch shows its colour through the loaded scene's primaries:
// an ACEScg scene's colour is converted for the screen; the next scene, in
// Rec.709 primaries, shows the same numbers only encoded.
TEST_F(WindowLightPanelTest, ALightsSwatchFollowsThePrimariesOfTheSceneLoaded) {
  QFile sample(QString(SAMPLE_SCENE));
  ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
  QString text = QString::fromUtf8(sample.readAll());
  const QString light = QStringLiteral(R"("name": "key_light", "params": {)");
  ASSERT_TRUE(text.contains(light));
  text.replace(light, light + QStringLiteral(R"("color": {"acolor": [0.2, 0.5, 0.3, 1]}, )"));
  const QString units = QStringLiteral(R"("name": "units", "params": {)");
  ASSERT_TRUE(text.contains(units));
  const auto writeScene = [&](const QString& name, int primaries) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    QString scene = text;
    file.write(scene.replace(units, units + QStringLiteral(R"("rgb_color_space": %1, )").arg(primaries)).toUtf8());
    return path;
  };
  const struct {
    QString path;
    int primaries;
  } scenes[] = {{writeScene(QStringLiteral("wide.klscene"), 2), 2}, {writeScene(QStringLiteral("plain.klscene"), 1), 1}};
  QString swatches[2];
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(scenes[n].primaries);
    TirselLightWidget* row = openWithKeyLight(scenes[n].path);
    ASSERT_NE(row, nullptr);
    TirselColorButton* swatch = row->colorButton();
    ASSERT_NE(swatch, nullptr);
    EXPECT_NEAR(swatch->color().greenF(), 0.5, 0.01);
    const QRegularExpressionMatch fill =
        QRegularExpression(QStringLiteral("background-color: (#[0-9a-f]{6})")).match(swatch->styleSheet());
    ASSERT_TRUE(fill.hasMatch()) << swatch->styleSheet().toStdString();
    swatches[n] = fill.captured(1);
    const UIColorManager expected(scenes[n].primaries);
    EXPECT_EQ(swatches[n], expected.toPickingSpaceClamped(swatch->color()).name());
  }
  EXPECT_NE(swatches[0], swatches[1]);
}

// A light switched off with its box in the lister shows so in the
// outliner's row; undoing the switch ticks the row again.
TEST_F(WindowLightPanelTest, ALightSwitchedInTheListerShowsInItsOutlinerRow) {
  TirselLightWidget* row = openWithKeyLight(SAMPLE_SCENE);
  ASSERT_NE(row, nullptr);
  const int32_t key = row->light().id;
  ASSERT_NE(row->enabledBox(), nullptr);
  clickRightTab(QStringLiteral("Lights"));
  QTreeWidgetItem* outlined = window->sceneOutliner()->tree().itemOf(key);
  ASSERT_NE(outlined, nullptr);
  ASSERT_EQ(outlined->checkState(0), Qt::Checked);
  QTest::mouseClick(row->enabledBox(), Qt::LeftButton);
  EXPECT_FALSE(app->lightRecord(key)->enabled->value().asBool());
  EXPECT_EQ(outlined->checkState(0), Qt::Unchecked);
  undoFromEditMenu();
  runFor(50);
  EXPECT_TRUE(app->lightRecord(key)->enabled->value().asBool());
  EXPECT_EQ(outlined->checkState(0), Qt::Checked);
}

}  // namespace

// The Lights page's mode switch shows each mode's indicator apart from the
// label before it: a person reads which circle belongs to which word.
TEST_F(WindowLightPanelTest, TheModeSwitchKeepsEachIndicatorApartFromTheLabelBefore) {
  clickRightTab(QStringLiteral("Lights"));
  runFor(100);
  const LightListerWidgets& header = window->panelWidgets().lightLister;
  const std::array<QAbstractButton*, 3> modes{header.compact, header.basic, header.advanced};
  for (QAbstractButton* mode : modes) {
    ASSERT_NE(mode, nullptr);
    ASSERT_TRUE(mode->isVisible());
  }
  shoot("lights_modes");
  for (size_t i = 1; i < modes.size(); ++i) {
    QAbstractButton& before = *modes[i - 1];
    QAbstractButton& next = *modes[i];
    // The earlier button's label ends where its own content does; the next
    // one's circle begins at its indicator.
    QStyleOptionButton option;
    option.initFrom(&next);
    const QRect indicator = next.style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, &next);
    const int labelEnd = before.mapTo(window, QPoint(before.sizeHint().width(), 0)).x();
    const int circleStart = next.mapTo(window, indicator.topLeft()).x();
    std::printf("[ modes ] %s ends at %d, %s's circle starts at %d\n", qPrintable(before.text()), labelEnd,
                qPrintable(next.text()), circleStart);
    EXPECT_GE(circleStart - labelEnd, 6) << next.text().toStdString() << "'s circle touches "
                                         << before.text().toStdString();
  }
  // The last one still ends within the side bar.
  QWidget* bar = window->panelWidgets().rightSideBar;
  EXPECT_LE(header.advanced->mapTo(bar, QPoint(header.advanced->sizeHint().width(), 0)).x(), bar->width());
}
