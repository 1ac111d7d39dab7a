// Turns a property into a row of a two-column panel grid: the widgets the
// description calls for, placed by layout kind, linked to the property.
// Also the structural rows panels mix in: group boxes, rollouts,
// separators, side-by-side cells and indentation.

#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>

#include "gui/property_links/property_ui_links_manager.h"
#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/values/date_time_widgets.h"
#include "gui/widgets/files/filename_label.h"
#include "gui/widgets/values/geo_location_widget.h"
#include "gui/widgets/buttons/rollout_button.h"
#include "gui/widgets/theme/separators.h"
#include "gui/widgets/values/slider_spinner.h"
#include "gui/widgets/values/tristate_check_box.h"
#include "props/kldx_property_desc.h"
#include "app/shell_text.h"

namespace {

constexpr int kIndent = 19;

bool readOnly(const kldx::PropertyDesc& desc) { return (desc.flags & kldx::PropertyDesc::ReadOnly) != 0; }

// A string without file filters is no file row, and createUI gives it no widget unless it is
// read-only.
bool isFileProperty(const kldx::PropertyDesc& desc) {
  return desc.type == kldx::Variant::Type::String && desc.fileFilters.count() > 0;
}

// Layout kind 0 resolved.
int resolvedKind(const kldx::PropertyDesc& desc, int linkFlags) {
  if (desc.type == kldx::Variant::Type::Bool) return 2;
  const bool sliders = (linkFlags & UseSliders) != 0;
  if (!readOnly(desc) && sliders &&
      ((desc.type == kldx::Variant::Type::Int && desc.enumItems.count() == 0) ||
       desc.type == kldx::Variant::Type::Float || desc.type == kldx::Variant::Type::Double))
    return 4;
  return 1;
}

// The extensions a file label accepts, from a filter such as "Images (*.png *.jpg)".
QStringList filterExtensions(const QString& filter) {
  // Captures what follows the star and an optional dot, up to a space or closing bracket: "Images
  // (*.png *.jpg)" gives "png" and "jpg", and "*.tar.gz" gives "tar.gz".
  static const QRegularExpression pattern(QStringLiteral("\\*\\.?([^ )]+)"));
  QStringList extensions;
  for (QRegularExpressionMatchIterator it = pattern.globalMatch(filter); it.hasNext();)
    extensions << it.next().captured(1);
  return extensions;
}

}  // namespace

// A missing property gives null and leaves the page untouched, so no gap appears in the grid. The
// widgets must exist before linkUI_internal ties them to the property.
UIData* PropertyUILinksManager::linkUI(PanelPage& page, kldx::Property* property, int layoutKind, bool nextRow,
                                       RecentFilesAndMenu* recent, QWidget* outsideLabel) {
  if (property == nullptr) return nullptr;
  UIData* row = newUIData();
  createUI(page, *row, property, layoutKind, nextRow, outsideLabel);
  linkUI_internal(*row, property, recent);
  return row;
}

UIData* PropertyUILinksManager::linkUIWithCheckBox(PanelPage& page, kldx::Property* enable, kldx::Property* value) {
  // Kind 8 makes the check box without placing it and the page stays on its row; the box is then
  // handed to the value's row as its outside label. If the enabling property is missing, the value
  // gets an ordinary row.
  UIData* check = linkUI(page, enable, 8, false, nullptr, nullptr);
  return linkUI(page, value, 0, true, nullptr, check != nullptr ? check->widget : nullptr);
}

// Makes its row without createUI, so the row carries the collapsible flag instead of the page's
// link flags. The returned grid lies inside the box and is filled by the caller; its rows are
// counted apart from the page's.
QGridLayout* PropertyUILinksManager::linkGroupBox(PanelPage& page, kldx::Property* property) {
  auto* box = new QGroupBox;
  UIData* row = newUIData();
  row->kind = UIDataKind::GroupBox;
  row->widget = box;
  row->linkFlags = CollapsibleGroupBox;
  row->linkGroup = page.linkGroup;
  if (page.layout != nullptr) page.layout->addWidget(box, static_cast<int>(page.row++), 0, 1, 2);
  linkUI_internal(*row, property, nullptr);
  return new QGridLayout(box);
}

QGridLayout* PropertyUILinksManager::addRollout(PanelPage& page, const QString& title, bool expanded, const QIcon& icon,
                                                QAbstractButton** button) {
  // The button and the body share one container, so the rollout takes a single cell of the page.
  // The page must have a layout here.
  auto* container = new QWidget;
  auto* grid = new QGridLayout(container);
  grid->setSpacing(0);
  grid->setContentsMargins(0, 0, 0, 0);
  page.layout->addWidget(container, static_cast<int>(page.row++), 0, 1, 2);
  QWidget* body = nullptr;
  TirselRolloutButton* rollout = addRolloutGroup(body, title, true, icon);
  // The container's inner grid is numbered with the page's counter too. With page.row at 5, the
  // container goes to row 5 of the page, the button and body to rows 6 and 7 of the inner grid,
  // and the page goes on at 8. Only the order counts in the inner grid, as its empty rows take no
  // room.
  grid->addWidget(rollout, static_cast<int>(page.row++), 0, 1, 2);
  grid->addWidget(body, static_cast<int>(page.row++), 0, 1, 2);
  // Comes after the body has been placed: checking the button shows the body, and a widget without
  // a parent would open as a window of its own.
  rollout->setChecked(expanded);
  if (button != nullptr) *button = rollout;
  return qobject_cast<QGridLayout*>(body->layout());
}

void PropertyUILinksManager::addSeparator(PanelPage& page, bool attach) {
  TirselHSeparator* separator = addSeparatorRow(page.layout, page.row++);
  // The next row that createUI makes takes the separator over.
  if (attach) page.companion = separator;
}

// Chooses the widgets from the description, hands over a waiting separator, places the widgets by
// layout kind and copies the page's link settings into the row. The property must not be null;
// linkUI checks that beforehand.
void PropertyUILinksManager::createUI(PanelPage& page, UIData& row, kldx::Property* property, int layoutKind,
                                      bool nextRow, QWidget* outsideLabel) {
  const kldx::PropertyDesc& desc = property->desc();
  if (layoutKind == 0) layoutKind = resolvedKind(desc, page.linkFlags);
  const bool fileRow = isFileProperty(desc) && !readOnly(desc);
  // Only kind 1 has a separate label. A file row is left out because it brings its own label,
  // which also takes dropped files.
  if (layoutKind == 1 && !fileRow) row.label = new QLabel;
  const bool sliders = (page.linkFlags & UseSliders) != 0;
  // Read-only properties of every type are shown as text, so none of the editing widgets below is
  // made for them.
  if (readOnly(desc)) {
    row.widget = new QLabel;
    row.kind = UIDataKind::Label;
  } else {
    switch (desc.type) {
      case kldx::Variant::Type::Bool:
        row.widget = new TirselTristateCheckBox;
        row.kind = UIDataKind::CheckBox;
        break;
      case kldx::Variant::Type::Int:
        if (desc.enumItems.count() > 0) {
          auto* box = new TirselComboBox;
          box->setMaxVisibleItems(30);
          // Keeps a long item text from widening the box, and with it the panel.
          box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
          row.widget = box;
          row.kind = UIDataKind::ComboBox;
        } else if (sliders) {
          row.widget = new TirselIntSliderSpinner(layoutKind == 4 ? QStringLiteral(" ") : QString(), nullptr, true,
                                                  outsideLabel);
          row.kind = UIDataKind::IntSliderSpinner;
        } else {
          row.widget = new TirselIntSpinBox;
          row.kind = UIDataKind::IntSpinBox;
        }
        break;
      case kldx::Variant::Type::Float:
      case kldx::Variant::Type::Double:
        if (sliders) {
          row.widget = new TirselDoubleSliderSpinner(layoutKind == 4 ? QStringLiteral(" ") : QString(), nullptr, true,
                                                     outsideLabel);
          row.kind = UIDataKind::DoubleSliderSpinner;
        } else {
          row.widget = new TirselDoubleSpinBox;
          row.kind = UIDataKind::DoubleSpinBox;
        }
        break;
      case kldx::Variant::Type::Color:
        row.widget = new TirselColorButton(nullptr, renderColorSpace);
        row.kind = UIDataKind::ColorButton;
        break;
      case kldx::Variant::Type::Date:
        row.widget = new TirselDateWidget;
        row.kind = UIDataKind::Date;
        break;
      case kldx::Variant::Type::Time:
        row.widget = new TirselTimeWidget;
        row.kind = UIDataKind::Time;
        break;
      case kldx::Variant::Type::GeoCoords:
        row.widget = new TirselGeoLocationWidget;
        row.kind = UIDataKind::GeoLocation;
        break;
      case kldx::Variant::Type::String:
        if (fileRow) {
          auto* label = new TirselFilenameLabel;
          label->acceptedExtensions = filterExtensions(qStringOf(desc.fileDialogFilter));
          // The dialog's filter comes first; the separate file filters are read only when it names
          // no extension.
          if (label->acceptedExtensions.isEmpty())
            for (int index = 0; index < desc.fileFilters.count(); ++index)
              label->acceptedExtensions << filterExtensions(qStringOf(desc.fileFilters[index]));
          if (layoutKind == 1) row.label = label;
          auto* browse = new QPushButton(QIcon(QStringLiteral(":/res/icons/browse.svg")), QString());
          browse->setToolTip(qStringOf(desc.fileButtonText));
          browse->setProperty("tighter", true);
          browse->setIconSize({16, 16});
          browse->setFixedWidth(20);
          row.widget = browse;
          row.kind = UIDataKind::FilePath;
        }
        break;
      // Other types leave the row without a widget, which the steps below allow for.
      default:
        break;
    }
  }
  row.embedsCheckBox = outsideLabel != nullptr;
  row.companionConnection = {};
  // A waiting separator is offered to one row only. The page forgets it even when this row has no
  // widget, so it never passes to a later row.
  if (page.companion != nullptr) {
    if (row.widget != nullptr) {
      row.companion = page.companion;
      UIData* const target = &row;
      // Clears the row's pointer when the separator is destroyed first. The lambda holds the row's
      // bare address, so the connection must not outlive the row; it is stored so that it can be
      // cut.
      row.companionConnection =
          QObject::connect(page.companion, &QObject::destroyed, this, [target] { target->companion = nullptr; });
    }
    page.companion = nullptr;
  }
  // Kind 8, or a page without a layout, leaves the widgets unplaced, though they are still linked.
  if (page.layout != nullptr && layoutKind != 8) {
    const int gridRow = static_cast<int>(page.row);
    if (row.label != nullptr) {
      // With its own width ignored, a long text cannot push the columns apart.
      setIgnoredWidth(row.label);
      page.layout->addWidget(row.label, gridRow, 0);
    }
    if (row.widget != nullptr) {
      setIgnoredWidth(row.widget);
      // Kinds 5, 6 and 7 are side-by-side cells that start in columns 0, 1 and 2. The first cell
      // makes the holder and its grid, with spacers in row 0 to set up the columns, and later
      // cells join it for as long as page.subGrid is kept.
      if (layoutKind >= 5 && layoutKind <= 7) {
        if (page.subGrid == nullptr) {
          auto* holder = new QWidget;
          page.subGrid = new QGridLayout(holder);
          page.subGrid->setContentsMargins(0, 0, 0, 0);
          for (int column = 0; column < 3; ++column)
            page.subGrid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, column);
          page.layout->addWidget(holder, gridRow, 0, 1, 2);
        }
        page.subGrid->addWidget(row.widget, 1, layoutKind - 5, 1, 3);
      } else {
        // Kinds 2 and 4 start at the left edge, and kind 4 also spans the second column. Colour
        // and browse buttons are aligned right, as they would otherwise be stretched over the
        // cell.
        const int column = layoutKind == 2 || layoutKind == 4 ? 0 : 1;
        const Qt::Alignment align =
            row.kind == UIDataKind::ColorButton || row.kind == UIDataKind::FilePath ? Qt::AlignRight : Qt::Alignment();
        page.layout->addWidget(row.widget, gridRow, column, 1, layoutKind == 4 ? 2 : 1, align);
      }
    }
    // Gives both cells the height of the taller one: minimum heights of 16 and 22 make both at
    // least 22, so label and widget line up. A widget over both columns is simply found twice.
    int height = 0;
    for (int column = 0; column < 2; ++column)
      if (QLayoutItem* item = page.layout->itemAtPosition(gridRow, column); item != nullptr)
        height = std::max(height, item->minimumSize().height());
    for (int column = 0; column < 2; ++column)
      if (QLayoutItem* item = page.layout->itemAtPosition(gridRow, column); item != nullptr && item->widget() != nullptr)
        item->widget()->setMinimumHeight(height);
  }
  // Copied now, so changing the page's settings later affects only rows made after that.
  row.linkFlags = page.linkFlags;
  row.linkGroup = page.linkGroup;
  // Without this step the next property lands in the same grid row, which is how side-by-side
  // cells stay together. Moving on also ends their shared grid, so the next such cell starts a new
  // one.
  if (nextRow) {
    ++page.row;
    page.subGrid = nullptr;
  }
}

// Accepts the null that linkUI returns for a missing property.
void indentUI(UIData* row) {
  if (row == nullptr) return;
  const QString padding = QStringLiteral("padding-left: %1").arg(kIndent);
  // Check boxes and sliders are indented through the widget itself. Other kinds are indented
  // through their label, and a row without one stays as it is.
  switch (row->kind) {
    case UIDataKind::CheckBox:
      if (row->widget != nullptr) row->widget->setStyleSheet(QStringLiteral("QCheckBox {%1}").arg(padding));
      return;
    case UIDataKind::DoubleSliderSpinner:
    case UIDataKind::IntSliderSpinner:
      if (auto* compound = dynamic_cast<TirselSliderSpinnerBase*>(row->widget)) compound->setIndent(kIndent);
      return;
    default:
      if (row->label != nullptr) row->label->setStyleSheet(QStringLiteral("QLabel {%1}").arg(padding));
      return;
  }
}
