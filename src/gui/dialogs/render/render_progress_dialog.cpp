/*
 * Shows a render job's bars and times and passes the button presses on to the callbacks in
 * Controls. begin() resets and opens the window; each progress report then adds the time since the
 * last look at the clock to elapsedMs, feeds RenderJobProgress and sets the bars from it. Pausing
 * books the time run so far, and resuming starts a new lap that drops the time since the last
 * look.
 */
#include "gui/dialogs/render/render_progress_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTime>

#include <utility>

#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/layout/progress_bar.h"

namespace {

constexpr int64_t kDayMs = 86400000;
constexpr int64_t kTimeRefreshMs = 500;

}  // namespace

QString formatElapsedTime(int64_t ms) {
  QString text;
  // QTime holds less than a day, so whole days are split off first: 90061000 ms is one day and
  // 3661000 ms, shown as "1:01:01:01".
  if (ms >= kDayMs) {
    text = QString::number(ms / kDayMs) + QLatin1Char(':');
    ms %= kDayMs;
  }
  return text + QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)).toString(QStringLiteral("HH:mm:ss"));
}

TirselRenderProgressDialog::TirselRenderProgressDialog(Controls controls_, bool consoleStatus, QWidget* parent)
    : TirselDarkDialog(parent),
      controls(std::move(controls_)),
      progress(consoleStatus),
      stopwatch(std::make_shared<KUtils::PreciseTimer>()) {
  // The lambda shares ownership of the stopwatch, so a copy of the clock keeps it alive.
  clockMs = [watch = stopwatch] { return watch->elapsed(KUtils::PreciseTimer::kMilliseconds); };
  // Only the buttons end the window.
  setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
  const QPalette& palette = makeDarkPalette();
  setStyleSheet(QStringLiteral("QDialog { background-color: %1; }").arg(palette.color(QPalette::Button).name()));

  abortButton = new QPushButton(tr("Abort"));
  abortButton->setObjectName(QStringLiteral("primaryRedButton"));
  pauseButton = new QPushButton(tr("Pause"));
  pauseButton->setObjectName(QStringLiteral("secondaryButton"));
  stopAndSaveButton = new QPushButton(tr("Stop and save"));
  stopAndSaveButton->setObjectName(QStringLiteral("secondaryButton"));
  totalLabel = new QLabel(tr("Total"));
  elapsedLabel = new QLabel;
  elapsedLabel->setMinimumWidth(150);
  remainingLabel = new QLabel;
  remainingLabel->setMinimumWidth(150);
  frameLabel = new QLabel;
  const auto bar = [&palette] {
    auto* made = new TirselProgressBar(palette.color(QPalette::Active, QPalette::Button));
    made->setRange(0, RenderJobProgress::kMaximum);
    made->setTextVisible(true);
    return made;
  };
  frameBar = bar();
  totalBar = bar();

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(12, 12, 12, 12);
  grid->addWidget(elapsedLabel, 1, 0);
  grid->addWidget(remainingLabel, 1, 1);
  grid->addWidget(frameLabel, 2, 0);
  grid->addWidget(frameBar, 2, 1);
  grid->addWidget(totalLabel, 3, 0);
  grid->addWidget(totalBar, 3, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(pauseButton);
  buttons->addWidget(stopAndSaveButton);
  buttons->addWidget(abortButton);
  grid->addLayout(buttons, 4, 0, 1, 2);

  // The window closes before the application hears of the decision.
  connect(abortButton, &QPushButton::clicked, this, &QDialog::reject);
  // Slots run in the order they were connected, so this connection has to come after the one to
  // reject(). The same holds for the stop-and-save pair.
  connect(abortButton, &QPushButton::clicked, this, [this] {
    if (controls.abort) controls.abort();
  });
  connect(stopAndSaveButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(stopAndSaveButton, &QPushButton::clicked, this, [this] {
    if (controls.abortAndSave) controls.abortAndSave();
  });
  connect(pauseButton, &QPushButton::clicked, this, &TirselRenderProgressDialog::onPause);
}

void TirselRenderProgressDialog::begin(int numFrames) {
  progress.begin(numFrames);
  // A single frame's share is the job's share, so a snapshot hides the total bar.
  const bool snapshot = numFrames == 1;
  if (snapshot) {
    frameLabel->setText(tr("HQ snapshot"));
    setWindowTitle(tr("Rendering HQ snapshot"));
  } else {
    frameLabel->setText(tr("HQ sequence frame 1 of %1").arg(numFrames));
    setWindowTitle(tr("Rendering HQ sequence"));
  }
  stopAndSaveButton->setVisible(snapshot);
  totalLabel->setVisible(!snapshot);
  totalBar->setVisible(!snapshot);
  frameBar->setValue(0);
  totalBar->setValue(0);
  pauseButton->setText(tr("Pause"));
  open();
  lastRefreshMs = 0;
  elapsedMs = 0;
  // Taken last, so neither the time before this job nor that spent opening the window counts as
  // elapsed.
  lap();
}

void TirselRenderProgressDialog::updateSnapshotProgress(int frame, int samples, int maxSamples) {
  elapsedMs += sinceLastQuery();
  // True only on a move to a later frame, so the caption begin() set stays during the first frame
  // and for a snapshot.
  if (progress.update(frame, samples, maxSamples))
    frameLabel->setText(tr("HQ sequence frame %1 of %2").arg(frame).arg(progress.frames()));
  frameBar->setValue(progress.frameShare());
  totalBar->setValue(progress.totalShare());
  if (elapsedMs > lastRefreshMs + kTimeRefreshMs) {
    lastRefreshMs = elapsedMs;
    const float percent = progress.percent();
    // Extrapolates at the average pace so far: 25 % after 10000 ms gives 4 * 10000 - 10000 = 30000
    // ms left. At 0 % there is no pace to go by, and 0 is shown.
    const int64_t remaining =
        percent > 0.0f ? static_cast<int64_t>((100.0f / percent) * float(elapsedMs) - float(elapsedMs)) : 0;
    elapsedLabel->setText(tr("Elapsed: ") + formatElapsedTime(elapsedMs));
    remainingLabel->setText(tr("Remaining: ") + formatElapsedTime(remaining));
  }
}

void TirselRenderProgressDialog::onPause() {
  // The button's caption is the pause state itself, which is why begin() puts "Pause" back.
  const bool pausing = pauseButton->text() == tr("Pause");
  pauseButton->setText(pausing ? tr("Resume") : tr("Pause"));
  // The callback runs before the clock is read, so on pausing its duration still counts as
  // elapsed, while on resuming the lap drops it.
  if (controls.pause) controls.pause(pausing);
  if (pausing)
    elapsedMs += sinceLastQuery();
  else
    lap();
}

int64_t TirselRenderProgressDialog::sinceLastQuery() {
  const int64_t now = clockMs();
  return now - std::exchange(lastQueryMs, now);
}

void TirselRenderProgressDialog::lap() { lastQueryMs = clockMs(); }
