#pragma once
// Keeps widgets and renderer-object properties in step both ways. A row of
// widgets (`UIData`) is linked to one or more properties (the same property
// of several selected objects): a widget edit writes every linked property
// as one undo step, merged with like edits that follow within the merge
// window; any change of a linked property, from anywhere, marks the rows
// that show it, and one lowest-priority event per burst refreshes them with
// their signals blocked. The manager also builds panel rows from property
// descriptions (property_panel_builder.cpp) and serves file rows
// (file_path_links.cpp). One per application; GUI thread only.

#include <QEvent>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "gui/property_links/panel_page.h"
#include "gui/property_links/property_edit_bracket.h"
#include "gui/property_links/ui_data.h"
#include "kutils/containers/hash_map.h"
#include "kutils/containers/hash_set.h"
#include "props/kldx_property.h"

class Action;
class QAbstractButton;
class QGridLayout;
class QIcon;
class RecentFilesAndMenu;
struct UIColorManager;

// Records of one kind handed out from blocks and recycled through a free
// list; no record goes back to the heap before the pool goes.
template <typename T, int BlockSize>
class RecordPool {
 public:
  T* take() {
    ++live;
    if (free != nullptr) {
      T* record = free;
      free = record->nextFree;
      *record = T();
      return record;
    }
    if (blocks.empty() || used == BlockSize) {
      blocks.push_back(std::make_unique<T[]>(BlockSize));
      used = 0;
    }
    return &blocks.back()[used++];
  }
  void recycle(T* record) {
    --live;
    *record = T();
    record->nextFree = free;
    free = record;
  }
  int liveCount() const { return live; }

 private:
  std::vector<std::unique_ptr<T[]>> blocks;
  int used = 0;
  int live = 0;
  T* free = nullptr;
};

class PropertyUILinksManager : public QObject, public kldx::PropertyObserver {
 public:
  // The deferred refresh event's type.
  static constexpr QEvent::Type kRefreshEvent = static_cast<QEvent::Type>(QEvent::User + 1);

  explicit PropertyUILinksManager(PropertyEditRecording* app);
  ~PropertyUILinksManager() override;
  PropertyUILinksManager(const PropertyUILinksManager&) = delete;
  PropertyUILinksManager& operator=(const PropertyUILinksManager&) = delete;

  // Links one row to one property; a row already connected only gains the
  // link, so that one signal writes all its properties.
  void linkUI_internal(UIData& row, kldx::Property* property, RecentFilesAndMenu* recent);
  // A pooled copy of `row` linked to `property`.
  UIData* linkUIData(const UIData& row, kldx::Property* property);
  // Writes a widget value into every property the row is linked to.
  void applyUIValue(UIData& row, const kldx::Variant& value);
  void markDirty(UIData& row, int aspects);
  // Every linked row (the scene's length unit changed).
  void markAllRows(int aspects);
  bool event(QEvent* e) override;

  LinkGroup* newLinkGroup();
  void deleteLinkGroup(LinkGroup* group);
  // Links (or unlinks) the group's rows to the properties of `list` whose
  // descriptions they show.
  void linkPropertyList(kldx::PropertyList* list, LinkGroup* group);
  void unlinkPropertyList(kldx::PropertyList* list, LinkGroup* group);

  // Objects being placed: their edits make no undo step.
  void addObjectInCreation(kldx::PropertyList* list) { objectsInCreation.insert(list); }
  void removeObjectInCreation(kldx::PropertyList* list) { objectsInCreation.erase(list); }
  bool isObjectInCreation(const kldx::Property* property) const;

  // --- Panel builder (property_panel_builder.cpp) ---
  // Creates the row's widgets from the property's description, places them
  // on the page by `layoutKind` (0 automatic ... 8 not placed) and links it.
  UIData* linkUI(PanelPage& page, kldx::Property* property, int layoutKind = 0, bool nextRow = true,
                 RecentFilesAndMenu* recent = nullptr, QWidget* outsideLabel = nullptr);
  // A value row whose caption is the check box of `enable`.
  UIData* linkUIWithCheckBox(PanelPage& page, kldx::Property* enable, kldx::Property* value);
  // A checkable group box across the page; its grid for the group's rows.
  QGridLayout* linkGroupBox(PanelPage& page, kldx::Property* property);
  QGridLayout* addRollout(PanelPage& page, const QString& title, bool expanded, const QIcon& icon,
                          QAbstractButton** button);
  void addSeparator(PanelPage& page, bool attach);
  void createUI(PanelPage& page, UIData& row, kldx::Property* property, int layoutKind, bool nextRow,
                QWidget* outsideLabel);

  // --- Row refresh (property_row_refresh.cpp) ---
  void refreshValue(UIData& row);
  void refreshVisibility(UIData& row);
  void refreshLabels(UIData& row);
  void refreshGroupLayout(UIData& row);

  // --- File rows (file_path_links.cpp) ---
  void onBrowseClicked(UIData& row);
  void onFileDropped(UIData& row, const QString& path);
  void showRecentMenu(UIData& row);
  // The file dialog a browse button opens; the toolkit's unless replaced.
  std::function<QString(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)>
      openFileName;

  // Called after a recorded edit of a render-quality preset option; null
  // until the presets are built.
  PropertyChangeRecorder::PresetOptionEdited presetOptionEdited;

  PropertyEditRecording* recording() const { return app; }

  // The render-to-display conversion of the loaded scene that the colour
  // rows show their colours through; null: each keeps a Rec.709 one.
  const UIColorManager* renderColorSpace = nullptr;

  // Live pooled records, and how many links point into an owner.
  int liveRowCount() const { return rowPool.liveCount(); }
  int liveLinkCount() const { return linkPool.liveCount(); }
  int observedLinkCount(const kldx::PropertyOwner* owner) const;

  // kldx::PropertyObserver
  void onPropertyOwnerDestroyed(kldx::PropertyList& list) override;
  void onPropertyChanging(kldx::Property& property) override;
  void onPropertyChanged(kldx::Property& property) override;
  void onPropertyFlagsChanged(kldx::Property& property, uint32_t changedBits) override;
  void onPropertyDisplayModeChanged(kldx::Property& property) override;

 private:
  UIData* newUIData();
  void connectRow(UIData& row, kldx::Property& property);
  void onUIObjectDestroyed(UIData& row, QObject* object);
  void removeLink(PropertyLink* link);
  void observeOwner(kldx::PropertyOwner* owner, int delta);
  void writeIfDifferent(UIData& row, const QString& path);
  // The unit suffix of a row's properties.
  QString unitSuffix(const UIData& row, bool variantMixed) const;

  PropertyEditRecording* app;
  KUtils::HashMap<kldx::Property*, PropertyLink*> linksByProperty{10, 0.8f, 0.25f};
  RecordPool<UIData, 1000> rowPool;
  RecordPool<PropertyLink, 10000> linkPool;
  KUtils::HashMap<kldx::PropertyOwner*, int> observedOwners{10, 0.8f, 0.25f};
  KUtils::HashSet<UIData*> updating{10, 0.8f, 0.25f};
  KUtils::HashSet<UIData*> dirtySet{10, 0.8f, 0.25f};
  KUtils::HashSet<kldx::PropertyList*> objectsInCreation{10, 0.8f, 0.25f};
  std::vector<std::unique_ptr<LinkGroup>> linkGroups;
  PropertyChangeRecorder recorder;
  bool collectingActions = false;
  std::unique_ptr<CorePropsChangeAction> collectedAction;
};

// Shifts a row right by 19 pixels.
void indentUI(UIData* row);
