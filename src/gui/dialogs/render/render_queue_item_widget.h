#pragma once
// One entry of the render queue in the render setup dialog: its name, an
// on/off check, thumbnail, summary and tool tip, and buttons that load it
// into the dialog, overwrite it from the dialog or delete it.

#include <QGroupBox>
#include <QVariant>

#include <memory>

#include "gui/dialogs/render/render_task_ui_data.h"

class QLabel;
class QToolButton;
class TirselDeleteToolButton;

class RenderQueueItemWidget : public QGroupBox {
  Q_OBJECT

 public:
  explicit RenderQueueItemWidget(std::shared_ptr<RenderTaskUiData> entry);

  // The title: the whole name when the row's title has room for it, else
  // elided in the middle to that room (the name's start and its end, where
  // queue entries' names differ, both show); the tool tip holds it whole.
  void updateTitle(const QString& name);
  void refresh();
  // "N/A" for an unset value, else "On" or "Off".
  static QString onOffText(const QVariant& value);

  const std::shared_ptr<RenderTaskUiData> entry;
  QLabel* const thumbnailLabel;
  QLabel* const summaryLabel;
  QToolButton* const editButton;
  QToolButton* const updateButton;
  TirselDeleteToolButton* const deleteButton;

 private:
  // The width the title may take beside the check box.
  int titleRoom() const;
  QString name;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 Q_SIGNALS:
  void loadTask(std::shared_ptr<RenderTaskUiData> task);
  void storeTask(std::shared_ptr<RenderTaskUiData> task);
  void deleteTask(std::shared_ptr<RenderTaskUiData> task);
};

// The camera type's name, empty for an unknown number.
QString cameraTypeText(int type);
// A frame rate in its shortest general notation.
QString fpsText(float fps);
