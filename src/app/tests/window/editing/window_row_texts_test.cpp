// Rows a person reads in the window on a private X display, set up with the
// mouse and keyboard: the render queue's rows show their entries' whole
// names, which tell them apart, and the timeline's ruler draws its labels
// clear of their ticks, the last one whole inside the ruler.
#include <gtest/gtest.h>

#include <QMap>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>

#include <algorithm>

#include "gui/dialogs/render/render_queue_item_widget.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/timeline/tirsel_animation_editor.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/layout/side_bar.h"
#include "keyed_quad_scene.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowRowTextsTest : public WindowAppTest {
 protected:
  WindowRowTextsTest() { keepsApplication = true; }
  void openSample() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(300);
  }
};

// Two saved cameras and the current view queued as stills: each row's
// title is its entry's whole name within the row's width, and no two rows
// read alike.
TEST_F(WindowRowTextsTest, TheRenderQueuesRowsShowTheirWholeNames) {
  openSample();
  clickSideTab(false, QStringLiteral("Camera"));
  QAbstractButton* create = window->panelWidgets().createCamera;
  ASSERT_TRUE(create && create->isVisible());
  const std::size_t before = app->cameraSlots().size();
  clickOn(*create);
  runFor(50);
  clickOn(*create);
  runFor(50);
  ASSERT_EQ(app->cameraSlots().size(), before + 2);

  TirselRenderStartDialog* dialog = openStillRenderSetup();
  ASSERT_TRUE(dialog) << "the render setup in its still mode";
  clickOn(*dialog->addToQueueButton);
  runFor(50);
  for (const std::size_t saved : {before, before + 1}) {
    chooseInCombo(*dialog->cameraCombo, app->cameraSlots()[saved]->objectName());
    clickOn(*dialog->addToQueueButton);
    runFor(50);
  }
  ASSERT_EQ(dialog->renderQueue.size(), 3);
  runFor(100);

  QStringList titles;
  for (auto* row : dialog->queueListWidget->findChildren<RenderQueueItemWidget*>()) {
    if (row->isHidden()) continue;
    const QString name = row->entry->taskName;
    EXPECT_EQ(row->title().toStdString(), name.toStdString());
    const int indicator = row->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, row);
    EXPECT_LE(row->fontMetrics().horizontalAdvance(row->title()), row->width() - indicator)
        << name.toStdString();
    titles << row->title();
  }
  ASSERT_EQ(titles.size(), 3);
  titles.removeDuplicates();
  EXPECT_EQ(titles.size(), 3) << titles.join(QStringLiteral(" | ")).toStdString();
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  dialog->queuePanel->grab().save(QString(PELLORN_SHOTS_DIR) + "/render_queue_rows.png");
}

// The picture of the ruler of a keyed scene in the timeline editor opened
// from its bar: each labelled tick stands alone, three blank columns at
// least on either side of it, and no label's ink reaches the ruler's last
// column.
TEST_F(WindowRowTextsTest, TheRulersLabelsKeepClearOfTheirTicksAndInsideTheRuler) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString scene = folder.filePath(QStringLiteral("keyed.klscene"));
  ASSERT_TRUE(writeKeyedScene(scene));
  chooseFile(scene);
  trigger("File", "Open Scene...");
  runFor(300);
  TirselAnimationEditor* editor = openTimelineEditor();
  ASSERT_TRUE(editor);
  runFor(100);

  const QList<TirselAnimationEditor::RulerMark> marks = editor->rulerMarks(editor->fontMetrics());
  ASSERT_GE(std::count_if(marks.begin(), marks.end(), [](const auto& mark) { return mark.label >= 0; }), 2);

  // The ruler's rows as painted: the ticks and the text beside them.
  const QRect ruler = editor->region(TirselAnimationEditor::RegionTicks).rect.adjusted(0, 0, 0, 4);
  const QImage picture = editor->grab(ruler).toImage();
  ASSERT_FALSE(picture.isNull());
  // The ruler's ground: its most common colour.
  QMap<QRgb, int> colours;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) ++colours[picture.pixel(x, y)];
  const auto fewer = [](const auto& a, const auto& b) { return a.second < b.second; };
  const QRgb ground = std::max_element(colours.keyValueBegin(), colours.keyValueEnd(), fewer)->first;
  const auto inked = [&picture, ground](int x) {
    if (x < 0 || x >= picture.width()) return false;
    for (int y = 0; y < picture.height(); ++y)
      if (picture.pixel(x, y) != ground) return true;
    return false;
  };
  // Three blank columns on either side of a labelled tick: its label stands
  // clear of it, whichever side it is on.
  for (const TirselAnimationEditor::RulerMark& mark : marks) {
    if (mark.label < 0) continue;
    SCOPED_TRACE(editor->tickLabelTexts()[mark.label].toStdString());
    ASSERT_TRUE(inked(mark.x)) << "no tick drawn at " << mark.x;
    for (const int side : {-1, 1})
      for (int step = 1; step <= 3; ++step)
        EXPECT_FALSE(inked(mark.x + side * step)) << "ink " << side * step << " px from the tick at " << mark.x;
  }
  // A label is a run of inked columns, its glyphs at most two blank columns
  // apart; none reaches the ruler's last column, where it would be cut.
  int run = -1;
  int blank = 0;
  for (int x = 0; x < picture.width(); ++x) {
    if (inked(x)) {
      if (run < 0 || blank > 2) run = x;
      blank = 0;
    } else {
      ++blank;
    }
  }
  const bool endInked = blank == 0 && run >= 0;
  EXPECT_TRUE(!endInked || run == picture.width() - 1) << "a label runs from " << run << " past the ruler's end";
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  picture.save(QString(PELLORN_SHOTS_DIR) + "/timeline_ruler.png");
}

}  // namespace
