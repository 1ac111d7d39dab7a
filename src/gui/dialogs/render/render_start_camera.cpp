// The render setup's camera type, resolution and aspect, its denoiser list
// and its memory figures.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>

#include "gui/dialogs/quiet_controls.h"
#include "gui/dialogs/render/render_setup_limits.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/render/resolution_combo_box.h"
#include "props/app_props.h"

namespace {

// Types 0 and 5 are Perspective and Orthographic, whose aspect is free. The groups overlap: 4 is
// both stereo and spherical, while 1, the plain cube, is in none of them.
bool isFlat(int type) { return type == 0 || type == 5; }
bool isStereo(int type) { return type == 2 || type == 4; }
bool isSpherical(int type) { return type == 3 || type == 4; }

constexpr int kMinSize = render_setup_limits::kMinOutputSize;
constexpr int kMaxSize = render_setup_limits::kMaxOutputSize;

// Narrows both ranges so that either size can be changed at ratio r without pushing the other out
// of bounds. For r = 2 the width runs from 256 to 16384 and the height from 128 to 8192; for r =
// 0.5 the two swap. A ratio of 1 leaves both at the full range.
void setLimitsByRatio(TirselIntSpinBox* width, TirselIntSpinBox* height, double r) {
  if (r < 1) {
    width->setRange(kMinSize, int(r * kMaxSize));
    height->setRange(int(kMinSize / r), kMaxSize);
  } else {
    width->setRange(int(r * kMinSize), kMaxSize);
    height->setRange(kMinSize, int(kMaxSize / r));
  }
}

}  // namespace

QString memoryDifferenceText(int64_t bytes) {
  // The division truncates towards zero, so 1500000 gives "+1 MB" and -500000 gives "0 MB". A
  // negative number brings its own sign.
  return QStringLiteral("%1%2 MB").arg(bytes >= 0 ? QStringLiteral("+") : QString()).arg(bytes / 1000000);
}

QString memoryTotalStyle(int64_t total, int64_t free) {
  // With 10000 MB free, a need of 8000 is green (below 9000), 9500 is yellow and 10000 or more is
  // red.
  const char* colour = double(free) * 0.9 > double(total) ? "#589800" : total < free ? "#ffce4f" : "#e74549";
  return QStringLiteral(
             "QWidget {background-color: %1; border-radius: 4px; padding: 4px;} QLabel { color: white; font: bold;}")
      .arg(QString::fromLatin1(colour));
}

// Brings back the size remembered for the new type, then fits limits, fields and output types to
// it.
void TirselRenderStartDialog::onCameraTypeChanged() {
  const int t = cameraType();
  // The full range comes first; otherwise the limits left by the previous type would clamp the
  // remembered size.
  widthSpin->setRange(kMinSize, kMaxSize);
  heightSpin->setRange(kMinSize, kMaxSize);
  setQuietly(widthSpin, cameraTypeResolutions[size_t(t)].width());
  setQuietly(heightSpin, cameraTypeResolutions[size_t(t)].height());
  applyCameraTypeLimits();
  // applyCameraTypeLimits() has just put the type's ratio into aspectSpin, so the width follows
  // from the remembered height: a stereo cube 512 high is 12 * 512 = 6144 wide.
  if (isStereo(t)) setQuietly(widthSpin, int(aspectSpin->value() * cameraTypeResolutions[size_t(t)].height()));
  for (QWidget* widget : std::initializer_list<QWidget*>{fovXLabel, fovXSpin, fovYLabel, fovYSpin})
    widget->setVisible(isSpherical(t));
  orthoWidthLabel->setVisible(t == 5);
  orthoWidthSpin->setVisible(t == 5);
  for (QWidget* widget : std::initializer_list<QWidget*>{eyeDistLabel, eyeDistSpin, focusRotationCheck, topBottomCheck})
    widget->setVisible(isStereo(t));
  const bool flat = isFlat(t);
  widthSpin->setEnabled(flat);
  lockAspectButton->setEnabled(flat);
  resolutionPresetCombo->setEnabled(flat);
  if (flat) {
    motionBlurCheck->show();
    motionBlurCheck->setToolTip(
        tr("Enables the rendering of motion blur for the rendered image with the settings set in \nFile > Advance "
           "Scene Settings > Camera > Exposure time."));
    aspectSpin->setEnabled(!lockAspectAction->isChecked());
  } else {
    aspectSpin->setEnabled(false);
    motionBlurCheck->setToolTip(tr("Only supported for Perspective cameras"));
    motionBlurCheck->hide();
    // A hidden box could still be ticked, so the tick is cleared as well. The output type likewise
    // returns to its first entry before the list is disabled.
    motionBlurCheck->setChecked(false);
    if (outputTypeCombo->currentIndex() != 0) outputTypeCombo->setCurrentIndex(0);
  }
  outputTypeCombo->setEnabled(flat);
  requestMemoryEstimate();
}

// Sets the aspect and the size limits. Cube and spherical types have a ratio fixed by their
// layout; flat types take theirs from the current size and are limited by it only while the aspect
// is locked.
void TirselRenderStartDialog::applyCameraTypeLimits() {
  const int t = cameraType();
  const bool topBottom = topBottomCheck->isChecked();
  const double fovRatio = fovXSpin->value() / fovYSpin->value();
  double r = 1.0;
  switch (t) {
    case 1:
      r = 6;
      break;
    case 2:
      // Six faces for each eye make 12:1 side by side, or 6:2 = 3:1 when stacked.
      r = topBottom ? 3 : 12;
      break;
    case 3:
      r = fovRatio;
      break;
    case 4:
      // A 360 by 180 view is 2:1, so two of them make 4:1 side by side and 1:1 stacked.
      r = topBottom ? fovRatio / 2 : fovRatio * 2;
      break;
    default: {
      const double ratio = double(widthSpin->value()) / heightSpin->value();
      // While the user's own aspect entry is being handled, the field is not overwritten with the
      // ratio of the whole-pixel sizes.
      if (!aspectEditing) setQuietly(aspectSpin, ratio);
      setLimitsByRatio(widthSpin, heightSpin, lockAspectAction->isChecked() ? ratio : 1.0);
      return;
    }
  }
  setQuietly(aspectSpin, r);
  setLimitsByRatio(widthSpin, heightSpin, r);
}

// Sets size, aspect and limits as one step, with signals blocked so that the spin box handlers do
// not adjust half-set values. The limits must precede the sizes, or the old range would clamp
// them. The height is a divisor and must not be 0.
void TirselRenderStartDialog::setResolution(int width, int height) {
  {
    const QSignalBlocker quietAspect(aspectSpin);
    const QSignalBlocker quietWidth(widthSpin);
    const QSignalBlocker quietHeight(heightSpin);
    const double x = double(width) / height;
    aspectSpin->setValue(x);
    setLimitsByRatio(widthSpin, heightSpin, x);
    widthSpin->setValue(width);
    heightSpin->setValue(height);
  }
  requestMemoryEstimate();
}

// With a fixed or locked aspect, the size that did not change follows the other; when neither is
// named, the width follows the height. Adding 0.5 rounds to the nearest pixel: at 1.778, a width
// of 1920 gives 1079.9 and so a height of 1080. Otherwise the aspect follows the sizes.
void TirselRenderStartDialog::syncAspect(bool widthChanged, bool heightChanged) {
  const int w = widthSpin->value();
  const int h = heightSpin->value();
  const double a = aspectSpin->value();
  if (!isFlat(cameraType()) || lockAspectAction->isChecked()) {
    if (heightChanged || !widthChanged)
      setQuietly(widthSpin, int(a * h + 0.5));
    else
      setQuietly(heightSpin, int(w / a + 0.5));
    requestMemoryEstimate();
  } else {
    setQuietly(aspectSpin, double(w) / h);
  }
  cameraTypeResolutions[size_t(cameraType())] = QSize(widthSpin->value(), heightSpin->value());
}

void TirselRenderStartDialog::selectResolutionPreset(QSize size) {
  int index = -1;
  // Entries 0 and 1 stand for sizes looked up elsewhere, so the search for a named size starts
  // after them.
  for (int i = 2; i < resolutionPresetCombo->count() && index < 0; ++i)
    if (resolutionPresetCombo->itemData(i).toSize() == size) index = i;
  if (index < 0) {
    const CameraConfig* camera =
        cameraCombo->currentIndex() > 0 ? services.findCameraByName(cameraCombo->currentText()) : nullptr;
    if (size == services.resolutionWidgetSize() ||
        (cameraCombo->currentIndex() == 0 && size == services.effectiveRenderResolution()) ||
        (camera && size == camera->resolution))
      index = 0;
  }
  {
    // Without the blocker, choosing the entry would run onResolutionPresetChanged() and set the
    // size again.
    const QSignalBlocker quiet(resolutionPresetCombo);
    resolutionPresetCombo->setCurrentIndex(index);
    // A size no entry names shows as itself.
    if (index < 0) resolutionPresetCombo->setPlaceholderText(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
  }
  cameraTypeResolutions[size_t(cameraType())] = size;
  requestMemoryEstimate();
}

// For entry 0 the source depends on the mode: a sequence takes the window's typed size, a still
// the chosen camera's. If there is none, the requested resolution stands.
void TirselRenderStartDialog::onResolutionPresetChanged(int index) {
  if (index < 0) return;
  QSize size = services.requestedRenderResolution();
  if (index == 1) {
    size = services.effectiveRenderResolution();
  } else if (index >= 2) {
    size = resolutionPresetCombo->itemData(index).toSize();
  } else if (sequenceRadio->isChecked()) {
    const QSize typed = services.resolutionWidgetSize();
    if (typed.width() != 0 || typed.height() != 0) size = typed;
  } else if (cameraCombo->currentIndex() > 0) {
    if (const CameraConfig* camera = services.findCameraByName(cameraCombo->currentText())) size = camera->resolution;
  }
  setResolution(size.width(), size.height());
  // setResolution() blocks the spin box signals, so their handlers do not record this size for the
  // camera type.
  cameraTypeResolutions[size_t(cameraType())] = size;
}

// Fills the list once; later calls return at once. The item data is the number onDenoiserChanged()
// tests, and the fallback appears only when neither other denoiser is available.
void TirselRenderStartDialog::populateDenoisers(bool optixAvailable, bool oidnAvailable, bool oidnCpuOnly) {
  if (denoiserCombo->count() > 0) return;
  const QSignalBlocker quiet(denoiserCombo);
  if (optixAvailable) denoiserCombo->addItem(tr("NVIDIA OptiX AI"), 0);
  if (oidnAvailable) {
    denoiserCombo->addItem(oidnCpuOnly ? tr("Intel Open Image Denoise (CPU)") : tr("Intel Open Image Denoise"), 3);
    if (oidnCpuOnly) onlyFinalPassCheck->setProperty("forced", true);
  }
  if (denoiserCombo->count() == 0) denoiserCombo->addItem(tr("Pellorn (fallback)"), 1);
  denoiserCombo->setCurrentIndex(0);
}

void TirselRenderStartDialog::onDenoiserChanged() {
  const int d = denoiserCombo->currentData().toInt();
  if (d != appProps.snapshotDenoiserType()) appProps.setSnapshotDenoiserType(d);
  const bool denoise = denoiserCheck->isChecked();
  if (d == 0) {
    onlyFinalPassCheck->setVisible(denoise);
    reduceFlickeringCheck->setVisible(sequenceRadio->isChecked());
  } else if (d == 3) {
    // The "forced" mark set by populateDenoisers() keeps the box ticked and locked, whether or not
    // denoising is on.
    if (onlyFinalPassCheck->property("forced").toBool()) {
      onlyFinalPassCheck->show();
      onlyFinalPassCheck->setChecked(true);
      onlyFinalPassCheck->setEnabled(false);
    } else {
      onlyFinalPassCheck->setEnabled(true);
      onlyFinalPassCheck->setVisible(denoise);
    }
    reduceFlickeringCheck->hide();
  } else {
    onlyFinalPassCheck->hide();
    reduceFlickeringCheck->hide();
  }
  requestMemoryEstimate();
}

void TirselRenderStartDialog::requestMemoryEstimate() {
  // A hidden check box keeps its tick, so being ticked is not enough for temporal mode to count.
  const bool temporal = reduceFlickeringCheck->isVisible() && reduceFlickeringCheck->isChecked();
  Q_EMIT requestMemoryRequirements(widthSpin->value(), heightSpin->value(), denoiserCheck->isChecked(),
                                   lightCacheCheck->isChecked(), temporal, renderElementFlags);
}

void TirselRenderStartDialog::setMemoryBaseline(int64_t used, int64_t total, const RenderMemoryBytes& viewport) {
  gpuMemoryUsed = used;
  gpuMemoryTotal = total;
  baselinePixelBufferBytes = viewport.pixelBuffers;
  baselineDenoiserBytes = viewport.denoiser;
  baselineLightCacheBytes = viewport.lightCache;
}

// Shows each need as a difference from the baseline, so setMemoryBaseline() has to come first.
// With 500 MB needed and 300 MB in the baseline, the label reads "+200 MB"; a render needing less
// than the view gives a negative figure.
void TirselRenderStartDialog::setMemoryRequirements(int64_t pixelBufferBytes, int64_t denoiserBytes,
                                                    int64_t lightCacheBytes) {
  const int64_t pixel = pixelBufferBytes - baselinePixelBufferBytes;
  const int64_t denoiser = denoiserBytes - baselineDenoiserBytes;
  const int64_t lightCache = lightCacheBytes - baselineLightCacheBytes;
  const int64_t total = pixel + denoiser + lightCache;
  const int64_t free = gpuMemoryTotal - gpuMemoryUsed;
  pixelBufferMemLabel->setText(memoryDifferenceText(pixel));
  denoiserMemLabel->setText(memoryDifferenceText(denoiser));
  lightCacheMemLabel->setText(memoryDifferenceText(lightCache));
  totalMemLabel->setText(QStringLiteral("%1%2 / %3 MB")
                             .arg(total >= 0 ? QStringLiteral("+") : QString())
                             .arg(total / 1000000)
                             .arg(free / 1000000));
  totalMemLabel->setStyleSheet(memoryTotalStyle(total, free));
}
