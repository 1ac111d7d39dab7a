// The render setup's queue: entries made from the dialog's setup, their
// widgets, loading an entry back, fitting the queue to the animation, and
// Start, which hands the queue to the application as one batch.

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

#include "gui/dialogs/quiet_controls.h"
#include "gui/dialogs/render/render_elements_dialog.h"
#include "gui/dialogs/render/render_queue_item_widget.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/render/resolution_combo_box.h"

namespace {

// Stored untranslated in an entry's taskSceneState in place of a scene state's name; onStart()
// recognises both and then queues no switch.
const QString kNoSceneState = QStringLiteral("NONE");
const QString kCurrentSceneState = QStringLiteral("CURRENT");

}  // namespace

// Queues the dialog's setup as one entry, or as one entry per camera when stills are queued for
// all cameras or for a group. True means that everything asked for is in the queue. fromAddButton
// lets the single entry save a camera of the current view.
bool TirselRenderStartDialog::addCurrentSettingsToQueue(bool fromAddButton) {
  if (denoiserCheck->isChecked()) {
    const int denoiser = denoiserCombo->currentData().toInt();
    // The product is taken in 64 bits so that large sizes cannot overflow int. 7680 x 4320 is
    // 33177600 pixels and passes; 8192 x 8192 is 67108864 and is refused for these two denoiser
    // types.
    if ((denoiser == 0 || denoiser == 2) && int64_t(widthSpin->value()) * heightSpin->value() > 55300000) {
      showError(tr("Denoiser Error"), tr("The maximum resolution supported by the AI denoiser is 55.3 megapixels."));
      return false;
    }
  }
  const bool still = !cameraEnqueuePanel->isHidden();
  if (!still || enqueueOneRadio->isChecked()) {
    auto entry = std::make_shared<RenderTaskUiData>();
    const bool filled = fillTaskFromDialog(entry, fromAddButton, false);
    // The format check runs even when filling failed, because it stands first in the condition.
    if (!checkMultiElementFormat() || !filled) return false;
    const qsizetype before = activeQueue->size();
    appendToQueue(entry, false);
    // appendToQueue() returns nothing when it refuses an entry, so success is read from the
    // queue's growth.
    return activeQueue->size() > before;
  }

  RenderQueueList collected;
  bool filledAll = true;
  // For these camera types, the first resolution preset makes each entry take its camera's own
  // resolution instead of the size in the spin boxes.
  const bool cameraOwnSize =
      (cameraType() == 0 || cameraType() == 5) && resolutionPresetCombo->currentIndex() == 0;
  // Fills one entry from the camera currently chosen in cameraCombo and sets it aside. The
  // camera's name goes into the image file name, so that entries filled from the same dialog name
  // differ.
  const auto fillFor = [&](CameraConfig* camera) {
    auto entry = std::make_shared<RenderTaskUiData>();
    if (!fillTaskFromDialog(entry, false, true)) return false;
    if (cameraOwnSize && camera) {
      entry->renderTask->width = camera->resolution.width();
      entry->renderTask->height = camera->resolution.height();
    }
    collected.push_back(entry);
    return true;
  };
  {
    // fillTaskFromDialog() reads the camera from the combo box, so the loops below step the
    // selection through the cameras. The signals stay blocked until the remembered selection is
    // back, which keeps the dialog from reacting to each step.
    const QSignalBlocker quiet(cameraCombo);
    const int remembered = cameraCombo->currentIndex();
    if (enqueueAllRadio->isChecked()) {
      // Item 0 is the current view and not a named camera, so the walk starts at 1.
      for (int i = 1; i < cameraCombo->count(); ++i) {
        cameraCombo->setCurrentIndex(i);
        if (!fillFor(services.findCameraByName(cameraCombo->currentText()))) {
          filledAll = false;
          break;
        }
      }
    } else {
      // Takes the cameras whose group index equals the chosen item's index. Unlike the loop above,
      // this one goes on after a failed entry, though one failure is enough to keep the whole
      // collection out of the queue.
      for (const QString& name : services.cameraNames()) {
        CameraConfig* camera = services.findCameraByName(name);
        if (!camera || camera->cameraGroupIndex != cameraGroupCombo->currentIndex()) continue;
        cameraCombo->setCurrentText(name);
        if (!fillFor(camera)) filledAll = false;
      }
    }
    const bool formatOk = checkMultiElementFormat();
    const qsizetype before = activeQueue->size();
    if (filledAll && formatOk)
      for (const std::shared_ptr<RenderTaskUiData>& entry : collected) appendToQueue(entry, false);
    cameraCombo->setCurrentIndex(remembered);
    // Each append can still be refused, so only growth by the full number is a success: three
    // collected and two appended give false.
    return filledAll && formatOk && activeQueue->size() == before + collected.size();
  }
}

// Copies the dialog into the entry and a new task. Every refusal comes before the first assignment
// to the entry below, so the assignments happen all together or not at all.
// createCameraForCurrentView permits adding a camera to the scene, and appendCameraName puts the
// camera's name into the image file name.
bool TirselRenderStartDialog::fillTaskFromDialog(const std::shared_ptr<RenderTaskUiData>& entry,
                                                 bool createCameraForCurrentView, bool appendCameraName) {
  const bool sequence = sequenceRadio->isChecked();
  // A still has frames 0 to 0. loadTaskIntoDialog() later tells a sequence from a still by first <
  // last.
  int first = sequence ? firstFrameSpin->value() : 0;
  int last = sequence ? lastFrameSpin->value() : 0;
  int step = intervalSpin->isHidden() ? 1 : intervalSpin->value();
  const int types = outputTypeCombo->currentData().toInt();
  auto task = std::make_shared<OfflineRenderTaskInfo>();
  const bool customList = !customFramesEdit->isHidden();
  if (customList) {
    const QString text = customFramesEdit->text();
    if (text.trimmed().isEmpty()) {
      showError(tr("Empty frame list"), tr("Input a custom frame list or switch to frame range mode."));
      return false;
    }
    // On success the task holds the first and last frame and the normalised list, which are read
    // back here. The edit field then shows the normalised text, with its signals blocked.
    if (!services.normalizeFrameRangeText(*task, text)) {
      showError(tr("Invalid frame list"),
                tr("Failed to parse custom frame list.\n\nThe valid format is a comma separated list of numbers\nor "
                   "pairs of numbers separated by a dash. Negative\nnumbers are not allowed."));
      return false;
    }
    first = task->firstFrame;
    last = task->endFrame;
    step = 1;
    const QSignalBlocker quiet(customFramesEdit);
    customFramesEdit->setText(task->frameList);
  }
  if (!checkOutputFile(entry, types, first, last)) return false;
  // A hidden check box does not count here, even if it is still ticked.
  const bool flickerOrBlur = (!reduceFlickeringCheck->isHidden() && reduceFlickeringCheck->isChecked()) ||
                             (!motionBlurCheck->isHidden() && motionBlurCheck->isChecked());
  if (flickerOrBlur && (step > 1 || customList) &&
      !askYes(tr("Warning"), tr("Anti-flicker denoising and post-processed motion blur\nmay yield unwanted results "
                                "when rendering frames at larger intervals.\n\nContinue?")))
    return false;

  // The entry gets a new task object instead of changes to its old one. overwriteQueueEntry()
  // relies on this: its copy of the entry still points to the old, unaltered task.
  entry->renderTask = task;
  entry->fps = float(fpsSpin->value());
  entry->orthoWidth = float(orthoWidthSpin->value());
  entry->fovX = float(fovXSpin->value());
  entry->fovY = float(fovYSpin->value());
  entry->eyeDistMM = float(eyeDistSpin->value());
  entry->rotationFocus = focusRotationCheck->isChecked();
  entry->stereoTopBottom = topBottomCheck->isChecked();
  entry->outputTypes = types;

  QString cameraName;
  // The visible camera panel means stills; otherwise the dialog is set up for a sequence.
  if (!cameraEnqueuePanel->isHidden()) {
    CameraConfig* camera = nullptr;
    // Item 0 stands for the current view. Its item data holds the name of the camera already saved
    // of that view, if there is one.
    const bool ofCurrentView = cameraCombo->currentIndex() == 0;
    if (!ofCurrentView) {
      cameraName = cameraCombo->currentText();
      camera = services.findCameraByName(cameraName);
    } else if (const QString made = cameraCombo->itemData(0).toString(); !made.isEmpty()) {
      cameraName = made;
      camera = services.findCameraByName(made);
    } else if (createCameraForCurrentView) {
      // Remembering the new camera's name in item 0 makes the next entry of the same view reuse it
      // instead of adding another camera.
      if ((camera = services.addCameraOfView(tr(" (render queue)")))) {
        cameraName = camera->objectName();
        cameraCombo->setItemData(0, cameraName);
      }
    }
    if (camera) {
      entry->camera = camera;
      entry->taskName = camera->objectName();
      // A camera saved of the view just now has no thumbnail until the next
      // good frame: the view's picture stands for it.
      entry->thumbnail =
          camera->thumbnail.isNull() && ofCurrentView ? services.currentViewPicture() : camera->thumbnail;
      resolveTaskSceneState(entry, stillSceneStateCombo, kCameraSceneStateText, camera);
    } else {
      if (ofCurrentView) entry->thumbnail = services.currentViewPicture();
      // A still of the current view keeps the current scene state, as a
      // sequence does.
      resolveTaskSceneState(entry, stillSceneStateCombo, kCameraSceneStateText, nullptr);
    }
  } else {
    // A name the entry already has is kept, so overwriting an entry does not rename it. In an
    // empty queue the first one becomes "Render Task #1".
    if (entry->taskName.isEmpty()) entry->taskName = tr("Render Task") + QStringLiteral(" #%1").arg(activeQueue->size() + 1);
    resolveTaskSceneState(entry, sequenceSceneStateCombo, kCurrentSceneStateText, nullptr);
  }
  task->renderKind = fromExternalAppRequest ? 2 : 1;
  task->keepStateBetweenFrames = !fromExternalAppRequest;

  const QString name = outputFileEdit->text();
  if (types & kOutputImage) {
    const QString imageName = appendCameraName && !cameraName.isEmpty() ? cameraSuffixedName(name, cameraName) : name;
    task->outputFile.assign(imageName.toUtf8().constData());
    // With images and video together, the video takes the image's name with the extension
    // exchanged: "shot.jpeg" loses five characters and "shot.png" four, and both give "shot.mp4"
    // or "shot.mkv". Any extension other than ".jpeg" is taken to be four characters long with its
    // dot.
    if (types != kOutputImage) {
      const int extension = imageName.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive) ? 5 : 4;
      const QString video = imageName.left(imageName.size() - extension) +
                            QLatin1String((types & kOutputMp4) ? ".mp4" : ".mkv");
      task->outputVideoFile.assign(video.toUtf8().constData());
    }
  } else {
    task->outputVideoFile.assign(name.toUtf8().constData());
  }

  task->lightCache = lightCacheCheck->isChecked();
  task->responsiveDesktop = responsiveDesktopCheck->isChecked();
  task->autoExposure = autoExposureCheck->isChecked();
  task->denoise = denoiserCheck->isChecked();
  task->denoiserType = denoiserCombo->currentData().toInt();
  // Stored as the opposite of the check box; loadTaskIntoDialog() inverts it back.
  task->denoiseIntermediate = !onlyFinalPassCheck->isChecked();
  task->temporal = reduceFlickeringCheck->isChecked();
  task->motionBlur = motionBlurCheck->isChecked();
  task->pngAlpha = pngAlphaCheck->isChecked();
  task->multiFile = separateFilesCheck->isChecked();
  task->cameraType = cameraType();
  task->width = widthSpin->value();
  task->height = heightSpin->value();
  task->qualityPreset = qualityCombo->currentIndex();
  task->samples = samplesSpin->value();
  task->firstFrame = first;
  task->endFrame = last;
  // With a custom list, the frame count and the list stay as normalizeFrameRangeText() left them.
  if (!customList) {
    // The dialog's stills name no frame: they render the timeline's current
    // time with the camera they are queued with.
    task->frameCount = sequence ? (last - first) / step + 1 : 0;
    task->frameList.clear();
  }
  task->frameStep = step;
  task->renderElements = renderElementFlags;
  return true;
}

// Turns the text chosen in a scene state list into what the batch is to switch to: a state's name,
// "CURRENT" or "NONE". The chosen text itself goes into dialogSceneState, from which
// loadTaskIntoDialog() restores the selection.
void TirselRenderStartDialog::resolveTaskSceneState(const std::shared_ptr<RenderTaskUiData>& entry,
                                                    const QComboBox* list, const QString& placeholder,
                                                    CameraConfig* camera) const {
  const QStringList states = services.sceneStateNames();
  // An index outside the list, such as -1 for no state, gives an empty string, which the branches
  // below treat as no state.
  const auto stateName = [&states](int index) {
    return index >= 0 && index < states.size() ? states[index] : QString();
  };
  entry->taskSceneState = kNoSceneState;
  const QString text = list->currentText();
  entry->dialogSceneState = text;
  // The placeholder means the camera's own state where there is a camera, and the current state
  // where there is none. A camera without a valid state leaves "NONE".
  if (text == placeholder) {
    if (!camera)
      entry->taskSceneState = kCurrentSceneState;
    else if (const QString own = stateName(camera->sceneStateIndex); !own.isEmpty())
      entry->taskSceneState = own;
    return;
  }
  if (text == kGroupSceneStateText) {
    if (!camera || camera->cameraGroupIndex < 0) return;
    const QString group = stateName(services.cameraGroupSceneState(camera->cameraGroupIndex));
    const QString own = stateName(camera->sceneStateIndex);
    // The group's state applies only to a camera that has none of its own. A camera with index 2
    // keeps state 2 whatever its group has; with -1 it takes the group's, or stays at "NONE" if
    // the group has none either.
    if (!group.isEmpty() && camera->sceneStateIndex == -1)
      entry->taskSceneState = group;
    else if (!own.isEmpty())
      entry->taskSceneState = own;
    return;
  }
  // A plain name counts only while the scene has a state of that name; otherwise the entry stays
  // at "NONE".
  if (services.indexOfSceneState(text) != -1) entry->taskSceneState = text;
}

// Puts a filled entry at the end of the queue and gives it a row. A refusal shows its message and
// returns without a result, so callers have to compare the queue's size before and after.
void TirselRenderStartDialog::appendToQueue(const std::shared_ptr<RenderTaskUiData>& entry, bool skipChecks) {
  const OfflineRenderTaskInfo& task = *entry->renderTask;
  if (!skipChecks) {
    if (!checkOutputFile(nullptr, entry->outputTypes, task.firstFrame, task.endFrame)) return;
    // Entries of several cameras write camera-suffixed names: those are
    // what must not collide with the queue.
    for (const KUtils::CharString* file : {&task.outputFile, &task.outputVideoFile}) {
      // An entry may write an image, a video or both, so an empty name is skipped and not
      // compared.
      if (file->length() == 0 || !hasOutputConflict(nullptr, QString::fromUtf8(file->ptr()), task.firstFrame, task.endFrame))
        continue;
      showError(tr("Error"), tr("Render queue contains the same output filename%1\n\nChange the filename and try again.")
                                 .arg(task.firstFrame < task.endFrame ? tr("\nand the frame range overlaps.")
                                                                      : QStringLiteral(".")));
      return;
    }
  }
  // An entry requested from outside gets no row and proposes no next file name. It is enabled here
  // because onStart() passes over entries that are not.
  if (fromExternalAppRequest) {
    entry->taskEnabled = true;
    activeQueue->push_back(entry);
    return;
  }
  activeQueue->push_back(entry);
  addQueueItemWidget(entry);
  if (!skipChecks) proposeNextOutputName(task);
}

// The connections are direct, so a slot has finished before the row's code after the signal goes
// on.
void TirselRenderStartDialog::addQueueItemWidget(const std::shared_ptr<RenderTaskUiData>& entry) {
  auto* widget = new RenderQueueItemWidget(entry);
  connect(widget, &RenderQueueItemWidget::loadTask, this, &TirselRenderStartDialog::loadTaskIntoDialog,
          Qt::DirectConnection);
  connect(widget, &RenderQueueItemWidget::storeTask, this, &TirselRenderStartDialog::overwriteQueueEntry,
          Qt::DirectConnection);
  connect(widget, &RenderQueueItemWidget::deleteTask, this, &TirselRenderStartDialog::removeQueueEntry,
          Qt::DirectConnection);
  // The row number only grows while entries are added; removing an entry does not lower it, and
  // clearQueueWidgets() starts it again at 0.
  queueListLayout->addWidget(widget, queueRowCount++, 0);
}

void TirselRenderStartDialog::clearQueueWidgets() {
  // takeAt() hands over the layout item but not the widget in it, so both are disposed of
  // separately. The widget is deleted only once control is back in the event loop, and hiding it
  // takes it off the screen until then.
  while (QLayoutItem* item = queueListLayout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  queueRowCount = 0;
}

void TirselRenderStartDialog::overwriteQueueEntry(const std::shared_ptr<RenderTaskUiData>& entry) {
  if (!cameraEnqueuePanel->isHidden() && enqueueAllRadio->isChecked()) {
    services.showMessage(QMessageBox::Warning, this, tr("Error"),
                         tr("Can't overwrite queue item while camera enqueue mode is 'All'"), QMessageBox::Ok);
    return;
  }
  // A row may outlive its entry's place in the queue; such an entry is left alone.
  if (!activeQueue->contains(entry)) return;
  // A refused check leaves every value of the entry as it was.
  RenderTaskUiData kept = *entry;
  // A camera may be saved of the current view here, as with the Add button, but the file name gets
  // no camera suffix.
  if (!fillTaskFromDialog(entry, true, false)) *entry = kept;
}

void TirselRenderStartDialog::removeQueueEntry(const std::shared_ptr<RenderTaskUiData>& entry) {
  // Takes out just the queue's pointer; the layout and the row count are not touched here.
  activeQueue->removeOne(entry);
}

// Puts an entry's values back into the controls. Most are set through the quiet helpers, and the
// handlers that have to run are called by hand once the values they need are in place, so the
// order of the steps matters.
void TirselRenderStartDialog::loadTaskIntoDialog(const std::shared_ptr<RenderTaskUiData>& entry) {
  const OfflineRenderTaskInfo& task = *entry->renderTask;
  setSequenceMode(task.firstFrame < task.endFrame);
  setQuietly(fpsSpin, double(entry->fps));
  setQuietly(orthoWidthSpin, double(entry->orthoWidth));
  setQuietly(fovXSpin, double(entry->fovX));
  setQuietly(fovYSpin, double(entry->fovY));
  setQuietly(eyeDistSpin, int(entry->eyeDistMM));
  setCheckedQuietly(focusRotationCheck, entry->rotationFocus);
  setCheckedQuietly(topBottomCheck, entry->stereoTopBottom);
  int cameraItem = -1;
  // The camera is looked up by name in the list, then as the camera saved of the current view,
  // which stands at item 0. If neither matches, or the entry has no camera, -1 leaves the list
  // without a selection.
  if (entry->camera) {
    const QString name = entry->camera->objectName();
    cameraItem = cameraCombo->findText(name);
    if (cameraItem < 0 && cameraCombo->itemData(0).toString() == name) cameraItem = 0;
  }
  setIndexQuietly(cameraCombo, cameraItem);
  enqueueOneRadio->setChecked(true);
  // Runs after the entry's fps is set and before its frame numbers are loaded below, so the
  // rescaling does not work on those numbers.
  rescaleFrameRange(fpsSpin->value());
  onCameraChanged();
  onCameraTypeChanged();
  // Both lists are given the same text; findText() returns -1 for a list that lacks it, which
  // clears that list's selection.
  setIndexQuietly(stillSceneStateCombo, stillSceneStateCombo->findText(entry->dialogSceneState));
  setIndexQuietly(sequenceSceneStateCombo, sequenceSceneStateCombo->findText(entry->dialogSceneState));

  const auto boolOf = [](const QVariant& value) { return value.toBool(); };
  setIndexQuietly(outputTypeCombo, outputTypeCombo->findData(entry->outputTypes));
  setCheckedQuietly(lightCacheCheck, boolOf(task.lightCache));
  responsiveDesktopCheck->setChecked(boolOf(task.responsiveDesktop));
  setCheckedQuietly(autoExposureCheck, boolOf(task.autoExposure));
  setCheckedQuietly(denoiserCheck, boolOf(task.denoise));
  setIndexQuietly(denoiserCombo, denoiserCombo->findData(task.denoiserType.toInt()));
  setCheckedQuietly(onlyFinalPassCheck, !boolOf(task.denoiseIntermediate));
  setCheckedQuietly(reduceFlickeringCheck, boolOf(task.temporal));
  setCheckedQuietly(motionBlurCheck, boolOf(task.motionBlur));
  setCheckedQuietly(pngAlphaCheck, boolOf(task.pngAlpha));
  setIndexQuietly(cameraTypeCombo, cameraTypeCombo->findData(task.cameraType.toInt()));
  setQuietly(widthSpin, task.width.toInt());
  setQuietly(heightSpin, task.height.toInt());
  setQuietly(samplesSpin, task.samples);
  setIndexQuietly(qualityCombo, task.qualityPreset.toInt());
  setQuietly(firstFrameSpin, task.firstFrame);
  setQuietly(lastFrameSpin, task.endFrame);
  setQuietly(intervalSpin, task.frameStep);

  {
    const QSignalBlocker quiet(customFramesEdit);
    customFramesEdit->setText(task.frameList);
  }
  (task.frameList.isEmpty() ? frameRangeRadio : customFramesRadio)->setChecked(true);

  const bool elements = task.renderElements != 0;
  // The quiet set does not bring the dependent controls along, so their visibility is set by hand.
  setCheckedQuietly(renderElementsCheck, elements);
  separateFilesCheck->setVisible(elements);
  renderElementsSetupButton->setVisible(elements);
  setCheckedQuietly(separateFilesCheck, boolOf(task.multiFile));
  onRenderElementsChanged(task.renderElements);
  onOutputTypeChanged(outputTypeCombo->currentIndex());
  // The preset was already chosen quietly above, so this signals a change only if one of the calls
  // in between moved it.
  qualityCombo->setCurrentIndex(task.qualityPreset.toInt());

  // The image name comes first, since with both outputs the video's name is derived from it. Only
  // an entry with video alone falls back to the video name.
  const KUtils::CharString& file = task.outputFile.length() > 0 ? task.outputFile : task.outputVideoFile;
  // Set before the text, so that a slot run by the text change already finds it.
  outputNameFromBrowse = true;
  outputFileEdit->setText(QString::fromUtf8(file.ptr() ? file.ptr() : ""));
  requestMemoryEstimate();
}

// Sends the queue out as one run of tasks between a start and an end marker. For each enabled
// entry the order is camera, scene state, application properties, render task and wait task. With
// an empty queue, the dialog's current setup is queued just for this start and discarded
// afterwards.
void TirselRenderStartDialog::onStart() {
  const bool startedEmpty = activeQueue->isEmpty();
  // With false no camera is added to the scene: a still of the current view without a saved camera
  // goes out with no camera task.
  if (startedEmpty && !addCurrentSettingsToQueue(false)) return;
  services.addTask(std::make_shared<StartBatchTaskInfo>());
  int count = 0;
  for (const std::shared_ptr<RenderTaskUiData>& entry : *activeQueue) {
    // Disabled entries stay in the queue but send nothing. If all are disabled, the two markers
    // still go out, with a batch size of 0.
    if (!entry->taskEnabled) continue;
    if (entry->camera) services.addTask(std::make_shared<SetCameraTaskInfo>(entry->camera->objectName()));
    // "NONE" and "CURRENT" keep the scene state as it is: no switch, which
    // in console mode would end the batch on a name the scene lacks.
    const QString& state = entry->taskSceneState;
    if (!state.isEmpty() && state != kNoSceneState && state != kCurrentSceneState && state != kCameraSceneStateText &&
        state != kCurrentSceneStateText)
      services.addTask(std::make_shared<SetSceneStateTaskInfo>(state));
    // These values belong to the entry and not to its render task, so they travel as application
    // properties and have to be queued ahead of the task.
    const std::pair<const char*, QVariant> properties[] = {
        {"sequenceFPS", entry->fps},          {"snapshotOrthoWidth", entry->orthoWidth},
        {"snapshotFovX", entry->fovX},        {"snapshotFovY", entry->fovY},
        {"snapshotEyeDistMM", entry->eyeDistMM}, {"snapshotRotFocus", entry->rotationFocus},
        {"snapshotTopBottom", entry->stereoTopBottom}};
    for (const auto& [name, value] : properties)
      services.addTask(std::make_shared<SetAppPropertyTaskInfo>(QByteArray(name), value));
    // This is the entry's own task object and not a copy, so the queue and the batch share it.
    services.addTask(entry->renderTask);
    services.addTask(std::make_shared<OfflineWaitDoneTaskInfo>());
    ++count;
  }
  services.addTask(std::make_shared<EndBatchTaskInfo>());
  storeDefaults();
  Q_EMIT startedBatchSize(count);
  if (startedEmpty) discardQueue();
  externalRequestQueue.clear();
  if (renderElementsDialog) renderElementsDialog->hide();
  hide();
}

// Compares ranges in seconds, because an entry may have another frame rate than the animation, and
// converts changed ends back to the entry's frames. Limits of 0 to 100 at 25 fps are 0 to 4 s, so
// frames 60 to 150 at 30 fps, 2 to 5 s, become 60 to 120.
void TirselRenderStartDialog::fitQueueToAnimation(int firstFrame, int lastFrame, double fps) {
  // Keeps the divisions below from dividing by zero; an entry's own rate gets the same treatment.
  if (fps <= 0) fps = 1;
  const double start = firstFrame / fps;
  const double end = lastFrame / fps;
  int adjusted = 0;
  int removedSequences = 0;
  int removedCameras = 0;
  RenderQueueList kept;
  for (const std::shared_ptr<RenderTaskUiData>& entry : *activeQueue) {
    OfflineRenderTaskInfo& task = *entry->renderTask;
    // A still has no range to fit; it stays as long as it has a camera.
    if (!entry->isSequence()) {
      if (entry->camera)
        kept.push_back(entry);
      else
        ++removedCameras;
      continue;
    }
    const float entryFps = entry->fps > 0 ? entry->fps : 1.0f;
    const float s = float(task.firstFrame) / entryFps;
    const float e = float(task.endFrame) / entryFps;
    const double sClamped = std::min(std::max(double(s), start), end);
    const double eClamped = std::min(std::max(double(e), start), end);
    // A range wholly outside the limits has both ends clamped to the same bound: 6 to 8 s against
    // a limit of 4 s becomes 4 to 4 and is dropped.
    if (sClamped >= eClamped) {
      ++removedSequences;
      continue;
    }
    bool changed = false;
    // Clamping hands back the identical value for an end within the limits, so the exact
    // comparison works and such an end is never rounded.
    if (sClamped != double(s)) {
      // Rounds up past the limit so that the first frame lies inside it: a limit of 1 s at 30 fps
      // gives ceil(30.5) = 31. The last frame below is rounded down instead.
      const int n = int(std::ceil(float(entryFps * sClamped + 0.5)));
      if (n != task.firstFrame) {
        task.firstFrame = n;
        changed = true;
      }
    }
    if (eClamped != double(e)) {
      const int n = int(entryFps * eClamped);
      if (n != task.endFrame) {
        task.endFrame = n;
        changed = true;
      }
    }
    // Rounding can close up a range that was still open in seconds. At 10 fps, limits of 1.0 to
    // 1.15 s turn frames 5 to 20 into 11 to 11, and the entry is dropped.
    if (task.firstFrame >= task.endFrame) {
      ++removedSequences;
      continue;
    }
    if (changed) ++adjusted;
    kept.push_back(entry);
  }
  *activeQueue = kept;
  if (adjusted + removedSequences + removedCameras > 0) {
    QString text;
    if (adjusted == 1)
      text += tr("Frame range for one sequence in the render queue has\nbeen adjusted to fit the current "
                 "animation limits.\n");
    else if (adjusted > 1)
      text += tr("Frame ranges for %1 sequence in the render queue have\nbeen adjusted to fit the current "
                 "animation limits.\n")
                  .arg(adjusted);
    if (removedSequences > 0) {
      if (!text.isEmpty()) text += QLatin1Char('\n');
      text += removedSequences == 1
                  ? tr("One sequence was removed from the queue because its\nframe range was completely "
                       "outside current animation limits.\n")
                  : tr("%1 sequences were removed from the queue because their\nframe range was completely "
                       "outside current animation limits.\n")
                        .arg(removedSequences);
    }
    if (removedCameras > 0) {
      if (!text.isEmpty()) text += QLatin1Char('\n');
      text += removedCameras == 1 ? tr("One camera was removed from the queue\nbecause it was removed from "
                                       "the scene.")
                                  : tr("%1 cameras were removed from the queue\nbecause they were removed "
                                       "from the scene.")
                                        .arg(removedCameras);
    }
    services.showMessage(QMessageBox::Information, this, tr("Render queue changed"), text, QMessageBox::Ok);
  }
  // The rows are rebuilt even if nothing was changed. Clearing comes first, as it also resets the
  // row number the new rows are placed by.
  clearQueueWidgets();
  for (const std::shared_ptr<RenderTaskUiData>& entry : *activeQueue) addQueueItemWidget(entry);
}
