#pragma once
// The render setup: stills of one, a group or all saved cameras and image
// or video sequences, with their camera type, resolution, samples,
// denoiser, render elements and output file. Set-ups collect in a queue
// that Start hands to the application as one batch of offline renders.

#include <QList>
#include <QSize>

#include <array>
#include <cstdint>
#include <memory>

#include "gui/dialogs/render/render_setup_services.h"
#include "gui/dialogs/render/render_task_ui_data.h"
#include "gui/widgets/windows/dark_dialog.h"
#include "gui/widgets/values/spin_box.h"

class AppProps;
class QAction;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QToolButton;
class TirselComboBox;
class TirselRenderElementsDialog;
class TirselResolutionComboBox;

class TirselRenderStartDialog : public TirselDarkDialog {
  Q_OBJECT

 public:
  TirselRenderStartDialog(RenderSetupServices& services, AppProps& appProps, QWidget* parent);

  // Sets the dialog up for one opening.
  void prepare(const QString& outputFolder, int firstFrame, int lastFrame, double fps, bool fromExternalAppRequest);
  // Fills the denoiser list once per run.
  void populateDenoisers(bool optixAvailable, bool oidnAvailable, bool oidnCpuOnly);
  // The memory baseline of the interactive view, before `prepare`.
  void setMemoryBaseline(int64_t used, int64_t total, const RenderMemoryBytes& viewport);
  void setMemoryRequirements(int64_t pixelBufferBytes, int64_t denoiserBytes, int64_t lightCacheBytes);
  void setOutputFileName(const QString& name);
  void setQualityPresetIndex(int index);

  // The queue.
  bool addCurrentSettingsToQueue(bool fromAddButton = true);
  bool fillTaskFromDialog(const std::shared_ptr<RenderTaskUiData>& entry, bool createCameraForCurrentView,
                          bool appendCameraName);
  void resolveTaskSceneState(const std::shared_ptr<RenderTaskUiData>& entry, const QComboBox* sceneStateList,
                             const QString& placeholder, CameraConfig* camera) const;
  void appendToQueue(const std::shared_ptr<RenderTaskUiData>& entry, bool skipChecks);
  void addQueueItemWidget(const std::shared_ptr<RenderTaskUiData>& entry);
  void loadTaskIntoDialog(const std::shared_ptr<RenderTaskUiData>& entry);
  void overwriteQueueEntry(const std::shared_ptr<RenderTaskUiData>& entry);
  void removeQueueEntry(const std::shared_ptr<RenderTaskUiData>& entry);
  void clearQueueWidgets();
  void fitQueueToAnimation(int firstFrame, int lastFrame, double fps);
  void onStart();
  void onCancel();
  // Empties the queue and its widgets (discard, scene reset).
  void discardQueue();

  // Checks and output names.
  bool checkOutputFile(const std::shared_ptr<RenderTaskUiData>& entry, int outputTypes, int firstFrame, int lastFrame);
  bool hasOutputConflict(const std::shared_ptr<RenderTaskUiData>& entry, const QString& fileName, int firstFrame,
                         int lastFrame) const;
  bool checkMultiElementFormat();
  // The next free numbered output name after `task` was appended.
  void proposeNextOutputName(const OfflineRenderTaskInfo& task);

  // Camera type, resolution and aspect.
  void onCameraTypeChanged();
  void applyCameraTypeLimits();
  void setResolution(int width, int height);
  void syncAspect(bool widthChanged, bool heightChanged);
  void selectResolutionPreset(QSize size);
  void onResolutionPresetChanged(int index);

  void onDenoiserChanged();
  void requestMemoryEstimate();

  void setSequenceMode(bool sequence);
  void onCameraChanged();
  void onOutputTypeChanged(int index);
  void updatePngAlphaVisibility(bool useBoxState);
  void setRenderElementFlags(unsigned flags);
  void onRenderElementsSetup();
  void onRenderElementsChanged(unsigned flags);
  void rescaleFrameRange(double newFps);
  void storeDefaults();
  int cameraType() const;

  RenderSetupServices& services;
  AppProps& appProps;
  TirselRenderElementsDialog* renderElementsDialog = nullptr;
  QGroupBox* commonSettingsBox = nullptr;
  QWidget* frameModeSwitch = nullptr;
  QRadioButton* stillImageRadio = nullptr;
  QRadioButton* sequenceRadio = nullptr;
  QRadioButton* frameRangeRadio = nullptr;
  QRadioButton* customFramesRadio = nullptr;
  QWidget* cameraEnqueuePanel = nullptr;
  TirselComboBox* cameraCombo = nullptr;
  TirselComboBox* cameraGroupCombo = nullptr;
  TirselComboBox* stillSceneStateCombo = nullptr;
  QRadioButton* enqueueOneRadio = nullptr;
  QRadioButton* enqueueGroupRadio = nullptr;
  QRadioButton* enqueueAllRadio = nullptr;
  QLabel* cameraThumbnail = nullptr;
  QLabel* cameraTypeLabel = nullptr;
  TirselComboBox* cameraTypeCombo = nullptr;
  QLabel* fovXLabel = nullptr;
  TirselDoubleSpinBox* fovXSpin = nullptr;
  QLabel* fovYLabel = nullptr;
  TirselDoubleSpinBox* fovYSpin = nullptr;
  QCheckBox* focusRotationCheck = nullptr;
  QCheckBox* topBottomCheck = nullptr;
  QLabel* eyeDistLabel = nullptr;
  TirselIntSpinBox* eyeDistSpin = nullptr;
  TirselResolutionComboBox* resolutionPresetCombo = nullptr;
  TirselComboBox* qualityCombo = nullptr;
  TirselDoubleSpinBox* aspectSpin = nullptr;
  QToolButton* lockAspectButton = nullptr;
  QAction* lockAspectAction = nullptr;
  TirselIntSpinBox* widthSpin = nullptr;
  TirselIntSpinBox* heightSpin = nullptr;
  TirselIntSpinBox* samplesSpin = nullptr;
  TirselIntSpinBox* firstFrameSpin = nullptr;
  TirselIntSpinBox* lastFrameSpin = nullptr;
  QLineEdit* customFramesEdit = nullptr;
  QLabel* intervalLabel = nullptr;
  TirselIntSpinBox* intervalSpin = nullptr;
  TirselDoubleSpinBox* fpsSpin = nullptr;
  QLabel* orthoWidthLabel = nullptr;
  TirselDoubleSpinBox* orthoWidthSpin = nullptr;
  QCheckBox* renderElementsCheck = nullptr;
  QLabel* renderElementsCountLabel = nullptr;
  QPushButton* renderElementsSetupButton = nullptr;
  QCheckBox* autoExposureCheck = nullptr;
  TirselComboBox* denoiserCombo = nullptr;
  QCheckBox* denoiserCheck = nullptr;
  QCheckBox* onlyFinalPassCheck = nullptr;
  QCheckBox* reduceFlickeringCheck = nullptr;
  QCheckBox* lightCacheCheck = nullptr;
  QCheckBox* responsiveDesktopCheck = nullptr;
  QCheckBox* motionBlurCheck = nullptr;
  QLabel* pixelBufferMemLabel = nullptr;
  QLabel* denoiserMemLabel = nullptr;
  QLabel* lightCacheMemLabel = nullptr;
  QLabel* totalMemLabel = nullptr;
  QLabel* firstFrameLabel = nullptr;
  QLabel* lastFrameLabel = nullptr;
  QLabel* fpsLabel = nullptr;
  QLabel* outputTypeLabel = nullptr;
  TirselComboBox* outputTypeCombo = nullptr;
  QLabel* sequenceSceneStateLabel = nullptr;
  TirselComboBox* sequenceSceneStateCombo = nullptr;
  QCheckBox* pngAlphaCheck = nullptr;
  QCheckBox* separateFilesCheck = nullptr;
  QLineEdit* outputFileEdit = nullptr;
  QToolButton* browseButton = nullptr;
  QPushButton* addToQueueButton = nullptr;
  QPushButton* discardQueueButton = nullptr;
  QPushButton* startButton = nullptr;
  QPushButton* cancelButton = nullptr;
  QWidget* queuePanel = nullptr;
  QScrollArea* queueScrollArea = nullptr;
  QWidget* queueListWidget = nullptr;
  QGridLayout* queueListLayout = nullptr;
  int queueRowCount = 0;
  bool defaultsLoaded = false;
  bool outputNameFromBrowse = false;
  bool fromExternalAppRequest = false;
  double openFps = 30.0;
  double currentFps = 30.0;
  double animStartSeconds = 0.0;
  double animEndSeconds = 0.0;
  // The animation's frames and rate the setup last opened with: while they
  // stay, its frame fields keep the values chosen then.
  std::array<double, 3> offeredAnimation{-1.0, -1.0, 0.0};
  bool aspectEditing = false;
  uint32_t renderElementFlags = 0;
  int64_t gpuMemoryUsed = 0;
  int64_t gpuMemoryTotal = 0;
  int64_t baselinePixelBufferBytes = 0;
  int64_t baselineDenoiserBytes = 0;
  int64_t baselineLightCacheBytes = 0;
  std::array<QSize, 6> cameraTypeResolutions;
  RenderQueueList renderQueue;
  RenderQueueList externalRequestQueue;
  RenderQueueList* activeQueue = &renderQueue;

 Q_SIGNALS:
  void requestMemoryRequirements(int width, int height, bool useDenoiser, bool useLightCache, bool temporal,
                                 uint elementFlags);
  void cancelled();
  void startedBatchSize(int batchSize);

 private:
  void buildControls();
  void connectControls();
  void showError(const QString& title, const QString& text);
  bool askYes(const QString& title, const QString& text);
  void refillSceneStateCombo(TirselComboBox* list, const QString& firstEntry);
  void refillCameraGroupCombo();
  int elementCount(unsigned flags) const;
  void setFrameRangeMode(bool range);
  void setEnqueueMode();
  bool constructed = false;
};

// The text of a memory difference: "+5 MB", "-1 MB", "0 MB".
QString memoryDifferenceText(int64_t bytes);
// The total's style by how it compares with the free memory.
QString memoryTotalStyle(int64_t total, int64_t free);
// The output name with `cameraName` before its extension ("render.png",
// "Front View": "render_Front_View.png").
QString cameraSuffixedName(const QString& name, const QString& cameraName);
// Why a queue entry read from a configuration may not write its outputs, as
// "<field>: <reason>" naming the entry's field; empty when it may. Its image
// must have an image extension and its video a video one, each in an
// existing folder, neither a link, and a file already there must be one of
// that format (one the program could have written): the entry cannot ask
// before it overwrites anything else.
QString queuedOutputRefusal(const OfflineRenderTaskInfo& task);
