/*
 * Keeps a Qt dialog's widgets in step with the animation, cameras, stored defaults and output type
 * that a render is set up from. The constructor builds the controls; prepare then fits them to the
 * current document before each use, loading the stored defaults the first time and keeping the
 * user's choices afterwards. From there the change handlers adjust dependent widgets, file suffix
 * and memory estimate. Scene data comes through the services object and settings through the
 * application properties, to which cancelling also writes. Shared state includes the render
 * element flags, the active queue and one remembered resolution per camera type.
 */
#include "gui/dialogs/render/render_start_dialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>

#include <array>
#include <bit>
#include <utility>

#include "gui/dialogs/quiet_controls.h"
#include "gui/dialogs/render/render_elements_dialog.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/theme/dark_title_bar.h"
#include "gui/widgets/render/resolution_combo_box.h"
#include "props/app_props.h"

namespace {

// One flag covers the whole set of enabled multi mattes, so elementCount has to expand it. It lies
// within the low 16 bits and is therefore already counted once by the popcount there.
constexpr unsigned kMultimatteBit = 0x4000;

}  // namespace

TirselRenderStartDialog::TirselRenderStartDialog(RenderSetupServices& services_, AppProps& appProps_,
                                                 QWidget* parent)
    : TirselDarkDialog(parent), services(services_), appProps(appProps_) {
  setWindowTitle(tr("Render setup"));
  // One remembered size per camera type, indexed by cameraType(), so the order must match the type
  // values 0 to 5.
  cameraTypeResolutions = {QSize(1280, 720), QSize(4320, 720), QSize(8640, 720),
                           QSize(1440, 720), QSize(2880, 720), QSize(1280, 720)};
  buildControls();
  qualityCombo->setCurrentIndex(appProps.qualityPresetRenderDialog());
  // Runs while constructed is still false, so it can adjust the file suffix but leaves the
  // visibility of the dependent check boxes alone.
  onOutputTypeChanged(0);
  connectControls();
  constructed = true;
}

// Choosing one camera or a group swaps the two lists in the same place. Any other choice disables
// both but leaves visible whichever was showing, and puts the scene state back on its first entry.
void TirselRenderStartDialog::setEnqueueMode() {
  if (enqueueOneRadio->isChecked()) {
    cameraCombo->show();
    cameraCombo->setEnabled(true);
    cameraGroupCombo->hide();
    cameraThumbnail->setEnabled(true);
  } else if (enqueueGroupRadio->isChecked()) {
    cameraCombo->hide();
    cameraGroupCombo->show();
    cameraGroupCombo->setEnabled(true);
    cameraThumbnail->setEnabled(false);
  } else {
    cameraCombo->setEnabled(false);
    cameraGroupCombo->setEnabled(false);
    stillSceneStateCombo->setCurrentIndex(0);
    cameraThumbnail->setEnabled(false);
  }
}

void TirselRenderStartDialog::setFrameRangeMode(bool range) {
  customFramesEdit->setVisible(!range);
  for (QWidget* widget : std::initializer_list<QWidget*>{firstFrameLabel, firstFrameSpin, lastFrameLabel, lastFrameSpin,
                                                          intervalLabel, intervalSpin, fpsLabel, fpsSpin})
    widget->setVisible(range);
}

// The clamp makes the result usable as an index into cameraTypeResolutions without a further
// check. With no selection the data is invalid, toInt() gives 0, and type 0 results.
int TirselRenderStartDialog::cameraType() const { return std::clamp(cameraTypeCombo->currentData().toInt(), 0, 5); }

void TirselRenderStartDialog::prepare(const QString& outputFolder, int firstFrame, int lastFrame, double fps,
                                      bool fromExternal) {
  fromExternalAppRequest = fromExternal;
  openFps = currentFps = fps;
  // The bounds are kept in seconds so that rescaleFrameRange can derive frame numbers for another
  // rate from the original times. fps must not be zero.
  animStartSeconds = firstFrame / fps;
  animEndSeconds = lastFrame / fps;
  // A name already in the field survives reopening; a default such as folder/render.mp4 is filled
  // in just when the field is empty.
  if (!outputFolder.isEmpty() && outputFileEdit->text().isEmpty()) {
    const int types = outputTypeCombo->currentData().toInt();
    const char* extension = types == kOutputMp4 ? "mp4" : types == kOutputMkv ? "mkv" : "png";
    outputFileEdit->setText(outputFolder + "/render." + QString::fromLatin1(extension));
  }
  stillImageRadio->setEnabled(!fromExternal);
  sequenceRadio->setEnabled(!fromExternal);
  for (QWidget* widget : std::initializer_list<QWidget*>{queuePanel, addToQueueButton, discardQueueButton, queueScrollArea})
    widget->setVisible(!fromExternal);
  // Requests from an external application use their own queue, emptied on each opening, so the
  // user's own queue is left as it was.
  if (fromExternal) {
    activeQueue = &externalRequestQueue;
    externalRequestQueue.clear();
  } else {
    activeQueue = &renderQueue;
  }
  refillSceneStateCombo(stillSceneStateCombo, kCameraSceneStateText);
  refillSceneStateCombo(sequenceSceneStateCombo, kCurrentSceneStateText);
  refillCameraGroupCombo();
  {
    // Clearing and refilling would emit index changes for half-built lists. Signals stay blocked
    // here, and onCameraChanged is called once afterwards. Entry 0 is the current camera, so named
    // cameras start at 1, and a remembered name that has gone falls back to 0.
    const QSignalBlocker quiet(cameraCombo);
    const QString remembered = cameraCombo->currentText();
    cameraCombo->clear();
    cameraCombo->addItem(tr("<current camera>"));
    const QStringList names = services.cameraNames();
    cameraCombo->addItems(names);
    cameraCombo->setCurrentIndex(std::max(0, cameraCombo->findText(remembered)));
    enqueueAllRadio->setEnabled(!names.isEmpty());
    // With no named cameras the "all" choice has just been disabled, so the selection must move to
    // a choice that still works.
    if (names.isEmpty())
      enqueueOneRadio->setChecked(true);
    else
      enqueueAllRadio->setText(tr("All") + QStringLiteral(" (%1)").arg(names.size()));
  }
  onCameraChanged();
  // Preset 0 was already handled by onCameraChanged; preset 1 takes its size from the services and
  // has to be refreshed here because that size may have changed since the last use.
  if (resolutionPresetCombo->currentIndex() == 1) {
    const QSize size = services.effectiveRenderResolution();
    setResolution(size.width(), size.height());
    cameraTypeResolutions[size_t(cameraType())] = size;
  }
  {
    const QSignalBlocker quietFirst(firstFrameSpin);
    const QSignalBlocker quietLast(lastFrameSpin);
    // Each range leaves room for the other end: frames 0 to 100 allow 0 to 99 for the first and 1
    // to 100 for the last. Without animation, Qt reduces the first spin box to its minimum.
    firstFrameSpin->setRange(firstFrame, lastFrame - 1);
    lastFrameSpin->setRange(firstFrame + 1, lastFrame);
  }
  if (activeQueue->isEmpty()) setQuietly(fpsSpin, fps);
  // A timeline changed since the last use is offered whole.
  const std::array<double, 3> animation{double(firstFrame), double(lastFrame), fps};
  // exchange stores the new animation and returns the previous one, so a range narrowed by the
  // user survives reopening as long as bounds and rate are unchanged.
  if (std::exchange(offeredAnimation, animation) != animation) {
    setQuietly(firstFrameSpin, firstFrame);
    setQuietly(lastFrameSpin, lastFrame);
  }
  unsigned flags = renderElementFlags;
  if (!defaultsLoaded) {
    setIndexQuietly(cameraTypeCombo, cameraTypeCombo->findData(appProps.snapshotCameraTypeDefault()));
    setQuietly(orthoWidthSpin, double(appProps.snapshotOrthoWidthDefault()));
    setQuietly(heightSpin, appProps.snapshotResDefault().height());
    setQuietly(samplesSpin, appProps.snapshotSamplesDefault());
    setCheckedQuietly(autoExposureCheck, appProps.snapshotAutoExpDefault());
    setCheckedQuietly(denoiserCheck, appProps.snapshotDenoiseDefault());
    setIndexQuietly(denoiserCombo, denoiserCombo->findData(appProps.snapshotDenoiserTypeDefault()));
    // The property has the opposite sense of the check box, so it is negated here and again in
    // storeDefaults.
    setCheckedQuietly(onlyFinalPassCheck, !appProps.snapshotDenoiseIntermediateDefault());
    setCheckedQuietly(reduceFlickeringCheck, appProps.snapshotTemporalDefault());
    setCheckedQuietly(lightCacheCheck, appProps.snapshotLightCacheDefault());
    responsiveDesktopCheck->setChecked(appProps.snapshotResponsiveDesktopDefault());
    setCheckedQuietly(motionBlurCheck, appProps.snapshotMoblurDefault());
    setQuietly(fovXSpin, double(appProps.snapshotFovXDefault()));
    setQuietly(fovYSpin, double(appProps.snapshotFovYDefault()));
    setQuietly(eyeDistSpin, appProps.snapshotEyeDistMMDefault());
    setCheckedQuietly(focusRotationCheck, appProps.snapshotRotFocusDefault());
    setCheckedQuietly(topBottomCheck, appProps.snapshotTopBottomDefault());
    setCheckedQuietly(pngAlphaCheck, appProps.snapshotPngSaveAlphaDefault());
    setCheckedQuietly(separateFilesCheck, appProps.snapshotMultiFileElementSaveDefault());
    flags = appProps.snapshotRenderElementsDefault();
  }
  // Called on every opening, with either the stored flags or the current ones, because the count
  // text also depends on how many multi mattes are enabled now.
  setRenderElementFlags(flags);
  onCameraTypeChanged();
  onDenoiserChanged();
  qualityCombo->setCurrentIndex(appProps.qualityPresetRenderDialogDefault());
  if (!defaultsLoaded) {
    const QSize size = appProps.snapshotResDefault();
    setQuietly(widthSpin, size.width());
    setQuietly(heightSpin, size.height());
    selectResolutionPreset(size);
    cameraTypeResolutions[size_t(cameraType())] = size;
    // For camera types 0 and 5 the aspect field follows the loaded size; 1280 by 720 gives about
    // 1.78.
    if (cameraType() == 0 || cameraType() == 5) setQuietly(aspectSpin, double(size.width()) / size.height());
    if (appProps.sequenceOutputTypesDefault() > 0)
      setIndexQuietly(outputTypeCombo, outputTypeCombo->findData(appProps.sequenceOutputTypesDefault()));
    defaultsLoaded = true;
  }
  const bool animated = firstFrame < lastFrame;
  sequenceRadio->setEnabled(animated && !fromExternal);
  // The mode is chosen here if neither radio button is checked yet, if a sequence is selected but
  // there is nothing to animate, or if an external request brings an animation. Otherwise the
  // user's last mode stays.
  if (stillImageRadio->isChecked() == sequenceRadio->isChecked() || (sequenceRadio->isChecked() && !animated) ||
      (fromExternal && animated))
    setSequenceMode(animated);
  const bool elements = renderElementsCheck->isChecked();
  renderElementsCountLabel->setVisible(elements);
  renderElementsSetupButton->setVisible(elements);
  separateFilesCheck->setVisible(elements);
  updatePngAlphaVisibility(true);
  fitQueueToAnimation(firstFrame, lastFrame, fps);

  resize(width(), 1);
  setMinimumHeight(300);
  // The dialog takes 90 percent of the parent's height, or 900 pixels when it has no parent.
  const int parentHeight = parentWidget() ? parentWidget()->height() : 1000;
  resize(sizeHint().width(), int(0.9 * parentHeight));
  const QMargins margins = layout()->contentsMargins();
  int fixed = margins.left() + commonSettingsBox->sizeHint().width() + margins.right();
  // isHidden() reflects the explicit hide above, whereas isVisible() would also be false for a
  // panel whose dialog is not on screen yet.
  if (!queuePanel->isHidden()) fixed += layout()->spacing() + queuePanel->width();
  setFixedWidth(fixed);
}

void TirselRenderStartDialog::setSequenceMode(bool sequence) {
  setCheckedQuietly(stillImageRadio, !sequence);
  setCheckedQuietly(sequenceRadio, sequence);
  // Before the dialog is shown the stored default stands in for the check box. The result feeds
  // just the memory request below.
  bool temporal = isVisible() ? reduceFlickeringCheck->isChecked() : appProps.snapshotTemporalDefault();
  if (sequence) {
    frameModeSwitch->show();
    frameRangeRadio->show();
    customFramesRadio->show();
    setFrameRangeMode(frameRangeRadio->isChecked());
    // Flicker reduction is offered for sequences when denoising is on and the denoiser entry
    // carries the value 0; otherwise it counts as off, even if the hidden box is still checked.
    const bool optix = denoiserCheck->isChecked() && denoiserCombo->currentData().toInt() == 0;
    reduceFlickeringCheck->setVisible(optix);
    if (!optix) temporal = false;
    for (QWidget* widget : std::initializer_list<QWidget*>{outputTypeLabel, outputTypeCombo, sequenceSceneStateLabel,
                                                            sequenceSceneStateCombo})
      widget->show();
    for (QWidget* widget : std::initializer_list<QWidget*>{cameraEnqueuePanel, cameraThumbnail, stillSceneStateCombo})
      widget->hide();
    resolutionPresetCombo->setItemText(0, tr("<from editor>"));
  } else {
    outputTypeCombo->setCurrentIndex(0);
    for (QWidget* widget : std::initializer_list<QWidget*>{
             frameModeSwitch, firstFrameLabel, firstFrameSpin, lastFrameLabel, lastFrameSpin, intervalLabel,
             intervalSpin, fpsLabel, fpsSpin, customFramesEdit, reduceFlickeringCheck, outputTypeLabel,
             outputTypeCombo, sequenceSceneStateLabel, sequenceSceneStateCombo})
      widget->hide();
    for (QWidget* widget : std::initializer_list<QWidget*>{stillSceneStateCombo, cameraEnqueuePanel, cameraThumbnail})
      widget->show();
    resolutionPresetCombo->setItemText(0, tr("<from camera>"));
    temporal = false;
  }
  // Entry 0 has just changed meaning between editor and camera while the index stayed the same, so
  // no index change would trigger the update.
  if (resolutionPresetCombo->currentIndex() == 0) onResolutionPresetChanged(0);
  Q_EMIT requestMemoryRequirements(widthSpin->value(), heightSpin->value(), denoiserCheck->isChecked(),
                                   lightCacheCheck->isChecked(), temporal, renderElementFlags);
}

void TirselRenderStartDialog::onCameraChanged() {
  // Fallback size for the current view, and also for a selected name that the services can no
  // longer find; in that case the thumbnail and scene state stay as they were.
  QSize size = services.requestedRenderResolution();
  if (cameraCombo->currentIndex() > 0) {
    if (const CameraConfig* camera = services.findCameraByName(cameraCombo->currentText())) {
      cameraThumbnail->setPixmap(camera->thumbnail.isNull() ? CameraConfig::emptyThumbnail() : camera->thumbnail);
      const int state = camera->sceneStateIndex;
      const int states = int(services.sceneStateNames().size());
      // The list holds two special entries before the states.
      stillSceneStateCombo->setCurrentIndex(state >= 0 && state < states ? state + 2 : 0);
      size = camera->resolution;
    }
  } else {
    const QPixmap view = services.currentViewPicture();
    cameraThumbnail->setPixmap(view.isNull() ? CameraConfig::emptyThumbnail() : view);
    stillSceneStateCombo->setCurrentIndex(0);
  }
  if (resolutionPresetCombo->currentIndex() == 0) {
    setResolution(size.width(), size.height());
    cameraTypeResolutions[size_t(cameraType())] = size;
  }
}

// Restores the selection by text rather than index, since states may have been added or removed.
// The still image list gets a second special entry, which the offset in onCameraChanged relies on;
// the sequence list has just one.
void TirselRenderStartDialog::refillSceneStateCombo(TirselComboBox* list, const QString& firstEntry) {
  const QSignalBlocker quiet(list);
  const QString remembered = list->currentText();
  list->clear();
  list->addItem(firstEntry);
  if (list == stillSceneStateCombo) list->addItem(kGroupSceneStateText);
  list->addItems(services.sceneStateNames());
  list->setCurrentIndex(std::max(0, list->findText(remembered)));
}

void TirselRenderStartDialog::refillCameraGroupCombo() {
  const QSignalBlocker quiet(cameraGroupCombo);
  const QString remembered = cameraGroupCombo->currentText();
  cameraGroupCombo->clear();
  cameraGroupCombo->addItems(services.cameraGroupNames());
  // There is no special first entry here, so an empty group list ends up with no selection.
  cameraGroupCombo->setCurrentIndex(std::max(0, cameraGroupCombo->findText(remembered)));
}

void TirselRenderStartDialog::onOutputTypeChanged(int index) {
  const int flags = outputTypeCombo->itemData(index).toInt();
  if (constructed) {
    // Must precede the alpha update, which with false as its argument reads whether this box is
    // hidden.
    separateFilesCheck->setVisible((flags & kOutputImage) && renderElementFlags != 0);
    updatePngAlphaVisibility(false);
  }
  const QString name = outputFileEdit->text();
  const QFileInfo info(name);
  const QString suffix = info.suffix().toLower();
  // A name without a suffix is left untouched; the type change does not append one.
  if (suffix.isEmpty()) return;
  QString wanted = suffix;
  // Image output wins when several type bits are set. It keeps exr, jpg and jpeg and turns other
  // suffixes into png.
  if (flags & kOutputImage) {
    if (suffix != "exr" && suffix != "jpg" && suffix != "jpeg") wanted = "png";
  } else if ((flags & kOutputMp4) && suffix != "mp4") {
    wanted = "mp4";
  } else if ((flags & kOutputMkv) && suffix != "mkv") {
    wanted = "mkv";
  }
  // The comparison uses the lowercase suffix, so render.PNG keeps its spelling. Otherwise just the
  // suffix is cut: render.png becomes render. plus mp4.
  if (wanted != suffix) outputFileEdit->setText(name.left(name.size() - suffix.size()) + wanted);
}

// The PNG alpha option applies to still images and to image output, but not when elements go to
// separate files. With useBoxState the elements check box decides whether that option counts,
// otherwise its own hidden state does.
void TirselRenderStartDialog::updatePngAlphaVisibility(bool useBoxState) {
  const bool imageBit = outputTypeCombo->currentData().toInt() & kOutputImage;
  const bool separately =
      (useBoxState ? renderElementsCheck->isChecked() : !separateFilesCheck->isHidden()) && separateFilesCheck->isChecked();
  pngAlphaCheck->setVisible((stillImageRadio->isChecked() || imageBit) && !separately);
}

int TirselRenderStartDialog::elementCount(unsigned flags) const {
  int count = std::popcount(flags & 0xFFFFu);
  // The matte bit was counted once, so one is taken off: flags 0x4003 with three enabled mattes
  // give 3 + 3 - 1 = 5, and 0x4000 with none gives 0.
  if (flags & kMultimatteBit) count += services.countEnabledMultiMattes() - 1;
  return count;
}

// The check box follows the flag bits, not the displayed count, so it can be checked beside "(0)"
// when the matte bit is set but no matte is enabled.
void TirselRenderStartDialog::setRenderElementFlags(unsigned flags) {
  const bool any = std::popcount(flags & 0xFFFFu) > 0;
  setCheckedQuietly(renderElementsCheck, any);
  renderElementsCountLabel->setText(QStringLiteral("(%1)").arg(elementCount(flags)));
  renderElementsSetupButton->setVisible(any);
  renderElementFlags = flags;
}

void TirselRenderStartDialog::onRenderElementsSetup() {
  // Created on first use and owned by this dialog as its parent. Connecting inside this branch
  // keeps repeated openings from adding duplicate connections.
  if (!renderElementsDialog) {
    renderElementsDialog = new TirselRenderElementsDialog(this);
    connect(renderElementsDialog, &TirselRenderElementsDialog::changed, this,
            &TirselRenderStartDialog::onRenderElementsChanged);
  }
  renderElementsDialog->setElements(renderElementFlags, services.countEnabledMultiMattes());
  enableDarkTitleBar(*renderElementsDialog);
  renderElementsDialog->show();
  renderElementsDialog->setEnabled(true);
}

// Unlike setRenderElementFlags, this leaves the check box and setup button alone, so clearing the
// last element does not take the button away. The flags are stored first because the count and
// estimate follow from them.
void TirselRenderStartDialog::onRenderElementsChanged(unsigned flags) {
  renderElementFlags = flags;
  renderElementsCountLabel->setText(QStringLiteral("(%1)").arg(elementCount(flags)));
  requestMemoryEstimate();
}

// Converts the allowed and selected frames to a new rate while keeping their times. Starts round
// up and ends round down to stay inside the original span: going from 30 to 15 fps, frames 15 to
// 45 become int(7.5 + 0.99) = 8 and int(22.5) = 22. The limits come from the stored seconds and so
// do not drift over repeated changes.
void TirselRenderStartDialog::rescaleFrameRange(double newFps) {
  const QSignalBlocker quietFirst(firstFrameSpin);
  const QSignalBlocker quietLast(lastFrameSpin);
  const int start = int(newFps * animStartSeconds + 0.99);
  const int end = std::max(start + 1, int(newFps * animEndSeconds));
  // Both values are read before the ranges change, because setRange would clamp them to the new
  // limits.
  const int oldFirst = firstFrameSpin->value();
  const int oldLast = lastFrameSpin->value();
  firstFrameSpin->setRange(start, end - 1);
  const int first = int(newFps * (oldFirst / currentFps) + 0.99);
  firstFrameSpin->setValue(first);
  lastFrameSpin->setRange(start + 1, end);
  lastFrameSpin->setValue(std::max(first + 1, int(newFps * (oldLast / currentFps))));
  // Updated last, since the conversions above divide by the old rate.
  currentFps = newFps;
}

void TirselRenderStartDialog::setQualityPresetIndex(int index) { qualityCombo->setCurrentIndex(index); }

void TirselRenderStartDialog::setOutputFileName(const QString& name) { outputFileEdit->setText(name); }

void TirselRenderStartDialog::storeDefaults() {
  appProps.setSnapshotCameraTypeDefault(cameraType());
  appProps.setSnapshotOrthoWidthDefault(float(orthoWidthSpin->value()));
  appProps.setSnapshotResDefault(QSize(widthSpin->value(), heightSpin->value()));
  appProps.setSnapshotSamplesDefault(samplesSpin->value());
  appProps.setQualityPresetRenderDialogDefault(qualityCombo->currentIndex());
  appProps.setSnapshotAutoExpDefault(autoExposureCheck->isChecked());
  appProps.setSnapshotDenoiseDefault(denoiserCheck->isChecked());
  appProps.setSnapshotDenoiserTypeDefault(denoiserCombo->currentData().toInt());
  appProps.setSnapshotDenoiseIntermediateDefault(!onlyFinalPassCheck->isChecked());
  // A hidden box does not reflect a choice for the current mode, so the earlier default is kept,
  // for instance when cancelling from still image mode.
  if (!reduceFlickeringCheck->isHidden()) appProps.setSnapshotTemporalDefault(reduceFlickeringCheck->isChecked());
  appProps.setSnapshotLightCacheDefault(lightCacheCheck->isChecked());
  appProps.setSnapshotResponsiveDesktopDefault(responsiveDesktopCheck->isChecked());
  appProps.setSnapshotMoblurDefault(motionBlurCheck->isChecked());
  appProps.setSnapshotFovXDefault(float(fovXSpin->value()));
  appProps.setSnapshotFovYDefault(float(fovYSpin->value()));
  appProps.setSnapshotEyeDistMMDefault(eyeDistSpin->value());
  appProps.setSnapshotRotFocusDefault(focusRotationCheck->isChecked());
  appProps.setSnapshotTopBottomDefault(topBottomCheck->isChecked());
  appProps.setSnapshotPngSaveAlphaDefault(pngAlphaCheck->isChecked());
  appProps.setSnapshotMultiFileElementSaveDefault(separateFilesCheck->isChecked());
  appProps.setSnapshotRenderElementsDefault(renderElementFlags);
  appProps.setSequenceOutputTypesDefault(outputTypeCombo->currentData().toInt());
}

// Cancelling still saves the settings as defaults. Pending external requests are dropped, while
// the user's own queue is kept for the next opening.
void TirselRenderStartDialog::onCancel() {
  storeDefaults();
  externalRequestQueue.clear();
  if (renderElementsDialog) renderElementsDialog->hide();
  hide();
  Q_EMIT cancelled();
}

// Empties the queue that activeQueue points to, which prepare sets according to where the request
// came from.
void TirselRenderStartDialog::discardQueue() {
  clearQueueWidgets();
  activeQueue->clear();
}

void TirselRenderStartDialog::showError(const QString& title, const QString& text) {
  services.showMessage(QMessageBox::Critical, this, title, text, QMessageBox::Ok);
}

// Any answer other than Yes counts as a refusal.
bool TirselRenderStartDialog::askYes(const QString& title, const QString& text) {
  return services.showMessage(QMessageBox::Question, this, title, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}
