#pragma once
// Side-bar pages made of rows linked to a render core's option list: a row
// table names each option by key and says where its widgets go; the rows
// are made by the link layer's panel builder, so that every edit is an undo
// step and every change of an option from anywhere shows in its row.

#include <initializer_list>
#include <vector>

#include "gui/property_links/panel_page.h"

class PropertyUILinksManager;
struct UIData;

namespace kldx {
class PropertyList;
}

enum class OptionRowPlace {
  Auto,      // the description decides; ends the row
  Left,      // a check box alone in the left column; the row goes on
  Right,     // a check box alone in the right column; ends the row
  Wide,      // across both columns
  Pair,      // `key`'s check box as the caption of `value`'s slider
  Separator,  // a plain line
  TiedSeparator,  // a line shown and hidden with the next row
};

struct OptionRow {
  OptionRowPlace place;
  const char* key = nullptr;
  bool indent = false;
  const char* value = nullptr;  // of a pair
};

// Links each row to its option of `options` on `page`; an option the list
// lacks makes no row. The rows made, null for separators and missing ones,
// in table order.
std::vector<UIData*> linkOptionRows(PropertyUILinksManager& links, PanelPage& page, kldx::PropertyList& options,
                                    std::initializer_list<OptionRow> rows);

// A fold-out group of the page titled `title` (translated in the side
// pages' context), and a page cursor on its body.
PanelPage optionRollout(PropertyUILinksManager& links, PanelPage& page, const char* title, bool expanded);
// Ends a page: the groups above stay at the top.
void endOptionPage(PanelPage& page);
