/*
 * Keeps a row widget for each listed light in a map by object id, and places all rows but the
 * sun's in the container's grid. A rebuild deletes the rows of vanished lights, adds missing ones,
 * groups instances and filters last, since the filter depends on the groups. Grouping, filtering
 * and sorting all work on the same rows: the filter changes visibility, and sorting changes grid
 * positions. The map holds guarded pointers because Qt parents may destroy rows first, so a null
 * entry counts as a light without a row.
 */
#include "gui/panels/lights/light_lister.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QMenu>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <set>

#include "gui/property_links/property_ui_links_manager.h"
#include "gui/widgets/buttons/rollout_button.h"
#include "props/kldx_property_desc.h"

namespace {

// Over this many lights the rows are built compact and the user is told.
constexpr size_t kManyLightsThreshold = 100;
// Ungrouping shows a busy note for a group over this many members or work
// over this many milliseconds.
constexpr size_t kLargeLightGroup = 100;
constexpr qint64 kSlowUngroupMs = 100;

// For the sun's row alone, which sits in another page's group and lets that background show
// through.
constexpr const char* kSunRowStyle =
    "QTabWidget::pane, QTabBar::tab, QScrollArea { background-color: transparent; } QTabBar::tab { max-width: 16px; "
    "padding: 5px;} QScrollArea#scrollAreaForBasicDetailsTab { padding-left: 0px; } ";

// The lambda takes no argument, so the checked flag that `clicked` carries is dropped and any
// plain action fits.
void connectLightListerButton(QAbstractButton* button, std::function<void()> action) {
  if (button != nullptr) QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
}

}  // namespace

LightLister::LightLister(SceneLightListing& scene_, const LightListerWidgets& widgets_, WindowHooks hooks_)
    : scene(scene_), widgets(widgets_), hooks(std::move(hooks_)) {
  if (hooks.photometricFiles != nullptr) photometricMenu = std::make_unique<RecentFilesAndMenu>(*hooks.photometricFiles);
  if (hooks.projectorFiles != nullptr) projectorMenu = std::make_unique<RecentFilesAndMenu>(*hooks.projectorFiles);
  // A layout already on the container is kept. If it is not a grid, grid() returns null and no row
  // but the sun's can be added.
  if (widgets.container != nullptr && widgets.container->layout() == nullptr) {
    auto* rowsGrid = new QGridLayout(widgets.container);
    rowsGrid->setSpacing(4);
    rowsGrid->setContentsMargins(0, 0, 0, 0);
  }
  connectHeader();
}

// The rows are children of the container, not of the lister, yet they hold callbacks and menu
// pointers into it. They must go here, before the members are destroyed.
LightLister::~LightLister() { clear(); }

void LightLister::connectHeader() {
  connectLightListerButton(widgets.compact, [this] { onLightsMode(LightUICompact); });
  connectLightListerButton(widgets.basic, [this] { onLightsMode(LightUIBasic); });
  connectLightListerButton(widgets.advanced, [this] { onLightsMode(LightUIAdvanced); });
  connectLightListerButton(widgets.enableAll, [this] { onToggleAllLights(true); });
  connectLightListerButton(widgets.disableAll, [this] { onToggleAllLights(false); });
  connectLightListerButton(widgets.expandAll, [this] { onExpandAllLights(true); });
  connectLightListerButton(widgets.collapseAll, [this] { onExpandAllLights(false); });
  // Without a search field or type boxes there is no header object, and lightFilterState falls
  // back to a default filter.
  if (widgets.filter.search != nullptr || !widgets.filter.types.empty())
    header = std::make_unique<ListerHeader>(widgets.filter, [this](const ListerFilter& filter) { applyLightFilter(filter); });
  if (widgets.typeMenu != nullptr)
    QObject::connect(widgets.typeMenu, &QMenu::aboutToShow, widgets.typeMenu, [this] { showLightTypeMenu(); });
  if (widgets.sortButton != nullptr) widgets.sortButton->onChanged = [this] { resort(); };
}

QGridLayout* LightLister::grid() const {
  return widgets.container != nullptr ? qobject_cast<QGridLayout*>(widgets.container->layout()) : nullptr;
}

// With rows for lights 1, 2 and 4 and a scene of 1, 2 and 3, row 4 is deleted, row 3 is added and
// rows 1 and 2 stay as they are, with their fold state.
void LightLister::rebuild() {
  const std::vector<ListedSceneLight> lights = scene.sceneLights();
  std::set<int32_t> present;
  for (const ListedSceneLight& light : lights) present.insert(light.id);
  for (auto it = lightWidgets.begin(); it != lightWidgets.end();) {
    if (present.contains(it->first)) {
      ++it;
      continue;
    }
    // The pointer is null if the row has already gone with its parent; deleting null does nothing
    // and the entry is still erased.
    delete it->second.data();
    it = lightWidgets.erase(it);
  }
  initLightsUi();
  groupInstancedLights();
  // Grouping hid members and changed what the leaders' names match.
  applyLightFilter(lightFilterState());
}

void LightLister::initLightsUi() {
  const std::vector<ListedSceneLight> lights = scene.sceneLights();
  // Exactly 100 lights still count as few; 101 is the first number that gets compact rows.
  const bool manyLights = lights.size() > kManyLightsThreshold;
  if (manyLights) {
    if (hooks.showStatus) hooks.showStatus(QCoreApplication::translate("LightLister", "Initializing UI for lights..."), 10000);
    // Lets the status text paint before the long loop blocks the thread; user input is held back
    // meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  const bool liveLink1Session = scene.liveLinkState() == 2;
  bool added = false;
  for (const ListedSceneLight& light : lights) {
    if (liveLink1Session && light.keptOutDuringLiveLink1) continue;
    // The call stands before `|| added` on purpose: the other way round, short-circuiting would
    // stop adding rows after the first success.
    added = addLightWidget(light, manyLights) || added;
  }
  // Filtering and sorting run once after the loop, not per row, and are skipped when nothing was
  // added.
  if (added) {
    applyLightFilter(lightFilterState());
    resort();
  }
  if (manyLights && hooks.showStatus) hooks.showStatus(QString(), 0);
}

bool LightLister::addLightWidget(const ListedSceneLight& light, bool manyLights) {
  // An entry whose row was destroyed reads as null here, so such a light can be added again; the
  // assignment at the end replaces the dead pointer.
  if (light.keptOutOfLister || findLightWidget(light.id) != nullptr) return false;
  kldx::Light* record = scene.lightRecord(light.id);
  if (record == nullptr || scene.propertyLinks() == nullptr) return false;
  TirselLightWidget* row = nullptr;
  if (light.sun) {
    QWidget* parent = widgets.sunGrid != nullptr ? widgets.sunGrid->parentWidget() : nullptr;
    if (parent == nullptr) return false;
    // The new name goes into a copy, so it reaches the row and leaves the scene's own light name
    // alone.
    ListedSceneLight sun = light;
    sun.name = QCoreApplication::translate("LightLister", "Sun light");
    row = new TirselLightWidget(parent, panelServices(), sun, *record, LightUIDetails, false, true, true, manyLights);
    row->setStyleSheet(QString::fromLatin1(kSunRowStyle));
    widgets.sunGrid->addWidget(row, 1, 0, 1, 2, Qt::AlignTop);
  } else {
    QGridLayout* rowsGrid = grid();
    if (rowsGrid == nullptr) return false;
    row = new TirselLightWidget(widgets.container, panelServices(), light, *record, lightUIMode, false, !manyLights,
                                false, manyLights);
    // `rows` counts the rows added since the last clear and does not drop when one is deleted, so
    // the next position is free. After three rows and one deletion the new row goes to grid row 3,
    // and the next sort closes the gap.
    rowsGrid->addWidget(row, static_cast<int>(rows++), 0, 1, 2);
    if (widgets.header != nullptr) widgets.header->show();
  }
  lightWidgets[light.id] = row;
  return true;
}

// The callbacks capture the lister, so a panel built with these services must not use them after
// the lister is gone. The menu pointers are null when the window gave no recent list.
LightPanelServices LightLister::panelServices() {
  LightPanelServices services;
  services.links = scene.propertyLinks();
  services.chooseColor = hooks.chooseColor;
  services.iesRecentFiles = photometricMenu.get();
  services.projectorRecentFiles = projectorMenu.get();
  services.sunAnimationToggled = [this](int32_t id, bool animated) { scene.onSunGeoAnimationToggled(id, animated); };
  services.sunKeyStored = [this](int32_t id, bool startKey) { scene.onSunGeoAnimationUpdated(id, startKey); };
  return services;
}

// The panel is not entered in the map: `parent` owns it, and filtering, sorting, mode changes and
// clear() pass it by.
TirselLightWidget* LightLister::makeDetailsPanel(int32_t id, QWidget& parent) {
  const std::vector<ListedSceneLight> lights = scene.sceneLights();
  const auto light = std::find_if(lights.begin(), lights.end(), [id](const ListedSceneLight& l) { return l.id == id; });
  kldx::Light* record = light != lights.end() ? scene.lightRecord(id) : nullptr;
  if (record == nullptr || scene.propertyLinks() == nullptr) return nullptr;
  return new TirselLightWidget(&parent, panelServices(), *light, *record, LightUIDetails, false, true, false);
}

TirselLightWidget* LightLister::findLightWidget(int32_t id) const {
  const auto found = lightWidgets.find(id);
  return found != lightWidgets.end() ? found->second.data() : nullptr;
}

void LightLister::updateLightName(int32_t id) {
  TirselLightWidget* row = findLightWidget(id);
  // The sun's panel keeps its own name.
  if (row == nullptr || row->light().sun) return;
  for (const ListedSceneLight& light : scene.sceneLights())
    if (light.id == id) row->setLightName(light.name);
}

// Brings the groups in line with the scene without rebuilding them: the first id of a group leads,
// and members already under the right leader are left alone. Nothing happens while all lights are
// to be shown singly.
void LightLister::groupInstancedLights() {
  if (lightWidgets.empty() || (hooks.showAllLights && hooks.showAllLights())) return;
  std::set<int32_t> grouped;
  for (const std::vector<int32_t>& group : scene.instancedLightGroups()) {
    // The size test comes first because front() on an empty group is undefined. If the first light
    // has no row, the whole group is skipped.
    TirselLightWidget* leader = group.size() >= 2 ? findLightWidget(group.front()) : nullptr;
    if (leader == nullptr || leader->light().sun) continue;
    // A leader may not itself be a member, so it leaves its former group before it takes members.
    if (TirselLightWidget* outer = leader->groupLeader(); outer != nullptr) outer->removeFromGroup(leader);
    grouped.insert(group.front());
    for (size_t index = 1; index < group.size(); ++index) {
      TirselLightWidget* member = findLightWidget(group[index]);
      if (member == nullptr || member->light().sun) continue;
      if (member->groupLeader() != leader) leader->addToGroup(*member);
      grouped.insert(group[index]);
    }
  }
  // Rows that no present group names leave their old one. If group 1, 2, 3 shrinks to 1, 2, row 3
  // still has leader 1 but is not in `grouped`, so it is released here.
  for (const auto& [id, row] : lightWidgets) {
    if (row == nullptr || grouped.contains(id)) continue;
    if (TirselLightWidget* leader = row->groupLeader(); leader != nullptr) leader->removeFromGroup(row);
  }
}

void LightLister::onShowAllLightsChanged(bool showAll) {
  if (showAll) {
    QElapsedTimer clock;
    clock.start();
    bool busy = false;
    // The busy note lets the event loop run, and a scene load there rebuilds
    // the rows: walk a copy whose guarded pointers tell of rows gone since.
    std::vector<QPointer<TirselLightWidget>> rows;
    rows.reserve(lightWidgets.size());
    for (const auto& [id, row] : lightWidgets) rows.push_back(row);
    for (const QPointer<TirselLightWidget>& row : rows) {
      if (row == nullptr) continue;
      // The note appears at most once: before a group of 101 or more members, or at the first row
      // reached after 100 ms of work.
      if (!busy && (row->groupMembers().size() > kLargeLightGroup || clock.elapsed() > kSlowUngroupMs)) {
        busy = true;
        if (hooks.showBusy) hooks.showBusy(QCoreApplication::translate("LightLister", "Updating UI..."));
        // showBusy may have let this very row be deleted, so the pointer is tested again before
        // use.
        if (row == nullptr) continue;
      }
      row->onUngroup(false);
    }
    if (busy && hooks.endBusy) hooks.endBusy();
  } else {
    groupInstancedLights();
  }
  applyLightFilter(lightFilterState());
}

// Counts what the grid holds, whether shown or filtered out; the sun lies outside the grid and is
// not counted.
void LightLister::showLightTypeMenu() {
  if (widgets.typeMenu == nullptr) return;
  std::array<int, kLightFilterCategories> counts{};
  for (const TirselLightWidget* row : listedRows()) {
    // The cast turns a negative category into a huge number, so the one bound check below rejects
    // both ends.
    const auto category = static_cast<size_t>(lightFilterCategory(row->light().type, row->light().disc));
    if (category < counts.size()) ++counts[category];
  }
  // All entries are taken out and the needed ones appended again, which keeps them in category
  // order. removeAction does not delete them.
  for (QAction* action : widgets.typeActions) widgets.typeMenu->removeAction(action);
  const size_t entries = std::min(widgets.typeActions.size(), widgets.filter.types.size());
  for (size_t category = 0; category < entries && category < counts.size(); ++category) {
    QCheckBox* box = widgets.filter.types[category];
    box->setText(QStringLiteral("%1 (%2)").arg(lightFilterCategoryName(static_cast<int>(category))).arg(counts[category]));
    if (counts[category] > 0) {
      widgets.typeMenu->addAction(widgets.typeActions[category]);
    } else {
      // The box has no menu entry now, so an unchecked one could not be checked again by the user.
      // Its signals are blocked so that this does not pass for a filter choice.
      const QSignalBlocker quiet(box);
      box->setChecked(true);
    }
  }
}

ListerFilter LightLister::lightFilterState() const { return header ? header->state() : ListerFilter{}; }

void LightLister::applyLightFilter(const ListerFilter& filter) {
  const auto named = [&filter](const TirselLightWidget& row) {
    return row.light().name.contains(filter.search, Qt::CaseInsensitive);
  };
  for (TirselLightWidget* row : listedRows()) {
    // Grouped members are left to their leader, whose row stands for them.
    if (row->groupLeader() != nullptr) continue;
    bool match = filter.search.isEmpty() || named(*row);
    if (!match) {
      const auto& members = row->groupMembers();
      // A leader also matches through a member's name: searching "lamp" shows the row "Spot" if it
      // groups a "Desk Lamp". The type test below looks at the leader alone.
      match = std::any_of(members.begin(), members.end(), [&named](const auto& member) { return named(*member.second); });
    }
    if (match && !filter.allTypes) {
      const auto category = static_cast<size_t>(lightFilterCategory(row->light().type, row->light().disc));
      match = category < filter.shown.size() && filter.shown[category];
    }
    row->setVisible(match);
  }
}

std::vector<TirselLightWidget*> LightLister::listedRows() const {
  std::vector<std::pair<int, TirselLightWidget*>> placed;
  if (QGridLayout* rowsGrid = grid(); rowsGrid != nullptr) {
    for (int index = 0; index < rowsGrid->count(); ++index) {
      auto* row = qobject_cast<TirselLightWidget*>(rowsGrid->itemAt(index)->widget());
      if (row == nullptr) continue;
      int gridRow = 0, column = 0, rowSpan = 0, columnSpan = 0;
      // Item indices in a grid layout follow insertion, not position, so the row number is fetched
      // for the sort below.
      rowsGrid->getItemPosition(index, &gridRow, &column, &rowSpan, &columnSpan);
      placed.emplace_back(gridRow, row);
    }
  }
  std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TirselLightWidget*> ordered;
  for (const auto& [gridRow, row] : placed) ordered.push_back(row);
  return ordered;
}

void LightLister::sortLightWidgets(const LightSortKey& key) {
  QGridLayout* rowsGrid = grid();
  if (rowsGrid == nullptr) return;
  std::vector<TirselLightWidget*> ordered = listedRows();
  const auto before = [&key](const TirselLightWidget* a, const TirselLightWidget* b) {
    // Names compare byte by byte: "B" before "a" before "b".
    if (key.method == 1) return a->light().name.toUtf8() < b->light().name.toUtf8();
    // Any method other than 1 sorts by id.
    return a->light().id < b->light().id;
  };
  std::stable_sort(ordered.begin(), ordered.end(), [&](const TirselLightWidget* a, const TirselLightWidget* b) {
    // Descending swaps the arguments instead of negating the result: a negated comparison would
    // call equal names less than each other, which a sort must not be given. Equal names keep
    // their present order either way.
    return key.descending ? before(b, a) : before(a, b);
  });
  // All rows leave the layout before the first is placed again, so no cell holds two. The widgets
  // themselves live on, and the new positions run from 0 without gaps.
  for (TirselLightWidget* row : ordered) rowsGrid->removeWidget(row);
  int gridRow = 0;
  for (TirselLightWidget* row : ordered) rowsGrid->addWidget(row, gridRow++, 0, 1, 2);
}

void LightLister::resort() { sortLightWidgets(widgets.sortKey ? widgets.sortKey() : LightSortKey{}); }

void LightLister::onLightsMode(int mode) {
  if (mode == lightUIMode) return;
  // Stored for rows added later too, as addLightWidget builds them in this mode.
  lightUIMode = mode;
  for (QAbstractButton* fold : {widgets.expandAll, widgets.collapseAll})
    if (fold != nullptr) fold->setEnabled(mode != LightUICompact);
  // Grouped members are in the map as well and change mode along with their leaders; the sun keeps
  // its details form.
  for (const auto& [id, row] : lightWidgets)
    if (row != nullptr && !row->light().sun) row->onMode(mode);
  if (hooks.modeUsed) hooks.modeUsed(mode);
}

void LightLister::onToggleAllLights(bool lightsOn) {
  // One step of the scene history switches every light that changes.
  std::vector<kldx::Property*> switched;
  std::vector<kldx::PropertyOwner*> owners;
  const auto take = [&](TirselLightWidget& panel) {
    kldx::PropertyList* list = panel.properties();
    kldx::Property* enabled = list != nullptr ? list->find("enabled") : nullptr;
    // Lights already in the wanted state are left out, so that the history step holds real changes
    // only.
    if (enabled == nullptr || enabled->value() == kldx::Variant(lightsOn)) return;
    switched.push_back(enabled);
    owners.push_back(list->owner());
  };
  for (const auto& [id, row] : lightWidgets) {
    // Members are skipped here because the inner loop reaches them through their leader; otherwise
    // they would be taken twice.
    if (row == nullptr || row->groupLeader() != nullptr || row->isSunPanel()) continue;
    take(*row);
    for (const auto& [memberId, member] : row->groupMembers()) take(*member);
  }
  // Returning before the bracket opens keeps an empty step out of the history.
  if (switched.empty()) return;
  PropertyUILinksManager* links = scene.propertyLinks();
  // The bracket must stay alive until the loop below has set every value; it closes when the
  // function returns.
  const PropertyUndoAndStatesRAII bracket(links != nullptr ? links->recording() : nullptr, owners);
  for (kldx::Property* enabled : switched) enabled->setValue(kldx::Variant(lightsOn));
}

void LightLister::onExpandAllLights(bool expand) {
  for (const auto& [id, row] : lightWidgets) {
    if (row == nullptr || row->groupLeader() != nullptr || row->light().sun) continue;
    // A row's fold state is its rollout button's check state, checked meaning expanded.
    if (row->rolloutButton()->isChecked() != expand) row->rolloutButton()->setChecked(expand);
  }
}

void LightLister::onUngroupSelectedLights() {
  for (const int32_t id : scene.selectedObjectIds()) {
    TirselLightWidget* row = findLightWidget(id);
    // Only members leave; a selected leader keeps its group. The next groupInstancedLights puts
    // the row back if the scene still lists it as an instance.
    if (row != nullptr && row->groupLeader() != nullptr) row->groupLeader()->removeFromGroup(row);
  }
}

void LightLister::updateLightSelection(const std::vector<int32_t>& selected, const std::vector<int32_t>& deselected) {
  // Only rows built for a scene of many lights carry the selection mark.
  const auto markable = [this](int32_t id) {
    TirselLightWidget* row = findLightWidget(id);
    return row != nullptr && row->builtForManyLights() && !row->light().sun ? row : nullptr;
  };
  const auto mark = [](TirselLightWidget& row, bool on) {
    row.selected = on;
    row.setHighlighted(on);
    // The leader's highlight depends on its members, so it is refreshed after the member's own
    // mark has changed.
    if (TirselLightWidget* leader = row.groupLeader(); leader != nullptr) leader->updateGroupHighlight();
  };
  // Deselected ids go first, so an id in both lists ends up marked.
  for (const int32_t id : deselected)
    if (TirselLightWidget* row = markable(id); row != nullptr) mark(*row, false);
  bool scrolled = false;
  for (const int32_t id : selected) {
    TirselLightWidget* row = markable(id);
    if (row == nullptr) continue;
    mark(*row, true);
    if (!scrolled && widgets.scrollArea != nullptr) {
      // A grouped row is reached through its leader, so the area scrolls to that one, with margins
      // of 50 pixels sideways and 200 up and down.
      widgets.scrollArea->ensureWidgetVisible(row->groupLeader() != nullptr ? row->groupLeader() : row, 50, 200);
      scrolled = true;
    }
  }
}

void LightLister::clear() {
  // If deleting one row takes another with it, the guarded pointer turns null and the later delete
  // does nothing.
  for (auto& [id, row] : lightWidgets) delete row.data();
  lightWidgets.clear();
  rows = 0;
}
