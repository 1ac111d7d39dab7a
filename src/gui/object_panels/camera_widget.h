#pragma once
// The Details panel of a camera object: its resolution with presets and a
// locked or free aspect ratio, its type and lens (perspective rows with the
// field-of-view or focal-length rows, or the orthographic width), its tilt
// and shift, and its exposure basics.

#include <QWidget>

#include "gui/object_panels/object_panel_frame.h"
#include "gui/property_links/panel_page.h"
#include "gui/widgets/values/spin_box.h"

class QAction;
class QTabWidget;
class TirselResolutionComboBox;

namespace kldx {
struct CameraProperties;
}

class TirselPropertyCameraWidget final : public QWidget,
                                         public kldx::PropertyObserver,
                                         public TirselTabbedInterface {
  Q_OBJECT

 public:
  static constexpr int kMinSide = 128;
  static constexpr int kMaxSide = 16384;

  // `owner` holds the properties of `props`.
  TirselPropertyCameraWidget(QWidget* parent, const ObjectPanelServices& services, kldx::PropertyOwner& owner,
                             const kldx::CameraProperties& props);
  ~TirselPropertyCameraWidget() override;

  QTabWidget* tabWidget() const override { return tabs; }
  TirselResolutionComboBox* presetChooser() const { return presetCombo; }
  QAction* aspectLock() const { return lockAction; }
  TirselDoubleSpinBox* aspectBox() const { return aspectSpin; }
  QWidget* perspectiveGroup() const { return perspectiveRows; }
  QWidget* orthographicGroup() const { return orthoRows; }
  QWidget* fieldOfViewGroup() const { return fieldOfViewRows; }
  QWidget* focalGroup() const { return focalRows; }

  void onPresetChosen();
  void onAspectEdited();
  void updateLensVisibility();

  void onPropertyOwnerDestroyed(kldx::PropertyList& list) override;
  void onPropertyChanged(kldx::Property& property) override;

 private:
  void buildResolutionTab();
  void buildTypeAndLensTab();
  void buildTiltAndShiftTab();
  void onResolutionPropertyChanged(bool widthChanged);
  int width() const;
  int height() const;

  ObjectPanelServices services;
  kldx::PropertyOwner& owner;
  const kldx::CameraProperties& props;
  QTabWidget* tabs = nullptr;
  TirselResolutionComboBox* presetCombo = nullptr;
  QAction* lockAction = nullptr;
  TirselDoubleSpinBox* aspectSpin = nullptr;
  QWidget* perspectiveRows = nullptr;
  QWidget* orthoRows = nullptr;
  QWidget* fieldOfViewRows = nullptr;
  QWidget* focalRows = nullptr;
  PanelObserverEntry entry;
};
