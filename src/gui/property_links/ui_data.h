#pragma once
// The records of the property link layer: one `UIData` per row of widgets
// (caption, editing widget, optional checkable action), the links between
// rows and the properties they show, and the link group through which a
// panel built for one object is linked to the same properties of others.

#include <QMetaObject>

#include <cstdint>

#include "kutils/containers/hash_map.h"

class QAction;
class QWidget;

namespace kldx {
class Property;
struct PropertyDesc;
}  // namespace kldx

// Which widget class a row's widget is.
enum class UIDataKind : int {
  None = 0,
  Label = 1,
  CheckBox = 2,
  GroupBox = 3,
  DoubleSpinBox = 5,
  DoubleSliderSpinner = 6,
  SliderEdit = 7,
  IntSpinBox = 8,
  IntSliderSpinner = 9,
  ComboBox = 10,
  ColorButton = 11,
  Date = 12,
  Time = 13,
  GeoLocation = 14,
  FilePath = 15,
};

enum LinkFlag : int {
  KeepLabelText = 1,
  KeepRange = 2,
  DisableInsteadOfHide = 4,
  NoUndo = 8,
  UseSliders = 16,
  CollapsibleGroupBox = 32,
};

enum RefreshAspect : int {
  RefreshValue = 1,
  RefreshVisibility = 2,
  RefreshLabels = 4,
  RefreshGroupLayout = 8,
  RefreshAll = 15,
};

struct LinkGroup;
struct PropertyLink;
class RecentFilesAndMenu;

struct UIData {
  UIData() = default;
  UIData(QWidget* label_, QWidget* widget_, UIDataKind kind_, int linkFlags_ = 0, LinkGroup* linkGroup_ = nullptr)
      : kind(kind_), label(label_), widget(widget_), linkFlags(linkFlags_), linkGroup(linkGroup_) {}

  UIDataKind kind = UIDataKind::None;
  QWidget* label = nullptr;
  QWidget* widget = nullptr;
  QAction* action = nullptr;
  bool connected = false;
  bool embedsCheckBox = false;
  QWidget* companion = nullptr;
  QMetaObject::Connection companionConnection;
  int linkFlags = 0;
  LinkGroup* linkGroup = nullptr;
  PropertyLink* links = nullptr;
  int dirty = 0;
  // The recent-file list of a file row.
  RecentFilesAndMenu* recent = nullptr;
  UIData* nextFree = nullptr;
};

struct PropertyLink {
  UIData* row = nullptr;
  kldx::Property* property = nullptr;
  PropertyLink* prevInRow = nullptr;
  PropertyLink* prevOfProperty = nullptr;
  PropertyLink* nextInRow = nullptr;
  PropertyLink* nextOfProperty = nullptr;
  PropertyLink* nextFree = nullptr;
};

// One per panel: which row shows a description (shared by every object of
// a kind) and the other way round.
struct LinkGroup {
  KUtils::HashMap<const kldx::PropertyDesc*, UIData*> rowOfDesc{10, 0.8f, 0.25f};
  KUtils::HashMap<UIData*, const kldx::PropertyDesc*> descOfRow{10, 0.8f, 0.25f};
};
