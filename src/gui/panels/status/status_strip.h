#pragma once
// The bottom row of the main window: the Debug Log button, the scene
// warning and error counters, the progress bar and the status bar with its
// permanent indicators (state tags, live-link host, render speed, video
// memory, render device).

#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

class QAction;
class QLabel;
class QProgressBar;
class QStatusBar;

namespace kldx {
struct RenderStats;
}

// A counter: its icon with its number beside it, no wider than both.
class WarningCounterButton : public QToolButton {
  Q_OBJECT

 public:
  using QToolButton::QToolButton;
  QSize sizeHint() const override;
};

class StatusStrip : public QWidget {
  Q_OBJECT

 public:
  explicit StatusStrip(QWidget* window);

  QStatusBar* statusBar() const { return bar; }
  QProgressBar* progressBar() const { return progress; }
  WarningCounterButton* warningsButton() const { return warnings; }
  WarningCounterButton* errorsButton() const { return errors; }
  QAction* debugLogAction() const { return debugLog; }
  QLabel* liveLinkHostLabel() const { return hostLabel; }
  // The status banner's tag, its prefix and state word, and the render
  // resolution shown after the word.
  QWidget* bannerTagWidget() const { return bannerTag; }
  QLabel* bannerPrefixLabel() const { return bannerPrefix; }
  QLabel* bannerStateLabel() const { return bannerState; }
  QLabel* resolutionLabel() const { return resolution; }
  // The render statistics' indicators and the headset box with its name
  // and session state.
  QLabel* frameRateLabel() const { return frameRate; }
  QLabel* memoryLabel() const { return memory; }
  QLabel* renderDeviceLabel() const { return renderDevice; }
  QWidget* headsetBox() const { return headset; }
  QLabel* headsetNameLabel() const { return headsetName; }
  QLabel* headsetStateLabel() const { return headsetState; }

  // Each counter shows its number and is visible only above 0.
  void showCounts(int numWarnings, int numErrors);
  // The connected host's kind (1 3ds Max, 2 Maya, 4 SketchUp, 5 Rhino,
  // 6 Revit, 7 Cinema 4D, 8 Houdini, 9 Blender, 10 Unreal Engine; any other
  // hides the indicator) and its description, empty for the default text.
  void showLiveLinkHost(int kind, const QString& description);
  // The render devices by name, equal ones counted; the device indicator
  // shows this text.
  void setRenderDevices(const QStringList& names);
  const QString& renderDevicesText() const { return devicesText; }
  // The device, frame-rate and memory indicators with their tool tips and
  // colour levels.
  void showRenderStats(const kldx::RenderStats& stats);
  // The headset box with the headset's name and its session's state (an
  // OpenXR session state number), or hidden.
  void showHeadset(const QString& name, int sessionState);
  void hideHeadset();
  // A load's done fraction, clamped to 0 to 1, on the progress bar, which
  // shows.
  void setLoadProgress(float fraction);

 Q_SIGNALS:
  void debugLogRequested();
  // A counter was clicked: the log is to show these levels (dev, info,
  // warning, error).
  void logFilterRequested(bool dev, bool inf, bool wrn, bool err);
  // "Clear" in a counter's menu.
  void clearCountersRequested();

 private:
  // A counter whose click opens the log on errors, and on warnings too
  // `withWarnings`.
  WarningCounterButton* counterButton(const char* icon, const char* toolTip, bool withWarnings);

  QAction* debugLog = nullptr;
  WarningCounterButton* warnings = nullptr;
  WarningCounterButton* errors = nullptr;
  QProgressBar* progress = nullptr;
  QStatusBar* bar = nullptr;
  QLabel* hostLabel = nullptr;
  QWidget* bannerTag = nullptr;
  QLabel* bannerPrefix = nullptr;
  QLabel* bannerState = nullptr;
  QLabel* resolution = nullptr;
  QLabel* frameRate = nullptr;
  QLabel* memory = nullptr;
  QLabel* renderDevice = nullptr;
  QWidget* headset = nullptr;
  QLabel* headsetName = nullptr;
  QLabel* headsetState = nullptr;
  QString devicesText;
};
