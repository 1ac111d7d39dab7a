#pragma once
// The preferences window: six tabs of application settings, each control
// bound to its setting both ways, so that an edit is stored at once and a
// change made anywhere shows at once. Closing only hides it.

#include <QColor>
#include <QMap>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

#include "gui/dialogs/settings_dialogs_host.h"
#include "gui/widgets/windows/dark_dialog.h"
#include "gui/widgets/values/slider_edit.h"
#include "gui/widgets/values/spin_box.h"

class AppProps;
class PropertyUILinksManager;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TirselColorButton;
class TirselTristateCheckBox;

namespace kldx {
class PropertyList;
}

// A camera-tracking plug-in the tracking tab offers: display name and type
// id.
using CameraTrackerEntry = std::pair<QString, uint64_t>;

class TirselPrefsDialog : public TirselDarkDialog {
  Q_OBJECT

 public:
  TirselPrefsDialog(SettingsDialogsWindow& window, AppProps* appProps, QWidget* parent);
  ~TirselPrefsDialog() override;

  // Every binding between the controls and the settings, and the links of
  // the program's own denoiser controls to `postProcessOptions` through
  // `links` (either may be null: no links). Called once.
  void connectProperties(kldx::PropertyList* postProcessOptions, PropertyUILinksManager* links);
  // Which interactive denoisers this machine offers; called once, after
  // connectProperties.
  void setDenoiserAvailability(bool optix, bool dlss, bool openImageDenoise);
  void applyDenoiserChoice(int choice);
  void updateSecondaryDenoisers();
  // The loaded camera-tracking plug-ins: fills the protocol list and shows
  // the tracking tab.
  void setCameraTrackers(const std::vector<CameraTrackerEntry>& trackers);
  void onCameraTrackingActiveChanged(bool active);

 public Q_SLOTS:
  void onDropChoice_internal();
  void setDropChoice(int value);

 public:
  AppProps* const appProps;
  SettingsDialogsWindow& window;
  bool denoiserAvailabilityKnown = false;
  QMap<int, QString> denoiserDescriptions;
  int cameraTrackingTabIndex = 4;
  const QColor trackingStartColor{144, 191, 87};
  const QColor trackingStopColor{225, 22, 28};

  QTabWidget* tabWidget = nullptr;
  // General.
  QCheckBox *checkSaveCam = nullptr, *checkPngAlpha = nullptr;
  QRadioButton *radioDropAsk = nullptr, *radioDropOpen = nullptr, *radioDropMerge = nullptr,
               *radioDropPlace = nullptr;
  QCheckBox *checkMergeGeoms = nullptr, *checkMergeMtls = nullptr, *checkMergeLights = nullptr,
            *checkMergeCams = nullptr, *checkMergeWithLoopedAnimation = nullptr;
  QCheckBox *checkPauseLostFocus = nullptr, *checkSampleThreshold = nullptr, *checkSafeAllocations = nullptr,
            *checkResponsiveDesktop = nullptr, *checkEnableAV1 = nullptr;
  QSpinBox* spinSampleThreshold = nullptr;
  QComboBox* comboDoAfterPreviz = nullptr;
  // Interaction.
  QCheckBox *checkSelOutline = nullptr, *checkSelHighlight = nullptr, *checkSelHighlightShadowing = nullptr,
            *checkSelOutlineInner = nullptr, *checkSelHighlightMoves = nullptr, *checkAutoTrimCamera = nullptr;
  TirselColorButton *pushHighlightColor = nullptr, *pushSelectionColor = nullptr;
  TirselTooltipSlider* sliderSelOpacity = nullptr;
  TirselDoubleSpinBox *spinCamTransitionTime = nullptr, *spinAutoExpTime = nullptr, *spinMouseSens = nullptr,
                      *spinRollSnapAngle = nullptr;
  // Render defaults.
  QComboBox *comboDenoiserModePrimary = nullptr, *comboDenoiserModeSecondary = nullptr,
            *comboTessellationLevel = nullptr;
  QLabel *labelOptixSamples = nullptr, *labelSpatialFilterStrength = nullptr, *labelSpatialIterations = nullptr,
         *labelOptixError = nullptr, *labelDenoiserDesc = nullptr;
  QSpinBox* spinOptixSamples = nullptr;
  TirselDoubleSpinBox* spinSpatialFilterStrength = nullptr;
  TirselIntSpinBox* spinSpatialIterations = nullptr;
  TirselTristateCheckBox *checkSpatialDenoising = nullptr, *checkTemporalDenoising = nullptr,
                         *checkTemporalAA = nullptr;
  QCheckBox *checkOptixLegacy = nullptr, *checkDisplaceVariable = nullptr, *checkDisplace2D = nullptr,
            *checkHdrOn = nullptr;
  QGroupBox* groupHdr = nullptr;
  QDoubleSpinBox *spinWhiteLevel = nullptr, *spinMaxLuminance = nullptr;
  TirselDoubleSpinBox* spinUpscaleSharpness = nullptr;
  // UI.
  QCheckBox *checkHoverTabs = nullptr, *checkShowAllLights = nullptr, *checkEnlargeFont = nullptr,
            *checkAdvCamParamsDialogs = nullptr;
  QLabel* labelIconSize = nullptr;
  QSpinBox* spinIconSize = nullptr;
  // Camera tracking.
  QLineEdit* lineEditCamTrackCamId = nullptr;
  QComboBox* comboCamTrackProtocol = nullptr;
  QSpinBox* spinCamTrackPort = nullptr;
  QPushButton* btnCamTrackToggle = nullptr;
  QCheckBox* checkCamTrackHFOV = nullptr;
  // X, Y, Z, Pan, Tilt, Roll of the camera and the origin offsets, and the
  // incoming pose with its horizontal field of view.
  std::vector<QDoubleSpinBox*> cameraOffsetBoxes, originOffsetBoxes, incomingBoxes;
  QGridLayout* telemetryGrid = nullptr;

 private:
  void buildGeneralTab(QWidget* page);
  void buildInteractionTab(QWidget* page);
  void buildRenderTab(QWidget* page);
  void buildUiTab(QWidget* page);
  void buildCameraTrackingTab(QWidget* page);
  void connectGeneralAndInteraction();
  void connectRenderDefaults(kldx::PropertyList* postProcessOptions, PropertyUILinksManager* links);
  void connectCameraTracking();
  void onDenoiserChoiceChanged(int value);
  int combinedDenoiserChoice() const;
};

// Puts `label` at (row, column) and `widget` beside it.
void addLabelAndWidget(QWidget* label, QWidget* widget, QGridLayout* grid, int row, int column);
// The same with a new label of `text`.
void addLabeledRow(const QString& text, QWidget* widget, QGridLayout* grid, int row, int column);
