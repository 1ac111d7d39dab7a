/*
 * Shows one render queue entry as a checkable row and turns clicks on it into signals. The
 * constructor lays out the controls, fills them through refresh() and then makes the connections.
 * refresh() carries data from the shared entry and its renderTask to the screen, rebuilding title,
 * check state, picture, summary and tool tip. In the other direction, the check box writes
 * taskEnabled straight into the entry, while loading, storing and deleting are left to the
 * receivers of the row's signals. The free functions turn frame rates and camera type numbers into
 * text.
 */
#include "gui/dialogs/render/render_queue_item_widget.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/buttons/delete_tool_button.h"
#include "app/shell_text.h"

// Seven significant digits hide the noise of widening a float: 29.97f is about 29.9699993 as a
// double but prints as "29.97", and 24 prints as "24".
QString fpsText(float fps) { return QString::number(double(fps), 'g', 7); }

QString cameraTypeText(int type) {
  // The position in this table is the camera type number, so the order matters. The macro only
  // marks the strings; translate() looks them up below, under the same context name.
  static const char* const names[] = {
      QT_TRANSLATE_NOOP("RenderQueueItemWidget", "Perspective"),
      QT_TRANSLATE_NOOP("RenderQueueItemWidget", "Cube 6x1"),
      QT_TRANSLATE_NOOP("RenderQueueItemWidget", "Stereo Cube 6x1"),
      QT_TRANSLATE_NOOP("RenderQueueItemWidget", "Spherical"),
      QT_TRANSLATE_NOOP("RenderQueueItemWidget", "Stereo Spherical"),
      QT_TRANSLATE_NOOP("RenderQueueItemWidget", "Orthographic")};
  if (type < 0 || type >= static_cast<int>(std::size(names))) return {};
  return QCoreApplication::translate("RenderQueueItemWidget", names[type]);
}

// Both the entry and its renderTask must be set, since refresh() dereferences them untested. The
// widgets start without a parent and become children of this box when the layout takes them.
RenderQueueItemWidget::RenderQueueItemWidget(std::shared_ptr<RenderTaskUiData> entry_)
    : entry(std::move(entry_)),
      thumbnailLabel(new QLabel),
      summaryLabel(new QLabel),
      editButton(new QToolButton),
      updateButton(new QToolButton),
      deleteButton(new TirselDeleteToolButton) {
  setCheckable(true);
  setObjectName("thumbnail");
  updateTitle(entry->taskName);
  auto* edit = new QAction(QIcon(":/res/icons/preferences_icon.svg"), tr("Edit settings in dialog"), this);
  editButton->setDefaultAction(edit);
  auto* update = new QAction(QIcon(":/res/icons/update_icon.svg"), tr("Update settings from dialog"), this);
  updateButton->setDefaultAction(update);
  deleteButton->setToolTip(tr("Delete from the queue."));
  for (QToolButton* button : {editButton, updateButton, static_cast<QToolButton*>(deleteButton)})
    button->setStyleSheet("padding: 2");
  auto* layout = new QGridLayout(this);
  layout->addWidget(thumbnailLabel, 0, 0, 3, 1);
  layout->addWidget(summaryLabel, 0, 1, 3, 1);
  layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Ignored), 0, 2);
  layout->addWidget(editButton, 0, 3);
  layout->addWidget(updateButton, 1, 3);
  layout->addWidget(deleteButton, 2, 3);
  layout->setContentsMargins(10, 35, 10, 10);
  layout->setHorizontalSpacing(5);
  layout->setVerticalSpacing(0);
  refresh();

  // Like the handlers below, this one holds its own shared_ptr, so the entry lives at least as
  // long as the connection.
  connect(this, &QGroupBox::toggled, this, [this, task = entry](bool checked) {
    task->taskEnabled = checked;
    // A checkable group box disables its children: the buttons stay usable.
    for (QToolButton* button : {editButton, updateButton, static_cast<QToolButton*>(deleteButton)})
      button->setEnabled(true);
  });
  connect(edit, &QAction::triggered, this, [this, task = entry] { Q_EMIT loadTask(task); });
  // Directly connected receivers of storeTask have finished when refresh() reads the entry, so the
  // row shows what they stored.
  connect(update, &QAction::triggered, this, [this, task = entry] {
    Q_EMIT storeTask(task);
    refresh();
  });
  connect(deleteButton, &TirselDeleteToolButton::deleteTriggered, this, [this, task = entry] {
    Q_EMIT deleteTask(task);
    // Destruction waits for the event loop because the button whose signal is being handled is a
    // child of this widget.
    deleteLater();
  });
}

void RenderQueueItemWidget::updateTitle(const QString& name_) {
  // The whole name is kept so that a row made wider again can elide from it, not from an already
  // shortened title.
  name = name_;
  setTitle(fontMetrics().elidedText(name, Qt::ElideMiddle, titleRoom()));
}

int RenderQueueItemWidget::titleRoom() const {
  // The row's width less its side margins, the check box and the gap after
  // it (the group box draws its title from its left margin).
  const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
  const int box = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
                  style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
  // With a width of 300, side margins of 10 and a 20 pixel box and gap, 260 remain; a row narrower
  // than its margins and box gets 0, not a negative width.
  return std::max(0, width() - margins.left() - margins.right() - box);
}

void RenderQueueItemWidget::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  updateTitle(name);
}

QString RenderQueueItemWidget::onOffText(const QVariant& value) {
  if (!value.isValid()) return QStringLiteral("N/A");
  return value.toBool() ? tr("On") : tr("Off");
}

void RenderQueueItemWidget::refresh() {
  const OfflineRenderTaskInfo& task = *entry->renderTask;
  updateTitle(entry->taskName);
  // Equal frame numbers mean a still image: 0 to 0 is a still, 0 to 100 a sequence.
  const bool sequence = task.firstFrame < task.endFrame;
  {
    const QSignalBlocker quiet(this);
    setChecked(entry->taskEnabled);
  }
  QPixmap picture = entry->thumbnail;
  if (picture.isNull()) {
    picture = QPixmap(144, 81);
    if (!sequence) {
      picture.fill(Qt::black);
    } else {
      picture.fill(Qt::transparent);
      QPainter painter(&picture);
      // The 81 pixel icon is centred: 144 * 0.21875 is 31.5, cut to 31, which leaves 32 pixels on
      // the right.
      QIcon(":/res/icons/animation_editor.svg").paint(&painter, QRect(int(picture.width() * 0.21875), 0, 81, 81));
      painter.setPen(makeDarkPalette().color(QPalette::Dark));
      painter.setBrush(Qt::NoBrush);
      // A one pixel outline extends one pixel past the rectangle's size, hence the subtraction.
      painter.drawRect(0, 0, picture.width() - 1, picture.height() - 1);
    }
  }
  thumbnailLabel->setPixmap(picture);
  const QString typeText = cameraTypeText(task.cameraType.toInt());
  const QString resolution = QStringLiteral("%1x%2").arg(task.width.toInt()).arg(task.height.toInt());
  QString frames;
  if (sequence)
    frames = task.frameList.isEmpty()
                 ? QStringLiteral("%1-%2\n@ %3 fps").arg(task.firstFrame).arg(task.endFrame).arg(fpsText(entry->fps))
                 : tr("Custom frame list");
  // The output's file name tells entries of one camera apart.
  const QString output = QFileInfo(QString::fromUtf8(task.outputFile.ptr() ? task.outputFile.ptr() : "")).fileName();
  QString summary = typeText + '\n' + resolution + '\n' + entry->taskSceneState;
  if (!frames.isEmpty()) summary += '\n' + frames;
  if (!output.isEmpty()) summary += '\n' + output;
  summaryLabel->setText(summary);

  QStringList tip;
  // The empty string becomes a blank line under the heading when the list is joined.
  tip << entry->taskName + (sequence ? tr(" [Sequence]") : tr(" [Still image]")) << QString();
  if (sequence) {
    if (!task.frameList.isEmpty())
      tip << tr("Custom frame list ") + QStringLiteral("(%1 %2)").arg(task.frameCount).arg(tr("frames"));
    else
      tip << tr("Frames: ") +
                 QStringLiteral("%1-%2 (%3 %4)").arg(task.firstFrame).arg(task.endFrame).arg(task.frameCount).arg(tr("total"));
    tip << QStringLiteral("FPS: %1").arg(fpsText(entry->fps));
  } else {
    tip << tr("Camera: ") + (entry->camera ? entry->camera->objectName() : QString());
  }
  tip << tr("Resolution: ") + resolution << tr("Scene State: ") + entry->taskSceneState
      << tr("Samples: ") + QString::number(task.samples) << tr("Camera type: ") + typeText
      << tr("Output file: ") + QString::fromUtf8(task.outputFile.ptr() ? task.outputFile.ptr() : "");
  if (task.outputVideoFile.length() > 0) tip << tr("Video file: ") + qStringOf(task.outputVideoFile);
  tip << tr("Denoiser: ") + onOffText(task.denoise) << tr("Denoiser anti-flicker: ") + onOffText(task.temporal)
      << tr("Light cache: ") + onOffText(task.lightCache);
  if (sequence) tip << tr("Motion blur: ") + onOffText(task.motionBlur);
  setToolTip(tip.join('\n'));
}
