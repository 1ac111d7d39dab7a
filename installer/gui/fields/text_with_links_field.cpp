/*
 * Shows one line of mixed text and links and runs the action behind a clicked link. create()
 * splits the content at its braces, lays the pieces out from left to right and pairs the links
 * with the ';' separated actions of the description. Clicks come back through onControlEvent() by
 * window id, while layout() only moves the finished row up or down.
 */
#include "text_with_links_field.h"

#include <algorithm>

#include <wx/stattext.h>

#include "buttons.h"
#include "gui_scale.h"
#include "text_utils.h"

// Pieces alternate between text and link, so empty ones are kept: "{a} b" gives "", "a", " b", and
// "a" stays at odd index 1. Braces aren't matched; either kind just starts the next piece. Empty
// content still gives one empty piece.
std::vector<std::string> splitLinkPieces(const std::string& content) {
  std::vector<std::string> pieces(1);
  for (const char c : content) {
    if (c == '{' || c == '}')
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  return pieces;
}

template <typename Action>
void TextWithLinksField::forEachControl(Action action) {
  for (wxWindow* text : texts_) action(text);
  for (const TextLink& link : links_) action(static_cast<wxWindow*>(link.button));
}

void TextWithLinksField::create(int x, int* y, int* nextWindowId, bool shown) {
  if (!frame()) return;
  setShownBit(shown);
  int rowHeight = 0;
  const std::vector<std::string> pieces = splitLinkPieces(description().content);
  const std::vector<std::string> actions = splitText(description().description, ';');
  size_t nextAction = 0;
  const wxFont textFont = MakeFont(15, 2);
  const wxFont linkFont = MakeFont(15, 3);
  const ColourPair normal{themeColour(kThemeButtonsBackground), themeColour(kThemeButtonsText)};
  const ColourPair active{themeColour(kThemeActiveButtonsBackground), themeColour(kThemeActiveButtonsText)};
  int runningX = x;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // An empty piece takes no window id and no action, but i still advances, so the odd/even test
    // stays right.
    if (pieces[i].empty()) continue;
    const wxString piece = fromUtf8(pieces[i]);
    const bool isLink = i % 2 == 1;
    const wxSize size = measure(piece, isLink ? linkFont : textFont);
    const int id = (*nextWindowId)++;
    if (isLink) {
      auto* button = new wxSpecialLinkButton(frame()->pagePanel(), id, piece, wxPoint(runningX, *y), size, &normal,
                                             &active, 0x80000, 0, &linkFont, nullptr);
      TextLink link{id, button, {}};
      // Actions go to the non-empty links in order. With two links and the single action "x", the
      // second link keeps an empty action and is not registered for button events.
      if (nextAction < actions.size()) link.action = trimBlanks(actions[nextAction++]);
      if (!link.action.empty()) frame()->addFieldId(id, wxEVT_BUTTON, this);
      links_.push_back(std::move(link));
    } else {
      wxStaticText* text = makeStaticText(id, piece, wxPoint(runningX, *y), size);
      text->SetFont(textFont);
      texts_.push_back(text);
    }
    runningX += size.x;
    rowHeight = std::max(rowHeight, size.y);
  }
  setHeight(rowHeight);
  *y += rowHeight;
}

void TextWithLinksField::onControlEvent(int windowId) {
  if (!frame()) return;
  for (const TextLink& link : links_)
    if (link.windowId == windowId && !link.action.empty()) frame()->runButtonAction(link.action);
}

void TextWithLinksField::layout(int* y) {
  // A hidden row leaves *y alone, so the next field moves up into its place.
  if (!conditionHolds()) {
    setShown(false);
    return;
  }
  setShownBit(true);
  const int top = rowTop(y);
  forEachControl([top](wxWindow* window) {
    window->Move(window->GetPosition().x, top);
    window->Show();
  });
  *y += height();
}

void TextWithLinksField::destroyControls() {
  for (wxWindow* text : texts_) text->Destroy();
  // An action runs from inside its link's own click event, so the buttons go through
  // destroyLater() while the plain texts are destroyed directly.
  for (const TextLink& link : links_) destroyLater(link.button);
  texts_.clear();
  links_.clear();
}

void TextWithLinksField::setEnabled(bool enabled) {
  setEnabledBit(enabled);
  forEachControl([enabled](wxWindow* window) { window->Enable(enabled); });
}

void TextWithLinksField::raise() {
  if (shown()) forEachControl([](wxWindow* window) { window->Raise(); });
}

void TextWithLinksField::setShown(bool shown) {
  setShownBit(shown);
  forEachControl([shown](wxWindow* window) { window->Show(shown); });
}
