/*
 * Asks for the three ports in spin boxes and closes as accepted only when they all differ. The
 * boxes keep each port in range, so the check on OK has only to compare them with one another. The
 * dialog stores nothing itself: the caller reads ports() after it was accepted.
 */
#include "app/live_link/live_link_port_dialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include "gui/dialogs/message_box.h"

namespace {

constexpr int kLowestLiveLinkPort = 1024;
constexpr int kHighestLiveLinkPort = 65535;

QString portDialogText(const char* text) { return QCoreApplication::translate("LiveLinkPortDialog", text); }

QSpinBox* portBox(int port, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  // The range comes before the value, because a new spin box ends at 99 and would cut port 5000
  // down to that. A port outside the range is moved to its nearest end, so 80 shows as 1024.
  box->setRange(kLowestLiveLinkPort, kHighestLiveLinkPort);
  box->setValue(port);
  return box;
}

QPushButton* portButton(const char* text, const char* objectName, QWidget* parent) {
  auto* button = new QPushButton(portDialogText(text), parent);
  button->setObjectName(QString::fromLatin1(objectName));
  // Push buttons in a dialog are auto-default otherwise, and Enter typed in a port box could then
  // press one.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

LiveLinkPortDialog::LiveLinkPortDialog(const LiveLinkPorts& current, QWidget* parent, Refusal refuse)
    : TirselDarkDialog(parent),
      refuse_(refuse ? std::move(refuse)
                     : Refusal([](QWidget* owner, const QString& title, const QString& text) {
                         TirselMessageBox::critical(owner, title, text, QMessageBox::Ok);
                       })),
      link1_(portBox(current.link1, this)),
      link2_(portBox(current.link2, this)),
      command_(portBox(current.command, this)),
      ok_(portButton("OK", "primaryButton", this)),
      defaults_(portButton("Default", "secondaryButton", this)),
      cancel_(portButton("Cancel", "secondaryButton", this)) {
  setWindowTitle(portDialogText("Enter Live Link Ports"));
  auto* grid = new QGridLayout(this);
  int row = 0;
  for (const auto& [label, box] : {std::pair{"Port V1", link1_}, std::pair{"Port V2", link2_},
                                   std::pair{"Command port", command_}}) {
    grid->addWidget(new QLabel(portDialogText(label), this), row, 0);
    grid->addWidget(box, row, 2);
    ++row;
  }
  grid->addWidget(ok_, row, 0);
  grid->addWidget(defaults_, row, 1);
  grid->addWidget(cancel_, row, 2);
  connect(ok_, &QPushButton::clicked, this, &LiveLinkPortDialog::tryAccept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // This only fills the boxes with the values of a default-made LiveLinkPorts; the dialog stays
  // open, and Cancel still drops them.
  connect(defaults_, &QPushButton::clicked, this, [this] {
    const LiveLinkPorts standard;
    link1_->setValue(standard.link1);
    link2_->setValue(standard.link2);
    command_->setValue(standard.command);
  });
}

LiveLinkPorts LiveLinkPortDialog::ports() const { return {link1_->value(), link2_->value(), command_->value()}; }

void LiveLinkPortDialog::tryAccept() {
  const LiveLinkPorts chosen = ports();
  // Ports 5000, 5001 and 5000 fail on the first and third. The refusal is shown and the dialog
  // stays open with the numbers as entered.
  if (chosen.link1 != chosen.link2 && chosen.link1 != chosen.command && chosen.link2 != chosen.command) {
    accept();
    return;
  }
  refuse_(this, portDialogText("Error"), portDialogText("Conflicting ports selected."));
}
