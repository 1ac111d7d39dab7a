#pragma once
// The choice of the GPUs that render and their order, or the program's own
// choice; it takes effect at the next start. At most two GPUs render, a
// linked adapter counting with its nodes.

#include <QList>

#include "gui/widgets/windows/dark_dialog.h"
#include "kldx/device/app_renderer.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class TirselDevicesDialog : public TirselDarkDialog {
  Q_OBJECT
 public:
  explicit TirselDevicesDialog(QWidget* parent);

  // Appends an item per offered device; called once the renderer knows its
  // devices.
  void fillDeviceList(const AppRenderer::DeviceInfoTable& devices);

  QLabel* noteLabel = nullptr;
  QLabel* warningLabel = nullptr;
  QCheckBox* autoBox = nullptr;
  QListWidget* deviceList = nullptr;
  QPushButton* upButton = nullptr;
  QPushButton* downButton = nullptr;
  QPushButton* applyButton = nullptr;
  const QString limitText;
  const QString autoSelectedText;

 Q_SIGNALS:
  // The chosen devices' table indexes in list order; empty: automatic.
  void deviceSelectionChanged(QList<int> newSelection);

 public Q_SLOTS:
  void onSelectionChange();
  void onOrderChange();
  // The two-GPU rule: the item just ticked stays, the others in list order
  // as long as they fit.
  void onItemChanged(QListWidgetItem* item);
  void onApply();

 private:
  void onAutoToggled(bool checked);
  // The devices the list and the box choose, as deviceSelectionChanged
  // gives them.
  QList<int> chosenDevices() const;

  // The choice the list was filled with, or last applied.
  QList<int> shownSelection;
};
