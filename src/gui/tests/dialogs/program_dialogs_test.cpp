// The small dialogs' logic on an offscreen display: the scene import
// question, the statistics, the render devices, the video capture start,
// the offline render progress, the asset downloads and the mesh
// conversion.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <signal.h>

#include <string>
#include <vector>

#include "gui/dialogs/asset_download_dialog.h"
#include "gui/dialogs/mesh_conversion_dialog.h"
#include "gui/dialogs/message_box.h"
#include "gui/dialogs/render/render_devices_dialog.h"
#include "gui/dialogs/render/render_progress_dialog.h"
#include "gui/dialogs/scene_import_dialog.h"
#include "gui/dialogs/scene_stats_dialog.h"
#include "gui/dialogs/render/video_start_dialog.h"
#include "gui/widgets/layout/progress_bar.h"
#include "gui/widgets/windows/work_in_progress_popup.h"
#include "gui_test_app.h"
#include "props/app_props.h"
#include "test_paths.h"

namespace {

// Compares the full visible text over all descendants and gives the first match. Null stands for
// "no such button", which the import form's test uses to prove that Open and Place are absent.
// Callers that click the result at once need the exact text.
QPushButton* buttonWithText(QWidget& dialog, const QString& text) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

QCheckBox* boxWithText(QWidget& dialog, const QString& text) {
  for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
    if (box->text() == text) return box;
  return nullptr;
}

// --- Scene import ---

class SceneImportDialogTest : public gui_test::GuiTest {};

// The answer and the stored behaviour are numbered differently: Place answers 2 but stores 3,
// Merge answers 3 but stores 2. The table holds both numbers, so code that stored the answer
// itself would fail on these two rows.
TEST_F(SceneImportDialogTest, EachAnswerStoresItsOwnDropBehaviourWhenNotAskedAgain) {
  struct Case {
    const char* button;
    int choice;
    int stored;
  };
  for (const Case& c : {Case{"Open", 1, 1}, Case{"Place", 2, 3}, Case{"Merge", 3, 2}, Case{"Cancel", 0, 0}}) {
    AppProps props;
    TirselImportKLsceneDialog dialog(nullptr, &props, true);
    // The tick has to come before the answer, because the answer button ends the dialog and the
    // stored value is written with it.
    boxWithText(dialog, "Do not ask again")->click();
    buttonWithText(dialog, c.button)->click();
    EXPECT_EQ(dialog.choice, c.choice) << c.button;
    EXPECT_EQ(props.dropBehavior(), c.stored) << c.button;
    // Cancel is the one row with choice 0, so it is the one row that expects Rejected.
    EXPECT_EQ(dialog.result(), c.choice ? QDialog::Accepted : QDialog::Rejected);
  }
}

TEST_F(SceneImportDialogTest, FiltersWriteAtOnceAndGeometryLocksMaterials) {
  AppProps props;
  TirselImportKLsceneDialog dialog(nullptr, &props, true);
  EXPECT_EQ(dialog.windowTitle(), "Open or merge scene?");
  boxWithText(dialog, "Cameras")->click();
  // One click makes the setting false, so the box began ticked, and the write happens before any
  // answer is given.
  EXPECT_FALSE(props.importCameras());
  QCheckBox* materials = boxWithText(dialog, "Materials");
  materials->click();
  EXPECT_FALSE(props.importMaterials());
  // Geometry off and on again: Materials ticked and locked, the setting
  // not written.
  boxWithText(dialog, "Geometry")->click();
  // With Geometry off, Materials can be changed by the user again; ticking Geometry below takes
  // that freedom away.
  EXPECT_TRUE(materials->isEnabled());
  boxWithText(dialog, "Geometry")->click();
  EXPECT_TRUE(props.importGeometry());
  EXPECT_TRUE(materials->isChecked());
  EXPECT_FALSE(materials->isEnabled());
  // The box shows a tick while the setting is still false from the click above. Code that needs
  // the user's own choice has to read the setting, not the locked box.
  EXPECT_FALSE(props.importMaterials());
  boxWithText(dialog, "Loop animation")->click();
  EXPECT_FALSE(props.importWithLoopedAnimation());
  // Closing the window answers nothing.
  dialog.reject();
  EXPECT_EQ(dialog.choice, 0);
}

TEST_F(SceneImportDialogTest, TheImportFormOffersImportOnly) {
  AppProps props;
  TirselImportKLsceneDialog dialog(nullptr, &props, false);
  EXPECT_EQ(dialog.windowTitle(), "Import scene?");
  EXPECT_FALSE(buttonWithText(dialog, "Open"));
  EXPECT_FALSE(buttonWithText(dialog, "Place"));
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  int row = 0, column = 0, rows = 0, columns = 0;
  // The last two values are spans, not positions. The check box covers two columns of the grid,
  // and Import stands at column 2, counted from zero.
  grid->getItemPosition(grid->indexOf(boxWithText(dialog, "Do not ask again")), &row, &column, &rows, &columns);
  EXPECT_EQ(columns, 2);
  grid->getItemPosition(grid->indexOf(buttonWithText(dialog, "Import")), &row, &column, &rows, &columns);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 2);
  boxWithText(dialog, "Do not ask again")->click();
  buttonWithText(dialog, "Import")->click();
  // Import gives the same answer as Merge in the other form: choice 3, stored as 2.
  EXPECT_EQ(dialog.choice, 3);
  EXPECT_EQ(props.dropBehavior(), 2);
}

// --- Scene statistics ---

class SceneStatsDialogTest : public gui_test::GuiTest {};

TEST_F(SceneStatsDialogTest, CountsAreGroupedAndWarningsTakeTheirPlural) {
  TirselSceneStatsDialog dialog(nullptr);
  // A first record of zeros changes nothing.
  dialog.updateGeomInfo({});
  EXPECT_TRUE(dialog.geometryLabel->text().isEmpty());
  SceneGeometryStats stats;
  stats.uniqueMeshes = 3;
  stats.instancedMeshes = 12;
  stats.uniqueTriangles = 1234567;
  // This count does not fit in 32 bits, so the test also fails if the field or the formatting
  // narrows it.
  stats.instancedTriangles = 9876543210;
  stats.meshesWithoutBlas = 1;
  stats.trianglesWithoutBlas = 4500;
  stats.hairSystemsWithoutBlas = 2;
  stats.segmentsWithoutBlas = 1000000;
  dialog.updateGeomInfo(stats);
  EXPECT_EQ(dialog.geometryLabel->text(),
            "Unique meshes: 3\nInstanced meshes: 12\nUnique triangles: 1,234,567\nInstanced triangles: 9,876,543,210");
  EXPECT_EQ(dialog.meshWarningLabel->text(), "1 mesh (4,500 triangles) without a valid BLAS.");
  EXPECT_EQ(dialog.hairWarningLabel->text(), "2 hair systems (1,000,000 segments) without a valid BLAS.");
  // The two counts change places, 1 and 2 becoming 2 and 1, so both warnings are seen in the
  // singular and in the plural. The triangle and segment counts stay, which shows that the plural
  // follows the number of meshes or hair systems.
  stats.meshesWithoutBlas = 2;
  stats.hairSystemsWithoutBlas = 1;
  dialog.updateGeomInfo(stats);
  EXPECT_EQ(dialog.meshWarningLabel->text(), "2 meshes (4,500 triangles) without a valid BLAS.");
  EXPECT_EQ(dialog.hairWarningLabel->text(), "1 hair system (1,000,000 segments) without a valid BLAS.");
  stats.meshesWithoutBlas = 0;
  dialog.updateGeomInfo(stats);
  // The dialog is never shown here, so isVisible() would be false for every child. isHidden()
  // tells whether the label itself was hidden.
  EXPECT_TRUE(dialog.meshWarningLabel->isHidden());
}

TEST_F(SceneStatsDialogTest, UnitsAndLoadTimes) {
  TirselSceneStatsDialog dialog(nullptr);
  // The second value selects the colour space name: 2 gives ACEScg, while 7 has no name and falls
  // back to a placeholder instead of failing.
  dialog.updateSceneUnits({0.01f, 2});
  EXPECT_EQ(dialog.unitsLabel->text(), "Scene scale: 0.010000 meters per scene unit\nRGB color space: ACEScg\n");
  dialog.updateSceneUnits({1.0f, 7});
  EXPECT_TRUE(dialog.unitsLabel->text().endsWith("RGB color space: <unknown>\n"));
  // The steps listed in their order, what they leave of the total as the
  // other steps, and a sum that is the total; steps that exceed the total
  // leave no negative rest.
  SceneLoadTimes times;
  times.total = 2.5f;
  // The steps add up to 0.25 + 1.00 = 1.25 s, which leaves 2.50 - 1.25 = 1.25 s for the other
  // steps. These values are exact in binary, so rounding cannot disturb the two printed decimals.
  times.steps = {{"Scene parse", 0.25f}, {"texture loading", 1.0f}};
  EXPECT_EQ(sceneLoadText(times),
            "Total load time: 2.50 s.\nIncluded in the total load time, ordered as executed:\n0.25 s. - Scene "
            "parse\n1.00 s. - texture loading\n1.25 s. - other steps of the load: clearing the scene before, lights, "
            "materials, render buffers, the window's progress\n2.50 s. - sum of the above");
  // The steps now take 1.25 s of a total of 1.00 s. The rest would be -0.25 s and is held at 0.00,
  // so the last line shows 1.25, the sum of the steps, and not the total.
  times.total = 1.0f;
  const QString over = sceneLoadText(times);
  EXPECT_TRUE(over.endsWith("0.00 s. - other steps of the load: clearing the scene before, lights, materials, render "
                            "buffers, the window's progress\n1.25 s. - sum of the above"))
      << over.toStdString();
}

// --- Render devices ---

class RenderDevicesDialogTest : public gui_test::GuiTest {
 protected:
  // The hook is static and outlives the test, while the lambdas set below capture the test's
  // locals by reference. Clearing it here keeps a later message box from calling into variables
  // that are gone.
  void TearDown() override { TirselMessageBox::setAnswerHook({}); }
  // The memory is fixed at 8 GB, which is why every row text in these tests ends in "(8.0 GB)".
  static AppRenderer::DeviceInfo device(const char* name, uint32_t nodes, bool used = false, bool selected = false,
                                        bool compatible = true) {
    AppRenderer::DeviceInfo info;
    info.name = KUtils::CharString(name);
    info.memoryGB = 8.0f;
    info.nodeCount = nodes;
    info.compatible = compatible;
    info.used = used;
    info.selected = selected;
    return info;
  }
  // Counts a partly ticked row as ticked and keeps the first word of its text. "A (8.0 GB)"
  // becomes "A", and a linked device becomes "2x", since its text begins with the number of nodes
  // in use.
  static QStringList checked(const QListWidget& list) {
    QStringList names;
    for (int row = 0; row < list.count(); ++row)
      if (list.item(row)->checkState() != Qt::Unchecked) names << list.item(row)->text().section(' ', 0, 0);
    return names;
  }
};

TEST_F(RenderDevicesDialogTest, AutomaticSelectionListsTheOfferedDevices) {
  AppRenderer::DeviceInfoTable devices;
  devices.append(device("Alpha", 1, true));
  // This device is left out of the list: four are appended and three are listed. Rows and table
  // indexes therefore differ from here on, with Beta at index 2 of the table but in row 1.
  devices.append(device("Microsoft Basic Render Driver", 1));
  devices.append(device("Beta", 4));
  devices.append(device("Gamma", 1, false, false, false));
  TirselDevicesDialog dialog(nullptr);
  dialog.fillDeviceList(devices);
  EXPECT_TRUE(dialog.autoBox->isChecked());
  EXPECT_FALSE(dialog.deviceList->isEnabled());
  EXPECT_TRUE(dialog.applyButton->isEnabled());
  // An ASSERT, because the rows are dereferenced below and item() returns null past the end.
  ASSERT_EQ(dialog.deviceList->count(), 3);
  QListWidgetItem* alpha = dialog.deviceList->item(0);
  EXPECT_EQ(alpha->text(), "Alpha (8.0 GB)");
  // The partial tick marks a device that the automatic choice uses, as distinct from one the user
  // ticked.
  EXPECT_EQ(alpha->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(alpha->toolTip(), "Device was automatically selected");
  QListWidgetItem* beta = dialog.deviceList->item(1);
  // Beta has four nodes and the limit is two, so the text, the tooltip and both data values carry
  // 2 as the usable number.
  EXPECT_EQ(beta->text(), "2x linked (out of 4) Beta (8.0 GB)");
  EXPECT_EQ(beta->toolTip(), "No more than 2 of the GPUs can be used");
  EXPECT_EQ(beta->data(Qt::UserRole).toInt(), 2);
  EXPECT_EQ(beta->data(Qt::UserRole + 1).toInt(), 2);
  // A device that is not compatible is still listed, but without any flags, so it can be neither
  // selected nor ticked.
  EXPECT_EQ(dialog.deviceList->item(2)->flags(), Qt::NoItemFlags);

  // Keeps every emission, so the checks cover how often the signal came as well as what it
  // carried.
  std::vector<QList<int>> sent;
  QObject::connect(&dialog, &TirselDevicesDialog::deviceSelectionChanged,
                   [&sent](const QList<int>& selection) { sent.push_back(selection); });
  QString told;
  // Answers the message box in place of a user and records its words. An empty `told` means that
  // no box appeared.
  TirselMessageBox::setAnswerHook([&](TirselMessageBox& box) {
    told = box.windowTitle() + ": " + box.text();
    return int(QMessageBox::Ok);
  });
  // The automatic choice applied again changes nothing.
  dialog.applyButton->click();
  EXPECT_TRUE(told.isEmpty()) << told.toStdString();
  EXPECT_TRUE(sent.empty());
  // Alpha was already in use through the automatic choice. Choosing the same device by hand still
  // counts as a change: one signal and one restart message.
  dialog.autoBox->setChecked(false);
  alpha->setCheckState(Qt::Checked);
  dialog.applyButton->click();
  EXPECT_EQ(told, "Restart required: Changes require application restart to apply.");
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.front(), QList<int>{0});
}

TEST_F(RenderDevicesDialogTest, NoMoreThanTwoNodesStayTicked) {
  AppRenderer::DeviceInfoTable devices;
  // Devices that arrive already selected open the dialog with the automatic box off.
  devices.append(device("A", 1, false, true));
  devices.append(device("B", 1, false, true));
  devices.append(device("C", 1));
  devices.append(device("Linked", 2));
  TirselDevicesDialog dialog(nullptr);
  dialog.fillDeviceList(devices);
  EXPECT_FALSE(dialog.autoBox->isChecked());
  QListWidget& list = *dialog.deviceList;
  // A and B already fill the two places, so C would make three nodes. C keeps its tick and B loses
  // its own, while A stays.
  list.item(2)->setCheckState(Qt::Checked);
  EXPECT_EQ(checked(list), (QStringList{"A", "C"}));
  EXPECT_EQ(dialog.warningLabel->text(), "No more than 2 GPUs can be used!");
  // A device of two nodes takes both places.
  list.item(3)->setCheckState(Qt::Checked);
  EXPECT_EQ(checked(list), QStringList{"2x"});
  EXPECT_TRUE(dialog.applyButton->isEnabled());
  list.item(3)->setCheckState(Qt::Unchecked);
  // With the automatic box off and nothing ticked there is no choice to apply, so the button is
  // disabled.
  EXPECT_FALSE(dialog.applyButton->isEnabled());
}

TEST_F(RenderDevicesDialogTest, OrderButtonsMoveTheSelectedDevice) {
  AppRenderer::DeviceInfoTable devices;
  devices.append(device("A", 1, false, true));
  devices.append(device("B", 1));
  devices.append(device("C", 1, false, true));
  TirselDevicesDialog dialog(nullptr);
  dialog.fillDeviceList(devices);
  QListWidget& list = *dialog.deviceList;
  list.setCurrentRow(0);
  EXPECT_FALSE(dialog.upButton->isEnabled());
  EXPECT_TRUE(dialog.downButton->isEnabled());
  dialog.downButton->click();
  EXPECT_EQ(list.item(1)->text(), "A (8.0 GB)");
  // The selection travels with the moved device: A is now in row 1 and can go up again. Repeated
  // clicks therefore keep moving the same device.
  EXPECT_TRUE(dialog.upButton->isEnabled());
  std::vector<QList<int>> sent;
  QObject::connect(&dialog, &TirselDevicesDialog::deviceSelectionChanged,
                   [&sent](const QList<int>& selection) { sent.push_back(selection); });
  TirselMessageBox::setAnswerHook([](TirselMessageBox&) { return int(QMessageBox::Ok); });
  // A moved past B, which is not chosen: the choice is as it was.
  dialog.applyButton->click();
  EXPECT_TRUE(sent.empty());
  // C moved to the top: C is the primary device now.
  list.setCurrentRow(2);
  dialog.upButton->click();
  dialog.upButton->click();
  EXPECT_EQ(list.item(0)->text(), "C (8.0 GB)");
  dialog.applyButton->click();
  ASSERT_EQ(sent.size(), 1);
  // The signal carries indexes into the device table in the order of the rows, not row numbers. C
  // has index 2 and A index 0, and B is skipped because it is not ticked.
  EXPECT_EQ(sent.front(), (QList<int>{2, 0}));
}

// --- Video capture ---

class VideoStartDialogTest : public gui_test::GuiTest {};

TEST_F(VideoStartDialogTest, PrepareShowsTheCaptureAndStartStoresTheChoices) {
  AppProps props;
  props.setCaptureAudio(true);
  props.setCaptureVideoFramerate(50);
  TirselVideoStartDialog dialog(&props, nullptr);
  // The first argument says whether a microphone can be used. With false the box is disabled and
  // unticked, although the stored setting is true.
  dialog.prepare(false, 1280, 720, "F12");
  EXPECT_EQ(dialog.resolutionLabel->text(), "Capture resolution is 1280x720");
  EXPECT_EQ(dialog.stopHintLabel->text(), "You can stop recording from the Tools menu or by pressing F12");
  EXPECT_EQ(dialog.frameRateBox->value(), 50);
  EXPECT_FALSE(dialog.microphoneBox->isEnabled());
  EXPECT_FALSE(dialog.microphoneBox->isChecked());
  // Cancel keeps the settings and starts nothing.
  int started = 0;
  QObject::connect(&dialog, &TirselVideoStartDialog::startRecording, [&started] { ++started; });
  dialog.cancelButton->click();
  EXPECT_TRUE(props.captureAudio());
  EXPECT_EQ(started, 0);
  dialog.frameRateBox->setValue(25);
  dialog.startButton->click();
  // Start writes back what the boxes show. The microphone box was unticked for want of a
  // microphone, so the stored true becomes false.
  EXPECT_FALSE(props.captureAudio());
  EXPECT_EQ(props.captureVideoFramerate(), 25);
  EXPECT_EQ(started, 1);
  // A change in the settings shows at the next opening.
  props.setCaptureVideoFramerate(60);
  props.setCaptureAudio(true);
  // The same dialog is prepared again, so prepare() has to read the settings anew and enable the
  // microphone box that the first call disabled.
  dialog.prepare(true, 640, 480, "F12");
  EXPECT_EQ(dialog.frameRateBox->value(), 60);
  EXPECT_TRUE(dialog.microphoneBox->isEnabled());
  EXPECT_TRUE(dialog.microphoneBox->isChecked());
}

// --- Render progress ---

class RenderProgressDialogTest : public gui_test::GuiTest {
 protected:
  // A dialog on a clock the test moves.
  std::unique_ptr<TirselRenderProgressDialog> made(TirselRenderProgressDialog::Controls controls = {},
                                                   bool console = false) {
    auto dialog = std::make_unique<TirselRenderProgressDialog>(std::move(controls), console, nullptr);
    // The clock reads the fixture's `now` through `this`, so the dialog must not outlive the
    // fixture. The tests hold it in a local variable, which ends first.
    dialog->clockMs = [this] { return now; };
    return dialog;
  }
  // Milliseconds. Time stands still unless a test sets this, so the half-second refresh and the
  // pauses can be checked without waiting.
  int64_t now = 0;
};

TEST_F(RenderProgressDialogTest, SnapshotAndSequenceShowTheirRows) {
  auto dialog = made();
  dialog->begin(1);
  EXPECT_EQ(dialog->frameLabel->text(), "HQ snapshot");
  EXPECT_EQ(dialog->windowTitle(), "Rendering HQ snapshot");
  EXPECT_FALSE(dialog->stopAndSaveButton->isHidden());
  EXPECT_TRUE(dialog->totalBar->isHidden());
  EXPECT_TRUE(dialog->totalLabel->isHidden());
  // The same dialog goes from snapshot to sequence without being rebuilt, so begin() has to set
  // each row's visibility both ways and not just show what is missing.
  dialog->begin(3);
  EXPECT_EQ(dialog->frameLabel->text(), "HQ sequence frame 1 of 3");
  EXPECT_EQ(dialog->windowTitle(), "Rendering HQ sequence");
  EXPECT_TRUE(dialog->stopAndSaveButton->isHidden());
  EXPECT_FALSE(dialog->totalBar->isHidden());
  EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
}

TEST_F(RenderProgressDialogTest, BarsNeverMoveBackWithinAFrame) {
  auto dialog = made();
  dialog->begin(4);
  dialog->updateSnapshotProgress(1, 50, 100);
  dialog->updateSnapshotProgress(1, 40, 100);
  // The bar counts 10000 steps for a whole frame, so 50 of 100 samples is 5000. The later report
  // of 40 would be 4000 and is ignored.
  EXPECT_EQ(dialog->frameBar->value(), 5000);
  dialog->updateSnapshotProgress(2, 50, 100);
  EXPECT_EQ(dialog->frameBar->value(), 5000);
  // One frame is finished and the second is half done: 1.5 of 4 frames is 0.375, or 3750 steps.
  EXPECT_EQ(dialog->totalBar->value(), 3750);
  EXPECT_EQ(dialog->frameLabel->text(), "HQ sequence frame 2 of 4");
  // The next frame's first report moves the frame bar back.
  dialog->updateSnapshotProgress(3, 10, 100);
  EXPECT_EQ(dialog->frameBar->value(), 1000);
  // No sample count: nothing moves.
  dialog->updateSnapshotProgress(3, 5, 0);
  EXPECT_EQ(dialog->frameBar->value(), 1000);
}

TEST_F(RenderProgressDialogTest, ConsoleLinesComeAtWholePercents) {
  auto dialog = made({}, true);
  dialog->begin(1);
  // Capturing starts after begin(), so the comparison covers the progress reports alone.
  testing::internal::CaptureStdout();
  // Of 1000 samples, 100 is 10%, 105 is 10.5%, 110 is 11% and 1000 is 100%. The report at 10.5%
  // reaches no new whole percent and prints nothing. The jump from 11 to 100 prints one line, not
  // one for each percent between.
  for (const int samples : {100, 105, 110, 1000}) dialog->updateSnapshotProgress(1, samples, 1000);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Job 10.00% done...\nJob 11.00% done...\nJob 100.00% done...\n");
}

TEST_F(RenderProgressDialogTest, TimesRefreshEveryHalfSecondWithoutThePauses) {
  EXPECT_EQ(formatElapsedTime(3723000), "01:02:03");
  // 90000000 ms is 25 hours. From one day on, a day field is put in front: 1 day and 01:00:00.
  EXPECT_EQ(formatElapsedTime(90000000), "1:01:00:00");
  bool paused = false;
  TirselRenderProgressDialog::Controls controls;
  controls.pause = [&paused](bool on) { paused = on; };
  auto dialog = made(std::move(controls));
  dialog->begin(1);
  // 400 ms is short of the half second between refreshes, so the label has not been written yet.
  now = 400;
  dialog->updateSnapshotProgress(1, 10, 100);
  EXPECT_TRUE(dialog->elapsedLabel->text().isEmpty());
  now = 60000;
  dialog->updateSnapshotProgress(1, 25, 100);
  EXPECT_EQ(dialog->elapsedLabel->text(), "Elapsed: 00:01:00");
  // A quarter of the samples took 60 s, so the other three quarters are expected to take 3 x 60 =
  // 180 s.
  EXPECT_EQ(dialog->remainingLabel->text(), "Remaining: 00:03:00");
  dialog->pauseButton->click();
  EXPECT_TRUE(paused);
  EXPECT_EQ(dialog->pauseButton->text(), "Resume");
  // The pause lasts from 60000 to 70000. Those 10 s are taken off, so at 71000 the elapsed time is
  // 61000.
  now = 70000;
  dialog->pauseButton->click();
  EXPECT_FALSE(paused);
  now = 71000;
  dialog->updateSnapshotProgress(1, 26, 100);
  EXPECT_EQ(dialog->elapsed(), 61000);
}

TEST_F(RenderProgressDialogTest, AbortClosesTheWindowBeforeTheApplicationHears) {
  // Starts as true, so the test also fails if the abort callback never runs.
  bool visibleWhenAborted = true;
  int saved = 0;
  TirselRenderProgressDialog::Controls controls;
  std::unique_ptr<TirselRenderProgressDialog> dialog;
  // The callbacks capture `dialog` before it is assigned. That works because it is captured by
  // reference and read on a click, when the pointer has been set.
  controls.abort = [&] { visibleWhenAborted = dialog->isVisible(); };
  controls.abortAndSave = [&] { ++saved; };
  dialog = made(std::move(controls));
  dialog->begin(1);
  ASSERT_TRUE(dialog->isVisible());
  dialog->abortButton->click();
  EXPECT_FALSE(visibleWhenAborted);
  // The aborted dialog is used again: begin() has to bring the closed window back for the next
  // render.
  dialog->begin(1);
  dialog->stopAndSaveButton->click();
  EXPECT_EQ(saved, 1);
  EXPECT_FALSE(dialog->isVisible());
}

// --- Asset downloads ---

class AssetDownloadDialogTest : public gui_test::GuiTest {};

TEST_F(AssetDownloadDialogTest, RowsFollowEachCallTheSummaryOnceASecond) {
  std::vector<AmbrelMissingPackage> downloads(2);
  downloads[0].name = "Oak";
  downloads[0].size = 10000000;
  downloads[1].name = "Stone";
  downloads[1].size = 2000000;
  TirselAmbrelDownloadDialog dialog(nullptr, downloads);
  int64_t now = 0;
  // The clock is replaced after construction and before the first updateProgress(), so all the
  // times below come from `now`.
  dialog.elapsedMs = [&now] { return now; };
  EXPECT_EQ(dialog.rows[0].size->text(), "10.00 MB");
  EXPECT_EQ(dialog.receivedLabel->text(), "0/12.00 MB ");
  downloads[0].downloaded = 2500000;
  // 3.0 MB received for a package of 2.0 MB would be 150%, and the row's bar stops at 100. The
  // first row is at 2.5 of 10 MB, which is 25%.
  downloads[1].downloaded = 3000000;
  now = 400;
  dialog.updateProgress(downloads);
  EXPECT_EQ(dialog.rows[0].bar->value(), 25);
  EXPECT_EQ(dialog.rows[1].bar->value(), 100);
  // At 400 ms the rows have moved, but the summary's second is not over, so the rate still shows
  // its first value.
  EXPECT_EQ(dialog.rateLabel->text(), "0.0 MB/s");
  now = 2000;
  dialog.updateProgress(downloads);
  // The summary adds the received bytes as they are, without the row's limit: 2.5 + 3.0 = 5.5 MB.
  // Over 2 s that is 2.75 MB/s, and 5.5 of 12 MB is 45.8%, cut to 45.
  EXPECT_EQ(dialog.receivedLabel->text(), "5.50/12.00 MB ");
  EXPECT_EQ(dialog.rateLabel->text(), "2.75 MB/s");
  EXPECT_EQ(dialog.overallBar->value(), 45);
  downloads[1].errorText = "Service refused";
  // A time too early for a new summary. The error must show on its row all the same, since the
  // rows follow every call.
  now = 100;
  dialog.updateProgress(downloads);
  EXPECT_EQ(dialog.rows[1].name->toolTip(), "Service refused");
  EXPECT_TRUE(dialog.rows[1].name->styleSheet().contains("red"));
  EXPECT_EQ(dialog.rows[1].bar->value(), 100);
}

TEST_F(AssetDownloadDialogTest, TheHeightFollowsTheCountUpTo700) {
  const std::vector<AmbrelMissingPackage> thirty(30);
  const TirselAmbrelDownloadDialog many(nullptr, thirty);
  // The 700 is not a limit on the window's whole height, which reaches 830 with thirty packages.
  EXPECT_EQ(many.height(), 830);
  const std::vector<AmbrelMissingPackage> two(2);
  const TirselAmbrelDownloadDialog few(nullptr, two);
  EXPECT_EQ(few.height(), 186);
}

// --- Mesh conversion ---

class MeshConversionDialogTest : public gui_test::GuiTest {
 protected:
  void TearDown() override { TirselMessageBox::setAnswerHook({}); }
  // A converter that writes its arguments, one a line, then its output
  // argument, and exits with `code`.
  QString fakeConverter(int code) {
    const QString path = folder.filePath(QStringLiteral("ply2klmesh"));
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\necho converting\n: > \"$2\"\nexit %2\n")
                     .arg(arguments())
                     .arg(code)
                     .toUtf8());
    // Closing writes the text out, and Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    // setPermissions() replaces the whole set, so reading and writing are named again beside the
    // execute bit.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }
  // A converter that says its process id in `stuck.pid`, starts its output
  // and then never ends by itself.
  QString stuckConverter() {
    const QString path = folder.filePath(QStringLiteral("ply2klmesh-stuck"));
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    // `exec` puts sleep in the shell's own process, so the id written is that of the process that
    // hangs. Without it, stopping the shell could leave sleep running as a child of its own.
    script.write("#!/bin/sh\necho $$ > \"$(dirname \"$0\")/stuck.pid\"\n: > \"$2\"\nexec sleep 3600\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }
  // The stuck converter no longer runs (a dialog that waited for its end
  // would not return before the suite's timeout).
  void expectStuckConverterStopped() {
    QFile said(stuckPidFile());
    if (!said.open(QIODevice::ReadOnly)) return;  // stopped before it said its id
    const pid_t pid = said.readAll().trimmed().toInt();
    // toInt() gives 0 for text that is no number, and kill() with 0 would signal the test's own
    // process group. This check has to stand before both calls.
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and just asks whether the process exists. A child that has ended but
    // was not waited for still counts as existing, so the dialog must also have collected it.
    const bool running = ::kill(pid, 0) == 0;
    EXPECT_FALSE(running) << "the converter runs on";
    if (running) ::kill(pid, SIGKILL);
    said.close();
    // The file has to go before the next stuck converter starts, because the cancel test takes its
    // presence as the sign that the converter is running.
    said.remove();
  }
  QString stuckPidFile() const { return folder.filePath(QStringLiteral("stuck.pid")); }
  QString arguments() const { return folder.filePath(QStringLiteral("arguments.txt")); }
  // The list is empty when the argument file does not exist, which the tests read as "the
  // converter was not run". Empty arguments are skipped and would not show in the count.
  QStringList passed() const {
    QFile file(arguments());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  // Builds a path and creates nothing. Most conversions here therefore run with a source that does
  // not exist, which the scripts never notice.
  std::string input(const char* name) const { return folder.filePath(QString::fromLatin1(name)).toStdString(); }
  QTemporaryDir folder;
};

TEST_F(MeshConversionDialogTest, KindsOfferTheirOptions) {
  EXPECT_EQ(meshInputKind("a/b.PLY"), TirselParseToKLmeshDialog::Ply);
  EXPECT_EQ(meshInputKind("x.bhclassic"), TirselParseToKLmeshDialog::Bgeo);
  EXPECT_EQ(meshInputKind("x.fbx"), 0);
  // The title shows the bare file name for a path with backslashes too, whatever platform the test
  // runs on.
  const TirselParseToKLmeshDialog ply(nullptr, "C:\\models\\cube.ply");
  EXPECT_EQ(ply.windowTitle(), "Convert cube.ply to .klmesh?");
  EXPECT_FALSE(ply.flipYZ->isHidden());
  EXPECT_TRUE(ply.smoothNormals->isHidden());
  EXPECT_TRUE(ply.flipNormals->isHidden());
  const TirselParseToKLmeshDialog obj(nullptr, "/m/cube.obj");
  // The casts give the list a single element type; the widgets are of different classes, and the
  // loop could not deduce one.
  for (const QWidget* shown : {static_cast<const QWidget*>(obj.smoothNormals), static_cast<const QWidget*>(obj.smoothAngle),
                               static_cast<const QWidget*>(obj.flipNormals), static_cast<const QWidget*>(obj.flipYZ)})
    EXPECT_FALSE(shown->isHidden());
  EXPECT_TRUE(obj.frameBox->isHidden());
  const TirselParseToKLmeshDialog bgeo(nullptr, "/m/fx.bgeo");
  EXPECT_TRUE(bgeo.flipYZ->isHidden());
  EXPECT_TRUE(bgeo.alembicMode->isHidden());
}

TEST_F(MeshConversionDialogTest, OptionArgumentsFollowTheirGates) {
  TirselParseToKLmeshDialog obj(nullptr, "/m/cube.obj");
  // The angle is set but stays off the command line until smooth normals are ticked. It is then
  // passed as a whole number, 45 for 45.4.
  obj.smoothAngle->setValue(45.4);
  // An OBJ is Y-up: the flip into the cache's Z-up is the default.
  EXPECT_EQ(obj.optionArguments(), QStringList{"-flipYZ"});
  obj.flipYZ->setChecked(false);
  EXPECT_TRUE(obj.optionArguments().isEmpty());
  obj.smoothNormals->setChecked(true);
  EXPECT_EQ(obj.optionArguments(), (QStringList{"-smoothNormals", "-smoothAngle", "45"}));
  TirselParseToKLmeshDialog abc(nullptr, "/m/anim.abc");
  EXPECT_EQ(abc.optionArguments(), (QStringList{"-alembicMode", "0"}));
  // The level of 3 does not reach the command line in mode 1, although it is set, while both
  // border options do.
  abc.subdivisionLevel->setValue(3);
  abc.geometryBorders->setChecked(true);
  abc.mapBorders->setCurrentIndex(1);
  abc.alembicMode->setCurrentIndex(1);
  EXPECT_EQ(abc.optionArguments(),
            (QStringList{"-alembicMode", "1", "-preserveGeomBorders", "-preserveMapBordersMode", "internal"}));
}

TEST_F(MeshConversionDialogTest, ConvertRunsTheConverterWithItsCommandLine) {
  TirselParseToKLmeshDialog ply(nullptr, input("cube.ply"), fakeConverter(0));
  ply.flipYZ->setChecked(true);
  // The click returns when the converter has ended, so its argument file and its output can be
  // read on the next lines without waiting.
  buttonWithText(ply, "Convert and Import")->click();
  const QString base = folder.filePath("cube");
  EXPECT_EQ(passed(), (QStringList{folder.filePath("cube.ply"), base + ".klmesh", "-flipYZ"}));
  EXPECT_EQ(ply.result, TirselParseToKLmeshDialog::Converted);
  EXPECT_EQ(ply.outputPath, base + ".klmesh");
  EXPECT_TRUE(QFile::exists(ply.outputPath));

  TirselParseToKLmeshDialog abc(nullptr, input("anim.abc"), fakeConverter(0));
  abc.frameBox->setChecked(true);
  abc.frame->setValue(120);
  abc.convert();
  EXPECT_EQ(passed(), (QStringList{folder.filePath("anim.abc"), folder.filePath("anim.klmesh"), "-frame", "120",
                                   "-alembicMode", "0", "-padding", "3"}));
  // The command line names anim.klmesh, but the dialog reports the name with the frame in it,
  // since that is the file to import for a chosen frame.
  EXPECT_EQ(abc.outputPath, folder.filePath("anim.120.klmesh"));
}

// The default flip follows the scene: a Y-up source is flipped only into a
// Z-up scene, so that its conversion stands as its direct import does. The
// cache goes where it is told, not beside the source, and a cache older than
// its source is made again.
TEST_F(MeshConversionDialogTest, TheFlipFollowsTheScenesUpAxisAndTheCacheGoesWhereItIsTold) {
  struct UpAxis {
    const char* source;
    bool sceneZUp;
    bool flipped;
  };
  for (const UpAxis& c : {UpAxis{"/m/cube.obj", true, true}, UpAxis{"/m/cube.obj", false, false},
                          UpAxis{"/m/cube.ply", false, false}, UpAxis{"/m/cube.ply", true, true}}) {
    const TirselParseToKLmeshDialog dialog(nullptr, c.source, {}, {QString(), c.sceneZUp});
    EXPECT_EQ(dialog.flipYZ->isChecked(), c.flipped) << c.source << " into a Z-up scene: " << c.sceneZUp;
  }

  // The source has to exist here, because the decision to convert again compares its time with the
  // cache's.
  QFile source(folder.filePath("cube.ply"));
  ASSERT_TRUE(source.open(QIODevice::WriteOnly));
  source.write("ply\n");
  source.close();
  // Neither of the two folders exists yet. The script cannot create them, so the dialog has to do
  // so before it starts the converter.
  const QString base = folder.filePath("cache/meshes/cube-0123");
  const auto convert = [&] {
    TirselParseToKLmeshDialog ply(nullptr, input("cube.ply"), fakeConverter(0), {base, false});
    // Removes the record of the run before. Without this, a skipped conversion would still show
    // the old arguments and the empty check below would fail.
    QFile::remove(arguments());
    buttonWithText(ply, "Convert and Import")->click();
    EXPECT_EQ(ply.result, TirselParseToKLmeshDialog::Converted);
    EXPECT_EQ(ply.outputPath, base + ".klmesh");
  };
  convert();
  EXPECT_EQ(passed(), (QStringList{folder.filePath("cube.ply"), base + ".klmesh"}));
  EXPECT_TRUE(QFile::exists(base + ".klmesh"));
  EXPECT_FALSE(QFile::exists(folder.filePath("cube.klmesh")));
  // Current: not converted again.
  convert();
  EXPECT_TRUE(passed().isEmpty());
  // The source changed after the cache was made.
  QFile cache(base + ".klmesh");
  ASSERT_TRUE(cache.open(QIODevice::ReadWrite));
  // The cache is set 60 s behind the source instead of the source being written again, so the
  // result does not hang on how finely the file system keeps time. setFileTime() needs the file to
  // be open.
  ASSERT_TRUE(cache.setFileTime(QFileInfo(source).lastModified().addSecs(-60), QFileDevice::FileModificationTime));
  cache.close();
  convert();
  // value(1) gives an empty string when the converter was not run, so that case fails the
  // comparison instead of reading past the end.
  EXPECT_EQ(passed().value(1), base + ".klmesh");
}

// The real converter on a real animated archive: the chosen frame, then
// the whole sequence one file per frame, whose first frame is imported.
TEST_F(MeshConversionDialogTest, AnAlembicFrameOrSequenceConvertsIntoCachesTheDialogImports) {
  ASSERT_TRUE(QFile::copy(QString(ALEMBIC_DATA) + "/houdini_animated_mesh.abc", folder.filePath("anim.abc")));
  TirselParseToKLmeshDialog frame(nullptr, input("anim.abc"), QString(PLY2KLMESH));
  frame.frameBox->setChecked(true);
  frame.frame->setValue(12);
  frame.flipNormals->setChecked(true);
  buttonWithText(frame, "Convert and Import")->click();
  EXPECT_EQ(frame.outputPath, folder.filePath("anim.12.klmesh"));
  EXPECT_GT(QFileInfo(frame.outputPath).size(), 0);
  // The converter is given the name without a number; the one file expected from a single frame is
  // the numbered one.
  EXPECT_FALSE(QFile::exists(folder.filePath("anim.klmesh")));

  TirselParseToKLmeshDialog sequence(nullptr, input("anim.abc"), QString(PLY2KLMESH));
  sequence.oneFramePerFile->setChecked(true);
  sequence.alembicMode->setCurrentIndex(1);
  sequence.convert();
  // The sequence numbers its files with two digits, from 00 to at least 23, and the dialog reports
  // the first of them.
  EXPECT_EQ(sequence.outputPath, folder.filePath("anim.00.klmesh"));
  EXPECT_TRUE(QFile::exists(folder.filePath("anim.23.klmesh")));
}

TEST_F(MeshConversionDialogTest, AnExistingOutputIsNotConvertedAgain) {
  // An empty file is enough, and its source does not exist: with no source to compare times with,
  // the output that is there is kept.
  QFile existing(folder.filePath("cube.klmesh"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  TirselParseToKLmeshDialog ply(nullptr, input("cube.ply"), fakeConverter(0));
  ply.convert();
  EXPECT_TRUE(passed().isEmpty());
  EXPECT_EQ(ply.outputPath, folder.filePath("cube.klmesh"));
}

TEST_F(MeshConversionDialogTest, AFailedConversionLeavesNoOutputAndSaysWhy) {
  QStringList told;
  TirselMessageBox::setAnswerHook([&](TirselMessageBox& box) {
    told << box.windowTitle() + ": " + box.text();
    return int(QMessageBox::Ok);
  });
  TirselParseToKLmeshDialog failing(nullptr, input("cube.ply"), fakeConverter(3));
  buttonWithText(failing, "Convert and Import")->click();
  // The result tells which answer the user gave, not whether it succeeded. After a failure it is
  // still Converted, so the existence of the output is what tells the two apart.
  EXPECT_EQ(failing.result, TirselParseToKLmeshDialog::Converted);
  // The converter wrote its output before it failed; none is left.
  EXPECT_EQ(passed().size(), 3);
  EXPECT_FALSE(QFile::exists(failing.outputPath));
  // A program that cannot be started gets a message of its own, since there is no exit code to
  // report.
  TirselParseToKLmeshDialog missing(nullptr, input("cube.ply"), folder.filePath("no-converter"));
  missing.convert();
  EXPECT_EQ(told, (QStringList{"Conversion failed!: Error: ply2klmesh exited with code 3",
                               "Conversion failed!: Failed to run ply2klmesh!"}));
  // Import takes the file itself.
  TirselParseToKLmeshDialog direct(nullptr, input("cube.ply"));
  buttonWithText(direct, "Import")->click();
  EXPECT_EQ(direct.result, TirselParseToKLmeshDialog::ImportSource);
}

// A converter held by its source (a pipe, say) is stopped at the dialog's
// limit, and the user is told so; one the user cancels is stopped at once,
// without a message, and nothing is imported.
TEST_F(MeshConversionDialogTest, AConverterPastItsLimitOrCancelledIsStopped) {
  QStringList told;
  TirselMessageBox::setAnswerHook([&](TirselMessageBox& box) {
    told << box.windowTitle() + ": " + box.text();
    return int(QMessageBox::Ok);
  });
  TirselParseToKLmeshDialog limited(nullptr, input("held.ply"), stuckConverter());
  // Shortens the limit to keep the test quick; the message gives it in seconds, so 1000 ms reads
  // as "1 s".
  limited.timeLimitMs = 1000;
  buttonWithText(limited, "Convert and Import")->click();
  expectStuckConverterStopped();
  EXPECT_EQ(told, QStringList{"Conversion failed!: Error: ply2klmesh ran past 1 s and was stopped"});
  // The script had created its output before it hung, so the dialog has to remove the unfinished
  // file after stopping the converter.
  EXPECT_FALSE(QFile::exists(limited.outputPath));

  told.clear();
  TirselParseToKLmeshDialog cancelled(nullptr, input("held.ply"), stuckConverter());
  // Cancel once the popup shows and the converter runs, however long it
  // takes to start.
  bool clicked = false;
  QTimer watching;
  // The slot runs inside the event loop that the conversion keeps going while the click below has
  // not returned. Naming `cancelled` as the context drops the connection when that dialog is
  // destroyed.
  QObject::connect(&watching, &QTimer::timeout, &cancelled, [&] {
    auto* busy = cancelled.findChild<WorkInProgressPopup*>();
    QPushButton* cancel = busy ? buttonWithText(*busy, "Cancel") : nullptr;
    // The timer fires every 20 ms, so each early round returns until the popup and the process id
    // file are both there. `clicked` keeps later rounds from pressing Cancel again.
    if (!cancel || clicked || !QFile::exists(stuckPidFile())) return;
    clicked = true;
    cancel->click();
  });
  // Has to start before the click, which does not return until the conversion is over.
  watching.start(20);
  buttonWithText(cancelled, "Convert and Import")->click();
  watching.stop();
  // Proves that the conversion ended through Cancel; otherwise the checks below could pass for
  // another reason.
  EXPECT_TRUE(clicked);
  expectStuckConverterStopped();
  EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
  EXPECT_EQ(cancelled.result, TirselParseToKLmeshDialog::Cancelled);
  EXPECT_FALSE(QFile::exists(cancelled.outputPath));
}

}  // namespace
