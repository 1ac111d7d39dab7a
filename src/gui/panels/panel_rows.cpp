/*
 * Builds linked option rows from a table: each key is looked up in the option list, and the row's
 * place picks the link call and its layout arguments. `endOptionPage` goes last, since its spacer
 * takes the page's current row.
 */
#include "gui/panels/panel_rows.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QSpacerItem>

#include "gui/property_links/panel_page.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "props/kldx_property.h"

// The result has one entry for each table row, so positions match: the table's fourth row is
// `made[3]` even when the rows before it gave null.
std::vector<UIData*> linkOptionRows(PropertyUILinksManager& links, PanelPage& page, kldx::PropertyList& options,
                                    std::initializer_list<OptionRow> rows) {
  std::vector<UIData*> made;
  made.reserve(rows.size());
  for (const OptionRow& row : rows) {
    UIData* linked = nullptr;
    // Separators need no key. `Pair` tests for a missing option here, while the other places pass
    // the null on to `linkUI`.
    kldx::Property* option = row.key != nullptr ? options.find(row.key) : nullptr;
    switch (row.place) {
      case OptionRowPlace::Separator:
      case OptionRowPlace::TiedSeparator:
        links.addSeparator(page, row.place == OptionRowPlace::TiedSeparator);
        break;
      case OptionRowPlace::Pair:
        if (option != nullptr) linked = links.linkUIWithCheckBox(page, option, options.find(row.value));
        break;
      case OptionRowPlace::Auto:
        linked = links.linkUI(page, option, 0, true);
        break;
      case OptionRowPlace::Left:
        linked = links.linkUI(page, option, 2, false);
        break;
      case OptionRowPlace::Right:
        linked = links.linkUI(page, option, 3, true);
        break;
      case OptionRowPlace::Wide:
        linked = links.linkUI(page, option, 4, true);
        break;
    }
    if (row.indent) indentUI(linked);
    made.push_back(linked);
  }
  return made;
}

PanelPage optionRollout(PropertyUILinksManager& links, PanelPage& page, const char* title, bool expanded) {
  return PanelPage(links.addRollout(page, QCoreApplication::translate("SidePages", title), expanded, QIcon(), nullptr));
}

void endOptionPage(PanelPage& page) {
  // The zero-size spacer expands vertically and takes the spare height, which the layout would
  // otherwise spread over the rows above.
  page.layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                       static_cast<int>(page.row++), 0, 1, 2);
}
