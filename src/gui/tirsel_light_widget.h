#pragma once
// The property panel of one light, its rows linked to the light's
// properties through the link layer. In the light lister it shows one
// line (compact), the basic controls with the type's parameter rows
// (basic), or those and the advanced rows (advanced), under a fold-out
// header; in the outliner's Details box, and for the lister's sun, it is a
// tabbed panel. Rows are built the first time a mode or fold-out needs
// them. A panel may lead a group of lights: its rows drive the same
// properties of every member, whose own panels are hidden.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "gui/panels/lights/light_lister_entry.h"
#include "gui/panels/lights/light_parameter_rows.h"
#include "gui/property_links/panel_page.h"
#include "gui/property_links/ui_data.h"
#include "gui/widgets/values/slider_spinner.h"
#include "props/kldx_property.h"

namespace kldx {
struct Light;
}  // namespace kldx

class PropertyUILinksManager;
class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class RecentFilesAndMenu;
class TirselColorButton;
class TirselRolloutButton;
class TirselTristateCheckBox;

// What a light panel reaches beyond the link layer.
struct LightPanelServices {
  PropertyUILinksManager* links = nullptr;
  // The sun's position mode became animated geolocation or left it; a key
  // button stores the sun's present moment as its start or end key.
  std::function<void(int32_t sunId, bool animated)> sunAnimationToggled;
  std::function<void(int32_t sunId, bool startKey)> sunKeyStored;
  // The file rows' recent lists (photometric files, projector textures).
  RecentFilesAndMenu* iesRecentFiles = nullptr;
  RecentFilesAndMenu* projectorRecentFiles = nullptr;
  // The colour a colour button asks for; the toolkit's dialog when empty.
  std::function<QColor(const QColor& current)> chooseColor;
};

class TirselLightWidget final : public QWidget, public TirselTabbedInterface, public kldx::PropertyObserver {
  Q_OBJECT

 public:
  // `light`: what the lister knows of it (id, name, kind, sun); `record`
  // its property access record. `manyLights`: built folded, its rows made
  // when first opened.
  TirselLightWidget(QWidget* parent, LightPanelServices services, const ListedSceneLight& light, kldx::Light& record,
                    int mode, bool noUndo, bool buildNow, bool sunPanel, bool manyLights = false);
  ~TirselLightWidget() override;

  QTabWidget* tabWidget() const override { return tabs; }

  const ListedSceneLight& light() const { return entry; }
  int mode() const { return currentMode; }
  bool builtForManyLights() const { return manyLights; }
  bool isSunPanel() const { return sunPanel; }
  // The light's property list; null once the light is gone.
  kldx::PropertyList* properties() const;

  void setLightName(const QString& name);
  void updateHeaderText();
  void updateGroupUi();
  void updateGroupHighlight();
  void setHighlighted(bool on);
  bool highlighted() const { return isHighlighted; }
  bool selected = false;

  // Grouping: a member is hidden under its leader.
  TirselLightWidget* groupLeader() const { return leader; }
  const std::map<int32_t, TirselLightWidget*>& groupMembers() const { return group; }
  void addToGroup(TirselLightWidget& member);
  void removeFromGroup(TirselLightWidget* member);

  TirselTristateCheckBox* enabledBox() const { return enabledCheck; }
  TirselColorButton* colorButton() const { return colorPick; }
  TirselDoubleSliderSpinner* intensityControl() const { return intensity; }
  QLabel* typeLabel() const { return kindLabel; }
  TirselRolloutButton* rolloutButton() const { return rollout; }
  QCheckBox* groupedBox() const { return grouped; }
  QWidget* parameterBox() const { return parameterHolder; }
  QWidget* advancedBox() const { return advancedHolder; }
  QPushButton* startKeyButton() const { return startKey; }
  QPushButton* endKeyButton() const { return endKey; }
  // The widget of a property's row among the rows built; null for none.
  QWidget* propertyField(const char* key) const;

 public Q_SLOTS:
  void onMode(int newMode);
  void onUngroup(bool deletingAllLights);
  void onRollout(bool checked);

 public:
  // kldx::PropertyObserver
  void onPropertyOwnerDestroyed(kldx::PropertyList& list) override;
  void onPropertyChanged(kldx::Property& property) override;

 private:
  void buildBasicControls();
  void buildParameterRows();
  void buildAdvancedRows(int forMode);
  // Rows of the entries onto `page`.
  void addRows(PanelPage& page, const std::vector<LightRowEntry>& entries);
  void linkGroupMembers();
  void updateSunTabs();
  void updateSunKeyButtons();
  kldx::Property* property(const char* key) const;
  PanelPage newPage(QWidget* holder);
  QString groupedName() const;

  LightPanelServices services;
  ListedSceneLight entry;
  kldx::Light* record;
  kldx::PropertyOwner* owner;
  bool registered = false;
  int currentMode = 0;
  int initialMode;
  bool noUndo;
  bool sunPanel;
  bool manyLights;
  bool isHighlighted = false;
  TirselLightWidget* leader = nullptr;
  std::map<int32_t, TirselLightWidget*> group;
  LinkGroup* linkGroup = nullptr;
  QStackedWidget* stack;
  QTabWidget* tabs = nullptr;
  QPointer<QWidget> removedAdvancedPage;
  TirselRolloutButton* rollout = nullptr;
  QWidget* body = nullptr;
  QWidget* basicsBox = nullptr;
  QWidget* parameterHolder = nullptr;
  QWidget* advancedHolder = nullptr;
  QGridLayout* compactGrid = nullptr;
  QGridLayout* fullGrid = nullptr;
  QGridLayout* colorGrid = nullptr;
  QLabel* basicHeading = nullptr;
  TirselTristateCheckBox* enabledCheck = nullptr;
  QCheckBox* grouped = nullptr;
  TirselColorButton* colorPick = nullptr;
  TirselDoubleSliderSpinner* intensity = nullptr;
  QLabel* kindLabel = nullptr;
  QPushButton* startKey = nullptr;
  QPushButton* endKey = nullptr;
  QWidget* dateLabel = nullptr;
  QWidget* timeLabel = nullptr;
  // The rows built, by property key.
  std::map<QByteArray, UIData*> rows;
  bool parametersBuilt = false;
  bool advancedBuilt = false;
};
