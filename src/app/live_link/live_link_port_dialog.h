#pragma once
// The live-link port dialog: the ports of live link 1, live link 2 and the
// command server, each from 1024 to 65535, with their defaults at hand; it
// is accepted only with three different ports.
#include <QDialog>
#include <QString>

#include <functional>

#include "gui/widgets/windows/dark_dialog.h"

class QPushButton;
class QSpinBox;

struct LiveLinkPorts {
  int link1 = 20701;
  int link2 = 20703;
  int command = 20702;
  bool operator==(const LiveLinkPorts&) const = default;
};

class LiveLinkPortDialog final : public TirselDarkDialog {
 public:
  // Shows why the ports are refused (title, text).
  using Refusal = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

  LiveLinkPortDialog(const LiveLinkPorts& current, QWidget* parent, Refusal refuse = {});

  LiveLinkPorts ports() const;
  QSpinBox& link1Box() { return *link1_; }
  QSpinBox& link2Box() { return *link2_; }
  QSpinBox& commandBox() { return *command_; }
  QPushButton& okButton() { return *ok_; }
  QPushButton& defaultButton() { return *defaults_; }
  QPushButton& cancelButton() { return *cancel_; }

 private:
  void tryAccept();

  Refusal refuse_;
  QSpinBox* link1_;
  QSpinBox* link2_;
  QSpinBox* command_;
  QPushButton* ok_;
  QPushButton* defaults_;
  QPushButton* cancel_;
};
