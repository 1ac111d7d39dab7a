#pragma once
// The Details panel of a fur object: its basic, variation and distribution
// rows with statistics, and the list of objects the fur grows on. Its rows
// and list follow the object themselves; the panel does not observe it.

#include <QWidget>

#include "gui/object_panels/object_panel_frame.h"
#include "gui/property_links/panel_page.h"

class QTabWidget;
class TirselObjectListWidget;

namespace kldx {
class KeloFurEx;
}

class TirselKeloFurWidget final : public QWidget, public TirselTabbedInterface {
  Q_OBJECT

 public:
  TirselKeloFurWidget(QWidget* parent, const ObjectPanelServices& services, kldx::KeloFurEx& fur);

  QTabWidget* tabWidget() const override { return tabs; }
  TirselObjectListWidget* sourceList() const { return sources; }

 private:
  QTabWidget* tabs = nullptr;
  TirselObjectListWidget* sources = nullptr;
};
