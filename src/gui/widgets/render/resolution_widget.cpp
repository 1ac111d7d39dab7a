/*
 * Keeps a preset list, width, height, aspect and display ratio consistent while one of them is
 * edited. The handlers for presets, sizes and ratio block the signals of the boxes they write, so
 * one edit ends in one call of the owner's apply callback; an aspect edit gets there by changing
 * the width box. The owner reports the size in effect through setRenderSize, which together with
 * setViewportSize determines the ratio shown.
 */
#include "gui/widgets/render/resolution_widget.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

QToolButton* toggleButton(QWidget* parent, const QString& text, const char* icon) {
  auto* action = new QAction(QIcon(QString::fromLatin1(icon)), text, parent);
  action->setCheckable(true);
  action->setChecked(true);
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setFixedSize(24, 24);
  button->setDefaultAction(action);
  return button;
}

QSize presetSize(const QComboBox& combo) { return combo.currentData(Qt::UserRole).toSize(); }

}  // namespace

TirselResolutionWidget::TirselResolutionWidget(QComboBox* presetCombo_, ApplyResolution apply_,
                                               RefreshDisplay refreshDisplay_, QWidget* parent)
    : QWidget(parent),
      presetCombo(presetCombo_),
      widthSpin(new TirselIntSpinBox(this)),
      heightSpin(new TirselIntSpinBox(this)),
      aspectSpin(new TirselDoubleSpinBox(this)),
      ratioSpin(new TirselDoubleSpinBox(this)),
      apply(std::move(apply_)),
      refreshDisplay(std::move(refreshDisplay_)) {
  for (TirselIntSpinBox* box : {widthSpin, heightSpin}) {
    box->setRange(128, 16384);
    box->setSingleStep(4);
  }
  aspectSpin->setToolTip(tr("Aspect ratio"));
  // The lower bound is 128 / 16384, the narrowest shape the two size ranges allow.
  aspectSpin->setRange(0.0078125, 99.999);
  aspectSpin->setSingleStep(0.001);
  aspectSpin->setSuffix(QStringLiteral(":1"));
  // Matches the lock button, whose action starts checked.
  aspectSpin->setEnabled(false);
  ratioSpin->setToolTip(tr("Display to render ratio"));
  ratioSpin->setRange(0.01, 20);
  ratioSpin->setSingleStep(0.001);
  ratioSpin->setSuffix(QStringLiteral(":1"));
  lockButton = toggleButton(this, tr("Lock aspect"), ":/res/icons/lock.svg");
  fillButton = toggleButton(this, tr("Fill"), ":/res/icons/fill.svg");

  const QSize initial = presetSize(*presetCombo);
  if (initial.width() > 0 && initial.height() > 0) {
    widthSpin->setValue(initial.width());
    heightSpin->setValue(initial.height());
    aspectSpin->setValue(double(initial.width()) / initial.height());
  }

  // Connected after the initial values are in, so construction applies nothing.
  connect(presetCombo, &QComboBox::currentIndexChanged, this, &TirselResolutionWidget::onPresetChoice);
  connect(widthSpin, &QSpinBox::valueChanged, this, &TirselResolutionWidget::onValueChange);
  connect(heightSpin, &QSpinBox::valueChanged, this, &TirselResolutionWidget::onValueChange);
  connect(aspectSpin, &QDoubleSpinBox::valueChanged, this, &TirselResolutionWidget::onAspectChange);
  connect(ratioSpin, &QDoubleSpinBox::valueChanged, this, &TirselResolutionWidget::onZoomChange);
  // triggered carries the new checked state, so a checked lock disables the aspect box.
  connect(lockButton->defaultAction(), &QAction::triggered, aspectSpin, &QWidget::setDisabled);
  connect(fillButton->defaultAction(), &QAction::triggered, this, [this](bool checked) {
    ratioSpin->setEnabled(checked);
    if (refreshDisplay) refreshDisplay();
  });

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(2, 0, 0, 0);
  grid->setHorizontalSpacing(2);
  grid->setVerticalSpacing(8);
  grid->addWidget(widthSpin, 0, 0);
  grid->addWidget(heightSpin, 0, 1);
  grid->addWidget(lockButton, 0, 2);
  grid->addWidget(aspectSpin, 0, 3);
  grid->addWidget(new QLabel(tr("Display:Render ratio"), this), 1, 0, 1, 2);
  grid->addWidget(fillButton, 1, 2);
  grid->addWidget(ratioSpin, 1, 3);
}

// Also called with the stored size just to refresh the ratio: a viewport 540 high over a render
// height of 1080 shows 0.5. The ratio box is silenced, since its signal would make onZoomChange
// compute a new render size.
void TirselResolutionWidget::setViewportSize(QSize size) {
  viewportSize = size;
  if (renderSize.height() > 0) {
    const QSignalBlocker quiet(ratioSpin);
    ratioSpin->setValue(double(viewportSize.height()) / renderSize.height());
  }
  ratioSpin->setToolTip(tr("<p style='white-space:pre'>Display to render ratio.\nViewport resolution is <b>") +
                        QString::number(size.width()) + QStringLiteral(" x ") + QString::number(size.height()) +
                        QStringLiteral("</b>.</p>"));
}

void TirselResolutionWidget::setFill(bool fill) {
  QAction* action = fillButton->defaultAction();
  action->setChecked(fill);
  // setChecked emits toggled but not triggered, so the signal is sent by hand to run the Fill
  // handler.
  Q_EMIT action->triggered(fill);
  ratioSpin->setEnabled(fill);
}

// Writes the aspect and ratio boxes and leaves width and height alone. The blockers keep a report
// from starting another change. A size without height is still stored, after which setViewportSize
// leaves the ratio as it is.
void TirselResolutionWidget::setRenderSize(QSize size) {
  if (size == renderSize) return;
  renderSize = size;
  if (size.width() <= 0 || size.height() <= 0) return;
  const QSignalBlocker quietAspect(aspectSpin);
  const QSignalBlocker quietRatio(ratioSpin);
  aspectSpin->setValue(double(size.width()) / size.height());
  if (viewportSize.height() > 0) ratioSpin->setValue(double(viewportSize.height()) / size.height());
}

void TirselResolutionWidget::applyResolution() {
  if (apply) apply(widthSpin->value(), heightSpin->value());
}

void TirselResolutionWidget::onPresetChoice(int /*index*/) {
  const QSize size = presetSize(*presetCombo);
  if (size.width() <= 0 || size.height() <= 0) return;  // "Custom"
  // Unblocked, the width box would run onValueChange, which moves the combo off the preset just
  // chosen.
  const QSignalBlocker quietWidth(widthSpin);
  const QSignalBlocker quietHeight(heightSpin);
  const QSignalBlocker quietAspect(aspectSpin);
  widthSpin->setValue(size.width());
  heightSpin->setValue(size.height());
  aspectSpin->setValue(double(size.width()) / size.height());
  setViewportSize(viewportSize);
  applyResolution();
}

// With the lock on, the other side follows and is truncated: at aspect 1.5 a width of 1200 gives
// height 800, and a height of 601 gives width 901. sender() tells which box changed, so a direct
// call from outside a signal would adjust neither.
void TirselResolutionWidget::onValueChange(int value) {
  const QSignalBlocker quietCombo(presetCombo);
  presetCombo->setCurrentIndex(0);
  if (lockButton->defaultAction()->isChecked()) {
    const double aspect = aspectSpin->value();
    if (sender() == widthSpin) {
      const QSignalBlocker quiet(heightSpin);
      heightSpin->setValue(static_cast<int>(value / aspect));
    } else if (sender() == heightSpin) {
      const QSignalBlocker quiet(widthSpin);
      widthSpin->setValue(static_cast<int>(aspect * value));
    }
  } else {
    const QSignalBlocker quiet(aspectSpin);
    aspectSpin->setValue(double(widthSpin->value()) / heightSpin->value());
  }
  setViewportSize(viewportSize);
  applyResolution();
}

// The width box must keep its signal here: onValueChange is what applies the size. If the
// truncated width equals the present one, nothing is applied.
void TirselResolutionWidget::onAspectChange(double value) {
  widthSpin->setValue(static_cast<int>(heightSpin->value() * value));
}

// A larger ratio means a smaller render: a viewport 1920 wide at 1.5 gives width 1280, and aspect
// 1.6 then gives height 800. The height comes from the aspect box, not from the viewport. The
// boxes clamp what they are given: ratio 20 computes a width of 96 and applies 128.
void TirselResolutionWidget::onZoomChange(double zoom) {
  if (viewportSize.width() <= 0 || zoom <= 0) return;  // no viewport size yet: no ratio to follow
  const int width = static_cast<int>(viewportSize.width() / zoom);
  const int height = static_cast<int>(width / aspectSpin->value());
  if (width == widthSpin->value() && height == heightSpin->value()) return;
  const QSignalBlocker quietCombo(presetCombo);
  const QSignalBlocker quietWidth(widthSpin);
  const QSignalBlocker quietHeight(heightSpin);
  presetCombo->setCurrentIndex(0);
  widthSpin->setValue(width);
  heightSpin->setValue(height);
  applyResolution();
}
