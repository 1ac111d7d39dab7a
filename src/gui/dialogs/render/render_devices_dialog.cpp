/*
 * Lets the user tick and order the GPUs to render with, or leave the choice to the program.
 * fillDeviceList turns the device table into rows that carry their table index, and keeps the
 * resulting choice as a baseline. A tick by the user goes through onItemChanged, which holds the
 * total within the node limit. onApply reads the rows back in their order and emits the list if it
 * differs from the baseline; an empty list stands for automatic selection.
 */
#include "gui/dialogs/render/render_devices_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

#include "gui/dialogs/message_box.h"
#include "gui/widgets/layout/group_box.h"
#include "app/shell_text.h"

namespace {

// Limits the sum of nodes over the ticked rows, not the number of rows: one device of two linked
// GPUs uses it up.
constexpr int kMaxRenderNodes = 2;
// Index in the device table. The row number can't replace it, since some devices are skipped and
// the user can reorder the rest.
constexpr int kTableIndexRole = Qt::UserRole;
constexpr int kNodesRole = Qt::UserRole + 1;

// A partly checked row counts as ticked. Incompatible devices get no check state, which reads as
// unchecked, so they don't count.
bool ticked(const QListWidgetItem* item) { return item->checkState() != Qt::Unchecked; }

bool userCheckable(const QListWidgetItem* item) { return item->flags().testFlag(Qt::ItemIsUserCheckable); }

}  // namespace

TirselDevicesDialog::TirselDevicesDialog(QWidget* parent)
    : TirselDarkDialog(parent),
      limitText(tr("No more than %1 GPUs can be used!").arg(kMaxRenderNodes)),
      autoSelectedText(tr("Device was automatically selected")) {
  setWindowTitle(tr("Select Render Devices"));
  noteLabel = new QLabel(
      tr("Note on multi-GPU: Performance is limited by the interface connecting the GPUs (PCI-express or NVLINK). "
         "The maximum possible framerate depends on the resolution in this case."));
  noteLabel->setWordWrap(true);
  noteLabel->setEnabled(false);
  noteLabel->setObjectName(QStringLiteral("descriptionText"));
  warningLabel = new QLabel;
  warningLabel->setStyleSheet(QStringLiteral("QLabel { font: bold; color: orange; }"));

  auto* group = new QGroupBox(tr("Render devices"));
  auto* groupGrid = new TirselGroupBoxLayout(group);
  groupGrid->setContentsMargins(10, 35, 10, 10);
  autoBox = new QCheckBox(tr("Select automatically"));
  autoBox->setToolTip(tr("The best devices will be selected on startup."));
  deviceList = new QListWidget;
  const QString orderTip = tr("Change device order.\nThe primary (first) device has some additional load.");
  const auto orderButton = [&orderTip](const char* icon) {
    auto* button = new QPushButton(QIcon(QString::fromLatin1(icon)), QString());
    button->setToolTip(orderTip);
    button->setMaximumWidth(24);
    button->setEnabled(false);
    return button;
  };
  upButton = orderButton(":/res/icons/up_arrow_blue.svg");
  downButton = orderButton(":/res/icons/down_arrow_blue.svg");
  applyButton = new QPushButton(tr("Apply"));
  applyButton->setObjectName(QStringLiteral("primaryButton"));
  applyButton->setEnabled(false);

  groupGrid->addWidget(autoBox, 3, 0, 1, 2);
  groupGrid->addWidget(upButton, 3, 3);
  groupGrid->addWidget(downButton, 3, 4);
  groupGrid->addWidget(deviceList, 4, 0, 1, 5);
  auto* grid = new QGridLayout(this);
  grid->setSpacing(10);
  grid->addWidget(noteLabel, 0, 0, 1, 5);
  grid->addWidget(warningLabel, 1, 0, 1, 5);
  grid->addWidget(group, 2, 0, 1, 5);
  grid->addWidget(applyButton, 5, 3, 1, 2);
  resize(420, 240);

  connect(autoBox, &QCheckBox::toggled, this, &TirselDevicesDialog::onAutoToggled);
  connect(deviceList, &QListWidget::itemSelectionChanged, this, &TirselDevicesDialog::onSelectionChange);
  connect(deviceList, &QListWidget::itemChanged, this, &TirselDevicesDialog::onItemChanged);
  connect(upButton, &QPushButton::clicked, this, &TirselDevicesDialog::onOrderChange);
  connect(downButton, &QPushButton::clicked, this, &TirselDevicesDialog::onOrderChange);
  connect(applyButton, &QPushButton::clicked, this, &TirselDevicesDialog::onApply);
}

// Automatic mode needs no ticks, so Apply is enabled at once. Going back to manual recounts the
// ticks already in the list, and Apply stays off if there are none.
void TirselDevicesDialog::onAutoToggled(bool checked) {
  if (checked) {
    warningLabel->clear();
    deviceList->clearSelection();
    applyButton->setEnabled(true);
  } else {
    onItemChanged(nullptr);
  }
  deviceList->setEnabled(!autoBox->isChecked());
}

void TirselDevicesDialog::fillDeviceList(const AppRenderer::DeviceInfoTable& devices) {
  // With no selected device in the table the dialog starts in automatic mode; ticking the box runs
  // onAutoToggled, which disables the list.
  autoBox->setChecked(std::none_of(devices.begin(), devices.end(),
                                   [](const AppRenderer::DeviceInfo& device) { return device.selected; }));
  // The dialog's own changes reach no handler.
  const QSignalBlocker quiet(deviceList);
  for (int32_t i = 0; i < devices.count(); ++i) {
    const AppRenderer::DeviceInfo& device = devices[i];
    const QString name = qStringOf(device.name);
    if (name.contains(QLatin1String("Microsoft")) || device.hiddenFromCuda) continue;
    const int linked = static_cast<int>(device.nodeCount);
    // A count of 0 is taken as 1 and a count of 4 as 2, so a single device fits the limit by
    // itself.
    const int nodes = std::clamp(linked, 1, kMaxRenderNodes);
    QString text;
    QString toolTip;
    if (linked > kMaxRenderNodes) {
      text = tr("%1x linked (out of %2) ").arg(kMaxRenderNodes).arg(linked);
      toolTip = tr("No more than %1 of the GPUs can be used").arg(kMaxRenderNodes);
    } else if (linked > 1) {
      text = tr("%1x linked ").arg(linked);
    }
    text += name + QStringLiteral(" (%1 GB)").arg(double(device.memoryGB), 0, 'f', 1);
    auto* item = new QListWidgetItem(text, deviceList);
    item->setToolTip(toolTip);
    item->setData(kTableIndexRole, i);
    item->setData(kNodesRole, nodes);
    if (!device.compatible) {
      item->setFlags(Qt::NoItemFlags);
    } else if (device.selected) {
      item->setCheckState(Qt::Checked);
    } else if (device.used) {
      // In use without having been selected: shown half ticked, yet chosenDevices includes it in
      // manual mode. The tool-tip about the node limit, if set, takes precedence.
      item->setCheckState(Qt::PartiallyChecked);
      if (item->toolTip().isEmpty()) item->setToolTip(autoSelectedText);
    } else {
      item->setCheckState(Qt::Unchecked);
    }
  }
  // Has to follow the loop, since it reads the finished rows; onApply compares against it.
  shownSelection = chosenDevices();
}

// An arrow is enabled only if a checkable row lies on its side. With row 1 of three selected and
// row 0 incompatible, only the down arrow works.
void TirselDevicesDialog::onSelectionChange() {
  upButton->setEnabled(false);
  downButton->setEnabled(false);
  const QList<QListWidgetItem*> selected = deviceList->selectedItems();
  if (selected.isEmpty()) return;
  const int at = deviceList->row(selected.first());
  for (int row = 0; row < deviceList->count(); ++row) {
    if (row == at || !userCheckable(deviceList->item(row))) continue;
    (row < at ? upButton : downButton)->setEnabled(true);
  }
}

void TirselDevicesDialog::onOrderChange() {
  applyButton->setEnabled(true);
  const int row = deviceList->currentRow();
  if (row < 0) return;
  const int target = sender() == upButton ? row - 1 : row + 1;
  if (target < 0 || target >= deviceList->count()) return;
  // Taking the item out and putting it back would change the selection midway, so the signals are
  // held and onSelectionChange is called by hand at the end. Between the two calls the item
  // belongs to this method.
  const QSignalBlocker quiet(deviceList);
  QListWidgetItem* item = deviceList->takeItem(row);
  deviceList->insertItem(target, item);
  deviceList->setCurrentRow(target);
  onSelectionChange();
}

// The row just ticked takes priority: its nodes are counted first, then the others in row order,
// and those that no longer fit are unticked. With rows 0 and 1 ticked at one node each, ticking
// row 2 gives 1, then 2 with row 0, and row 1 would make 3, so it is cleared. After an untick, or
// with a null item, the ticks are only counted.
void TirselDevicesDialog::onItemChanged(QListWidgetItem* item) {
  warningLabel->clear();
  int total = 0;
  bool itemChecked = false;
  if (item) {
    // Clearing the tool-tip changes the item again: no second round.
    const QSignalBlocker quiet(deviceList);
    item->setSelected(true);
    if (item->toolTip() == autoSelectedText) item->setToolTip(QString());
    if (ticked(item)) {
      total = item->data(kNodesRole).toInt();
      itemChecked = true;
    }
  }
  for (int row = 0; row < deviceList->count(); ++row) {
    QListWidgetItem* other = deviceList->item(row);
    if (other == item || !ticked(other)) continue;
    const int nodes = other->data(kNodesRole).toInt();
    if (itemChecked && total + nodes > kMaxRenderNodes) {
      const QSignalBlocker quiet(deviceList);
      other->setCheckState(Qt::Unchecked);
      warningLabel->setText(limitText);
    } else {
      total += nodes;
    }
  }
  applyButton->setEnabled(total > 0);
}

// Table indices in row order, so moving a row changes the result even when the ticks stay the
// same: 0, 2 becomes 2, 0.
QList<int> TirselDevicesDialog::chosenDevices() const {
  QList<int> chosen;
  if (autoBox->isChecked()) return chosen;
  for (int row = 0; row < deviceList->count(); ++row)
    if (ticked(deviceList->item(row))) chosen.append(deviceList->item(row)->data(kTableIndexRole).toInt());
  return chosen;
}

void TirselDevicesDialog::onApply() {
  const QList<int> newSelection = chosenDevices();
  applyButton->setEnabled(false);
  // The choice in effect again changes nothing: there is nothing to restart
  // for.
  if (newSelection != shownSelection) {
    TirselMessageBox::showMessage(this, tr("Restart required"), tr("Changes require application restart to apply."),
                                  QMessageBox::Ok, TirselMessageBox::Info);
    // Updated before the signal, so applying the same choice again shows no second message and
    // emits nothing.
    shownSelection = newSelection;
    Q_EMIT deviceSelectionChanged(newSelection);
  }
  accept();
}
