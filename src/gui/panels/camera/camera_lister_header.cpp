/*
 * Builds the search, filter and sort row and joins it to the lister in two directions.
 * ListerHeader reports a changed filter through apply, and the lister can fetch the present one
 * through the currentFilter callback installed here. Both read the state held by filtering, so the
 * two paths give the same filter.
 */
#include "gui/panels/camera/camera_lister_header.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWidgetAction>

#include <array>

#include "gui/camera_lister/camera_groups.h"
#include "gui/camera_lister/camera_kind.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/widgets/buttons/sort_tool_button.h"

namespace {

QString headerText(const char* text) { return QCoreApplication::translate("CameraListerHeader", text); }

// By camera type: 0 still, 1 recorded, 2 imported.
constexpr std::array<std::pair<const char*, const char*>, 3> kCameraTypes{{
    {"Still", ":/res/icons/camera_settings.svg"},
    {"Recorded", ":/res/icons/record_camera_icon.svg"},
    {"Imported", ":/res/icons/import_icon.svg"},
}};

}  // namespace

CameraListerHeader::CameraListerHeader(TirselCameraLister& lister_, QWidget& parent) : lister(lister_) {
  searchFilter = new QWidget(&parent);
  searchFilter->setObjectName(QStringLiteral("searchFilter"));
  auto* line = new QHBoxLayout(searchFilter);
  line->setSpacing(0);
  line->setContentsMargins(0, 0, 0, 0);
  header.search = new QLineEdit(searchFilter);
  header.search->addAction(QIcon(QStringLiteral(":/res/icons/search.svg")), QLineEdit::LeadingPosition);
  header.clear = header.search->addAction(QIcon(QStringLiteral(":/res/icons/clear.svg")), QLineEdit::TrailingPosition);
  header.filterButton = new QToolButton(searchFilter);
  header.filterButton->setIcon(QIcon(QStringLiteral(":/res/icons/filter.svg")));
  header.filterButton->setToolTip(headerText("Filter cameras in the lister by type.\nRight click to reset the filter."));
  header.filterButton->setPopupMode(QToolButton::MenuButtonPopup);
  menu = new QMenu(header.filterButton);
  // Boxes and actions are pushed in camera type order; showTypeMenu indexes both lists by type.
  for (const auto& [name, icon] : kCameraTypes) {
    auto* action = new QWidgetAction(menu);
    auto* box = new QCheckBox(headerText(name) + QLatin1Char(' '), menu);
    box->setIcon(QIcon(QString::fromLatin1(icon)));
    box->setChecked(true);
    box->setToolTip(headerText("Ctrl+Click to isolate type. Repeat to view all types again."));
    action->setDefaultWidget(box);
    menu->addAction(action);
    header.types.push_back(box);
    typeActions.push_back(action);
  }
  header.filterButton->setMenu(menu);
  QObject::connect(header.filterButton, &QToolButton::pressed, header.filterButton, [this] {
    showTypeMenu();
    header.filterButton->showMenu();
  });
  // The callback reads sort when it runs, so it must not be called before this assignment is
  // complete.
  sort = new TirselSortToolButton([this] { lister.sortCameras(sort->currentSort()); }, true, searchFilter);
  lister.sortButton = sort;
  line->addWidget(header.search);
  line->addWidget(header.filterButton);
  line->addWidget(sort);
  filtering = std::make_unique<ListerHeader>(header, [this](const ListerFilter& filter) { apply(filter); });
  lister.currentFilter = [this] {
    const ListerFilter state = filtering->state();
    CameraFilter filter;
    filter.allTypes = state.allTypes;
    // Copies only the types both sides have; any further entries keep their defaults.
    for (size_t type = 0; type < filter.shown.size() && type < state.shown.size(); ++type)
      filter.shown[type] = state.shown[type];
    filter.text = state.search;
    return filter;
  };
}

// The callback captures this header, so it is emptied before the header's members go.
CameraListerHeader::~CameraListerHeader() { lister.currentFilter = {}; }

// The argument is left unused: the lister takes a CameraFilter, which currentFilter converts from
// the same state.
void CameraListerHeader::apply(const ListerFilter& /*filter*/) { lister.filterCameras(lister.currentFilter()); }

void CameraListerHeader::showTypeMenu() {
  std::array<int, kCameraTypes.size()> counts{};
  for (int index = 0; index < lister.cameraCount(); ++index)
    if (const CameraConfig* cam = lister.cameraAt(index)) ++counts[static_cast<size_t>(cameraTypeOf(*cam))];
  // Taking every action out and adding back those in use keeps the type order. Removal does not
  // delete them. Counts of 4, 0 and 2 give "Still (4)" and "Imported (2)".
  for (QWidgetAction* action : typeActions) menu->removeAction(action);
  for (size_t type = 0; type < kCameraTypes.size(); ++type) {
    QCheckBox* box = header.types[type];
    box->setText(headerText(kCameraTypes[type].first) + QStringLiteral(" (%1)").arg(counts[type]));
    if (counts[type] > 0) {
      menu->addAction(typeActions[type]);
    } else {
      // A type without cameras has no menu entry, so an unchecked box could not be reached by the
      // user. It is checked again, without a signal that would start filtering.
      const QSignalBlocker quiet(box);
      box->setChecked(true);
    }
  }
}

// Signals are blocked at each step so that the lister is filtered once, at the end, and not for
// every widget reset.
void CameraListerHeader::reset() {
  {
    const QSignalBlocker quiet(header.search);
    header.search->clear();
  }
  for (QCheckBox* box : header.types) {
    const QSignalBlocker quiet(box);
    box->setChecked(true);
  }
  {
    const QSignalBlocker quiet(sort);
    sort->resetSort(false);
  }
  apply(filtering->state());
}
