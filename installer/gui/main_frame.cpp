/*
 * Runs the wizard's window: it builds the panel, creates a page's buttons and pictures, and passes
 * user input on to the dialog manager. The manager is reached through gui_ and the engine through
 * installer_, and either may be null, so handlers test them before use. Clicks and Enter meet in
 * onButtonCommand, which looks the button up in the page tables, runs its action and then changes
 * the page or refreshes it. The timer and idle events share onIdle, which re-tests the page about
 * once a second and destroys the frame when the dialogs are over.
 */
#include "main_frame.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/statbmp.h>

#include "button_geometry.h"
#include "page_control_rules.h"
#include "buttons.h"
#include "colours.h"
#include "dialog_manager.h"
#include "gui_scale.h"
#include "install_exchange_info.h"
#include "payload_bytes.h"
#include "wizard_images.h"
#include "wx_gui.h"

namespace {

// The description's colour, or `fallback` when it is not set.
uint32_t colourOr(int32_t value, uint32_t fallback) {
  // The stored value is signed and the marker unsigned, so the cast comes before the comparison.
  return uint32_t(value) == kColourNotSet ? fallback : uint32_t(value);
}

}  // namespace

// A null gui also leaves installer_ null; the steps that need the engine or the front-end are then
// skipped and a bare window results.
MainFrame::MainFrame(WxGUI* gui, const wxString& title, wxSize size, long style)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, size, style, "frame"),
      gui_(gui),
      installer_(gui != nullptr ? gui->exchange() : nullptr),
      timer_(this, kTimerId) {
  Centre(wxBOTH);
  SetFont(guiBaseFont());
  panel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
  panel_->SetFont(guiBaseFont());
  // Mouse events do not travel from a child to its parent, so the frame and the panel each need
  // their own drag handlers.
  enableDragging(this);
  enableDragging(panel_);
  {
    // The block limits the life of the device context to this one measurement.
    wxClientDC dc(panel_);
    dc.SetFont(panel_->GetFont());
    lineHeight_ = dc.GetTextExtent(kProbeText).y;
  }
  loadIcon();
  if (installer_ != nullptr) {
    setTaskIcons(loadTaskIcons(*installer_));
    if (installer_->hasCustomColours()) {
      const uint32_t background = uint32_t(installer_->getThemeColour(0));
      const uint32_t foreground = uint32_t(installer_->getThemeColour(10));
      // A theme colour that is not set leaves the panel's own default in place.
      if (background != kColourNotSet) panel_->SetBackgroundColour(ColourFromRgb(background));
      if (foreground != kColourNotSet) panel_->SetForegroundColour(ColourFromRgb(foreground));
    }
  }

  Bind(wxEVT_MENU, &MainFrame::onNextCommand, this, kNextCommand);
  Bind(wxEVT_MENU, &MainFrame::onShowCommand, this, kShowCommand);
  Bind(wxEVT_TIMER, &MainFrame::onTimer, this, kTimerId);
  Bind(wxEVT_ACTIVATE, &MainFrame::onActivate, this);
  Bind(wxEVT_IDLE, &MainFrame::onIdle, this);
  Bind(wxEVT_BUTTON, &MainFrame::onButtonCommand, this, kEnterCommand);
  // Accelerators arrive as menu events, so the Enter command is bound for both event types.
  Bind(wxEVT_MENU, &MainFrame::onButtonCommand, this, kEnterCommand);
  Bind(wxEVT_MENU, &MainFrame::onToggleMnemonics, this, kToggleMnemonics);
  Bind(wxEVT_CLOSE_WINDOW, &MainFrame::onClose, this);
  Bind(wxEVT_NAVIGATION_KEY, &MainFrame::onNavigationKey, this);
  panel_->Bind(wxEVT_NAVIGATION_KEY, &MainFrame::onNavigationKey, this);
  if (gui_ != nullptr) gui_->progressDisplay().bindHandlers(this);
  // Keeps onIdle running even when no user input produces idle events.
  timer_.Start(1000);

  // Only a wizard with custom colours maps Enter to a command here; onButtonCommand then sends it
  // to the default button or moves the focus.
  if (installer_ != nullptr && installer_->hasCustomColours()) {
    wxAcceleratorEntry enter(wxACCEL_NORMAL, WXK_RETURN, kEnterCommand);
    SetAcceleratorTable(wxAcceleratorTable(1, &enter));
  }

  // Without an engine the list stays empty, but the menu object is still made because
  // languageMenu() dereferences it unconditionally.
  std::vector<std::string> languages;
  if (installer_ != nullptr) installer_->getLanguageNames(languages);
  languageMenu_ = std::make_unique<LanguageMenu>(languages);
  languageMenu_->bindChoice(*this, [this](int index) { onLanguageChosen(index); });
  SetDoubleBuffered(true);
}

// After detachGui() gui_ is null and the front-end is not called, so the two may go in either
// order.
MainFrame::~MainFrame() {
  timer_.Stop();
  if (gui_ != nullptr) {
    gui_->progressDisplay().detach();
    gui_->frameDestroyed();
  }
}

DialogManager* MainFrame::dialogManager() const {
  return gui_ != nullptr ? gui_->getDialogManager() : nullptr;
}

// Each failed step returns early and leaves the frame without an icon of its own; hasIcon() then
// reports false.
void MainFrame::loadIcon() {
  if (installer_ == nullptr) return;
  const std::vector<uint8_t> bytes = installedOrPayloadBytes(*installer_, "AppIcon");
  if (bytes.empty()) return;
  const wxImage image = decodeImage(bytes.data(), int(bytes.size()));
  if (!image.IsOk()) return;
  icon_.CopyFromBitmap(wxBitmap(image));
  if (icon_.IsOk()) SetIcon(icon_);
}

void MainFrame::getPageSize(int* width, int* height) const {
  const wxSize read = panel_->GetClientSize();
  // The first read is stored even when it is zero, so the optional holds a value before it is
  // dereferenced below. Later reads of 0 by 0 do not overwrite a usable size.
  if (!rememberedPageSize_ || read.x > 0 || read.y > 0) rememberedPageSize_ = read;
  wxSize size = read;
  if (read.x == 0 && read.y == 0) {
    if (rememberedPageSize_->x > 0 && rememberedPageSize_->y > 0) {
      size = *rememberedPageSize_;
    } else if (installer_ != nullptr) {
      const DialogManager* manager = dialogManager();
      // A negative dialog number is raised to 0, so the first dialog's size is used. If that
      // dialog is 500 by 400 and the panel still reads 0 by 0, the result is 500 by 400, and it is
      // remembered for later calls.
      const int dialog = manager != nullptr ? std::max(0, manager->currentDialog()) : 0;
      size = wxSize(installer_->getDialogWidth(dialog), installer_->getDialogHeight(dialog));
      rememberedPageSize_ = size;
    }
  }
  *width = size.x;
  *height = size.y;
}

wxSize MainFrame::pageSize() const {
  wxSize size;
  getPageSize(&size.x, &size.y);
  return size;
}

// Answers 0, no dependants, while there is no engine or no dialog manager.
int MainFrame::variableDependants(const std::string& variable) {
  const DialogManager* manager = dialogManager();
  if (installer_ == nullptr || manager == nullptr) return 0;
  return installer_->dialogUsesVariable(variable.c_str(), manager->currentDialog(), manager->currentSubDialog());
}

void MainFrame::refreshCurrentDialog(int flags, bool force) {
  if (gui_ != nullptr) gui_->refreshCurrent(flags, force);
}

void MainFrame::runButtonAction(const std::string& action) {
  if (DialogManager* manager = dialogManager()) manager->runButtonAction(action.c_str());
}

wxSize MainFrame::textExtent(const wxString& text, const wxFont& font) {
  wxClientDC dc(panel_);
  dc.SetFont(font);
  return dc.GetTextExtent(text);
}

// Fills the table entry from the description, computes the geometry, then picks the window class.
// The first match wins: link, title-bar style, language menu, plain native button without custom
// colours, and last the two themed dialog buttons. The entry shares ownership of the description.
PageButton& MainFrame::createButton(PageButton& out, std::shared_ptr<const ButtonDescription> description,
                                    int* nextId) {
  // Longer texts are cut without notice: the label at 199 bytes, the conditions at 511 and the
  // action at 2047.
  out.name = description->label.substr(0, 199);
  out.condition = description->condition.substr(0, 511);
  out.enableCondition = description->enableCondition.substr(0, 511);
  out.action = description->action.substr(0, 2047);
  out.flags = description->flags;
  out.step = description->dialogShift;
  out.hAnchor = description->hAlign;
  out.vAnchor = description->vAlign;
  out.description = description;

  const UIConfiguration* config = installer_ != nullptr ? installer_->getUIConfiguration() : nullptr;
  const int dialogButtons = config != nullptr ? config->dialogButtonsVersion : 0;
  const int linkButtons = config != nullptr ? config->linkButtonsVersion : 0;
  const bool link = (description->flags & ButtonDescription::kLinkStyle) != 0;
  const bool isDefault = (description->flags & ButtonDescription::kDefault) != 0;
  int style = description->style;
  // Only the local copy gets the extra bit; the tests for the kind of button below read
  // description->style and do not see it.
  if (dialogButtons == 1 && !link && !isDefault) style |= 1;
  const ButtonDescription adjusted = withButtonFontDefaults(*description, dialogButtons, linkButtons);

  int width = 0, height = 0;
  getPageSize(&width, &height);
  // Measured with the adjusted fonts, so the box matches the font the button is given.
  const ButtonGeometry geometry = computeButtonGeometry(adjusted, wxSize(width, height),
                                                        [this](const wxString& text, const wxFont& font) {
                                                          return textExtent(text, font);
                                                        });
  out.x = geometry.position.x;
  out.y = geometry.position.y;
  out.width = geometry.size.x;
  out.height = geometry.size.y;
  // The id is taken from the caller's counter, so buttons built in a row with the same counter get
  // consecutive ids.
  out.windowId = (*nextId)++;

  const ColourPair normal{colourOr(description->background, kColourNotSet),
                          colourOr(description->foreground, kColourNotSet)};
  const ColourPair active{colourOr(description->activeBackground, kColourNotSet),
                          colourOr(description->activeForeground, kColourNotSet)};
  const uint32_t disabled = colourOr(description->disabledBackground, kColourNotSet);
  const bool themed = installer_ != nullptr && installer_->hasCustomColours();
  const wxPoint& at = geometry.position;
  const wxSize& size = geometry.size;
  wxWindow* window = nullptr;
  if (link) {
    if (linkButtons == 1)
      window = new wxSpecialLinkButton(panel_, out.windowId, geometry.label, at, size, &normal, &active,
                                       wxTAB_TRAVERSAL, style, &geometry.font, nullptr);
    else
      window = new wxLinkStyledButton(panel_, out.windowId, geometry.label, at, size, &normal, &active,
                                      wxTAB_TRAVERSAL, style, &geometry.font, nullptr);
  } else if ((description->style & (ButtonDescription::kStyleExit | ButtonDescription::kStyleIconize |
                                    ButtonDescription::kStyleBack | ButtonDescription::kStyleForward)) != 0) {
    TitleBarButtonBase* button = nullptr;
    // With several of these bits set, exit goes before iconize, iconize before back, and back
    // before forward.
    if ((description->style & ButtonDescription::kStyleExit) != 0)
      button = new wxExitButton(panel_, out.windowId, geometry.label, at, size, &normal, &active, 0, 0, nullptr,
                                nullptr);
    else if ((description->style & ButtonDescription::kStyleIconize) != 0)
      button = new wxIconizeButton(panel_, out.windowId, geometry.label, at, size, &normal, &active, 0, 0, nullptr,
                                   nullptr);
    else if ((description->style & ButtonDescription::kStyleBack) != 0)
      button = new wxBackButton(panel_, out.windowId, geometry.label, at, size, &normal, &active, 0, 0, nullptr,
                                nullptr);
    else
      button = new wxForwardButton(panel_, out.windowId, geometry.label, at, size, &normal, &active, 0, 0, nullptr,
                                   nullptr);
    button->RenderStateBitmaps();
    window = button;
  } else if ((description->style & ButtonDescription::kStyleLanguageMenu) != 0) {
    const wxFont font = MakeFont(adjusted.fontSize, adjusted.fontWeight);
    auto* button = new wxLanguageButton(panel_, out.windowId, geometry.label, at, size, &normal, &active, 0, 0,
                                        &font, &disabled);
    button->RenderStateBitmaps();
    const std::vector<uint8_t> bytes =
        installer_ != nullptr ? payloadBytes(*installer_, "Language") : std::vector<uint8_t>();
    // A picture that is absent or cannot be decoded leaves the button as it was built.
    if (!bytes.empty()) {
      const wxImage picture = decodeImage(bytes.data(), int(bytes.size()));
      if (picture.IsOk()) button->SetLanguageImage(languageButtonPicture(picture, size));
    }
    window = button;
  } else if (!themed) {
    window = new wxButton(panel_, out.windowId, geometry.label, at, size, 0, wxDefaultValidator, "button");
    window->SetFont(geometry.font);
  } else if (dialogButtons == 1) {
    auto* button = new wxSpecialDialogButton(panel_, out.windowId, geometry.label, at, size, &normal, &active,
                                             wxTAB_TRAVERSAL, style, &geometry.font, &disabled);
    button->RenderStateBitmaps();
    window = button;
  } else {
    // This branch is reached only with custom colours, which implies that installer_ is not null.
    // The normal text colour comes from the theme, not from the description; the background stays
    // the description's own.
    const ColourPair plain{normal[0], colourOr(installer_->getThemeColour(11), kColourNotSet)};
    window = new wxDialogButton(panel_, out.windowId, geometry.label, at, size, &plain, &active, wxTAB_TRAVERSAL,
                                style, &geometry.font, nullptr);
  }
  out.window = window;
  // Button commands travel up from the panel to the frame, so binding here by id is enough.
  Bind(wxEVT_BUTTON, &MainFrame::onButtonCommand, this, out.windowId);
  if (themed) {
    if (uint32_t(description->foreground) != kColourNotSet)
      window->SetForegroundColour(ColourFromRgb(uint32_t(description->foreground)));
    if (uint32_t(description->background) != kColourNotSet)
      window->SetBackgroundColour(ColourFromRgb(uint32_t(description->background)));
  }
  // Such a button starts disabled, and onButtonCommand ignores it until its window is enabled.
  if ((description->flags & ButtonDescription::kDisableable) != 0) window->Disable();
  return out;
}

// The result points into a vector, so it is valid only until that table changes.
PageButton* MainFrame::findButton(int windowId) {
  for (std::vector<PageButton>* table : {&page_.buttons, &page_.subButtons}) {
    const auto found =
        std::find_if(table->begin(), table->end(), [&](const PageButton& b) { return b.windowId == windowId; });
    if (found != table->end()) return &*found;
  }
  return nullptr;
}

void MainFrame::createStaticBitmap(PageControl& control) {
  if (!control.picture.IsOk() || control.description == nullptr) return;
  const ControlDescription& d = *control.description;
  const int pw = control.picture.GetWidth();
  const int ph = control.picture.GetHeight();
  // The leading :: selects the free function; without it the member function of the same name
  // would hide it.
  const wxRect box = ::placeControl(d, pageSize());
  int x = box.x, y = box.y;
  // Alignment applies only when the picture is smaller than the box in both directions; otherwise
  // it stays at the box's corner. A picture 100 wide in a box 200 wide at x = 10 goes to 60 when
  // centred and to 109 when right-aligned.
  if (x >= 0 && y >= 0 && pw < box.width && ph < box.height) {
    if (d.hAlign == kAlignCenter) x += (box.width - pw) / 2;
    if (d.hAlign == kAlignRight) x += box.width - pw - 1;
    if (d.vAlign == kAlignCenter) y += (box.height - ph) / 2;
    if (d.vAlign == kAlignBottom) y += box.height - ph - 1;
  }
  auto* bitmap = new wxStaticBitmap(panel_, control.windowId, wxBitmap(control.picture), wxPoint(x, y),
                                    wxSize(pw, ph), 0, "staticBitmap");
  control.window = bitmap;
  // The picture covers part of the panel and would otherwise stop drags that start on it.
  enableDragging(bitmap);
}

void MainFrame::enableDragging(wxWindow* window) {
  window->Bind(wxEVT_LEFT_DOWN, &MainFrame::onDragStart, this);
  window->Bind(wxEVT_LEFT_UP, &MainFrame::onDragEnd, this);
  window->Bind(wxEVT_MOTION, &MainFrame::onDragMotion, this);
}

void MainFrame::onDragStart(wxMouseEvent& event) {
  auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
  // Capturing the mouse keeps motion events coming when the pointer leaves the window. The
  // HasCapture tests here and in onDragEnd keep capture and release paired.
  if (window != nullptr && !window->HasCapture()) window->CaptureMouse();
  // The offset stays fixed during the drag. With the frame at (100, 50) and the pointer at (130,
  // 60) it is (30, 10), so a pointer at (200, 100) moves the frame to (170, 90).
  dragOffset_ = wxGetMousePosition() - GetPosition();
  dragging_ = true;
  event.Skip();
}

void MainFrame::onDragEnd(wxMouseEvent& event) {
  auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (window != nullptr && window->HasCapture()) window->ReleaseMouse();
  dragging_ = false;
  event.Skip();
}

void MainFrame::onDragMotion(wxMouseEvent& event) {
  // The button state is tested as well as the flag, so the frame stops following once the button
  // is up, even if no release was seen here.
  if (event.LeftIsDown() && dragging_) Move(wxGetMousePosition() - dragOffset_);
  event.Skip();
}

void MainFrame::onNextCommand(wxCommandEvent&) {
  if (DialogManager* manager = dialogManager()) manager->shiftDialog(1);
}

void MainFrame::onShowCommand(wxCommandEvent&) {
  Show();
  SetFocus();
  focusDefault(true);
}

void MainFrame::onTimer(wxTimerEvent&) {
  // A made-up idle event lets the timer share the checks and the rate limit of onIdle.
  wxIdleEvent idle;
  onIdle(idle);
  if (installer_ != nullptr && installer_->getInstallerState() != WxGUI::kStateInstalling && gui_ != nullptr)
    gui_->processEvents();
}

void MainFrame::onActivate(wxActivateEvent& event) {
  if (event.GetActive()) {
    panel_->SetFocus();
    // Refresh only marks the window as needing a repaint; Update paints it at once.
    Refresh();
    Update();
  }
  event.Skip();
}

void MainFrame::onIdle(wxIdleEvent& event) {
  event.Skip();
  if (installer_ == nullptr || gui_ == nullptr) return;
  DialogManager* manager = dialogManager();
  if (manager == nullptr) return;
  // Once the dialogs are over the frame closes itself. The timer is stopped first so that it does
  // not call in again, and nothing after this may touch the page.
  if (manager->finished() || manager->cancelled()) {
    timer_.Stop();
    Destroy();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // The first check only starts the clock. If it comes at 0 s, a check at 0.6 s does nothing, one
  // at 1.2 s refreshes, and the next refresh waits until at least 2.2 s.
  if (!lastIdleRefresh_) lastIdleRefresh_ = now;
  if (now - *lastIdleRefresh_ < std::chrono::milliseconds(1000)) return;
  lastIdleRefresh_ = now;
  gui_->refreshCurrent(WxGUI::kRefreshControls, false);
}

void MainFrame::onButtonCommand(wxCommandEvent& event) {
  DialogManager* manager = dialogManager();
  if (installer_ == nullptr || manager == nullptr) return;
  int id = event.GetId();
  if (id == kEnterCommand) {
    // While enterNavigates_ is set, Enter moves the focus forward as Tab does and does not press
    // the default button.
    if (enterNavigates_) {
      if (wxWindow* focused = FindFocus()) focused->Navigate(wxNavigationKeyEvent::IsForward);
      return;
    }
    id = defaultButtonId_;
  }
  PageButton* button = findButton(id);
  // Enter can name a default button that is missing or disabled, so this test is needed for more
  // than real clicks.
  if (button == nullptr || button->window == nullptr || !button->window->IsEnabled()) return;
  // The table may change under the action: work on copies.
  const int flags = button->flags;
  const int step = button->step;
  wxWindow* const window = button->window;
  if ((flags & ButtonDescription::kHasAction) != 0) {
    const std::string action = button->action;
    manager->runButtonAction(action.c_str());
    // The action runs before the page change, so the next page is chosen after its effects.
    if ((flags & ButtonDescription::kNavigates) != 0) {
      manager->shiftDialog(step);
      return;
    }
    // An action without navigation stays on the page; the forced full refresh shows what it
    // changed, and the focus is set anew.
    pressedButton_ = window;
    gui_->refreshCurrent(WxGUI::kRefreshAll, true);
    focusDefault(true);
    return;
  }
  // A button with neither flag does nothing when pressed.
  if ((flags & ButtonDescription::kNavigates) != 0) manager->shiftDialog(step);
}

void MainFrame::onToggleMnemonics(wxCommandEvent&) {
  // The flag flips even when there is no default button to tell.
  mnemonicsShown_ = !mnemonicsShown_;
  PageButton* button = findButton(defaultButtonId_);
  if (button == nullptr || button->window == nullptr) return;
  // QueueEvent takes ownership of the event, so it is allocated on the heap and not deleted here.
  // The default button receives it later, as a key press whose Alt state matches the new flag.
  auto* key = new wxKeyEvent(wxEVT_KEY_DOWN);
  key->SetAltDown(mnemonicsShown_);
  key->SetEventObject(button->window);
  key->SetId(button->window->GetId());
  button->window->GetEventHandler()->QueueEvent(key);
}

void MainFrame::onClose(wxCloseEvent& event) {
  // The user is asked only when the close can be refused and a front-end exists; otherwise the
  // frame goes at once. A negative answer vetoes the close and leaves the timer running.
  if (!event.CanVeto() || gui_ == nullptr || gui_->showCancelInformation()) {
    timer_.Stop();
    Destroy();
    return;
  }
  event.Veto();
}

void MainFrame::onNavigationKey(wxNavigationKeyEvent& event) {
  // Remembers the direction of the last move for onPassFocus; Skip lets the normal navigation go
  // on.
  navigateForward_ = event.GetDirection();
  event.Skip();
}

void MainFrame::onPassFocus(wxFocusEvent& event) {
  event.Skip();
  wxWindow* focused = FindFocus();
  // Navigating from the parent in the remembered direction carries the focus past the window, so
  // moving backward does not bounce forward again.
  if (focused != nullptr && focused->GetParent() != nullptr)
    focused->GetParent()->Navigate(navigateForward_ ? wxNavigationKeyEvent::IsForward
                                                    : wxNavigationKeyEvent::IsBackward);
}

void MainFrame::onLanguageChosen(int index) {
  if (DialogManager* manager = dialogManager()) manager->changeLanguage(index);
}
