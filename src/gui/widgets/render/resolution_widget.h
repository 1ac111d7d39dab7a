#pragma once
// The editor of the interactive render resolution: width and height, the
// aspect ratio (editable while the aspect lock is off) and the display to
// render ratio that applies while the viewport fills the window. Every
// accepted change goes to the owner's resolution change, which writes the
// applied size back into the boxes.

#include <QSize>
#include <QWidget>

#include <functional>

#include "gui/widgets/values/spin_box.h"

class QAction;
class QComboBox;
class QToolButton;

class TirselResolutionWidget : public QWidget {
  Q_OBJECT
 public:
  // Applies a width and height; refreshes the owner's resolution display
  // (when Fill changes).
  using ApplyResolution = std::function<void(int width, int height)>;
  using RefreshDisplay = std::function<void()>;
  TirselResolutionWidget(QComboBox* presetCombo, ApplyResolution apply, RefreshDisplay refreshDisplay,
                         QWidget* parent = nullptr);

  void setViewportSize(QSize size);
  void setFill(bool fill);
  // The owner's report of the render resolution in effect.
  void setRenderSize(QSize size);

  QSize viewportSize{-1, -1};
  QComboBox* presetCombo = nullptr;
  TirselIntSpinBox* widthSpin = nullptr;
  TirselIntSpinBox* heightSpin = nullptr;
  QSize renderSize{-1, -1};
  TirselDoubleSpinBox* aspectSpin = nullptr;
  TirselDoubleSpinBox* ratioSpin = nullptr;
  QToolButton* lockButton = nullptr;
  QToolButton* fillButton = nullptr;

 public Q_SLOTS:
  void onPresetChoice(int index);
  void onValueChange(int value);
  void onAspectChange(double value);
  void onZoomChange(double zoom);

 private:
  void applyResolution();

  ApplyResolution apply;
  RefreshDisplay refreshDisplay;
};
