/*
 * Builds a tabbed preferences form and keeps its widgets in step with AppProps. The constructor
 * creates the pages; connectProperties() must follow to wire them, and the bound widgets then take
 * their values from the change signals of AppProps. A user's edit travels through a bind helper to
 * a setter, and the setting's signal updates the widget. The denoiser lists work differently: two
 * combo boxes are folded into one stored number and unfolded again, and no choice is stored until
 * setDenoiserAvailability() has run. The camera tracking tab stays hidden until
 * setCameraTrackers() fills its protocol list.
 */
#include "gui/dialogs/prefs_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <array>

#include "gui/property_links/property_ui_links_manager.h"
#include "gui/property_links/ui_data.h"
#include "gui/startup/telemetry_controls.h"
#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/values/tristate_check_box.h"
#include "gui/main_window/window_host.h"
#include "props/app_props.h"
#include "props/kldx_property.h"

namespace {

// Texts of the form, in the form's translation context.
QString formText(const char* text) { return QCoreApplication::translate("PrefsDialog", text); }
// Looks the text up in a second translation context. A translation is found only under the context
// it was filed in, so a text moved between the two helpers can lose its translation.
QString dialogText(const char* text) { return QCoreApplication::translate("TirselPrefsDialog", text); }

// The room the styled group titles take.
void setGroupMargins(QGridLayout* grid) { grid->setContentsMargins(10, 35, 10, 10); }

// Returns the group and hands its new grid back through `grid`, which must not be null. The grid
// is installed on the group, so whatever is added to it becomes a child of the group.
QGroupBox* newGroup(const char* objectName, const char* title, QWidget* parent, QGridLayout** grid) {
  auto* group = new QGroupBox(formText(title), parent);
  group->setObjectName(QLatin1String(objectName));
  *grid = new QGridLayout(group);
  setGroupMargins(*grid);
  return group;
}

// Returns the same pointer with its concrete type, so a widget or layout can be created, named and
// stored in a typed member in one expression.
template <typename Widget>
Widget* named(Widget* widget, const char* objectName) {
  widget->setObjectName(QLatin1String(objectName));
  return widget;
}

QCheckBox* newCheck(const char* objectName, const char* caption, QWidget* parent) {
  return named(new QCheckBox(formText(caption), parent), objectName);
}

// A null `suffix` leaves the box without a unit.
TirselDoubleSpinBox* newDoubleSpin(const char* objectName, double minimum, double maximum, double step,
                                   const char* suffix, QWidget* parent) {
  auto* box = named(new TirselDoubleSpinBox(parent), objectName);
  // The decimals go first because a double spin box rounds its limits to the decimals it has at
  // that moment. Three of them also let a step such as 0.005 show, which the default of two would
  // round away.
  box->setDecimals(3);
  box->setRange(minimum, maximum);
  box->setSingleStep(step);
  if (suffix) box->setSuffix(QLatin1String(suffix));
  return box;
}

// A check box edits its key on user clicks only; the key's change ticks
// it.
void bindCheck(QCheckBox* box, AppProps* props, void (AppProps::*set)(bool), void (AppProps::*changed)(bool)) {
  // The clicked signal is sent for the user's action but not for setChecked(), so a change
  // arriving from the settings ticks the box without being written back.
  QObject::connect(box, &QCheckBox::clicked, props, [props, set](bool on) { (props->*set)(on); });
  QObject::connect(props, changed, box, &QCheckBox::setChecked);
}

// Unlike a click, valueChanged also fires when the program sets the value. The round trip ends
// because setValue() sends nothing when the number stays the same. A stored number outside the
// box's range is clamped on the way in and the clamped one written back: 20000 in a box limited to
// 10000 that shows something else becomes 10000 in the settings too.
void bindInt(QSpinBox* box, AppProps* props, void (AppProps::*set)(int), void (AppProps::*changed)(int)) {
  QObject::connect(box, &QSpinBox::valueChanged, props, [props, set](int value) { (props->*set)(value); });
  QObject::connect(props, changed, box, &QSpinBox::setValue);
}

// Works like bindInt(), with rounding on top: the box keeps only its own decimals, so a stored
// 0.12345 arriving in a box with three decimals shows as 0.123, and that is what goes back to the
// setter.
void bindFloat(QDoubleSpinBox* box, AppProps* props, void (AppProps::*set)(float),
               void (AppProps::*changed)(float)) {
  QObject::connect(box, &QDoubleSpinBox::valueChanged, props,
                   [props, set](double value) { (props->*set)(static_cast<float>(value)); });
  QObject::connect(props, changed, box, [box](float value) { box->setValue(value); });
}

// The colour passes unchanged in both directions; any conversion for display is set on the button
// separately, in connectProperties().
void bindColor(TirselColorButton* button, AppProps* props, void (AppProps::*set)(const QColor&),
               void (AppProps::*changed)(const QColor&)) {
  QObject::connect(button, &TirselColorButton::colorChanged, props,
                   [props, set](const QColor& color) { (props->*set)(color); });
  QObject::connect(props, changed, button, &TirselColorButton::setColor);
}

// Selects the entry whose data is `value`, or the first one.
void selectByData(QComboBox* list, int value) {
  // The fallback matters once setDenoiserAvailability() has removed entries: a stored denoiser
  // that is no longer listed selects the first remaining one instead of leaving the list without a
  // selection.
  const int index = list->findData(value);
  list->setCurrentIndex(index >= 0 ? index : 0);
}

// What is stored is the entry's data, not its position, so entries can be reordered without
// changing the meaning of a saved setting.
void bindList(QComboBox* list, AppProps* props, void (AppProps::*set)(int), void (AppProps::*changed)(int)) {
  QObject::connect(list, &QComboBox::currentIndexChanged, props, [list, props, set](int) {
    // A list that is being emptied or has no selection reports index -1. Its data would convert to
    // 0 and be stored as if the user had picked that value.
    if (list->currentIndex() >= 0) (props->*set)(list->currentData().toInt());
  });
  QObject::connect(props, changed, list, [list](int value) { selectByData(list, value); });
}

// Does nothing when the value is absent. Removing the selected entry moves the selection, which
// sends currentIndexChanged unless the caller has blocked the list's signals.
void removeEntryWithData(QComboBox* list, int value) {
  if (const int index = list->findData(value); index >= 0) list->removeItem(index);
}

// These numbers serve both as entry data in the lists and as the value given to
// AppProps::setDenoiserChoice(), so renumbering them changes what an already stored choice means.
// The primary list holds only 0, 1, 3 and 5; the values 2, 4 and 6 arise only by combining both
// lists.
constexpr int kDenoiserOptix = 0, kDenoiserPellorn = 1, kDenoiserPellornThenOptix = 2, kDenoiserOidn = 3,
              kDenoiserPellornThenOidn = 4, kDenoiserDlss = 5, kDenoiserDlssThenOptix = 6;
// Entry data of the secondary list only. Being negative, it cannot collide with a denoiser number,
// and it is never stored: combinedDenoiserChoice() turns it into the primary's number.
constexpr int kSameAsPrimary = -1;

// Widget kinds and flags of the denoiser controls' links: the range, step
// and decimals come from the option.
constexpr int kDenoiserLinkFlags = 5;

}  // namespace

// Takes two neighbouring cells, `column` and the one after it. A pair placed at column 2 therefore
// fills columns 2 and 3, which is why full-width rows beside such pairs span two columns.
void addLabelAndWidget(QWidget* label, QWidget* widget, QGridLayout* grid, int row, int column) {
  grid->addWidget(label, row, column);
  grid->addWidget(widget, row, column + 1);
}

// The label starts as a child of the widget it describes. Adding it to a grid that is installed on
// a page or group moves it to that parent, so it ends up beside the widget and not inside it.
void addLabeledRow(const QString& text, QWidget* widget, QGridLayout* grid, int row, int column) {
  addLabelAndWidget(new QLabel(text, widget), widget, grid, row, column);
}

// Creates the pages in tab order, fills them, and sizes the dialog last. Both references are kept
// for later use by the handlers, so the window and the settings must outlive the dialog's use of
// them.
TirselPrefsDialog::TirselPrefsDialog(SettingsDialogsWindow& window_, AppProps* appProps_, QWidget* parent)
    : TirselDarkDialog(parent), appProps(appProps_), window(window_) {
  // A name already set by the base class is kept.
  if (objectName().isEmpty()) setObjectName(QStringLiteral("PrefsDialog"));
  setWindowTitle(formText("Preferences"));
  setMinimumSize(500, 312);
  auto* grid = new QGridLayout(this);
  tabWidget = named(new QTabWidget(this), "tabWidget");
  grid->addWidget(tabWidget, 0, 0);
  // The order here is the tab order and also the index used for `made` below: 4 is the camera
  // tracking page and 5 the telemetry page. Inserting a page means adjusting those indices and
  // both array sizes.
  const std::array<std::pair<const char*, const char*>, 6> pages{{{"generalTab", " General "},
                                                                  {"interactionTab", " Interaction "},
                                                                  {"renderTab", " Render Defaults "},
                                                                  {"uiTab", " UI "},
                                                                  {"camTrackTab", " Camera Tracking "},
                                                                  {"telemtryTab", " Morvo Telemetry "}}};
  std::array<QWidget*, 6> made{};
  for (size_t i = 0; i < pages.size(); ++i) {
    made[i] = named(new QWidget(tabWidget), pages[i].first);
    tabWidget->addTab(made[i], formText(pages[i].second));
  }
  buildGeneralTab(made[0]);
  buildInteractionTab(made[1]);
  buildRenderTab(made[2]);
  buildUiTab(made[3]);
  buildCameraTrackingTab(made[4]);
  tabWidget->setCurrentIndex(0);

  // Keyed by the combined choice that applyDenoiserChoice() looks up. Each number that
  // combinedDenoiserChoice() can return needs an entry, or the description label goes blank for
  // it.
  denoiserDescriptions = {
      {kDenoiserOptix, dialogText("NVIDIA OptiX AI offers accumulated samples and denoise when the scene is static, "
                                  "offering a high fidelity image that is visually noiseless.")},
      {kDenoiserPellorn, dialogText("The Pellorn denoiser produces sharp initial image, but some artifacts remain "
                                    "even when more samples are accumulated.")},
      {kDenoiserPellornThenOptix,
       dialogText("The Combined mode uses the Pellorn denoiser initially and after a specified number of samples "
                  "switches to NVIDIA OptiX AI. This may cause lower quality of glass objects than when using NVIDIA "
                  "OptiX AI only. This mode uses more memory.")},
      {kDenoiserOidn,
       dialogText("The Intel Open Image Denoise denoiser provides quality greatly superior to the \"Pellorn\" "
                  "denoiser when many samples are accumulated. It may also slightly better than NVIDIA OptiX AI, but "
                  "slightly slower as well.")},
      {kDenoiserPellornThenOidn,
       dialogText("The Combined mode uses the Pellorn denoiser initially and after a specified number of samples "
                  "switches to Intel Open Image Denoise. This may cause lower quality of glass objects than when "
                  "using Intel AI only. This mode uses more memory.")},
      {kDenoiserDlss, dialogText("NVIDIA DLSS with Ray Reconstruction offers real-time AI denoising for better "
                                 "ray-traced image quality.")},
  };
  // Joined from two texts, so it must come after the table is filled. The line break is markup and
  // relies on the description label being set to rich text.
  denoiserDescriptions[kDenoiserDlssThenOptix] =
      denoiserDescriptions[kDenoiserDlss] + QStringLiteral("<br />") + denoiserDescriptions[kDenoiserOptix];

  // The index is remembered because setTabVisible() takes a position, not a page. It stays right
  // only while no tab is inserted, removed or moved in front of this one.
  cameraTrackingTabIndex = tabWidget->indexOf(made[4]);
  tabWidget->setTabVisible(cameraTrackingTabIndex, false);
  // Push buttons in a dialog are auto-default, so pressing Enter in one of the fields could
  // otherwise start or stop the tracking.
  btnCamTrackToggle->setAutoDefault(false);

  telemetryGrid = new QGridLayout(made[5]);
  addTelemetryControls(telemetryGrid, appProps);
  // rowCount() is read after the telemetry controls are in, so the stretching spacer lands below
  // the last of them and pushes them to the top.
  telemetryGrid->addItem(new QSpacerItem(1, 40, QSizePolicy::Preferred, QSizePolicy::Expanding),
                         telemetryGrid->rowCount(), 0);
  // Large enough for the fullest tab with the program's fonts.
  const QSize fits = sizeHint();
  // The hint can only enlarge the starting size: a hint of 620 by 480 gives 620 by 500. It is
  // taken after all pages are filled, since an earlier one would miss their contents.
  resize(std::max(560, fits.width()), std::max(500, fits.height()));
}

TirselPrefsDialog::~TirselPrefsDialog() = default;

// Lays out the dropped-scenes group on the left and the other settings in two columns on its
// right. The stored values arrive later, through connectGeneralAndInteraction().
void TirselPrefsDialog::buildGeneralTab(QWidget* page) {
  auto* grid = new QGridLayout(page);
  checkSaveCam = newCheck("checkSaveCam", "Save camera in Pellorn file", page);
  checkSaveCam->setToolTip(formText(
      "Uncheck this if you want to save render settings\nin a Pellorn file without saving camera changes."));
  checkPngAlpha = newCheck("checkPngAlpha", "Opacity (alpha) in quick saved PNG", page);
  grid->addWidget(checkSaveCam, 0, 0);
  grid->addWidget(checkPngAlpha, 0, 1, 1, 2);

  QGridLayout* dropGrid = nullptr;
  QGroupBox* dropped = newGroup("groupDroppedScenes", "Dropped scenes", page, &dropGrid);
  // The four radio buttons share the group box as parent, which makes them mutually exclusive. The
  // check boxes added to the same group stay independent of them and of each other.
  radioDropAsk = named(new QRadioButton(formText("Ask"), dropped), "radioDropAsk");
  radioDropOpen = named(new QRadioButton(formText("Open"), dropped), "radioDropOpen");
  radioDropMerge = named(new QRadioButton(formText("Merge"), dropped), "radioDropMerge");
  radioDropMerge->setToolTip(formText("Merge at origin (0,0,0)"));
  radioDropPlace = named(new QRadioButton(formText("Place"), dropped), "radioDropPlace");
  radioDropPlace->setToolTip(formText("Merge and place at cursor position"));
  // Matches value 0 of the drop setting, so the form has a valid choice even before the first
  // change signal arrives.
  radioDropAsk->setChecked(true);
  dropGrid->addWidget(radioDropAsk, 0, 0);
  dropGrid->addWidget(radioDropOpen, 0, 1);
  dropGrid->addWidget(radioDropMerge, 1, 0);
  dropGrid->addWidget(radioDropPlace, 1, 1);
  checkMergeGeoms = newCheck("checkMergeGeoms", "Merge geometry", dropped);
  checkMergeMtls = newCheck("checkMergeMtls", "Merge materials", dropped);
  checkMergeLights = newCheck("checkMergeLights", "Merge lights", dropped);
  checkMergeCams = newCheck("checkMergeCams", "Merge cameras", dropped);
  checkMergeWithLoopedAnimation = newCheck("checkMergeWithLoopedAnimation", "Loop animation", dropped);
  // The radio buttons occupy rows 0 and 1, so the five check boxes take rows 2 to 6, each across
  // both columns.
  int row = 2;
  for (QCheckBox* box : {checkMergeGeoms, checkMergeMtls, checkMergeLights, checkMergeCams,
                         checkMergeWithLoopedAnimation})
    dropGrid->addWidget(box, row++, 0, 1, 2);
  // The span of eight rows, 1 to 8, lets the settings in rows 1 to 6 stand beside the group
  // without being stretched to its height in a single row.
  grid->addWidget(dropped, 1, 0, 8, 1);

  checkPauseLostFocus = newCheck("checkPauseLostFocus", "Pause when app loses focus", page);
  checkPauseLostFocus->setToolTip(formText("Applies to interactive rendering only"));
  checkSampleThreshold = newCheck("checkSampleThreshold", "Stop interactive sampling after", page);
  spinSampleThreshold = named(new QSpinBox(page), "spinSampleThreshold");
  // bindInt() writes clamped values back, so these limits also bound the stored threshold whenever
  // it passes through this box.
  spinSampleThreshold->setRange(64, 10000);
  spinSampleThreshold->setSuffix(QStringLiteral(" samples"));
  checkSafeAllocations = newCheck("checkSafeAllocations", "Safe GPU allocations", page);
  checkSafeAllocations->setToolTip(
      formText("The application will not try to use more GPU memory than the OS\nbudget allows (i.e. not more than "
               "physically available).\nThis prevents crashes and/or greatly reduced system performance.\n\n"
               "WARNING: Turning this off may lead to crashes!"));
  checkResponsiveDesktop =
      newCheck("checkResponsiveDesktop", "Improve desktop responsiveness in interactive mode", page);
  checkResponsiveDesktop->setToolTip(
      formText("Enable to reduce the effect on other applications while Pellorn is rendering.\nWARNING: This will "
               "slightly slow down the Pellorn renderer."));
  checkEnableAV1 = newCheck("checkEnableAV1", "Enable AV1 video codec", page);
  checkEnableAV1->setToolTip(
      formText("AV1 provides better quality. It is available on Ada generation or newer GPUs.\nDisable AV1 to fall "
               "back to H264 codec for wider compatibility."));
  comboDoAfterPreviz = named(new QComboBox(page), "comboDoAfterPreviz");
  // The data 0, 1 and 2 are what bindList() passes to setActionAfterPrevizSave(); the texts are
  // for display only.
  comboDoAfterPreviz->addItem(dialogText("Do nothing"), 0);
  comboDoAfterPreviz->addItem(dialogText("Open file"), 1);
  comboDoAfterPreviz->addItem(dialogText("Open folder"), 2);
  grid->addWidget(checkPauseLostFocus, 1, 1);
  grid->addWidget(checkSampleThreshold, 2, 1);
  grid->addWidget(spinSampleThreshold, 2, 2);
  grid->addWidget(checkSafeAllocations, 3, 1);
  grid->addWidget(checkResponsiveDesktop, 4, 1, 1, 2);
  grid->addWidget(checkEnableAV1, 5, 1, 1, 2);
  addLabelAndWidget(new QLabel(formText("After saving a previz video:"), page), comboDoAfterPreviz, grid, 6, 1);
  // Both spacers lie below the group's last row, 8, and take up spare height so that the rows
  // above keep their natural size.
  grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 10, 1);
  grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 11, 0);
}

// Puts the selection group in column 0 and the camera, exposure and mouse settings in columns 2
// and 3, each pair being a label and its box.
void TirselPrefsDialog::buildInteractionTab(QWidget* page) {
  auto* grid = new QGridLayout(page);
  QGridLayout* selection = nullptr;
  QGroupBox* group = newGroup("groupSelection", "Selection", page, &selection);
  checkSelOutline = newCheck("checkSelOutline", "Outline", group);
  checkSelHighlight = newCheck("checkSelHighlight", "Highlight", group);
  checkSelHighlightShadowing = newCheck("checkSelHighlightShadowing", "Highlight shadowing", group);
  checkSelOutlineInner = newCheck("checkSelOutlineInner", "Outline inner contours", group);
  checkSelOutlineInner->setToolTip(formText("Whether to outline objects when multiple overlapping objects are selected"));
  checkSelHighlightMoves = newCheck("checkSelHighlightMoves", "Highlight during moves", group);
  selection->addWidget(checkSelOutline, 0, 0);
  selection->addWidget(checkSelHighlight, 0, 1);
  selection->addWidget(checkSelHighlightShadowing, 1, 0, 1, 2);
  selection->addWidget(checkSelOutlineInner, 2, 0, 1, 2);
  selection->addWidget(checkSelHighlightMoves, 3, 0, 1, 2);
  pushHighlightColor = named(new TirselColorButton(group), "pushHighlightColor");
  pushSelectionColor = named(new TirselColorButton(group), "pushSelectionColor");
  addLabeledRow(formText("Highlight color"), pushHighlightColor, selection, 4, 0);
  addLabeledRow(formText("Selection color"), pushSelectionColor, selection, 5, 0);
  sliderSelOpacity = named(new TirselTooltipSlider(group), "sliderSelOpacity");
  // The lower limit of 1 means the slider cannot produce an opacity of zero.
  sliderSelOpacity->setRange(1, 100);
  addLabeledRow(formText("Color opacity"), sliderSelOpacity, selection, 6, 0);
  grid->addWidget(group, 0, 0, 6, 1);

  // Zero is allowed here and for the exposure time, whereas the mouse sensitivity below starts at
  // 0.1 and so can never be set to nothing.
  spinCamTransitionTime = newDoubleSpin("spinCamTransitionTime", 0, 10, 0.01, " s", page);
  spinAutoExpTime = newDoubleSpin("spinAutoExpTime", 0, 5, 0.1, " s", page);
  spinAutoExpTime->setToolTip(
      formText("Duration of smooth transition to new exposure value.\nTransition may be faster at very high frame "
               "rates (255 frame limit)."));
  spinMouseSens = newDoubleSpin("spinMouseSens", 0.1, 10, 0.01, nullptr, page);
  spinMouseSens->setToolTip(formText("This applies to navigation in the viewport"));
  addLabeledRow(formText("Cam transition time"), spinCamTransitionTime, grid, 0, 2);
  addLabeledRow(formText("Auto exposure time"), spinAutoExpTime, grid, 1, 2);
  addLabeledRow(formText("Mouse sensitivity"), spinMouseSens, grid, 2, 2);
  checkAutoTrimCamera = newCheck("checkAutoTrimCamera", "Auto-trim recorded camera", page);
  checkAutoTrimCamera->setToolTip(
      formText("Remove repeated frames without movement from both ends of the recording"));
  grid->addWidget(checkAutoTrimCamera, 3, 2, 1, 2);
  QGridLayout* navigation = nullptr;
  QGroupBox* navGroup = newGroup("groupNavigationPreset", "Navigation", page, &navigation);
  spinRollSnapAngle = newDoubleSpin("spinRollSnapAngle", 0, 360, 0.5, " deg", navGroup);
  // The label is created by hand instead of through addLabeledRow() because it carries a tooltip
  // of its own.
  auto* rollLabel = named(new QLabel(formText("Roll snap angle"), navGroup), "rollSnapLabel");
  rollLabel->setToolTip(formText("The camera will reset roll to horizontal position when within this angle"));
  addLabelAndWidget(rollLabel, spinRollSnapAngle, navigation, 0, 0);
  grid->addWidget(navGroup, 4, 2, 1, 2);
  grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 7, 0);
}

// Uses grid columns 1 and 2 and leaves column 0 empty. The denoiser controls get names and places
// here, while their visibility is decided in applyDenoiserChoice().
void TirselPrefsDialog::buildRenderTab(QWidget* page) {
  auto* grid = new QGridLayout(page);
  // Spare width is shared 4 to 2, so the denoiser column grows twice as fast as the one with the
  // fill and HDR groups.
  grid->setColumnStretch(1, 4);
  grid->setColumnStretch(2, 2);
  QGridLayout* denoiser = nullptr;
  QGroupBox* group = newGroup("groupDenoiser", "Interactive Denoiser", page, &denoiser);
  comboDenoiserModePrimary = named(new QComboBox(group), "comboDenoiserModePrimary");
  // The order counts: selectByData() falls back to the first entry still listed. With DLSS removed
  // that is OptiX. Pellorn is never removed, so the list cannot become empty.
  for (const auto& [text, value] : {std::pair{"DLSS Ray Reconstruction", kDenoiserDlss},
                                    {"NVIDIA OptiX AI", kDenoiserOptix},
                                    {"Intel Open Image Denoise", kDenoiserOidn},
                                    {"Pellorn", kDenoiserPellorn}})
    comboDenoiserModePrimary->addItem(QLatin1String(text), value);
  comboDenoiserModeSecondary = named(new QComboBox(group), "comboDenoiserModeSecondary");
  // The one permanent entry. The others are added and removed by updateSecondaryDenoisers() to
  // suit the primary.
  comboDenoiserModeSecondary->addItem(dialogText("Same as Primary"), kSameAsPrimary);
  addLabeledRow(formText("Primary (when moving)"), comboDenoiserModePrimary, denoiser, 0, 0);
  addLabeledRow(formText("Secondary (when static)"), comboDenoiserModeSecondary, denoiser, 1, 0);
  spinOptixSamples = named(new QSpinBox(group), "spinOptixSamples");
  // The minimum is not final: applyDenoiserChoice() lowers it to 1 for DLSS followed by OptiX and
  // restores 2 for the other choices.
  spinOptixSamples->setRange(2, 100);
  spinOptixSamples->setSuffix(QStringLiteral(" samples"));
  labelOptixSamples = named(new QLabel(formText("Switch after"), group), "labelOptixSamples");
  addLabelAndWidget(labelOptixSamples, spinOptixSamples, denoiser, 2, 0);
  // Gets no range or step here, since those come with the option it is linked to in
  // connectRenderDefaults().
  spinSpatialFilterStrength = named(new TirselDoubleSpinBox(group), "spinSpatialFilterStrength");
  labelSpatialFilterStrength =
      named(new QLabel(formText("Spatial filter strength"), group), "labelSpatialFilterStrength");
  addLabelAndWidget(labelSpatialFilterStrength, spinSpatialFilterStrength, denoiser, 3, 0);
  checkSpatialDenoising = named(new TirselTristateCheckBox(group), "checkSpatialDenoising");
  checkSpatialDenoising->setText(formText("Spatial denoising"));
  denoiser->addWidget(checkSpatialDenoising, 4, 0, 1, 2);
  spinSpatialIterations = named(new TirselIntSpinBox(group), "spinSpatialIterations");
  labelSpatialIterations = named(new QLabel(formText("Spatial iterations"), group), "labelSpatialIterations");
  addLabelAndWidget(labelSpatialIterations, spinSpatialIterations, denoiser, 5, 0);
  checkTemporalDenoising = named(new TirselTristateCheckBox(group), "checkTemporalDenoising");
  checkTemporalDenoising->setText(formText("Temporal denoising"));
  checkTemporalAA = named(new TirselTristateCheckBox(group), "checkTemporalAA");
  checkTemporalAA->setText(formText("Temporal AA"));
  denoiser->addWidget(checkTemporalDenoising, 6, 0);
  denoiser->addWidget(checkTemporalAA, 6, 1);
  // Visible from the start; setDenoiserAvailability() hides it when OptiX is present.
  labelOptixError = named(new QLabel(formText("NVIDIA OptiX AI denoiser not available.\nIt requires driver 515 or "
                                              "newer.\nUsing Pellorn denoiser instead."),
                                     group),
                          "labelOptixError");
  denoiser->addWidget(labelOptixError, 7, 0, 1, 2);
  labelDenoiserDesc = named(new QLabel(group), "labelDenoiserDesc");
  labelDenoiserDesc->setWordWrap(true);
  // Set explicitly so that the break between the two joined descriptions is rendered and not shown
  // as characters.
  labelDenoiserDesc->setTextFormat(Qt::RichText);
  denoiser->addWidget(labelDenoiserDesc, 8, 0, 1, 2);
  denoiser->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 9, 0);
  // Covers rows 0 to 4 of its column, with the OptiX and displacement groups following in rows 5
  // and 6. The HDR group on the right ends at row 6 as well.
  grid->addWidget(group, 0, 1, 5, 1);

  QGridLayout* optix = nullptr;
  QGroupBox* optixGroup = newGroup("groupBox_4", "NVIDIA OptiX AI Denoiser", page, &optix);
  checkOptixLegacy = newCheck("checkOptixLegacy", "Legacy Mode (interactive and offline)", optixGroup);
  checkOptixLegacy->setToolTip(
      formText("In some specific cases may produce better results than the new mode.\nFor example when there is "
               "ghosting on deformable meshes in offline sequences."));
  optix->addWidget(checkOptixLegacy, 0, 0);
  grid->addWidget(optixGroup, 5, 1);

  QGridLayout* displacement = nullptr;
  QGroupBox* displacementGroup = newGroup("groupBox_3", "Displacement", page, &displacement);
  comboTessellationLevel = named(new QComboBox(displacementGroup), "comboTessellationLevel");
  // The data 0 to 3 go to the settings through bindList(), so a new level needs its own number and
  // must not shift the existing ones.
  for (const auto& [text, value] :
       {std::pair{"None", 0}, std::pair{"Low", 1}, std::pair{"Medium", 2}, std::pair{"High", 3}})
    comboTessellationLevel->addItem(dialogText(text), value);
  addLabeledRow(formText("Tessellation level"), comboTessellationLevel, displacement, 0, 0);
  checkDisplaceVariable = newCheck("checkDisplaceVariable", "Per-triangle tessellation level", displacementGroup);
  checkDisplaceVariable->setToolTip(formText(
      "Tessellation rate may vary within the mesh based on distance to the camera, potentially saving memory.\nIn "
      "some cases it may use slightly more memory than fixed tessellation rate\nif the fixed tessellation at the "
      "given camera distance was too low.\nDisable this if the transitions between different tessellation levels in "
      "the mesh are too visible.\n\nFor this option to work well the base mesh should have some tessellation. It "
      "won't work well if it is just a plane made of 2 triangles for example."));
  checkDisplace2D = newCheck("checkDisplace2D", "Emulate 2D displacement", displacementGroup);
  checkDisplace2D->setToolTip(
      formText("2D displacement will be rendered as 3D displacement, using more memory.\nIf this is turned off 2D "
               "displacement won't render.\nIt is recommended to enable per-triangle tessellation when 2D emulation "
               "is also enabled."));
  displacement->addWidget(checkDisplaceVariable, 1, 0, 1, 2);
  displacement->addWidget(checkDisplace2D, 2, 0, 1, 2);
  grid->addWidget(displacementGroup, 6, 1);

  QGridLayout* fill = nullptr;
  QGroupBox* fillGroup = newGroup("groupBox_2", "Viewport Fill", page, &fill);
  spinUpscaleSharpness = newDoubleSpin("spinUpscaleSharpness", 0, 1, 0.005, nullptr, fillGroup);
  spinUpscaleSharpness->setToolTip(formText(
      "Applies only when 'Fill' is enabled and the viewport is stretched larger than the render resolution."));
  addLabeledRow(formText("Filter sharpness"), spinUpscaleSharpness, fill, 0, 0);
  grid->addWidget(fillGroup, 0, 2);

  QGridLayout* hdr = nullptr;
  groupHdr = newGroup("groupHdr", "HDR", page, &hdr);
  checkHdrOn = newCheck("checkHdrOn", "Enable HDR", groupHdr);
  hdr->addWidget(checkHdrOn, 0, 0, 1, 2);
  // Reads the groupHdr member when called, so the group has to be created before the first box is
  // made.
  const auto nits = [this](const char* objectName) {
    auto* box = named(new QDoubleSpinBox(groupHdr), objectName);
    box->setDecimals(1);
    // Starting at 1 keeps zero out of both luminance settings when they are edited here.
    box->setRange(1, 10000);
    box->setSuffix(QStringLiteral(" nits"));
    return box;
  };
  spinWhiteLevel = nits("spinWhiteLevel");
  spinWhiteLevel->setToolTip(
      formText("Specifies the luminance of a pure white color in the standard dynamic range.\nThis determines the "
               "overall brightness of the HDR image compared to regular SDR content."));
  spinMaxLuminance = nits("spinMaxLuminance");
  spinMaxLuminance->setToolTip(
      formText("Specifies the maximum luminance of the HDR image. Values higher than this are clamped."));
  addLabeledRow(formText("White level"), spinWhiteLevel, hdr, 1, 0);
  addLabeledRow(formText("Max luminance"), spinMaxLuminance, hdr, 2, 0);
  grid->addWidget(groupHdr, 2, 2, 5, 1);
}

// Stacks the check boxes and then the icon size row, which connectGeneralAndInteraction() hides
// again.
void TirselPrefsDialog::buildUiTab(QWidget* page) {
  auto* grid = new QGridLayout(page);
  checkHoverTabs = newCheck("checkHoverTabs", "Show side panels on hover", page);
  checkHoverTabs->setToolTip(formText("When this is enabled if the side panels are hidden they will show up\nwhen "
                                      "the mouse is hovered over them. Otherwise a click is required."));
  checkShowAllLights = newCheck("checkShowAllLights", "Display controls for all lights", page);
  checkShowAllLights->setToolTip(
      formText("When this is enabled each light is listed in the Lights tab individually.\nWhen this is disabled "
               "lights are grouped in the Lights tab (those with identical parameters - instances)."));
  checkEnlargeFont = newCheck("checkEnlargeFont", "Enlarge font", page);
  checkAdvCamParamsDialogs = newCheck("checkAdvCamParamsDialogs", "Popup dialogs for advanced camera parameters", page);
  checkAdvCamParamsDialogs->setToolTip(
      formText("When this is enabled the advanced camera parameters are displayed in separate dialogs."));
  // Counts the rows as they fill: the check boxes take 0 to 3, the icon size row takes 4, and the
  // spacer ends up in row 5.
  int row = 0;
  for (QCheckBox* box : {checkHoverTabs, checkShowAllLights, checkEnlargeFont, checkAdvCamParamsDialogs})
    grid->addWidget(box, row++, 0, 1, 2);
  spinIconSize = named(new QSpinBox(page), "spinIconSize");
  spinIconSize->setRange(16, 32);
  spinIconSize->setSuffix(QStringLiteral(" px"));
  labelIconSize = named(new QLabel(formText("[debug] Icon size"), page), "labelIconSize");
  addLabelAndWidget(labelIconSize, spinIconSize, grid, row++, 0);
  grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), row, 0);
}

// Builds the connection group and three pose groups. The pose boxes are reached only through their
// vectors, where a box's position says which value it holds.
void TirselPrefsDialog::buildCameraTrackingTab(QWidget* page) {
  auto* grid = named(new QGridLayout(page), "gridLayoutCamTrackFov");
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  auto* connection = named(new QGroupBox(formText("Connection"), page), "camTrackConnGroup");
  auto* connGrid = named(new QGridLayout(connection), "gridLayoutConnection");
  connGrid->setHorizontalSpacing(16);
  connGrid->setVerticalSpacing(12);
  connGrid->setContentsMargins(12, 35, 12, 12);
  connGrid->setColumnStretch(1, 2);
  lineEditCamTrackCamId = named(new QLineEdit(connection), "lineEditCamTrackCamId");
  comboCamTrackProtocol = named(new QComboBox(connection), "comboCamTrackProtocol");
  comboCamTrackProtocol->setToolTip(formText("Camera tracking implementation."));
  spinCamTrackPort = named(new QSpinBox(connection), "spinCamTrackPort");
  // The full range of a 16-bit UDP port number.
  spinCamTrackPort->setRange(0, 65535);
  spinCamTrackPort->setToolTip(formText("Listening port usually needed for the UDP protocols."));
  btnCamTrackToggle = named(new QPushButton(formText("Start"), connection), "btnCamTrackToggle");
  addLabeledRow(formText("Camera ID"), lineEditCamTrackCamId, connGrid, 0, 0);
  addLabeledRow(formText("Protocol"), comboCamTrackProtocol, connGrid, 1, 0);
  addLabeledRow(formText("Port"), spinCamTrackPort, connGrid, 2, 0);
  connGrid->addWidget(btnCamTrackToggle, 3, 1);

  // This order is a contract with connectCameraTracking(), which pairs box i with the i-th setter
  // and signal. Swapping two names here without swapping the keys there would label one axis and
  // edit another.
  const std::array<const char*, 6> axes{"X", "Y", "Z", "Pan", "Tilt", "Roll"};
  // Creates one group and appends its boxes to `boxes` in row order. The vector has to be empty
  // beforehand, because the later wiring counts from index 0.
  const auto poseGroup = [&](const char* objectName, const char* title, int top, bool incoming,
                             std::vector<QDoubleSpinBox*>& boxes) {
    auto* group = named(new QGroupBox(formText(title), page), objectName);
    auto* poseGrid = new QGridLayout(group);
    poseGrid->setContentsMargins(12, top, 12, 12);
    // Incoming data has a seventh row for the horizontal field of view; the two offset groups have
    // only the six pose values.
    const int rows = incoming ? 7 : 6;
    for (int i = 0; i < rows; ++i) {
      auto* box = new QDoubleSpinBox(group);
      box->setDecimals(2);
      // Rows 0 to 2 are positions in centimetres and the remaining ones angles in degrees. The
      // unit, and for the offsets also the range and step, follow from this.
      const bool length = i < 3;
      if (incoming) {
        // These boxes only display what the tracker reports, so the user cannot type into them.
        box->setEnabled(false);
        // A new double spin box accepts 0 to 99.99 only. Without a wider range an incoming
        // position of -12.5 would show as 0 and an angle of 120 as 99.99.
        const double limit = (i < 2 || i == 6) ? 99999999 : 9999999;
        box->setRange(-limit, i == 6 ? 9999999 : limit);
      } else {
        // Offsets reach 180 degrees either way for angles. One step is 1 cm for a position and 0.1
        // degrees for an angle.
        box->setRange(length ? -9999999 : -180, length ? 9999999 : 180);
        box->setSingleStep(length ? 1 : 0.1);
      }
      box->setSuffix(length ? QStringLiteral(" cm") : QStringLiteral(" deg"));
      // Row 6 must not index `axes`, which ends at 5, so its caption is given separately.
      addLabeledRow(i < 6 ? formText(axes[static_cast<size_t>(i)]) : formText("HFOV"), box, poseGrid, i, 0);
      boxes.push_back(box);
    }
    return group;
  };
  QGroupBox* incoming = poseGroup("groupIncomingCamData", "Incoming Camera Tracking Data", 32, true, incomingBoxes);
  QGroupBox* origin = poseGroup("camTrackOriginOffsetGroup", "Tracking Origin Offset", 35, false, originOffsetBoxes);
  origin->setToolTip(formText("Additional offset of the tracking origin. It's in the tracking coordinate system and "
                              "it's applied on the tracking data."));
  QGroupBox* camera = poseGroup("groupCameraOffset", "Camera Offset", 35, false, cameraOffsetBoxes);
  camera->setToolTip(formText("The pose of the pinhole camera relative to the tracker coordinate system. Defines "
                              "the camera's nodal point/entrance pupil point."));
  grid->addWidget(connection, 6, 0);
  grid->addWidget(incoming, 6, 1);
  grid->addWidget(origin, 8, 0);
  grid->addWidget(camera, 8, 1);
  checkCamTrackHFOV = newCheck("checkCamTrackHFOV", "Track FOV", page);
  grid->addWidget(checkCamTrackHFOV, 9, 0);
}

// Call it once, after construction: a second call would add every connection again and each edit
// would be written twice. It connects the settings without copying their present values, so a pass
// of change signals has to follow. Both pointers may be null, which leaves out only the parts that
// need them.
void TirselPrefsDialog::connectProperties(kldx::PropertyList* postProcessOptions, PropertyUILinksManager* links) {
  connectGeneralAndInteraction();
  connectRenderDefaults(postProcessOptions, links);
  // Decided once, at the time of this call. If tracking is enabled afterwards, the tab's controls
  // stay unconnected.
  if (appProps->isCameraTrackingEnabled()) connectCameraTracking();
  // The selection's colours are drawn in the render: shown through the
  // scene's primaries.
  if (links != nullptr && links->renderColorSpace != nullptr)
    for (TirselColorButton* swatch : {pushHighlightColor, pushSelectionColor})
      swatch->useConverter(*links->renderColorSpace);
}

// Wires the General, Interaction and UI tabs. A setting with a plain type goes through a bind
// helper; the explicit connections are those where a value needs converting or more than one
// widget takes part.
void TirselPrefsDialog::connectGeneralAndInteraction() {
  AppProps* p = appProps;
  bindCheck(checkSaveCam, p, &AppProps::setSaveCamInConfig, &AppProps::saveCamInConfigChanged);
  bindCheck(checkPngAlpha, p, &AppProps::setPngQuickSaveAlpha, &AppProps::pngQuickSaveAlphaChanged);
  // The clicked signal comes only from the radio button that was pressed, not from the one that
  // loses its mark, so one choice leads to one write.
  for (QRadioButton* radio : {radioDropAsk, radioDropOpen, radioDropMerge, radioDropPlace})
    connect(radio, &QRadioButton::clicked, this, &TirselPrefsDialog::onDropChoice_internal);
  connect(p, &AppProps::dropBehaviorChanged, this, &TirselPrefsDialog::setDropChoice);
  bindCheck(checkMergeGeoms, p, &AppProps::setImportGeometry, &AppProps::importGeometryChanged);
  bindCheck(checkMergeMtls, p, &AppProps::setImportMaterials, &AppProps::importMaterialsChanged);
  bindCheck(checkMergeLights, p, &AppProps::setImportLights, &AppProps::importLightsChanged);
  bindCheck(checkMergeCams, p, &AppProps::setImportCameras, &AppProps::importCamerasChanged);
  bindCheck(checkMergeWithLoopedAnimation, p, &AppProps::setImportWithLoopedAnimation,
            &AppProps::importWithLoopedAnimationChanged);
  bindCheck(checkPauseLostFocus, p, &AppProps::setPauseOnLostFocus, &AppProps::pauseOnLostFocusChanged);
  bindCheck(checkSampleThreshold, p, &AppProps::setPauseOnSamplesReached, &AppProps::pauseOnSamplesReachedChanged);
  // Uses toggled and not clicked, so the box is enabled or disabled both when the user ticks the
  // setting and when a change in the settings does.
  connect(checkSampleThreshold, &QCheckBox::toggled, spinSampleThreshold, &QSpinBox::setEnabled);
  bindInt(spinSampleThreshold, p, &AppProps::setPauseSampleThreshold, &AppProps::pauseSampleThresholdChanged);
  bindCheck(checkSafeAllocations, p, &AppProps::setSafeAllocations, &AppProps::safeAllocationsChanged);
  bindCheck(checkResponsiveDesktop, p, &AppProps::setInteractiveResponsiveDesktop,
            &AppProps::interactiveResponsiveDesktopChanged);
  bindCheck(checkEnableAV1, p, &AppProps::setEnableAV1, &AppProps::enableAV1Changed);
  bindList(comboDoAfterPreviz, p, &AppProps::setActionAfterPrevizSave, &AppProps::actionAfterPrevizSaveChanged);

  bindCheck(checkSelOutline, p, &AppProps::setSelectionOutlining, &AppProps::selectionOutliningChanged);
  bindCheck(checkSelHighlight, p, &AppProps::setSelectionHighlighting, &AppProps::selectionHighlightingChanged);
  bindCheck(checkSelHighlightShadowing, p, &AppProps::setSelectionShadowing, &AppProps::selectionShadowingChanged);
  bindCheck(checkSelOutlineInner, p, &AppProps::setSelectionInnerContours, &AppProps::selectionInnerContoursChanged);
  bindCheck(checkSelHighlightMoves, p, &AppProps::setSelectionHighlightMoves,
            &AppProps::selectionHighlightMovesChanged);
  bindColor(pushHighlightColor, p, &AppProps::setSelectionHighlightColor, &AppProps::selectionHighlightColorChanged);
  bindColor(pushSelectionColor, p, &AppProps::setSelectionColor, &AppProps::selectionColorChanged);
  // The slider works in doubles while the setting is whole. The cast drops the fraction, so 42.9
  // is stored as 42.
  connect(sliderSelOpacity, &TirselDoubleSliderBase::valueChanged, p,
          [p](double value) { p->setSelectionOpacity(static_cast<int>(value)); });
  connect(p, &AppProps::selectionOpacityChanged, sliderSelOpacity,
          [slider = sliderSelOpacity](int value) { slider->setValue(value); });
  bindFloat(spinCamTransitionTime, p, &AppProps::setCamTransitionTime, &AppProps::camTransitionTimeChanged);
  bindFloat(spinAutoExpTime, p, &AppProps::setAutoExposureTime, &AppProps::autoExposureTimeChanged);
  bindFloat(spinMouseSens, p, &AppProps::setMouseSensitivity, &AppProps::mouseSensitivityChanged);
  bindCheck(checkAutoTrimCamera, p, &AppProps::setAutoTrimCamera, &AppProps::autoTrimCameraChanged);
  bindFloat(spinRollSnapAngle, p, &AppProps::setRollSnapAngleDeg, &AppProps::rollSnapAngleDegChanged);

  // The main window's own connection follows showTabsOnHover.
  bindCheck(checkHoverTabs, p, &AppProps::setShowTabsOnHover, &AppProps::showTabsOnHoverChanged);
  bindCheck(checkShowAllLights, p, &AppProps::setShowAllLights, &AppProps::showAllLightsChanged);
  bindCheck(checkEnlargeFont, p, &AppProps::setEnlargeFont, &AppProps::enlargeFontChanged);
  bindCheck(checkAdvCamParamsDialogs, p, &AppProps::setAdvCamParamsDialogs, &AppProps::advCamParamsDialogsChanged);
  // The row is hidden but stays connected, so the two connections below still act on changes of
  // the stored icon size.
  labelIconSize->hide();
  spinIconSize->hide();
  // Goes to the window instead of a setter. A change coming from the settings also passes through
  // here, because setValue() sends valueChanged when the number differs, after clamping it to 16
  // to 32.
  connect(spinIconSize, &QSpinBox::valueChanged, this, [this](int size) { window.onChangeIconSize(size); });
  connect(p, &AppProps::iconSizeChanged, spinIconSize, &QSpinBox::setValue);
}

// Wires the Render Defaults tab. The denoiser lists go through the combining functions, the other
// settings through the bind helpers, and the filter controls through the links manager.
void TirselPrefsDialog::connectRenderDefaults(kldx::PropertyList* postProcessOptions, PropertyUILinksManager* links) {
  AppProps* p = appProps;
  // The secondary list is adjusted first because combinedDenoiserChoice() reads both lists. Going
  // from Pellorn with OptiX to OptiX alone, the removal of the OptiX entry falls back to the
  // same-as-primary entry, and the choice applied is 0.
  connect(comboDenoiserModePrimary, &QComboBox::currentIndexChanged, this, [this] {
    updateSecondaryDenoisers();
    applyDenoiserChoice(combinedDenoiserChoice());
  });
  connect(comboDenoiserModeSecondary, &QComboBox::currentIndexChanged, this,
          [this] { applyDenoiserChoice(combinedDenoiserChoice()); });
  // The way back: a changed setting is split into the two lists again.
  connect(p, &AppProps::denoiserChoiceChanged, this, &TirselPrefsDialog::onDenoiserChoiceChanged);
  bindInt(spinOptixSamples, p, &AppProps::setDenoiserSwitchSamples, &AppProps::denoiserSwitchSamplesChanged);
  bindCheck(checkOptixLegacy, p, &AppProps::setDenoiserOptixLegacy, &AppProps::denoiserOptixLegacyChanged);
  bindList(comboTessellationLevel, p, &AppProps::setDisplacementTessellationLevel,
           &AppProps::displacementTessellationLevelChanged);
  // The setting is an integer, which bindCheck() cannot take. A tick is stored as 1, and any value
  // other than 0 shows as ticked.
  connect(checkDisplaceVariable, &QCheckBox::clicked, p,
          [p](bool on) { p->setDisplacementVariableTessellation(on ? 1 : 0); });
  connect(p, &AppProps::displacementVariableTessellationChanged, checkDisplaceVariable,
          [box = checkDisplaceVariable](int value) { box->setChecked(value != 0); });
  // Connected before the message below. Qt runs slots in the order of connection, so the setting
  // is already changed when the message opens.
  bindCheck(checkDisplace2D, p, &AppProps::setDisplacementEmulate2D, &AppProps::displacementEmulate2DChanged);
  // The emulation takes effect when a scene is loaded; each click says so.
  connect(checkDisplace2D, &QCheckBox::clicked, this, [this] {
    window.messageBoxes().show(QMessageBox::Information, this, dialogText("Emulated 2D Displacement"),
                               dialogText("Changes will be applied the next time a scene is loaded."),
                               QMessageBox::Ok);
  });
  bindCheck(checkHdrOn, p, &AppProps::setHdrOn, &AppProps::hdrOnChanged);
  bindFloat(spinWhiteLevel, p, &AppProps::setHdrWhiteLevel, &AppProps::hdrWhiteLevelChanged);
  bindFloat(spinMaxLuminance, p, &AppProps::setHdrMaxLuminance, &AppProps::hdrMaxLuminanceChanged);
  bindFloat(spinUpscaleSharpness, p, &AppProps::setViewportUpscaleSharpness,
            &AppProps::viewportUpscaleSharpnessChanged);

  // Without the option list or the links manager the filter controls stay unlinked, while
  // everything connected above keeps working.
  if (!postProcessOptions || !links) return;
  // A key missing from the option list is skipped without notice, and its widget then stays
  // unlinked. The lambda captures by reference and is used only within this call.
  const auto link = [&](const char* key, QWidget* label, QWidget* widget, UIDataKind kind) {
    if (kldx::Property* option = postProcessOptions->find(key))
      links->linkUIData(UIData(label, widget, kind, kDenoiserLinkFlags), option);
  };
  link("strength", labelSpatialFilterStrength, spinSpatialFilterStrength, UIDataKind::DoubleSpinBox);
  // The check boxes carry their own caption, so they are linked without a separate label.
  link("spatial_filter_on", nullptr, checkSpatialDenoising, UIDataKind::CheckBox);
  link("temporal_filter_on", nullptr, checkTemporalDenoising, UIDataKind::CheckBox);
  link("iterations", labelSpatialIterations, spinSpatialIterations, UIDataKind::IntSpinBox);
  link("temporal_aa_on", nullptr, checkTemporalAA, UIDataKind::CheckBox);
}

// Relies on the box vectors filled by buildCameraTrackingTab(): six in each offset group and seven
// for the incoming data.
void TirselPrefsDialog::connectCameraTracking() {
  AppProps* p = appProps;
  // Identifiers are 64 bits wide, which the int-based bindList() would cut short. The index check
  // keeps an empty list from storing an identifier of 0.
  connect(comboCamTrackProtocol, &QComboBox::currentIndexChanged, this, [this] {
    if (comboCamTrackProtocol->currentIndex() >= 0)
      appProps->setCameraTrackingPluginId(comboCamTrackProtocol->currentData().toULongLong());
  });
  bindInt(spinCamTrackPort, p, &AppProps::setCameraTrackingPort, &AppProps::cameraTrackingPortChanged);
  // textChanged also fires for setText(), but only if the text differs, so the pair of connections
  // settles after one round.
  connect(lineEditCamTrackCamId, &QLineEdit::textChanged, p, &AppProps::setCameraTrackingId);
  connect(p, &AppProps::cameraTrackingIdChanged, lineEditCamTrackCamId, &QLineEdit::setText);
  using FloatSetter = void (AppProps::*)(float);
  using FloatSignal = void (AppProps::*)(float);
  // Listed in the order of the axis names, X to Roll. Index 3 is Pan here, in the origin keys and
  // in the boxes alike.
  const std::array<std::pair<FloatSetter, FloatSignal>, 6> cameraKeys{{
      {&AppProps::setTrackingCameraOffsetX, &AppProps::trackingCameraOffsetXChanged},
      {&AppProps::setTrackingCameraOffsetY, &AppProps::trackingCameraOffsetYChanged},
      {&AppProps::setTrackingCameraOffsetZ, &AppProps::trackingCameraOffsetZChanged},
      {&AppProps::setTrackingCameraOffsetPan, &AppProps::trackingCameraOffsetPanChanged},
      {&AppProps::setTrackingCameraOffsetTilt, &AppProps::trackingCameraOffsetTiltChanged},
      {&AppProps::setTrackingCameraOffsetRoll, &AppProps::trackingCameraOffsetRollChanged},
  }};
  const std::array<std::pair<FloatSetter, FloatSignal>, 6> originKeys{{
      {&AppProps::setTrackingOriginOffsetX, &AppProps::trackingOriginOffsetXChanged},
      {&AppProps::setTrackingOriginOffsetY, &AppProps::trackingOriginOffsetYChanged},
      {&AppProps::setTrackingOriginOffsetZ, &AppProps::trackingOriginOffsetZChanged},
      {&AppProps::setTrackingOriginOffsetPan, &AppProps::trackingOriginOffsetPanChanged},
      {&AppProps::setTrackingOriginOffsetTilt, &AppProps::trackingOriginOffsetTiltChanged},
      {&AppProps::setTrackingOriginOffsetRoll, &AppProps::trackingOriginOffsetRollChanged},
  }};
  for (size_t i = 0; i < 6; ++i) {
    bindFloat(cameraOffsetBoxes[i], p, cameraKeys[i].first, cameraKeys[i].second);
    bindFloat(originOffsetBoxes[i], p, originKeys[i].first, originKeys[i].second);
  }
  // The first six follow the axis order and the seventh feeds the field-of-view row. There are no
  // setters, since this data flows one way, from the tracker to the form.
  const std::array<FloatSignal, 7> incomingKeys{
      &AppProps::cameraTrackingXChanged,    &AppProps::cameraTrackingYChanged,    &AppProps::cameraTrackingZChanged,
      &AppProps::cameraTrackingPanChanged,  &AppProps::cameraTrackingTiltChanged, &AppProps::cameraTrackingRollChanged,
      &AppProps::cameraTrackingHFovChanged};
  for (size_t i = 0; i < incomingKeys.size(); ++i)
    connect(p, incomingKeys[i], incomingBoxes[i], [box = incomingBoxes[i]](float value) { box->setValue(value); });
  bindCheck(checkCamTrackHFOV, p, &AppProps::setIsCameraTrackingFovTracked, &AppProps::isCameraTrackingFovTrackedChanged);
  // Only asks for the opposite state. The button's text and colour change in
  // onCameraTrackingActiveChanged(), so they show the state the settings report and not the one
  // requested.
  connect(btnCamTrackToggle, &QPushButton::clicked, this,
          [this] { appProps->setIsCameraTrackingActive(!appProps->isCameraTrackingActive()); });
  connect(p, &AppProps::isCameraTrackingActiveChanged, this, &TirselPrefsDialog::onCameraTrackingActiveChanged);
}

// Takes the stored number as a position in the list of radio buttons: 2 marks Merge. The order
// must stay the same as in onDropChoice_internal(), which does the reverse.
void TirselPrefsDialog::setDropChoice(int value) {
  const std::array<QRadioButton*, 4> buttons{radioDropAsk, radioDropOpen, radioDropMerge, radioDropPlace};
  // A number outside 0 to 3 leaves the present mark alone.
  if (value < 0 || value >= static_cast<int>(buttons.size())) return;
  QRadioButton* button = buttons[static_cast<size_t>(value)];
  if (button->isChecked()) return;
  // Blocks the signals of this one button while it is marked, so a change from the settings is not
  // announced as a choice.
  const QSignalBlocker quiet(button);
  button->setChecked(true);
}

// Finds the pressed button through sender(), so it works only as a slot; called directly it
// matches no button and stores nothing. Pressing Place, at index 3, stores 3.
void TirselPrefsDialog::onDropChoice_internal() {
  const std::array<QObject*, 4> buttons{radioDropAsk, radioDropOpen, radioDropMerge, radioDropPlace};
  for (size_t i = 0; i < buttons.size(); ++i)
    if (sender() == buttons[i]) appProps->setDropBehavior(static_cast<int>(i));
}

// Folds the two lists into the single stored number. Pellorn (1) followed by OptiX (0) gives 2,
// Pellorn followed by Open Image Denoise (3) gives 4, and DLSS (5) followed by OptiX gives 6. A
// pair without a combined mode yields the primary alone.
int TirselPrefsDialog::combinedDenoiserChoice() const {
  const int primary = comboDenoiserModePrimary->currentData().toInt();
  // With no entry selected the secondary counts as 0, the same number as OptiX.
  const int secondary =
      comboDenoiserModeSecondary->currentIndex() >= 0 ? comboDenoiserModeSecondary->currentData().toInt() : 0;
  if (secondary == kSameAsPrimary) return primary;
  // Open Image Denoise has a combined mode only with Pellorn. After any other primary it is
  // ignored.
  if (secondary == kDenoiserOidn) return primary == kDenoiserPellorn ? kDenoiserPellornThenOidn : primary;
  if (primary == kDenoiserPellorn) return kDenoiserPellornThenOptix;
  if (primary == kDenoiserDlss) return kDenoiserDlssThenOptix;
  return primary;
}

// Rebuilds the secondary list to fit the primary. OptiX may follow DLSS or Pellorn, and Open Image
// Denoise may follow Pellorn only. With both present, Pellorn as primary offers three entries,
// DLSS offers two, and OptiX just the permanent one. The primary list doubles as the record of
// what the machine has, since setDenoiserAvailability() removes the rest from it.
void TirselPrefsDialog::updateSecondaryDenoisers() {
  const int primary = comboDenoiserModePrimary->currentData().toInt();
  QComboBox* secondary = comboDenoiserModeSecondary;
  const auto offers = [](QComboBox* list, int value) { return list->findData(value) >= 0; };
  // A denoiser the machine does not offer never follows another one.
  const bool optix = offers(comboDenoiserModePrimary, kDenoiserOptix);
  if ((primary != kDenoiserDlss && primary != kDenoiserPellorn) || !optix) removeEntryWithData(secondary, kDenoiserOptix);
  // The check for an existing entry prevents duplicates, because this runs at every change of the
  // primary. An entry that still fits is left in place, which also keeps it selected.
  if ((primary == kDenoiserDlss || primary == kDenoiserPellorn) && optix && !offers(secondary, kDenoiserOptix))
    secondary->addItem(QStringLiteral("NVIDIA OptiX AI"), kDenoiserOptix);
  if (primary == kDenoiserPellorn && offers(comboDenoiserModePrimary, kDenoiserOidn)) {
    if (!offers(secondary, kDenoiserOidn)) secondary->addItem(QStringLiteral("Intel Open Image Denoise"), kDenoiserOidn);
  } else {
    removeEntryWithData(secondary, kDenoiserOidn);
  }
  // With only the permanent entry left there is nothing to choose, so the list is greyed out.
  secondary->setEnabled(secondary->count() > 1);
}

// Stores the choice if that is allowed at the moment, and in any case adapts the visible controls
// to it. The second half has to run even when nothing is stored, as that is how the form follows a
// loaded setting.
void TirselPrefsDialog::applyDenoiserChoice(int choice) {
  // Nothing is written before the machine's denoisers are known, nor while
  // the choice's own change or the start-up pass over every setting runs.
  if (denoiserAvailabilityKnown && choice != appProps->denoiserChoice() && !appProps->notifyingAll() &&
      !appProps->isNotifying("denoiserChoice"))
    appProps->setDenoiserChoice(choice);
  // Only the combined modes change denoiser after a number of samples, so the sample count is
  // shown just for them.
  const bool switching = choice == kDenoiserPellornThenOptix || choice == kDenoiserPellornThenOidn ||
                         choice == kDenoiserDlssThenOptix;
  labelOptixSamples->setVisible(switching);
  spinOptixSamples->setVisible(switching);
  // Raising the minimum moves a value below it: a count of 1 set for DLSS with OptiX becomes 2
  // when another choice is applied, and bindInt() passes the 2 on to the settings.
  spinOptixSamples->setMinimum(choice == kDenoiserDlssThenOptix ? 1 : 2);
  // The filter controls show for Pellorn alone. The combined modes that begin with Pellorn, 2 and
  // 4, hide them too.
  const bool own = choice == kDenoiserPellorn;
  for (QWidget* widget : std::initializer_list<QWidget*>{labelSpatialFilterStrength, spinSpatialFilterStrength,
                                                         checkSpatialDenoising, labelSpatialIterations,
                                                         spinSpatialIterations, checkTemporalDenoising,
                                                         checkTemporalAA})
    widget->setVisible(own);
  // value() returns an empty text for a number without a description, so an old text never remains
  // under a new choice.
  labelDenoiserDesc->setText(denoiserDescriptions.value(choice));
}

// Removes what the machine lacks from the primary list and then allows choices to be stored.
// Entries are only ever removed, so a later call cannot bring a denoiser back.
void TirselPrefsDialog::setDenoiserAvailability(bool optix, bool dlss, bool openImageDenoise) {
  {
    // Removing the selected entry would otherwise run the handlers on a half-trimmed list, once
    // for each removal. The inner braces end the blocking before the single notification below.
    const QSignalBlocker quiet(comboDenoiserModePrimary);
    if (optix) {
      labelOptixError->hide();
    } else {
      removeEntryWithData(comboDenoiserModePrimary, kDenoiserOptix);
      checkOptixLegacy->setEnabled(false);
    }
    if (!dlss) removeEntryWithData(comboDenoiserModePrimary, kDenoiserDlss);
    if (!openImageDenoise) removeEntryWithData(comboDenoiserModePrimary, kDenoiserOidn);
    // Only Pellorn is left, so the list is fixed on it and the controls for switching and
    // describing are put away. The error label is still visible in this case, as OptiX is absent,
    // and turns red.
    if (!optix && !dlss && !openImageDenoise) {
      selectByData(comboDenoiserModePrimary, kDenoiserPellorn);
      comboDenoiserModePrimary->setEnabled(false);
      labelOptixSamples->setText(QStringLiteral(" "));
      spinOptixSamples->hide();
      labelDenoiserDesc->hide();
      labelOptixError->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    }
  }
  // Sent by hand because the index may be unchanged while the entries behind it are not. It runs
  // the primary list's handler once, which rebuilds the secondary list and refreshes the visible
  // controls.
  Q_EMIT comboDenoiserModePrimary->currentIndexChanged(comboDenoiserModePrimary->currentIndex());
  // Set only after the notification. Set earlier, the entry that the list fell back to could
  // overwrite the user's stored choice.
  denoiserAvailabilityKnown = true;
}

// Undoes combinedDenoiserChoice(): 4 becomes primary 1 and secondary 3, while a plain 5 keeps
// itself as primary and takes the same-as-primary entry.
void TirselPrefsDialog::onDenoiserChoiceChanged(int value) {
  int primary = value, secondary = kSameAsPrimary;
  if (value == kDenoiserPellornThenOptix) {
    primary = kDenoiserPellorn;
    secondary = kDenoiserOptix;
  } else if (value == kDenoiserPellornThenOidn) {
    primary = kDenoiserPellorn;
    secondary = kDenoiserOidn;
  } else if (value == kDenoiserDlssThenOptix) {
    primary = kDenoiserDlss;
    secondary = kDenoiserOptix;
  }
  // The primary goes first because its handler adds the entries the secondary needs. Going from
  // OptiX to 4, Open Image Denoise enters the second list only once Pellorn is selected. The
  // handler applies a passing choice of 1 on the way, which is not stored because the setting is
  // still being announced.
  selectByData(comboDenoiserModePrimary, primary);
  // A secondary that is not listed gives index -1 and leaves the second list without a selection.
  comboDenoiserModeSecondary->setCurrentIndex(comboDenoiserModeSecondary->findData(secondary));
}

// Fills the protocol list, selects the stored tracker and reveals the tab. Entries are appended,
// so calling it again would list the trackers twice.
void TirselPrefsDialog::setCameraTrackers(const std::vector<CameraTrackerEntry>& trackers) {
  // Read before anything is added: the first entry put into an empty list becomes selected at
  // once, and the connected handler then stores that entry's identifier over the user's.
  const quint64 stored = appProps->cameraTrackingPluginId();
  // The same 64-bit type is used for storing and for searching, so that findData() compares like
  // with like.
  for (const auto& [name, id] : trackers) comboCamTrackProtocol->addItem(name, QVariant::fromValue<quint64>(id));
  const int index = comboCamTrackProtocol->findData(QVariant::fromValue<quint64>(stored));
  // A stored tracker that is not among the entries is replaced by the first one.
  comboCamTrackProtocol->setCurrentIndex(index >= 0 ? index : 0);
  tabWidget->setTabVisible(cameraTrackingTabIndex, true);
}

// Locks the protocol and the port while tracking runs, so they can be changed only after it stops,
// and turns the button into the opposite command.
void TirselPrefsDialog::onCameraTrackingActiveChanged(bool active) {
  comboCamTrackProtocol->setEnabled(!active);
  spinCamTrackPort->setEnabled(!active);
  btnCamTrackToggle->setText(active ? dialogText("Stop") : dialogText("Start"));
  // name() yields the colour as #rrggbb text, which the style sheet accepts. The button takes the
  // stop colour while tracking is active and the start colour otherwise.
  btnCamTrackToggle->setStyleSheet(
      QStringLiteral("background-color: %1").arg((active ? trackingStopColor : trackingStartColor).name()));
}
