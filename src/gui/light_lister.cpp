/*
 * Keeps row widgets in step with the scene's lights and turns button clicks into scene edits. Rows
 * live in lightWidgets, keyed by light id; ordinary rows sit in the container's grid and the sun's
 * in a separate one, so sorting, filtering and mode changes pass the sun by. A rebuild drops rows
 * of vanished lights, adds new ones, regroups instanced lights and filters last, because grouping
 * changes which rows show. Rows reach the scene through callbacks made here, and property edits go
 * through a single undoable scene call.
 */
#include "gui/light_lister.h"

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

namespace {

// Over this many lights the rows are built compact and the user is told.
constexpr size_t kManyLightsThreshold = 100;
// Ungrouping shows a busy note for a group over this many members or work
// over this many milliseconds.
constexpr size_t kLargeLightGroup = 100;
constexpr qint64 kSlowUngroupMs = 100;

constexpr const char* kSunRowStyle =
    "QTabWidget::pane, QTabBar::tab, QScrollArea { background-color: transparent; } QTabBar::tab { max-width: 16px; "
    "padding: 5px;} QScrollArea#scrollAreaForBasicDetailsTab { padding-left: 0px; } ";

// A null button is skipped, so a window may lack some of them. The connection is tied to the
// button and not to the object the action captures, so that object must exist for as long as
// clicks can arrive.
void connectLightListerButton(QAbstractButton* button, std::function<void()> action) {
  if (button != nullptr) QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
}

}  // namespace

LightLister::LightLister(SceneLightListing& scene_, const LightListerWidgets& widgets_, WindowHooks hooks_)
    : scene(scene_), widgets(widgets_), hooks(std::move(hooks_)) {
  // A layout already on the container is kept. If it is not a QGridLayout, grid() returns null,
  // and ordinary rows are then neither added, filtered nor sorted.
  if (widgets.container != nullptr && widgets.container->layout() == nullptr) {
    auto* rowsGrid = new QGridLayout(widgets.container);
    rowsGrid->setSpacing(4);
    rowsGrid->setContentsMargins(0, 0, 0, 0);
  }
  connectHeader();
}

// The rows' callbacks hold this object, so the listed rows are deleted with it instead of being
// left to their parent widgets.
LightLister::~LightLister() { clear(); }

void LightLister::connectHeader() {
  connectLightListerButton(widgets.compact, [this] { onLightsMode(LightUICompact); });
  connectLightListerButton(widgets.basic, [this] { onLightsMode(LightUIBasic); });
  connectLightListerButton(widgets.advanced, [this] { onLightsMode(LightUIAdvanced); });
  connectLightListerButton(widgets.enableAll, [this] { onToggleAllLights(true); });
  connectLightListerButton(widgets.disableAll, [this] { onToggleAllLights(false); });
  connectLightListerButton(widgets.expandAll, [this] { onExpandAllLights(true); });
  connectLightListerButton(widgets.collapseAll, [this] { onExpandAllLights(false); });
  // With neither a search field nor type boxes there is no header, and lightFilterState() falls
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

// Rows of lights that still exist are kept, with their fold state. With rows for 1, 2 and 3 and a
// scene of 2, 3 and 4, row 1 is deleted and row 4 added. Rows must exist before grouping, which
// finds them by id.
void LightLister::rebuild() {
  const std::vector<ListedSceneLight> lights = scene.sceneLights();
  std::set<int32_t> present;
  for (const ListedSceneLight& light : lights) present.insert(light.id);
  for (auto it = lightWidgets.begin(); it != lightWidgets.end();) {
    if (present.contains(it->first)) {
      ++it;
      continue;
    }
    // The row's destructor unlinks it from its group. Members of a deleted leader are still hidden
    // at this point; the filter pass at the end shows those that match.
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
  // Strictly more: 100 lights still get opened rows, 101 get closed ones.
  const bool manyLights = lights.size() > kManyLightsThreshold;
  if (manyLights) {
    if (hooks.showStatus) hooks.showStatus(QCoreApplication::translate("LightLister", "Initializing UI for lights..."), 10000);
    // Lets the note paint before the long loop. User input is held back, so no click can reach a
    // half-built list.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  const bool liveLink1Session = scene.liveLinkState() == 2;
  bool added = false;
  for (const ListedSceneLight& light : lights) {
    if (liveLink1Session && light.keptOutDuringLiveLink1) continue;
    // The call stands first on purpose: with added in front, the short circuit would stop making
    // rows after the first success.
    added = addLightWidget(light, manyLights) || added;
  }
  // New rows come in at the end of the grid and visible, so they need filtering and sorting;
  // without new rows the current order stands.
  if (added) {
    applyLightFilter(lightFilterState());
    resort();
  }
  if (manyLights && hooks.showStatus) hooks.showStatus(QString(), 0);
}

// Returns true only if a row was made. A light that is kept out, already has a row or has no grid
// to go into gives false, which makes repeated calls harmless.
bool LightLister::addLightWidget(const ListedSceneLight& light, bool manyLights) {
  if (light.keptOutOfLister || findLightWidget(light.id) != nullptr) return false;
  LightListerRow::Services services = rowServices();
  LightListerRow* row = nullptr;
  if (light.sun) {
    QWidget* parent = widgets.sunGrid != nullptr ? widgets.sunGrid->parentWidget() : nullptr;
    if (parent == nullptr) return false;
    // The copy carries a translated name in place of the scene's. The row is in the details layout
    // whatever the lister's mode, and onLightsMode() later leaves it so.
    ListedSceneLight sun = light;
    sun.name = QCoreApplication::translate("LightLister", "Sun light");
    row = new LightListerRow(sun, LightUIDetails, manyLights, std::move(services), parent);
    row->setStyleSheet(QString::fromLatin1(kSunRowStyle));
    widgets.sunGrid->addWidget(row, 1, 0, 1, 2, Qt::AlignTop);
  } else {
    QGridLayout* rowsGrid = grid();
    if (rowsGrid == nullptr) return false;
    row = new LightListerRow(light, lightUIMode, manyLights, std::move(services), widgets.container);
    // The counter is not lowered when rows are deleted, so a new row never lands on a used grid
    // row. After five additions and two deletions, sorting packs the rest into 0 to 2 and the next
    // row goes to 5.
    rowsGrid->addWidget(row, static_cast<int>(rows++), 0, 1, 2);
    if (widgets.header != nullptr) widgets.header->show();
  }
  lightWidgets[light.id] = row;
  return true;
}

// Rows know nothing of the scene; these callbacks are their way to it. They capture this lister,
// which must therefore outlive the rows that use them.
LightListerRow::Services LightLister::rowServices() {
  LightListerRow::Services services;
  services.edit = [this](const std::vector<int32_t>& ids, const QByteArray& key, const QVariant& value) {
    edit(ids, key, value);
  };
  services.chooseColor = hooks.chooseColor;
  services.property = [this](int32_t id, const QByteArray& key) { return scene.lightProperty(id, key); };
  services.choosePath = hooks.choosePath;
  services.sunAnimationToggled = [this](int32_t id, bool animated) { scene.onSunGeoAnimationToggled(id, animated); };
  services.sunKeyStored = [this](int32_t id, bool startKey) { scene.onSunGeoAnimationUpdated(id, startKey); };
  return services;
}

// The panel is a second row for a light that may also be listed. It stays out of lightWidgets, so
// grouping, sorting and modes do not touch it, and the given parent owns it. Only the latest panel
// is remembered for refreshes. An unknown id gives null.
LightListerRow* LightLister::makeDetailsPanel(int32_t id, QWidget& parent) {
  const std::vector<ListedSceneLight> lights = scene.sceneLights();
  const auto light = std::find_if(lights.begin(), lights.end(), [id](const ListedSceneLight& l) { return l.id == id; });
  if (light == lights.end()) return nullptr;
  LightListerRow::Services services = rowServices();
  // The lister's rows show what the panel changed.
  services.edit = [this](const std::vector<int32_t>& ids, const QByteArray& key, const QVariant& value) {
    edit(ids, key, value);
    // This cannot loop: showValues() blocks the signals of the enabled, colour and intensity
    // controls while it sets them.
    refreshLightValues();
  };
  detailsPanel = new LightListerRow(*light, LightUIDetails, false, std::move(services), &parent);
  return detailsPanel;
}

// Null covers both an id without a row and a row that has since been destroyed, so callers need
// one test.
LightListerRow* LightLister::findLightWidget(int32_t id) const {
  const auto found = lightWidgets.find(id);
  return found != lightWidgets.end() ? found->second.data() : nullptr;
}

void LightLister::updateLightName(int32_t id) {
  LightListerRow* row = findLightWidget(id);
  // The sun's panel keeps its own name.
  if (row == nullptr || row->light().sun) return;
  for (const ListedSceneLight& light : scene.sceneLights())
    if (light.id == id) row->setLightName(light.name);
}

// Brings the rows' groups in line with the scene's. The first id of a group leads and stays
// visible, the others hide behind it. If 5 led 7 and the scene now reports 3, 5, 7, then 5 joins
// 3, and 7 leaves 5 and joins 3. Rows already under the right leader are left alone.
void LightLister::groupInstancedLights() {
  if (lightWidgets.empty() || (hooks.showAllLights && hooks.showAllLights())) return;
  std::set<int32_t> grouped;
  for (const std::vector<int32_t>& group : scene.instancedLightGroups()) {
    // A group of one, or one whose first light has no row, is not formed; its ids stay out of the
    // grouped set, so the last loop releases them from old leaders.
    LightListerRow* leader = group.size() >= 2 ? findLightWidget(group.front()) : nullptr;
    if (leader == nullptr || leader->light().sun) continue;
    // A leader must not itself be a member: it would be hidden, and its whole group with it.
    if (LightListerRow* outer = leader->groupLeader(); outer != nullptr) outer->removeFromGroup(*leader);
    grouped.insert(group.front());
    for (size_t index = 1; index < group.size(); ++index) {
      LightListerRow* member = findLightWidget(group[index]);
      if (member == nullptr || member->light().sun) continue;
      if (member->groupLeader() != leader) leader->addToGroup(*member);
      grouped.insert(group[index]);
    }
  }
  // Whatever no reported group claimed leaves its former leader and shows again.
  for (const auto& [id, row] : lightWidgets) {
    if (row == nullptr || grouped.contains(id)) continue;
    if (LightListerRow* leader = row->groupLeader(); leader != nullptr) leader->removeFromGroup(*row);
  }
}

void LightLister::onShowAllLightsChanged(bool showAll) {
  if (showAll) {
    QElapsedTimer clock;
    clock.start();
    bool busy = false;
    // The busy note lets the event loop run, and a scene load there rebuilds
    // the rows: walk a copy whose guarded pointers tell of rows gone since.
    std::vector<QPointer<LightListerRow>> rows;
    rows.reserve(lightWidgets.size());
    for (const auto& [id, row] : lightWidgets) rows.push_back(row);
    for (const QPointer<LightListerRow>& row : rows) {
      if (row == nullptr) continue;
      // Checked before a row's work, so the note comes up ahead of a group of 101 or more members,
      // or once earlier rows have taken over 100 ms. It is raised once and ended after the loop.
      if (!busy && (row->groupMembers().size() > kLargeLightGroup || clock.elapsed() > kSlowUngroupMs)) {
        busy = true;
        if (hooks.showBusy) hooks.showBusy(QCoreApplication::translate("LightLister", "Updating UI..."));
        if (row == nullptr) continue;
      }
      // Does nothing for rows that lead no group. Freed members show regardless of the filter,
      // which is why the filter runs again at the end.
      row->ungroup(false);
    }
    if (busy && hooks.endBusy) hooks.endBusy();
  } else {
    groupInstancedLights();
  }
  applyLightFilter(lightFilterState());
}

// Runs just before the menu opens, so the counts are current. Grouped members count although they
// are hidden; the sun does not, as it is not in the rows' grid.
void LightLister::showLightTypeMenu() {
  if (widgets.typeMenu == nullptr) return;
  std::array<int, kLightFilterCategories> counts{};
  for (const LightListerRow* row : listedRows()) {
    const auto category = static_cast<size_t>(lightFilterCategory(row->light().type, row->light().disc));
    if (category < counts.size()) ++counts[category];
  }
  // Taking the type entries out and adding back those with lights keeps them in category order.
  for (QAction* action : widgets.typeActions) widgets.typeMenu->removeAction(action);
  const size_t entries = std::min(widgets.typeActions.size(), widgets.filter.types.size());
  for (size_t category = 0; category < entries && category < counts.size(); ++category) {
    QCheckBox* box = widgets.filter.types[category];
    box->setText(QStringLiteral("%1 (%2)").arg(lightFilterCategoryName(static_cast<int>(category))).arg(counts[category]));
    if (counts[category] > 0) {
      widgets.typeMenu->addAction(widgets.typeActions[category]);
    } else {
      // An empty category has no menu entry, so the user could not tick its box again: it goes
      // back to checked. The blocker keeps opening the menu from setting off a filter change.
      const QSignalBlocker quiet(box);
      box->setChecked(true);
    }
  }
}

ListerFilter LightLister::lightFilterState() const { return header ? header->state() : ListerFilter{}; }

// Sets the visibility of ordinary rows by name and type. Searching "rim" shows a leader named
// "Key" if one of its members is "Rim 2", because the hidden member can be reached only through
// its leader.
void LightLister::applyLightFilter(const ListerFilter& filter) {
  const auto named = [&filter](const LightListerRow& row) {
    return row.light().name.contains(filter.search, Qt::CaseInsensitive);
  };
  for (LightListerRow* row : listedRows()) {
    // Members stay hidden behind their leader whatever the filter says.
    if (row->groupLeader() != nullptr) continue;
    bool match = filter.search.isEmpty() || named(*row);
    if (!match) {
      const auto& members = row->groupMembers();
      match = std::any_of(members.begin(), members.end(), [&named](const auto& member) { return named(*member.second); });
    }
    // Type is judged by the leader alone, and a category beyond the filter's table counts as not
    // shown.
    if (match && !filter.allTypes) {
      const auto category = static_cast<size_t>(lightFilterCategory(row->light().type, row->light().disc));
      match = category < filter.shown.size() && filter.shown[category];
    }
    row->setVisible(match);
  }
}

// Gives the ordinary rows from top to bottom. The layout's item index follows insertion, not
// position, so the grid row is read for each and sorted on.
std::vector<LightListerRow*> LightLister::listedRows() const {
  std::vector<std::pair<int, LightListerRow*>> placed;
  if (QGridLayout* rowsGrid = grid(); rowsGrid != nullptr) {
    for (int index = 0; index < rowsGrid->count(); ++index) {
      auto* row = qobject_cast<LightListerRow*>(rowsGrid->itemAt(index)->widget());
      if (row == nullptr) continue;
      int gridRow = 0, column = 0, rowSpan = 0, columnSpan = 0;
      rowsGrid->getItemPosition(index, &gridRow, &column, &rowSpan, &columnSpan);
      placed.emplace_back(gridRow, row);
    }
  }
  std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<LightListerRow*> ordered;
  for (const auto& [gridRow, row] : placed) ordered.push_back(row);
  return ordered;
}

// Method 1 sorts by name, anything else by id. Hidden rows are sorted too, so a row that shows
// again is already in its place.
void LightLister::sortLightWidgets(const LightSortKey& key) {
  QGridLayout* rowsGrid = grid();
  if (rowsGrid == nullptr) return;
  std::vector<LightListerRow*> ordered = listedRows();
  const auto before = [&key](const LightListerRow* a, const LightListerRow* b) {
    // Names compare byte by byte: "B" before "a" before "b".
    if (key.method == 1) return a->light().name.toUtf8() < b->light().name.toUtf8();
    return a->light().id < b->light().id;
  };
  // Descending swaps the arguments instead of negating the result: a negated test would call equal
  // names less than each other, which std::stable_sort does not allow. Rows with equal names keep
  // their present order in both directions.
  std::stable_sort(ordered.begin(), ordered.end(), [&](const LightListerRow* a, const LightListerRow* b) {
    return key.descending ? before(b, a) : before(a, b);
  });
  // All rows leave the grid before any is placed, so no two share a cell on the way. The widgets
  // themselves live on and keep their visibility.
  for (LightListerRow* row : ordered) rowsGrid->removeWidget(row);
  int gridRow = 0;
  for (LightListerRow* row : ordered) rowsGrid->addWidget(row, gridRow++, 0, 1, 2);
}

void LightLister::resort() { sortLightWidgets(widgets.sortKey ? widgets.sortKey() : LightSortKey{}); }

// Rows added later start in this mode too, as addLightWidget() reads lightUIMode. Expand and
// collapse are off in compact mode, where rows have no fold-out header.
void LightLister::onLightsMode(int mode) {
  if (mode == lightUIMode) return;
  lightUIMode = mode;
  for (QAbstractButton* fold : {widgets.expandAll, widgets.collapseAll})
    if (fold != nullptr) fold->setEnabled(mode != LightUICompact);
  for (const auto& [id, row] : lightWidgets)
    if (row != nullptr && !row->light().sun) row->setMode(mode);
  if (hooks.modeUsed) hooks.modeUsed(mode);
}

void LightLister::onToggleAllLights(bool lightsOn) {
  // One step of the scene history switches every light that changes.
  std::vector<int32_t> switched;
  for (const auto& [id, row] : lightWidgets) {
    // Members are switched through their leader, whose box alone decides whether the group
    // changes.
    if (row == nullptr || row->groupLeader() != nullptr || row->light().sun) continue;
    QCheckBox* box = row->enabledBox();
    if (box->isChecked() == lightsOn) continue;
    // Without the blocker each box would send an edit of its own, and one click would leave many
    // undo steps.
    const QSignalBlocker quiet(box);
    box->setChecked(lightsOn);
    // A leader 4 with members 7 and 9 adds three ids, a lone light 12 one; the single edit below
    // then covers four lights.
    for (const int32_t edited : row->editedIds()) switched.push_back(edited);
  }
  if (!switched.empty()) edit(switched, QByteArrayLiteral("enabled"), lightsOn);
}

void LightLister::onExpandAllLights(bool expand) {
  for (const auto& [id, row] : lightWidgets) {
    if (row == nullptr || row->groupLeader() != nullptr || row->light().sun) continue;
    // Checking the button sends its toggled signal, on which a row opened for the first time
    // builds its property rows.
    if (row->rolloutButton()->isChecked() != expand) row->rolloutButton()->setChecked(expand);
  }
}

// Selected ids that are not listed lights or not members of a group are passed over; a selected
// leader keeps its group.
void LightLister::onUngroupSelectedLights() {
  for (const int32_t id : scene.selectedObjectIds()) {
    LightListerRow* row = findLightWidget(id);
    if (row != nullptr && row->groupLeader() != nullptr) row->groupLeader()->removeFromGroup(*row);
  }
}

void LightLister::updateLightSelection(const std::vector<int32_t>& selected, const std::vector<int32_t>& deselected) {
  // Only rows built for a scene of many lights carry the selection mark.
  const auto markable = [this](int32_t id) {
    LightListerRow* row = findLightWidget(id);
    // The sun is left out because highlighting replaces the row's whole style sheet, and the sun's
    // row has one of its own.
    return row != nullptr && row->builtForManyLights() && !row->light().sun ? row : nullptr;
  };
  const auto mark = [](LightListerRow& row, bool on) {
    row.setSelected(on);
    row.setHighlighted(on);
    // A member is hidden, so its leader's outline has to tell that something in the group is
    // selected.
    if (LightListerRow* leader = row.groupLeader(); leader != nullptr) leader->updateGroupHighlight();
  };
  // Deselection goes first, so an id in both lists ends up marked.
  for (const int32_t id : deselected)
    if (LightListerRow* row = markable(id); row != nullptr) mark(*row, false);
  bool scrolled = false;
  for (const int32_t id : selected) {
    LightListerRow* row = markable(id);
    if (row == nullptr) continue;
    mark(*row, true);
    if (!scrolled && widgets.scrollArea != nullptr) {
      // Scrolls to the first markable light and no further; a member is hidden, so the view goes
      // to its leader.
      widgets.scrollArea->ensureWidgetVisible(row->groupLeader() != nullptr ? row->groupLeader() : row, 50, 200);
      scrolled = true;
    }
  }
}

// Shows the scene's current values in the listed row and in the details panel for the same light.
// Lights with neither are skipped, and no rows are added or removed here.
void LightLister::refreshLightValues() {
  for (const ListedSceneLight& light : scene.sceneLights()) {
    LightListerRow* details = detailsPanel && detailsPanel->light().id == light.id ? detailsPanel.data() : nullptr;
    for (LightListerRow* row : {findLightWidget(light.id), details}) {
      if (row == nullptr) continue;
      ListedSceneLight shown = light;
      // The sun's row shows its own name, which the scene's would otherwise overwrite.
      if (shown.sun) shown.name = row->light().name;
      row->showValues(shown);
    }
  }
}

// Restarts the grid row counter as well, so the next rows begin at the top again.
void LightLister::clear() {
  for (auto& [id, row] : lightWidgets) delete row.data();
  lightWidgets.clear();
  rows = 0;
}

// Both the rows' controls and the enable-all buttons end up here. The ids go over in one call so
// that a group changes as one undo step.
void LightLister::edit(const std::vector<int32_t>& ids, const QByteArray& key, const QVariant& value) {
  scene.changeLightsWithUndo(ids, key, value);
}
