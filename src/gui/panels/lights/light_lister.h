#pragma once
// The light lister of the Lights page: one row per light of the scene,
// filled from the scene's lights, lights that are instances of one another
// grouped under one row, filtered by name and kind, sorted, and switched,
// folded or put in another display mode all at once from its header. The
// rows are light panels linked to the lights' properties. GUI thread
// only.

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "gui/panels/lights/light_lister_entry.h"
#include "gui/property_links/recent_files_and_menu.h"
#include "gui/tirsel_light_widget.h"
#include "gui/panels/lister_header.h"


class QAbstractButton;
class QAction;
class QGridLayout;
class QMenu;
class QScrollArea;
class QWidget;

// What the lister reads of the scene and how its edits reach it.
class SceneLightListing {
 public:
  virtual ~SceneLightListing() = default;
  // The scene's lights in the order of its light list.
  virtual std::vector<ListedSceneLight> sceneLights() const { return {}; }
  // The groups of light ids that are instances of one another.
  virtual std::vector<std::vector<int32_t>> instancedLightGroups() const { return {}; }
  // The live-link host's state: 0 stopped, 1 listening, 2 a live link 1
  // session, 3 a live link 2 session.
  virtual int liveLinkState() const { return 0; }
  // The property access record of a listed light; null for a light the
  // scene does not have.
  virtual kldx::Light* lightRecord(int32_t /*id*/) { return nullptr; }
  // The link layer the lights' panels are built on; null: no panels.
  virtual PropertyUILinksManager* propertyLinks() { return nullptr; }
  // The sun's position mode became animated geolocation (or left it); a key
  // button stores the sun's present date and time as its start or end key.
  virtual void onSunGeoAnimationToggled(int32_t /*sunUid*/, bool /*enabled*/) {}
  virtual void onSunGeoAnimationUpdated(int32_t /*sunUid*/, bool /*startKeyframe*/) {}
  // The selected objects.
  virtual std::vector<int32_t> selectedObjectIds() const { return {}; }

 protected:
  SceneLightListing() = default;
  SceneLightListing(const SceneLightListing&) = default;
  SceneLightListing& operator=(const SceneLightListing&) = default;
};

// Any control may be missing.
struct LightListerWidgets {
  // The container whose grid holds the rows, and the area that scrolls it.
  QWidget* container = nullptr;
  QScrollArea* scrollArea = nullptr;
  // Shown once the first row is added.
  QWidget* header = nullptr;
  // The Environment page's sun group, which takes the sun's row.
  QGridLayout* sunGrid = nullptr;
  // "Compact", "Basic", "Advanced".
  QAbstractButton* compact = nullptr;
  QAbstractButton* basic = nullptr;
  QAbstractButton* advanced = nullptr;
  QAbstractButton* enableAll = nullptr;
  QAbstractButton* disableAll = nullptr;
  QAbstractButton* expandAll = nullptr;
  QAbstractButton* collapseAll = nullptr;
  // The search field and the type boxes in category order, and the filter
  // button's menu with the boxes' actions in the same order.
  ListerHeaderWidgets filter;
  QMenu* typeMenu = nullptr;
  std::vector<QAction*> typeActions;
  // The sort button's choice; by creation, ascending, when empty. A choice
  // on the button sorts the rows again.
  std::function<LightSortKey()> sortKey;
  TirselSortToolButton* sortButton = nullptr;
};

class LightLister {
 public:
  struct WindowHooks {
    // A status-bar text for `timeoutMs` (0 until replaced); empty clears.
    std::function<void(const QString& text, int timeoutMs)> showStatus;
    // A colour asked for a colour button; invalid when cancelled.
    std::function<QColor(const QColor& current)> chooseColor;
    // The display mode changed.
    std::function<void(int mode)> modeUsed;
    // The recent lists of photometric files and of projector textures.
    TirselRecentFiles* photometricFiles = nullptr;
    TirselRecentFiles* projectorFiles = nullptr;
    // Every light gets a row of its own: instances are not grouped.
    std::function<bool()> showAllLights;
    // A busy note over the window while long work runs, and its end.
    std::function<void(const QString& text)> showBusy;
    std::function<void()> endBusy;
  };

  LightLister(SceneLightListing& scene, const LightListerWidgets& widgets, WindowHooks hooks);
  ~LightLister();
  LightLister(const LightLister&) = delete;
  LightLister& operator=(const LightLister&) = delete;

  // Adds a row for each light of the scene that has none, drops the rows of
  // lights that are gone, groups the instances, filters and sorts.
  void rebuild();
  // The rows of the scene's lights; over 100 lights the status bar says so
  // and the rows are built in compact form.
  void initLightsUi();
  // False for a light kept out of the lister or already listed.
  bool addLightWidget(const ListedSceneLight& light, bool manyLights);
  TirselLightWidget* findLightWidget(int32_t id) const;
  // A light's panel in its details form, a child of `parent`; null for a
  // light the scene lacks.
  TirselLightWidget* makeDetailsPanel(int32_t id, QWidget& parent);
  // The row of a renamed light shows the scene's name for it.
  void updateLightName(int32_t id);
  void groupInstancedLights();
  // Every light listed alone, or instances grouped again.
  void onShowAllLightsChanged(bool showAll);
  ListerFilter lightFilterState() const;
  // The filter menu offers only the categories of listed lights, each with
  // its count; the boxes of absent ones stay checked.
  void showLightTypeMenu();
  void applyLightFilter(const ListerFilter& filter);
  void sortLightWidgets(const LightSortKey& key);
  // Sorted by the sort button's current choice.
  void resort();
  // The header's commands; none reaches the sun or a group's members.
  void onLightsMode(int mode);
  void onToggleAllLights(bool lightsOn);
  void onExpandAllLights(bool expand);
  void onUngroupSelectedLights();
  // Marks and highlights the rows of lights entering and leaving the
  // selection and scrolls to the first selected one.
  void updateLightSelection(const std::vector<int32_t>& selected, const std::vector<int32_t>& deselected);
  // The scene is closed: every row goes.
  void clear();

  int mode() const { return lightUIMode; }
  unsigned rowCount() const { return rows; }
  // The rows in the grid's order.
  std::vector<TirselLightWidget*> listedRows() const;

 private:
  QGridLayout* grid() const;
  void connectHeader();
  LightPanelServices panelServices();

  SceneLightListing& scene;
  LightListerWidgets widgets;
  WindowHooks hooks;
  std::unique_ptr<ListerHeader> header;
  // By object id; the sun's row is in it, outside the grid. The rows are
  // the container's children: the lister deletes them while they last.
  std::map<int32_t, QPointer<TirselLightWidget>> lightWidgets;
  std::unique_ptr<RecentFilesAndMenu> photometricMenu;
  std::unique_ptr<RecentFilesAndMenu> projectorMenu;
  unsigned rows = 0;
  int lightUIMode = LightUIBasic;
};
