// The duration dialog (an item's length in seconds, frames or, for a
// transition, the camera's move speed) and the range dialog (the played
// part of a camera shot). Every change applies at once; OK records one
// undo step, Cancel puts back the values of the opening.
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <cmath>
#include <memory>

#include "anim/animation_group.h"
#include "anim/camera_animation.h"
#include "gui/timeline/tirsel_animation_editor.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/values/spin_box.h"
#include "gui/widgets/windows/tool_dialog.h"

namespace {

// Both pointers are valid only while the dialog is open, as it deletes itself on closing. Callers
// count the grid's rows themselves and pass the next free one to addDialogButtons().
struct DialogParts {
  TirselToolDialog* dialog;
  TirselGroupBoxLayout* grid;
};

DialogParts makeDialog(QWidget* parent, const QString& title) {
  auto* dialog = new TirselToolDialog(false, false, parent);
  // The callers only show() the dialog and return, so closing must delete it. That also frees the
  // closures connected with it as context, and with them a record that OK did not hand on.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* box = new TirselGroupBox(title);
  box->setObjectName(QStringLiteral("toolBox"));
  auto* grid = new TirselGroupBoxLayout(box);
  grid->setContentsMargins(10, 35, 10, 10);
  auto* outer = new QGridLayout(dialog);
  outer->setSpacing(5);
  outer->addWidget(box, 0, 0);
  return {dialog, grid};
}

TirselDoubleSpinBox* secondsField(double low, double high, double value, const QString& suffix, double step = 0.1) {
  auto* field = new TirselDoubleSpinBox;
  // The decimals come first because the spin box rounds its range and value to them: at the
  // default two, a lowest value of 1/60 s would become 0.02 instead of 0.017. The range precedes
  // the value, which would otherwise be cut at the default 99.99.
  field->setDecimals(3);
  field->setRange(low, high);
  field->setSingleStep(step);
  field->setSuffix(suffix);
  field->setValue(value);
  return field;
}

TirselIntSpinBox* framesField(int low, int high, int value) {
  auto* field = new TirselIntSpinBox;
  field->setRange(low, high);
  field->setValue(value);
  return field;
}

// Sets one field from another's handler without running its own. Otherwise 1.03 s typed at 30 fps
// would give frame 30, whose handler would write 1.000 s back over the entry.
void setQuietly(QAbstractSpinBox* field, double value) {
  const QSignalBlocker blocked(field);
  if (auto* seconds = qobject_cast<QDoubleSpinBox*>(field))
    seconds->setValue(value);
  else if (auto* frames = qobject_cast<QSpinBox*>(field))
    frames->setValue(static_cast<int>(value));
}

// Cancel and OK in the last row; OK finishes the record (held by the
// dialog until then), Cancel runs `restore`.
template <typename Finish, typename Restore>
void addDialogButtons(DialogParts parts, int row, Finish finish, Restore restore) {
  auto* cancel = new QPushButton(QObject::tr("Cancel"));
  cancel->setObjectName(QStringLiteral("secondaryButton"));
  auto* ok = new QPushButton(QObject::tr("OK"));
  ok->setObjectName(QStringLiteral("primaryButton"));
  ok->setDefault(true);
  parts.grid->addWidget(cancel, row, 0);
  parts.grid->addWidget(ok, row, 1);
  TirselToolDialog* dialog = parts.dialog;
  QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, finish] {
    // The record must be finished before accept() closes the dialog, whose deletion releases the
    // closure that holds it.
    finish();
    dialog->accept();
  });
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog, restore] {
    restore();
    // Cancel ends in accept() as well, so the dialog's result does not tell the buttons apart;
    // only finish() and restore() do.
    dialog->accept();
  });
}

QLabel* framerateLabel(double fps) {
  auto* label = new QLabel(QObject::tr("%1 fps").arg(fps, 0, 'g'));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

}  // namespace

void TirselAnimationEditor::onDurationDialog(QPoint globalPos, Animation* anim) {
  if (!anim) return;
  // The item can be deleted while the dialog is open. The guard then turns null, and each handler
  // that touches the item tests it first.
  QPointer<Animation> item(anim);
  const double fps = root->fps();
  const double s0 = anim->start();
  const double d0 = anim->duration();
  // The record goes with the dialog unless OK hands it on.
  auto record = std::make_shared<std::unique_ptr<AnimationEditRecord>>(
      app.openEditRecord(this, "Changing animation duration", false));
  DialogParts parts = makeDialog(this, tr("Duration"));
  auto* transition = qobject_cast<CameraTransitionAnimation*>(anim);
  const double scale = app.sceneScale();
  const auto pathLengthAt = [transition](double t) {
    return transition ? pathLength(transition->buildPath(), 0.0, t) : 0.0;
  };
  // Measured once: the speed handler divides this fixed length by the speed entered.
  const double openedLength = pathLengthAt(d0);

  auto* duration = secondsField(1.0 / fps, 9999.0, d0, QStringLiteral(" s"));
  // The 0.001 keeps a whole frame number from being truncated to the one below: 0.29 s at 100 fps
  // computes as 28.999999999999996 and must give 29.
  auto* frames = framesField(1, 999999, static_cast<int>(d0 * fps + 0.001));
  int row = 0;
  parts.grid->addWidget(new QLabel(tr("Duration")), row, 0);
  parts.grid->addWidget(duration, row++, 1);
  parts.grid->addWidget(new QLabel(tr("Frames")), row, 0);
  parts.grid->addWidget(frames, row++, 1);
  TirselDoubleSpinBox* speed = nullptr;
  if (transition) {
    speed = secondsField(0.001, 9999.0, (d0 > 1e-6 ? openedLength / d0 : 0.0) * scale, QStringLiteral(" m/s"), 1.0);
    parts.grid->addWidget(new QLabel(tr("Move Speed")), row, 0);
    parts.grid->addWidget(speed, row++, 1);
  }
  parts.grid->addWidget(framerateLabel(fps), row++, 0, 1, 2);

  const bool byFrames = timeDisplay != Time;
  // Keeps the item's start and gives it at least one frame. Which of the two values counts depends
  // on the time display at the opening; the other is ignored.
  const auto apply = [item, fps, byFrames](double seconds, int n) {
    if (!item) return;
    if (byFrames)
      item->setSpanFrames(item->startFrame(), std::max(1, n));
    else
      item->setSpan(item->start(), std::max(1.0 / fps, seconds));
  };
  // Reads the duration back from the item, so it has to follow apply(). The item is tested before
  // pathLengthAt(), which holds the transition as a plain pointer.
  const auto refreshSpeed = [item, speed, pathLengthAt, scale] {
    if (!speed || !item) return;
    const double t = item->duration();
    setQuietly(speed, (t > 1e-6 ? pathLengthAt(t) / t : 0.0) * scale);
  };
  connect(duration, &QDoubleSpinBox::valueChanged, parts.dialog, [=](double v) {
    const int n = static_cast<int>(v * fps + 0.001);
    apply(v, n);
    setQuietly(frames, n);
    refreshSpeed();
  });
  connect(frames, &QSpinBox::valueChanged, parts.dialog, [=](int n) {
    apply(n / fps, n);
    setQuietly(duration, n / fps);
    refreshSpeed();
  });
  if (speed)
    connect(speed, &QDoubleSpinBox::valueChanged, parts.dialog, [=](double v) {
      // The inverse of the speed shown: a path of 10 units at scale 1 and 2 m/s takes 5 s. A path
      // without length gives 0, which apply() raises to one frame.
      const double u = openedLength > 1e-6 && scale > 0.0 ? openedLength / (v / scale) : 0.0;
      const int n = static_cast<int>(u * fps + 0.001);
      apply(u, n);
      setQuietly(frames, n);
      setQuietly(duration, u);
    });
  // A unique_ptr cannot be captured in a closure that gets copied, so the record sits in a
  // shared_ptr; finishRecord() empties the inner pointer.
  addDialogButtons(
      parts, row, [this, record] { finishRecord(*record); },
      [item, s0, d0] {
        // The seconds of the opening come back exactly, in every display.
        if (item) item->setSpan(s0, d0);
      });
  parts.dialog->move(globalPos - QPoint(0, 100));
  parts.dialog->show();
  parts.dialog->activateWindow();
}

void TirselAnimationEditor::onTrimRangeDialog(QPoint globalPos, Animation* anim) {
  auto* shot = qobject_cast<CameraAnimation*>(anim);
  if (!shot) return;
  QPointer<CameraAnimation> item(shot);
  const double fps = root->fps();
  const double trimStart0 = shot->trimStart();
  const double trimEnd0 = shot->trimEnd();
  auto record = std::make_shared<std::unique_ptr<AnimationEditRecord>>(
      app.openEditRecord(this, "Changing animation camera duration", false));
  DialogParts parts = makeDialog(this, tr("Animation range"));
  const double t0 = shot->start();
  const double t1 = shot->end();
  const int f0 = shot->startFrame();
  const int f1 = shot->endFrame();
  // Trims count inwards from the shot's ends, but the fields show times on the track: a shot from
  // 2 to 6 s with trims of 1 and 0.5 shows 3 and 5.5. The limits leave at least one frame between
  // start and end.
  auto* startTime = secondsField(t0, std::max(0.0, t1 - 1.0 / fps), t0 + trimStart0, QStringLiteral(" s"));
  auto* startFrame = framesField(f0, std::max(0, f1 - 1), f0 + shot->trimStartFrames());
  auto* endTime = secondsField(t0 + 1.0 / fps, t1, t1 - trimEnd0, QStringLiteral(" s"));
  auto* endFrame = framesField(f0 + 1, f1, f1 - shot->trimEndFrames());
  parts.grid->addWidget(new QLabel(tr("Start time")), 0, 0);
  parts.grid->addWidget(startTime, 0, 1);
  parts.grid->addWidget(new QLabel(tr("Start frame")), 1, 0);
  parts.grid->addWidget(startFrame, 1, 1);
  parts.grid->addWidget(new QLabel(tr("End time")), 2, 0);
  parts.grid->addWidget(endTime, 2, 1);
  parts.grid->addWidget(new QLabel(tr("End frame")), 3, 0);
  parts.grid->addWidget(endFrame, 3, 1);
  parts.grid->addWidget(framerateLabel(fps), 4, 0, 1, 2);

  const bool byFrames = timeDisplay != Time;
  const auto setStart = [item, byFrames](int n, double seconds) {
    if (!item) return;
    if (byFrames)
      item->setTrimStartFrames(n - item->startFrame());
    else
      item->setTrimStart(seconds - item->start());
  };
  const auto setEnd = [item, byFrames](int n, double seconds) {
    if (!item) return;
    if (byFrames)
      item->setTrimEndFrames(item->endFrame() - n);
    else
      item->setTrimEnd(item->end() - seconds);
  };
  // The end moved to or before the start: the start follows one frame
  // before it, on the shot too.
  const auto pullStart = [=](int n) {
    if (startFrame->value() < n) return;
    setQuietly(startFrame, n - 1);
    setQuietly(startTime, (n - 1) / fps);
    // The quiet changes above do not run the start's handlers, so the shot is set here directly.
    setStart(n - 1, (n - 1) / fps);
  };
  connect(startTime, &QDoubleSpinBox::valueChanged, parts.dialog, [=](double v) {
    const int n = static_cast<int>(v * fps + 0.001);
    // The end makes room before the start is stored: a start at frame 50 with the end at 45 moves
    // the end to 51. This setValue() is not quiet on purpose, as the end's handler stores the new
    // end and updates its time field.
    if (n >= endFrame->value()) endFrame->setValue(n + 1);
    setStart(n, v);
    setQuietly(startFrame, n);
  });
  connect(startFrame, &QSpinBox::valueChanged, parts.dialog, [=](int n) {
    if (n >= endFrame->value()) endFrame->setValue(n + 1);
    setStart(n, n / fps);
    setQuietly(startTime, n / fps);
  });
  connect(endTime, &QDoubleSpinBox::valueChanged, parts.dialog, [=](double v) {
    const int n = static_cast<int>(v * fps + 0.001);
    pullStart(n);
    setEnd(n, v);
    setQuietly(endFrame, n);
  });
  connect(endFrame, &QSpinBox::valueChanged, parts.dialog, [=](int n) {
    pullStart(n);
    setEnd(n, n / fps);
    setQuietly(endTime, n / fps);
  });
  addDialogButtons(
      parts, 5, [this, record] { finishRecord(*record); },
      [item, trimStart0, trimEnd0] {
        if (!item) return;
        item->setTrimStart(trimStart0);
        item->setTrimEnd(trimEnd0);
      });
  parts.dialog->move(globalPos - QPoint(0, 150));
  parts.dialog->show();
  parts.dialog->activateWindow();
}
