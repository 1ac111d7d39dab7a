// The render setup's controls, their layout and their connections.

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyle>
#include <QToolButton>

#include "gui/dialogs/render/render_elements_dialog.h"
#include "gui/dialogs/render/render_setup_limits.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/render/resolution_combo_box.h"
#include "gui/widgets/theme/separators.h"
#include "gui/widgets/layout/tab.h"
#include "props/app_props.h"

namespace {

// Only marked for translation here; tr() looks it up when buildControls() sets the tool tip.
const char* const kMotionBlurTip =
    QT_TRANSLATE_NOOP("TirselRenderStartDialog",
                      "Enables the rendering of motion blur for the rendered image with the settings set in \nFile > "
                      "Advance Scene Settings > Camera > Exposure time.");

// The equal stretch of 1 shares the width evenly among the buttons of a switch. The button gets
// its parent through the layout, so the layout must already belong to a widget.
QRadioButton* switchButton(const QString& text, const char* icon, QHBoxLayout* layout) {
  auto* button = new QRadioButton(text);
  button->setIcon(QIcon(QString::fromLatin1(icon)));
  button->setIconSize({16, 16});
  layout->addWidget(button, 1);
  return button;
}

// Returns the holder and hands its layout back through the reference, so callers must call this
// before switchButton(). Qt makes radio buttons exclusive among those with the same parent; a
// holder for each switch therefore keeps the still/sequence, enqueue and frame mode choices
// independent.
QWidget* radioSwitch(QHBoxLayout*& layout) {
  auto* widget = new QWidget;
  widget->setObjectName("radioSwitch");
  layout = new QHBoxLayout(widget);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  return widget;
}

// Makes a spin box of either kind. The bounds arrive as doubles and are converted to int for the
// integer kind.
template <typename Spin>
Spin* spinBox(double minimum, double maximum, double step, const QString& suffix = {}) {
  auto* spin = new Spin;
  spin->setRange(minimum, maximum);
  spin->setSingleStep(step);
  spin->setSuffix(suffix);
  spin->setAlignment(Qt::AlignRight);
  // With tracking off, valueChanged waits until typing is finished. Typing 1920 therefore does not
  // run the resolution handlers for 1, 19 and 192, which would change the other size on the way.
  spin->setKeyboardTracking(false);
  // Qt's default of two decimals would not show the aspect field's steps of 0.001.
  if constexpr (std::is_same_v<Spin, TirselDoubleSpinBox>) spin->setDecimals(3);
  return spin;
}

// Returns a box without a parent, which the caller adds to the page, and hands its layout back
// through the reference. The fixed width of 330 is also what the tab's minimum width is computed
// from. The wide fourth column matches the 85 pixels of the preset and quality lists; the memory
// box does not use that column and turns it off.
TirselGroupBox* settingsBox(const QString& title, TirselGroupBoxLayout*& layout, bool wideLastColumn = true) {
  auto* box = new TirselGroupBox(title);
  layout = new TirselGroupBoxLayout(box);
  if (wideLastColumn) layout->setColumnMinimumWidth(3, 85);
  box->setFixedWidth(330);
  return box;
}

}  // namespace

// Creates the controls and their starting states, but connects none of them. It has to run before
// connectControls(), which uses the pointers set here. Since no handler is attached yet, the
// setChecked() and addItem() calls below do not trigger the dialog's own logic.
void TirselRenderStartDialog::buildControls() {
  auto* grid = new QGridLayout(this);

  // The queue panel.
  auto* queueBox = new QGroupBox(tr("Render queue"));
  queueBox->setObjectName("bgDark");
  queueBox->setMinimumWidth(340);
  queuePanel = queueBox;
  queuePanel->setFixedWidth(340);
  auto* queueLayout = new TirselGroupBoxLayout(queueBox);
  addToQueueButton = new QPushButton;
  addToQueueButton->setIcon(QIcon(":/res/icons/add_queue_icon.svg"));
  addToQueueButton->setProperty("tighter", true);
  addToQueueButton->setToolTip(tr("Add to render queue"));
  discardQueueButton = new QPushButton;
  discardQueueButton->setIcon(QIcon(":/res/icons/trash_icon.svg"));
  discardQueueButton->setProperty("tighter", true);
  discardQueueButton->setToolTip(tr("Discard render queue"));
  queueLayout->addWidget(addToQueueButton, 0, 0);
  queueLayout->setColumnStretch(1, 1);
  queueLayout->addWidget(discardQueueButton, 0, 2);
  queueLayout->addWidget(new TirselHSeparator, 1, 0, 1, 3);
  queueScrollArea = new QScrollArea;
  queueScrollArea->setObjectName("sideTab");
  queueScrollArea->setWidgetResizable(true);
  queueScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A scroll bar that is always shown keeps the width of the entries the same when the list grows
  // past the panel's height.
  queueScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  queueScrollArea->verticalScrollBar()->setProperty("tight", true);
  queueListWidget = new QWidget;
  queueListLayout = new QGridLayout(queueListWidget);
  queueListLayout->setContentsMargins(0, 0, 2, 0);
  queueListLayout->setSpacing(5);
  // The spare height goes to a row far below the entries, so a short list stays packed at the top.
  queueListLayout->setRowStretch(999999, 1);
  queueScrollArea->setWidget(queueListWidget);
  queueLayout->addWidget(queueScrollArea, 2, 0, 1, 3);
  grid->addWidget(queuePanel, 0, 0);

  auto* common = new QGroupBox(tr("Common settings"));
  common->setObjectName("bgDark");
  auto* commonLayout = new QGridLayout(common);
  commonLayout->setContentsMargins(0, 25, 0, 0);
  QHBoxLayout* modeLayout = nullptr;
  // This call sets modeLayout, which the next two lines need.
  commonLayout->addWidget(radioSwitch(modeLayout), 0, 0);
  stillImageRadio = switchButton(tr("Still image"), ":/res/icons/picture_icon.svg", modeLayout);
  sequenceRadio = switchButton(tr("Sequence"), ":/res/icons/animation_editor.svg", modeLayout);
  auto* tab = new TirselTab(true);
  commonLayout->addWidget(tab, 1, 0);
  QGridLayout* page = tab->firstPageLayout();
  QMargins margins = page->contentsMargins();
  margins.setRight(margins.right() + 3);
  page->setContentsMargins(margins);
  // The page scrolls vertically only: the tab is as wide as its boxes.
  tab->setMinimumWidth(330 + margins.left() + margins.right() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);

  // Camera.
  TirselGroupBoxLayout* camera = nullptr;
  page->addWidget(settingsBox(tr("Camera"), camera), 0, 0);
  // The enqueue switch spans the box, so that its halves show "Group" and
  // "All (N)" whole; the thumbnail sits beside the camera lists below it.
  cameraEnqueuePanel = new QWidget;
  auto* enqueue = new QGridLayout(cameraEnqueuePanel);
  enqueue->setContentsMargins(0, 0, 0, 0);
  enqueue->addWidget(new QLabel(tr("Camera enqueue mode:")), 0, 0, 1, 2);
  QHBoxLayout* enqueueLayout = nullptr;
  enqueue->addWidget(radioSwitch(enqueueLayout), 1, 0, 1, 2);
  cameraThumbnail = new QLabel;
  cameraThumbnail->setMinimumWidth(CameraConfig::thumbnailSize.width());
  cameraThumbnail->setPixmap(CameraConfig::emptyThumbnail());
  // Spans the three rows of the lists beside it, so the picture keeps its place when one of them
  // is hidden.
  enqueue->addWidget(cameraThumbnail, 2, 0, 3, 1, Qt::AlignBottom);
  enqueueOneRadio = switchButton(tr("One"), "", enqueueLayout);
  enqueueGroupRadio = switchButton(tr("Group"), "", enqueueLayout);
  enqueueAllRadio = switchButton(tr("All"), "", enqueueLayout);
  enqueueAllRadio->setToolTip(tr("Does not include \"current camera\""));
  // Done before the toggled connections exist, so setEnqueueMode() does not run for this first
  // choice. The group list below starts hidden to match it.
  enqueueOneRadio->setChecked(true);
  cameraCombo = new TirselComboBox;
  cameraGroupCombo = new TirselComboBox;
  cameraGroupCombo->hide();
  stillSceneStateCombo = new TirselComboBox;
  enqueue->addWidget(cameraCombo, 2, 1);
  enqueue->addWidget(cameraGroupCombo, 3, 1);
  enqueue->addWidget(stillSceneStateCombo, 4, 1);
  enqueue->setColumnStretch(1, 1);
  camera->addWidget(cameraEnqueuePanel, 1, 0, 1, 4);
  sequenceSceneStateLabel = new QLabel(tr("Scene state"));
  sequenceSceneStateCombo = new TirselComboBox;
  camera->addWidget(sequenceSceneStateLabel, 2, 0, 1, 2);
  camera->addWidget(sequenceSceneStateCombo, 2, 2, 1, 2);
  cameraTypeLabel = new QLabel(tr("Camera type"));
  cameraTypeCombo = new TirselComboBox;
  // The position in this table becomes the item's data and is the camera type number that
  // isFlat(), isStereo(), isSpherical() and cameraTypeText() work with. A new type has to go into
  // all of these, and into the loop's count of 6.
  const std::pair<const char*, const char*> types[] = {
      {QT_TR_NOOP("Perspective"), ":/res/icons/camera_perspective_icon.svg"},
      {QT_TR_NOOP("Cube 6x1"), ":/res/icons/camera_cube_icon.svg"},
      {QT_TR_NOOP("Stereo Cube 6x1"), ":/res/icons/camera_stereo_cube_icon.svg"},
      {QT_TR_NOOP("Spherical"), ":/res/icons/camera_spherical_icon.svg"},
      {QT_TR_NOOP("Stereo Spherical"), ":/res/icons/camera_stereo_spherical_icon.svg"},
      {QT_TR_NOOP("Orthographic"), ":/res/icons/objects.svg"}};
  for (int type = 0; type < 6; ++type)
    cameraTypeCombo->addItem(QIcon(QString::fromLatin1(types[type].second)), tr(types[type].first), type);
  const QString typeTip = tr("Specifies the type of the camera to be used when rendering.");
  cameraTypeLabel->setToolTip(typeTip);
  cameraTypeCombo->setToolTip(typeTip);
  camera->addWidget(cameraTypeLabel, 3, 0, 1, 2);
  camera->addWidget(cameraTypeCombo, 3, 2, 1, 2);
  // onCameraTypeChanged() shows this row only for type 5.
  orthoWidthLabel = new QLabel(tr("Orthographic width"));
  orthoWidthSpin = spinBox<TirselDoubleSpinBox>(0.001, 1000000, 1);
  camera->addWidget(orthoWidthLabel, 4, 0, 1, 2);
  camera->addWidget(orthoWidthSpin, 4, 2, 1, 2);
  fovXLabel = new QLabel(tr("FOV X"));
  fovXSpin = spinBox<TirselDoubleSpinBox>(0.1, 360, 1);
  fovYLabel = new QLabel(tr("FOV Y"));
  // The lower bound of 0.1 matters: applyCameraTypeLimits() divides the horizontal angle by this
  // one, so it must not reach 0.
  fovYSpin = spinBox<TirselDoubleSpinBox>(0.1, 180, 1);
  const QString fovTip = tr("Specifies the horizontal field-of-view angle of the spherical camera.");
  const QString fovYTip = tr("Specifies the vertical field-of-view angle of the spherical camera.");
  fovXLabel->setToolTip(fovTip);
  fovXSpin->setToolTip(fovTip);
  fovYLabel->setToolTip(fovYTip);
  fovYSpin->setToolTip(fovYTip);
  // The eye distance, focus rotation and top/bottom controls are shown for the stereo types 2 and
  // 4, and the angles for the spherical types 3 and 4. Sharing rows lets Stereo Spherical show
  // both groups side by side.
  eyeDistLabel = new QLabel(tr("Eye dist"));
  eyeDistSpin = spinBox<TirselIntSpinBox>(0, 200, 1, QStringLiteral(" mm"));
  const QString eyeTip = tr("Specifies the eye distance in mm for which the stereoscopic image is rendered.");
  eyeDistLabel->setToolTip(eyeTip);
  eyeDistSpin->setToolTip(eyeTip);
  camera->addWidget(fovXLabel, 5, 0);
  camera->addWidget(fovXSpin, 5, 1);
  camera->addWidget(eyeDistLabel, 5, 2);
  camera->addWidget(eyeDistSpin, 5, 3);
  focusRotationCheck = new QCheckBox(tr("Focus rotation"));
  focusRotationCheck->setToolTip(
      tr("When enabled, the left and right views are rotated so that their focus points coincide at the distance "
         "\nspecified by the Focus Distance parameter in the Camera tab. \nWhen disabled, the left and right views "
         "directions are parallel."));
  // Changes the shape of the whole picture as well as the arrangement of the views: a stereo cube
  // goes from 12:1 to 3:1. The click handler in connectControls() converts the remembered size to
  // suit.
  topBottomCheck = new QCheckBox(tr("Top/Bottom"));
  topBottomCheck->setToolTip(
      tr("When enabled, the output layout for the views will be Top (for left eye) and Bottom (for right eye). "
         "\nWhen disabled, the output layout will be Left (for left eye) and Right (for right eye)."));
  camera->addWidget(fovYLabel, 6, 0);
  camera->addWidget(fovYSpin, 6, 1);
  camera->addWidget(focusRotationCheck, 6, 2, 1, 2, Qt::AlignLeft);
  camera->addWidget(topBottomCheck, 7, 2, 1, 2, Qt::AlignLeft);
  autoExposureCheck = new QCheckBox(tr("Auto-exposure"));
  motionBlurCheck = new QCheckBox(tr("Motion Blur"));
  motionBlurCheck->setToolTip(tr(kMotionBlurTip));
  camera->addWidget(autoExposureCheck, 8, 0, 1, 2);
  camera->addWidget(motionBlurCheck, 8, 2, 1, 2);

  // Resolution.
  TirselGroupBoxLayout* resolution = nullptr;
  page->addWidget(settingsBox(tr("Resolution"), resolution), 1, 0);
  // These bounds are the same numbers as kMinOutputSize and kMaxOutputSize. They are only the
  // starting range, since setLimitsByRatio() narrows it to fit the aspect.
  widthSpin = spinBox<TirselIntSpinBox>(128, 16384, 8);
  widthSpin->setToolTip(tr("Sets the width of the render in pixels."));
  heightSpin = spinBox<TirselIntSpinBox>(128, 16384, 8);
  heightSpin->setToolTip(tr("Sets the height of the render in pixels."));
  resolutionPresetCombo = new TirselResolutionComboBox;
  // The first two positions are fixed: onResolutionPresetChanged() recognises them by index and
  // looks their sizes up when chosen. The 1 by 1 size is never applied, and it cannot match a real
  // output size, which is at least 128 each way. Anything already in the list moves down behind
  // the separator.
  resolutionPresetCombo->insertItem(0, tr("<from camera>"), QSize(1, 1));
  resolutionPresetCombo->insertItem(1, tr("<current resolution>"), QSize(1, 1));
  resolutionPresetCombo->insertSeparator(2);
  // Visible while no entry is selected. selectResolutionPreset() replaces it with the size itself,
  // such as "1234x700", when no entry fits.
  resolutionPresetCombo->setPlaceholderText(tr("<none>"));
  resolutionPresetCombo->setToolTip(tr("Resolution preset"));
  resolutionPresetCombo->setFixedWidth(85);
  fitComboBoxPopupWidth(*resolutionPresetCombo);
  resolution->addWidget(new QLabel(tr("Width")), 1, 0);
  resolution->addWidget(widthSpin, 1, 1);
  resolution->addWidget(new QLabel(tr("Preset")), 1, 2);
  resolution->addWidget(resolutionPresetCombo, 1, 3);
  resolution->addWidget(new QLabel(tr("Height")), 2, 0);
  resolution->addWidget(heightSpin, 2, 1);
  auto* aspectRow = new QHBoxLayout;
  aspectRow->setContentsMargins(0, 0, 0, 0);
  aspectRow->setSpacing(6);
  // The range covers each shape the size limits allow: 128 / 16384 is 0.0078125 and 16384 / 128 is
  // 128.
  aspectSpin = spinBox<TirselDoubleSpinBox>(0.0078125, 128, 0.001, QStringLiteral(":1"));
  // Agrees with the lock, which starts closed; a locked aspect cannot be edited.
  aspectSpin->setEnabled(false);
  lockAspectButton = new QToolButton;
  lockAspectButton->setMinimumSize(24, 24);
  lockAspectButton->setMaximumSize(24, 24);
  lockAspectButton->setAutoRaise(true);
  lockAspectAction = new QAction(QIcon(":/res/icons/lock.svg"), tr("Lock aspect"), this);
  lockAspectAction->setCheckable(true);
  lockAspectAction->setChecked(true);
  lockAspectButton->setDefaultAction(lockAspectAction);
  aspectRow->addWidget(new QLabel(tr("Aspect")));
  aspectRow->addWidget(aspectSpin);
  aspectRow->addWidget(lockAspectButton);
  resolution->addLayout(aspectRow, 2, 2, 1, 2);

  // Render.
  TirselGroupBoxLayout* render = nullptr;
  page->addWidget(settingsBox(tr("Render"), render), 2, 0);
  samplesSpin = spinBox<TirselIntSpinBox>(1, render_setup_limits::kMaxFrameSamples, 1);
  samplesSpin->setToolTip(tr("Specifies the samples per pixel for refining the image."));
  qualityCombo = new TirselComboBox;
  // The index in this list is the value passed to setQualityPresetRenderDialog(), so reordering
  // the entries changes what a stored number means.
  const std::pair<const char*, const char*> presets[] = {
      {QT_TR_NOOP("Low"), ":/res/icons/quality_low_icon.svg"},
      {QT_TR_NOOP("Medium"), ":/res/icons/quality_medium_icon.svg"},
      {QT_TR_NOOP("High"), ":/res/icons/quality_high_icon.svg"},
      {QT_TR_NOOP("Ultra"), ":/res/icons/quality_ultra_icon.svg"},
      {QT_TR_NOOP("Custom"), ":/res/icons/render_settings.svg"}};
  for (const auto& [name, icon] : presets) qualityCombo->addItem(QIcon(QString::fromLatin1(icon)), tr(name));
  qualityCombo->setToolTip(tr("Sets the quality preset for the render."));
  qualityCombo->setMinimumWidth(85);
  fitComboBoxPopupWidth(*qualityCombo);
  render->addWidget(new QLabel(tr("Samples")), 1, 0);
  render->addWidget(samplesSpin, 1, 1);
  render->addWidget(new QLabel(tr("Quality")), 1, 2);
  render->addWidget(qualityCombo, 1, 3);
  lightCacheCheck = new QCheckBox(tr("Light Cache"));
  lightCacheCheck->setToolTip(tr("Enables Light Cache when rendering."));
  responsiveDesktopCheck = new QCheckBox(tr("Keep Desktop Responsive"));
  responsiveDesktopCheck->setToolTip(
      tr("This will allow other applications to use the GPU more frequently while Pellorn is rendering.\n\nWARNING: "
         "This usually makes Pellorn render slightly slower.\nOnly enable this if Pellorn FPS is low and you need to "
         "use other apps while rendering."));
  render->addWidget(lightCacheCheck, 2, 0, 1, 2);
  render->addWidget(responsiveDesktopCheck, 2, 2, 1, 2);
  denoiserCheck = new QCheckBox(tr("Denoiser"));
  denoiserCombo = new TirselComboBox;
  render->addWidget(denoiserCheck, 3, 0, 1, 2);
  render->addWidget(denoiserCombo, 3, 2, 1, 2);
  auto* denoiserRow = new QGridLayout;
  // The empty first column indents the two options, placing them visibly under the denoiser check
  // box they belong to. The row for separate files uses the same 19 pixels.
  denoiserRow->setColumnMinimumWidth(0, 19);
  onlyFinalPassCheck = new QCheckBox(tr("Only final pass"));
  onlyFinalPassCheck->setToolTip(
      tr("When this is turned on, denoising will only be performed after the last sampling pass,\nreducing render time "
         "significantly. (Also applies to firefly filter)"));
  reduceFlickeringCheck = new QCheckBox(tr("Reduce flickering"));
  reduceFlickeringCheck->setToolTip(
      tr("Enables Temporal mode of the NVIDIA OptiX AI denoiser.\nResults and details may be blurry when "
         "enabled.\nDisabling it may increase image sharpness."));
  denoiserRow->addWidget(onlyFinalPassCheck, 0, 1);
  denoiserRow->addWidget(reduceFlickeringCheck, 0, 2);
  render->addLayout(denoiserRow, 4, 0, 1, 4);

  // Render elements.
  TirselGroupBoxLayout* elements = nullptr;
  page->addWidget(settingsBox(tr("Render elements"), elements), 3, 0);
  renderElementsCheck = new QCheckBox(tr("Render Elements"));
  renderElementsCountLabel = new QLabel(QStringLiteral("(0)"));
  renderElementsSetupButton = new QPushButton(QIcon(":/res/icons/render_elements_icon.svg"), tr("Setup"));
  renderElementsSetupButton->setObjectName("interfaceButton");
  elements->addWidget(renderElementsCheck, 1, 0);
  elements->addWidget(renderElementsCountLabel, 1, 1);
  elements->addWidget(renderElementsSetupButton, 1, 2, 1, 2);
  auto* separateRow = new QHBoxLayout;
  separateRow->addSpacing(19);
  separateFilesCheck = new QCheckBox(tr("Separate files"));
  separateFilesCheck->setToolTip(
      tr("If this is disabled and the format is EXR, all render elements are stored in the same file"));
  separateRow->addWidget(separateFilesCheck);
  elements->addLayout(separateRow, 2, 0, 1, 3);

  // Output.
  TirselGroupBoxLayout* output = nullptr;
  page->addWidget(settingsBox(tr("Output"), output), 4, 0);
  QHBoxLayout* frameModeLayout = nullptr;
  frameModeSwitch = radioSwitch(frameModeLayout);
  frameRangeRadio = switchButton(tr("Frame range"), ":/res/icons/ranges_icon.svg", frameModeLayout);
  customFramesRadio = switchButton(tr("Custom frames"), ":/res/icons/frames_icon.svg", frameModeLayout);
  frameRangeRadio->setChecked(true);
  output->addWidget(frameModeSwitch, 1, 0, 1, 4);
  customFramesEdit = new QLineEdit;
  customFramesEdit->setObjectName("field");
  customFramesEdit->setPlaceholderText(tr("... Specify custom frame list and/or frame ranges ..."));
  customFramesEdit->setToolTip(
      tr("Specify custom frames and/or frame ranges to render. \nExample: 1, 5, 7-25, 50-100"));
  customFramesEdit->hide();
  output->addWidget(customFramesEdit, 2, 0, 1, 4);
  firstFrameLabel = new QLabel(tr("First frame"));
  // Placeholder ranges of one value each that already satisfy first < last. The handlers in
  // connectControls() keep that rule by moving the bounds.
  firstFrameSpin = spinBox<TirselIntSpinBox>(0, 0, 1);
  lastFrameLabel = new QLabel(tr("Last frame"));
  lastFrameSpin = spinBox<TirselIntSpinBox>(1, 1, 1);
  output->addWidget(firstFrameLabel, 3, 0);
  output->addWidget(firstFrameSpin, 3, 1);
  output->addWidget(lastFrameLabel, 3, 2);
  output->addWidget(lastFrameSpin, 3, 3);
  intervalLabel = new QLabel(tr("Interval"));
  intervalSpin = spinBox<TirselIntSpinBox>(1, 100, 1, QStringLiteral(" fr"));
  intervalSpin->defaultValue = 1;
  const QString intervalTip =
      tr("Specifies the frame output at regular intervals. \n1 renders every frame of the animation while \nfor "
         "example 5 renders every 5th frame. ");
  intervalLabel->setToolTip(intervalTip);
  intervalSpin->setToolTip(intervalTip);
  fpsLabel = new QLabel(tr("FPS"));
  fpsSpin = spinBox<TirselDoubleSpinBox>(0.1, 1000, 0.01);
  const QString fpsTip = tr("Specifies the amount of frames per second for the animation.");
  fpsLabel->setToolTip(fpsTip);
  fpsSpin->setToolTip(fpsTip);
  output->addWidget(intervalLabel, 4, 0);
  output->addWidget(intervalSpin, 4, 1);
  output->addWidget(fpsLabel, 4, 2);
  output->addWidget(fpsSpin, 4, 3);
  outputTypeLabel = new QLabel(tr("Output file type"));
  outputTypeCombo = new TirselComboBox;
  // The data is a set of flags, so "Image + MP4" carries both bits and the browse handler can test
  // for the image bit alone. The plain image entry has to stay first, because
  // onCameraTypeChanged() selects index 0 for cameras that are not flat.
  outputTypeCombo->addItem(QIcon(":/res/icons/picture_icon.svg"), tr("Image"), kOutputImage);
  outputTypeCombo->addItem(QIcon(":/res/icons/image_movie_icon.svg"), tr("Image + MP4"), kOutputImage | kOutputMp4);
  outputTypeCombo->addItem(QIcon(":/res/icons/image_movie_icon.svg"), tr("Image + MKV"), kOutputImage | kOutputMkv);
  outputTypeCombo->addItem(QIcon(":/res/icons/movie_icon.svg"), tr("MP4"), kOutputMp4);
  outputTypeCombo->addItem(QIcon(":/res/icons/movie_icon.svg"), tr("MKV"), kOutputMkv);
  const QString outputTip = tr("Specifies the file type for the rendered sequence.");
  outputTypeLabel->setToolTip(outputTip);
  outputTypeCombo->setToolTip(outputTip);
  output->addWidget(outputTypeLabel, 5, 0, 1, 2);
  output->addWidget(outputTypeCombo, 5, 2, 1, 2);
  pngAlphaCheck = new QCheckBox(tr("Save PNG alpha"));
  pngAlphaCheck->setToolTip(tr("When enabled, stores the environment in the alpha channel of the image file."));
  output->addWidget(pngAlphaCheck, 6, 0, 1, 2);
  auto* fileRow = new QHBoxLayout;
  fileRow->setContentsMargins(0, 0, 0, 0);
  fileRow->setSpacing(2);
  outputFileEdit = new QLineEdit;
  outputFileEdit->setObjectName("field");
  outputFileEdit->setPlaceholderText(tr("... Output file name ..."));
  browseButton = new QToolButton;
  browseButton->setDefaultAction(new QAction(QIcon(":/res/icons/browse.svg"), tr("Browse..."), this));
  fileRow->addWidget(outputFileEdit);
  fileRow->addWidget(browseButton);
  output->addLayout(fileRow, 7, 0, 1, 4);

  // Memory requirements.
  TirselGroupBoxLayout* memory = nullptr;
  page->addWidget(settingsBox(tr("Memory requirements"), memory, false), 5, 0);
  // Adds a caption and an empty figure to one row and returns the figure's label, which
  // setMemoryRequirements() fills later. The layout pointer is captured by value, so settingsBox()
  // must have set it before this lambda is created.
  const auto figure = [memory](int row, const QString& caption, const QString& tip) {
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setToolTip(tip);
    memory->addWidget(new QLabel(caption), row, 0);
    memory->addWidget(label, row, 1);
    return label;
  };
  pixelBufferMemLabel = figure(1, tr("Pixel buffers:"),
                               tr("The amount of additional memory required for \nthe currently set render resolution."));
  denoiserMemLabel = figure(2, tr("Denoiser:"),
                            tr("The amount of additional memory required for \nthe denoiser for the currently set "
                               "render resolution."));
  lightCacheMemLabel = figure(3, tr("Light cache:"),
                              tr("The amount of additional memory required for \nLight Cache for the currently set "
                                 "render resolution."));
  memory->addWidget(new TirselHSeparator, 4, 0, 1, 2);
  totalMemLabel = figure(5, tr("Approx. GPU memory needed:"),
                         tr("Displays an approximation of the additionally needed GPU memory for \nthe currently set "
                            "render resolution and settings."));
  // Takes up the spare height below the last box, so the boxes keep their own heights on a tall
  // page.
  page->addItem(new QSpacerItem(0, 0, QSizePolicy::Ignored, QSizePolicy::Expanding), 6, 0);

  commonSettingsBox = common;
  grid->addWidget(common, 0, 1, 1, 2);
  startButton = new QPushButton(tr("Start"));
  startButton->setObjectName("primaryButton");
  // Makes Enter press Start when no other button claims the key.
  startButton->setDefault(true);
  cancelButton = new QPushButton(tr("Cancel"));
  cancelButton->setObjectName("secondaryButton");
  grid->addWidget(startButton, 1, 1);
  grid->addWidget(cancelButton, 1, 2);
}

// Ties the controls to the dialog's logic and to the stored properties; buildControls() must have
// run. Most handlers that lead to each other are kept apart by quiet setters, by the aspectEditing
// flag or by the choice of signal: clicked, triggered and textEdited report the user's actions,
// while toggled and valueChanged also fire when code changes the value.
void TirselRenderStartDialog::connectControls() {
  // Since clicked does not fire for setChecked(), code that ticks one of these buttons has to call
  // setSequenceMode() itself.
  connect(stillImageRadio, &QRadioButton::clicked, this, [this] { setSequenceMode(false); });
  connect(sequenceRadio, &QRadioButton::clicked, this, [this] { setSequenceMode(true); });
  connect(addToQueueButton, &QPushButton::clicked, this, [this] { addCurrentSettingsToQueue(true); });
  connect(discardQueueButton, &QPushButton::clicked, this, [this] {
    if (askYes(tr("Discard queue?"), tr("The render queue will be lost. Continue?"))) discardQueue();
  });
  connect(startButton, &QPushButton::clicked, this, &TirselRenderStartDialog::onStart);
  connect(cancelButton, &QPushButton::clicked, this, &TirselRenderStartDialog::onCancel);
  // Escape and the window's close button reject the dialog, so they arrive here without a click on
  // Cancel.
  connect(this, &QDialog::rejected, this, &TirselRenderStartDialog::onCancel);

  // Camera type, resolution and aspect.
  connect(cameraTypeCombo, &QComboBox::currentIndexChanged, this, [this] { onCameraTypeChanged(); });
  connect(resolutionPresetCombo, &QComboBox::currentIndexChanged, this,
          &TirselRenderStartDialog::onResolutionPresetChanged);
  connect(widthSpin, &QSpinBox::valueChanged, this, [this](int width) {
    // Skipped while the aspect handler sets the width. Otherwise syncAspect() would rewrite the
    // field being edited: 1.333 at a height of 200 gives a width of 266, and 266 / 200 would turn
    // the entry into 1.33. selectResolutionPreset() still records the new size for the camera
    // type.
    if (!aspectEditing) syncAspect(true, false);
    selectResolutionPreset(QSize(width, heightSpin->value()));
  });
  connect(heightSpin, &QSpinBox::valueChanged, this, [this](int height) {
    // Naming the height as the changed side makes the width follow it when the aspect is locked or
    // fixed by the camera type.
    syncAspect(false, true);
    selectResolutionPreset(QSize(widthSpin->value(), height));
  });
  // The height stays and the width follows: an aspect of 2 at a height of 1080 gives 2160. Both
  // ranges are opened first so that old limits do not clamp the new width. The flag must stay set
  // until applyCameraTypeLimits() has returned, because that method also checks it before writing
  // to the aspect field.
  connect(aspectSpin, &QDoubleSpinBox::valueChanged, this, [this](double aspect) {
    aspectEditing = true;
    widthSpin->setRange(render_setup_limits::kMinOutputSize, render_setup_limits::kMaxOutputSize);
    heightSpin->setRange(render_setup_limits::kMinOutputSize, render_setup_limits::kMaxOutputSize);
    widthSpin->setValue(int(heightSpin->value() * aspect));
    applyCameraTypeLimits();
    aspectEditing = false;
  });
  connect(lockAspectAction, &QAction::triggered, this, [this](bool locked) {
    aspectSpin->setEnabled(!locked);
    // Locking narrows the size ranges to the current ratio; unlocking gives both sizes their full
    // range again.
    applyCameraTypeLimits();
  });
  for (TirselDoubleSpinBox* fov : {fovXSpin, fovYSpin})
    connect(fov, &QDoubleSpinBox::valueChanged, this, [this] {
      // The order matters: this call puts the new angle ratio into aspectSpin, and syncAspect()
      // then reads it. With neither side named as changed, the width follows the height, so 360 by
      // 180 degrees at a height of 1024 gives a width of 2048.
      applyCameraTypeLimits();
      syncAspect(false, false);
    });
  connect(topBottomCheck, &QCheckBox::clicked, this, [this](bool on) {
    // A reference, so the converted size goes back into the array, from which
    // onCameraTypeChanged() loads it. Halving one side and doubling the other keeps the pixel
    // count: a stereo cube of 6144 by 512 becomes 3072 by 1024, which is the 3:1 that
    // applyCameraTypeLimits() expects for stacked views.
    QSize& size = cameraTypeResolutions[size_t(cameraType())];
    size = on ? QSize(size.width() / 2, size.height() * 2) : QSize(size.width() * 2, size.height() / 2);
    onCameraTypeChanged();
  });

  // Denoiser and memory.
  connect(denoiserCombo, &QComboBox::currentIndexChanged, this, [this] { onDenoiserChanged(); });
  // The denoiser's state decides which of its options are visible, so ticking it takes the same
  // path as choosing another denoiser, and that path ends in a new memory estimate.
  connect(denoiserCheck, &QCheckBox::clicked, this, [this] { onDenoiserChanged(); });
  connect(reduceFlickeringCheck, &QCheckBox::clicked, this, [this] { requestMemoryEstimate(); });
  connect(lightCacheCheck, &QCheckBox::clicked, this, [this] { requestMemoryEstimate(); });

  // Render elements.
  connect(renderElementsCheck, &QCheckBox::toggled, this, [this](bool on) {
    renderElementsCountLabel->setVisible(on);
    separateFilesCheck->setVisible(on);
    renderElementsSetupButton->setVisible(on);
    updatePngAlphaVisibility(false);
    // Cleared before the branches below, so that switching off asks for an estimate without any
    // elements. Switching on leaves the next step to the setup dialog, if one has been created.
    renderElementFlags = 0;
    if (!renderElementsDialog) return;
    renderElementsDialog->setEnabled(on);
    if (on)
      renderElementsDialog->emitChanged();
    else
      requestMemoryEstimate();
  });
  connect(separateFilesCheck, &QCheckBox::toggled, this, [this] { updatePngAlphaVisibility(false); });
  connect(renderElementsSetupButton, &QPushButton::clicked, this, &TirselRenderStartDialog::onRenderElementsSetup);
  connect(responsiveDesktopCheck, &QCheckBox::toggled, this, [this](bool on) {
    responsiveDesktopCheck->setStyleSheet(on ? QStringLiteral("QCheckBox { color: coral; }") : QString());
  });
  for (QRadioButton* mode : {enqueueOneRadio, enqueueGroupRadio, enqueueAllRadio})
    connect(mode, &QRadioButton::toggled, this, [this](bool checked) {
      // A change of mode toggles two buttons, one off and one on. Acting only on the checked one
      // runs setEnqueueMode() once for each change.
      if (checked) setEnqueueMode();
    });
  connect(cameraCombo, &QComboBox::currentIndexChanged, this, [this] { onCameraChanged(); });
  connect(outputTypeCombo, &QComboBox::currentIndexChanged, this, &TirselRenderStartDialog::onOutputTypeChanged);
  // This handler and the one for the last frame bound each other, so first < last holds: a first
  // frame of 10 makes 11 the smallest last frame, and a last frame of 20 makes 19 the largest
  // first frame. Neither field can be moved past the other.
  connect(firstFrameSpin, &QSpinBox::valueChanged, this, [this](int first) {
    lastFrameSpin->setMinimum(first + 1);
    appProps.setSnapshotFirstFrame(first);
  });
  connect(lastFrameSpin, &QSpinBox::valueChanged, this, [this](int last) { firstFrameSpin->setMaximum(last - 1); });
  connect(fpsSpin, &QDoubleSpinBox::valueChanged, this, &TirselRenderStartDialog::rescaleFrameRange);
  connect(frameRangeRadio, &QRadioButton::toggled, this, [this](bool checked) {
    // As with the enqueue switch, the button being switched off is ignored, so a change of mode is
    // handled once.
    if (checked) setFrameRangeMode(true);
  });
  connect(customFramesRadio, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) setFrameRangeMode(false);
  });
  // textEdited reports typing but not setText(), so the flag set by the browse handler survives
  // that handler's own change to the text and is cleared when the user edits the name.
  connect(outputFileEdit, &QLineEdit::textEdited, this, [this] { outputNameFromBrowse = false; });
  connect(browseButton->defaultAction(), &QAction::triggered, this, [this] {
    // Any type that includes images uses the image chooser, "Image + MP4" among them; only the
    // pure video types open the video chooser.
    const int types = outputTypeCombo->currentData().toInt();
    const QString name =
        (types & kOutputImage) ? services.chooseImageOutputFile() : services.chooseVideoOutputFile(types);
    // A cancelled chooser returns an empty name, which leaves the present name and its flag as
    // they were.
    if (name.isEmpty()) return;
    outputFileEdit->setText(name);
    outputNameFromBrowse = true;
  });
  // The preset is linked both ways: a choice here is written to the properties, and the connection
  // below passes changes of the property to setQualityPresetIndex().
  connect(qualityCombo, &QComboBox::currentIndexChanged, this,
          [this](int index) { appProps.setQualityPresetRenderDialog(index); });
  connect(&appProps, &AppProps::qualityPresetRenderDialogDefaultChanged, this,
          &TirselRenderStartDialog::setQualityPresetIndex);
}

