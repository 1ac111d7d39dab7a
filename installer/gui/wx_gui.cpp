/*
 * Drives the installer's wxWidgets window: it creates the main frame, fills it with the controls
 * the exchange object describes, and keeps them in step with the installer state. startUI()
 * creates the frame and lets the DialogManager choose the first dialog; buildDialog() and
 * buildSubdialog() then fill the tables of buttons, controls and fields that the frame owns. Later
 * changes go through refreshDialog(), which re-evaluates conditions and ends in
 * updateNavigation(). Progress calls are handed to progress_, which has to be given the current
 * windows again whenever the control tables change.
 */
#include "wx_gui.h"

#include <algorithm>
#include <unordered_set>

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "dialog_manager.h"
#include "exit_confirmation.h"
#include "gui_scale.h"
#include "gui_thread_call.h"
#include "html_window.h"
#include "installer.h"
#include "main_frame.h"
#include "variable_manager.h"
#include "wizard_images.h"

namespace {

// The frame style with caption, system menu, minimise and close boxes.
constexpr long kCaptionStyle = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN;
// A dialog without caption keeps the system menu.
constexpr long kNoCaptionStyle = wxCLIP_CHILDREN | wxSYSTEM_MENU;

// GetMetric() answers -1 for a metric the platform does not have; 0 keeps such a value from
// shrinking the frame size.
int metric(wxSystemMetric which) { return std::max(0, wxSystemSettings::GetMetric(which)); }

// Compares without regard to case after decoding both names from UTF-8. A null second name matches
// nothing.
bool sameName(const std::string& a, const char* b) {
  return b != nullptr && wxString::FromUTF8(a.c_str()).IsSameAs(wxString::FromUTF8(b), false);
}

bool frameless(InstallExchangeInfo& exchange) {
  const UIConfiguration* config = exchange.getUIConfiguration();
  return config != nullptr && config->frameless == 1;
}

// Hides a window and lets the toolkit delete it once the events already
// queued for it are handled.
void destroyWindowLater(wxWindow* window) {
  if (window == nullptr) return;
  window->Hide();
  window->Destroy();
}

}  // namespace

WxGUI::WxGUI(bool uninstalling) : GenericUI(uninstalling, 0) {}

WxGUI::~WxGUI() {
  if (splash_ != nullptr) splash_->Destroy();
  // The frame belongs to the toolkit; it must not call back once this is
  // gone.
  if (frame_ != nullptr) {
    progress_.detach();
    frame_->detachGui();
  }
}

// An exchange set on this object takes precedence over the base class's installer. The result can
// be null, so callers test it before use.
InstallExchangeInfo* WxGUI::exchange() const {
  if (exchange_ != nullptr) return exchange_;
  return installer();
}

int WxGUI::messageBox(const wxString& text, const wxString& title, long style) {
  // A worker's question waits for the GUI thread's answer; without a
  // running loop it gets the negative one.
  const int fallback = (style & wxYES_NO) != 0 ? wxNO : (style & wxCANCEL) != 0 ? wxCANCEL : wxOK;
  // The lambda captures by reference, which relies on this call waiting for the answer. A set
  // messageBox_ replaces the toolkit's own box.
  return callOnGuiThread(
      [&] { return messageBox_ ? messageBox_(text, title, style) : wxMessageBox(text, title, style, frame_); },
      fallback);
}

// Page start and building.

int WxGUI::startUI() {
  // The scale has to be known before createMainFrame(), which already sizes the frame with
  // scaled().
  computeGuiScale();
  setGuiBaseFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  int advance = 0;
  if (createMainFrame(&advance) != 0 || frame_ == nullptr) return -1;
  wxTheApp->SetTopWindow(frame_);
  // The splash goes only once the frame exists. closeSplashScreen() would not do here, since it
  // also ends the main loop.
  if (splash_ != nullptr) {
    splash_->Destroy();
    splash_ = nullptr;
  }
  frame_->Show();
  frame_->SetFocus();
  // ProcessEvent() runs the handler before it returns, so the show command is finished before a
  // next command is sent.
  wxCommandEvent show(wxEVT_MENU, MainFrame::kShowCommand);
  frame_->GetEventHandler()->ProcessEvent(show);
  // The first dialog can ask to be passed over by answering 1. The frame is tested again because
  // the show handlers have run in between.
  if (advance == 1 && frame_ != nullptr) {
    wxCommandEvent next(wxEVT_MENU, MainFrame::kNextCommand);
    frame_->GetEventHandler()->ProcessEvent(next);
  }
  return 0;
}

// Returns -1 without an exchange and then leaves `advance` untouched. Otherwise `advance` receives
// what showFirstDialog() answers, or 0 without a manager.
int WxGUI::createMainFrame(int* advance) {
  InstallExchangeInfo* ex = exchange();
  if (ex == nullptr) return -1;
  char title[400] = {};
  ex->getTitle(title, int32_t(sizeof title));
  const int border = metric(wxSYS_FRAMESIZE_X);
  const wxSize size(scaled(ex->getDialogWidth(0)) + border,
                    scaled(ex->getDialogHeight(0)) + metric(wxSYS_CAPTION_Y) + metric(wxSYS_FRAMESIZE_Y));
  const long style = frameless(*ex) ? 0 : kCaptionStyle;
  // frame_ must be set before showFirstDialog() is called below, because buildDialog() builds
  // nothing while it is null.
  frame_ = new MainFrame(this, wxString::FromUTF8(title), size, style);
  createExitConfirmationControls();
  DialogManager* manager = getDialogManager();
  *advance = manager != nullptr ? manager->showFirstDialog() : 0;
  return 0;
}

// Replaces the page's own tables and leaves those of the subdialog alone. A missing exchange is an
// error (-1), while a missing frame counts as nothing to do (0).
int WxGUI::buildDialog(int dialog) {
  InstallExchangeInfo* ex = exchange();
  if (ex == nullptr) return -1;
  if (frame_ == nullptr) return 0;
  const DialogDescription* description = ex->getDialog(dialog, -1);
  const long style = description != nullptr && (description->special & DialogDescription::kNoCaption) != 0
                         ? kNoCaptionStyle
                         : kCaptionStyle;
  const int w = scaled(ex->getDialogWidth(dialog));
  const int h = scaled(ex->getDialogHeight(dialog));
  if (frameless(*ex)) {
    // Without decorations the frame's size is its client size; GTK cannot
    // size the client area of a frame it has not decorated yet.
    frame_->SetSize(w, h);
  } else {
    // GTK cannot add or drop the decorations of a frame without a border
    // of its own, so only a captioned frame follows the dialog's style.
    if (frame_->GetWindowStyleFlag() != style) frame_->SetWindowStyleFlag(style);
    const int caption = (style & wxCAPTION) != 0 ? metric(wxSYS_CAPTION_Y) : 0;
    frame_->SetSize(w + metric(wxSYS_FRAMESIZE_X), h + metric(wxSYS_FRAMESIZE_Y) + caption);
  }
  // The panel fills the client area; before the frame was first shown the
  // toolkit has not laid it out yet, and the page's places count from it.
  frame_->panel()->SetSize(frame_->GetClientSize());
  // Cleared before the old buttons are destroyed, so that the frame does not go on pointing at one
  // of them.
  frame_->setPressedButton(nullptr);
  MainFrame::PageTables& page = frame_->page();
  buildButtons(dialog, -1, page.buttons);
  buildControls(dialog, -1, page.controls);
  buildFields(dialog, -1, page.fields);
  // updateNavigation() reads this state to enable or disable the buttons, so it is computed from
  // the finished page first.
  ex->setInstallerState(frame_->computeInstallerState());
  updateNavigation(dialog, -1);
  // Runs after the control table is rebuilt; otherwise progress_ would still hold windows that
  // were just destroyed.
  findProgressControlsOfPage();
  return 0;
}

// Follows the sequence of buildDialog() on the subdialog tables, without touching the frame's size
// or style. Controls that must survive the change have to be moved out with retainField()
// beforehand.
int WxGUI::buildSubdialog(int dialog, int sub) {
  InstallExchangeInfo* ex = exchange();
  if (ex == nullptr) return -1;
  if (frame_ == nullptr) return 0;
  frame_->setPressedButton(nullptr);
  MainFrame::PageTables& page = frame_->page();
  buildButtons(dialog, sub, page.subButtons);
  buildControls(dialog, sub, page.subControls);
  buildFields(dialog, sub, page.subFields);
  ex->setInstallerState(frame_->computeInstallerState());
  updateNavigation(dialog, sub);
  findProgressControlsOfPage();
  return 0;
}

void WxGUI::buildButtons(int dialog, int sub, std::vector<PageButton>& table) {
  for (const PageButton& button : table) destroyWindowLater(button.window);
  table.clear();
  InstallExchangeInfo* ex = exchange();
  VariableManager* variables = ex->getVariableManager();
  // Page and subdialog buttons start at different ids, so the page has room for 50 before it
  // reaches the subdialog's range.
  int nextId = sub < 0 ? 100 : 150;
  const int count = ex->getDialogButtonCount(dialog, sub);
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<const ButtonDescription> description = ex->getDialogButton(dialog, i, sub);
    if (description == nullptr) continue;
    PageButton button;
    frame_->createButton(button, description, &nextId);
    // This is the index in the exchange, not the row in the table. If description 1 of 0 to 2 is
    // missing, rows 0 and 1 hold the elements 0 and 2, and renewDescriptions() needs those numbers
    // to fetch the right text.
    button.element = i;
    if (button.window != nullptr && !button.condition.empty() && variables != nullptr)
      button.window->Show(variables->evaluateCondition(button.condition.c_str()) != 0);
    table.push_back(std::move(button));
  }
  if (ex->hasCustomColours()) frame_->buildAccelerators();
}

void WxGUI::buildControls(int dialog, int sub, std::vector<PageControl>& table) {
  // Destroys what is still in the table. Controls moved to keptControls() are no longer valid
  // entries here and keep their windows.
  for (const PageControl& control : table)
    if (control.window != nullptr) control.window->Destroy();
  table.clear();
  InstallExchangeInfo* ex = exchange();
  int nextId = sub < 0 ? 300 : 350;
  const int count = ex->getDialogControlCount(dialog, sub);
  if (sub < 0) {
    for (int i = 0; i < count; ++i)
      if (std::shared_ptr<const ControlDescription> description = ex->getDialogControl(dialog, i, sub)) {
        table.push_back(frame_->createPageControl(description, &nextId));
        table.back().element = i;
      }
    return;
  }
  // Kept controls go to the front of the new table, where the loop below looks for them by name.
  std::vector<PageControl>& kept = frame_->keptControls();
  for (PageControl& control : kept) {
    // New ids must not collide with those of kept windows: a kept window with id 352 moves the
    // next id to 353.
    if (control.window != nullptr) nextId = std::max(nextId, control.window->GetId() + 1);
    table.push_back(std::move(control));
  }
  // Taken before the clear, because it marks how many leading rows of the table may be reused.
  const size_t keptCount = kept.size();
  kept.clear();
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<const ControlDescription> description = ex->getDialogControl(dialog, i, sub);
    if (description == nullptr) continue;
    // Searches only the kept rows, so a control created in this loop is never taken for a kept
    // one. The iterators are derived from begin() on each round because push_back() can reallocate
    // the table.
    const auto reused = std::find_if(table.begin(), table.begin() + long(keptCount), [&](const PageControl& c) {
      return sameName(c.name, description->name.c_str());
    });
    if (reused != table.begin() + long(keptCount)) {
      // A match keeps its window and takes over the new description, condition and index; it is
      // then placed as the new dialog asks. No second window is created for it.
      reused->condition = description->condition.substr(0, 511);
      reused->description = description;
      reused->element = i;
      frame_->placeControl(*description, *reused);
      continue;
    }
    table.push_back(frame_->createPageControl(description, &nextId));
    table.back().element = i;
  }
}

// Gathers name and window pairs from the page, the subdialog and the kept controls, and gives
// progress_ the windows found among them. It has to be repeated after a table changes, because the
// pairs are copies.
void WxGUI::findProgressControlsOfPage() {
  const auto named = [](const std::vector<PageControl>& table) {
    std::vector<NamedWindow> out;
    for (const PageControl& control : table) out.push_back({control.name, control.window});
    return out;
  };
  const std::vector<NamedWindow> controls = named(frame_->page().controls);
  const std::vector<NamedWindow> subControls = named(frame_->page().subControls);
  const std::vector<NamedWindow> kept = named(frame_->keptControls());
  progress_.setControls(findProgressControls({&controls, &subControls, &kept}, frame_->mainProgress()));
}

// Forgets the main progress bar unless a kept progress control is named exactly "Overall". Unlike
// sameName(), this comparison respects case.
void WxGUI::recheckMainProgress() {
  if (frame_ == nullptr) return;
  const std::vector<PageControl>& kept = frame_->keptControls();
  const bool found = std::any_of(kept.begin(), kept.end(), [](const PageControl& control) {
    return control.kind == ControlDescription::kProgress && control.name == "Overall";
  });
  if (found) return;
  // Cleared before the new search, which takes the main progress bar as one of its inputs.
  frame_->setMainProgress(nullptr);
  findProgressControlsOfPage();
}

// Navigation and refreshing.

void WxGUI::updateNavigation(int, int) {
  InstallExchangeInfo* ex = exchange();
  DialogManager* manager = getDialogManager();
  if (ex == nullptr || manager == nullptr) return;
  // A failed dialog condition outranks the installer state: it is recorded as the new state and
  // the buttons are disabled without looking at the old one.
  if (manager->evaluateDialogCondition() == 0) {
    ex->setInstallerState(kStateCheckFailed);
    setButtonsEnabled(false);
    return;
  }
  switch (ex->getInstallerState()) {
    case kStateIdle:
      setButtonsEnabled(true);
      break;
    case kStateInstalling:
    case kStateCheckFailed:
    case kStateInvalidInput:
    case kStateBusy:
      setButtonsEnabled(false);
      break;
    // Other states leave the buttons as they are.
    default:
      break;
  }
}

void WxGUI::setButtonsEnabled(bool enabled) {
  if (frame_ == nullptr) return;
  VariableManager* variables = exchange() != nullptr ? exchange()->getVariableManager() : nullptr;
  for (std::vector<PageButton>* table : {&frame_->page().buttons, &frame_->page().subButtons})
    for (PageButton& button : *table) {
      if (button.window == nullptr) continue;
      // Only buttons flagged as disableable follow the argument. The enable condition is applied
      // afterwards and wins: with `enabled` false and a condition that holds, the button ends up
      // enabled.
      if ((button.flags & ButtonDescription::kDisableable) != 0) button.window->Enable(enabled);
      if (!button.enableCondition.empty() && variables != nullptr)
        button.window->Enable(variables->evaluateCondition(button.enableCondition.c_str()) != 0);
    }
}

void WxGUI::refreshCurrent(int flags, bool force) {
  const DialogManager* manager = getDialogManager();
  if (manager != nullptr) refreshDialog(manager->currentDialog(), manager->currentSubDialog(), flags, force);
}

void WxGUI::refreshDialog(int dialog, int sub, int flags, bool force) {
  InstallExchangeInfo* ex = exchange();
  DialogManager* manager = getDialogManager();
  if (ex == nullptr || frame_ == nullptr || manager == nullptr) return;
  const int state = ex->getInstallerState();
  // Drops an earlier check failure or invalid input so that it does not outlast its cause; the
  // steps below set it again if it still applies. A running or busy installer keeps its state.
  if (state != kStateInstalling && state != kStateBusy) ex->setInstallerState(kStateIdle);
  std::unordered_set<std::string> changed;
  changed.reserve(10);
  // Comes before the fields are refreshed, because it fills the set of changed names that
  // refreshFields() works from.
  manager->runDefValues(DialogManager::kValueChanged, dialog, sub, &changed);
  if ((flags & kRefreshFields) != 0) refreshFields(dialog, sub, changed);
  // A computed 0 leaves the current state standing instead of overwriting it.
  if (const int computed = frame_->computeInstallerState(); computed != 0) ex->setInstallerState(computed);
  if ((flags & kRefreshTasks) != 0) manager->refreshTaskStates();
  if ((flags & kRefreshControls) != 0) updateControlVisibility();
  if ((flags & kRefreshButtons) != 0) {
    VariableManager* variables = ex->getVariableManager();
    for (std::vector<PageButton>* table : {&frame_->page().buttons, &frame_->page().subButtons})
      for (PageButton& button : *table) {
        if (button.window == nullptr || variables == nullptr) continue;
        if (!button.condition.empty())
          button.window->Show(variables->evaluateCondition(button.condition.c_str()) != 0);
        if (!button.enableCondition.empty())
          button.window->Enable(variables->evaluateCondition(button.enableCondition.c_str()) != 0);
      }
  }
  // Runs last of the state steps, since it needs the final installer state. It can change the
  // enabling of buttons just set above, but setButtonsEnabled() applies the same enable conditions
  // again.
  updateNavigation(dialog, sub);
  if (force) frame_->focusDefault(true);
  if (flags != 0) {
    frame_->Refresh();
    frame_->Update();
  }
}

void WxGUI::updateControlVisibility() {
  if (frame_ == nullptr || exchange() == nullptr) return;
  VariableManager* variables = exchange()->getVariableManager();
  for (std::vector<PageControl>* table : {&frame_->page().controls, &frame_->page().subControls})
    for (PageControl& control : *table) {
      // Controls without a condition keep their present visibility.
      if (control.condition.empty()) continue;
      // Without a variable manager there is nothing to evaluate, and the condition counts as
      // fulfilled.
      const bool holds = variables == nullptr || variables->evaluateCondition(control.condition.c_str()) != 0;
      if (holds) {
        const bool picture =
            control.kind == ControlDescription::kImage || control.kind == ControlDescription::kSlideShow;
        // Pictures may have no window until they are first needed, so one is created when its
        // condition comes to hold.
        if (picture && control.window == nullptr) frame_->createStaticBitmap(control);
        if (control.window != nullptr) control.window->Show();
      } else if (control.window != nullptr) {
        control.window->Hide();
      }
    }
}

// Shows or hides the controls of one table, the page's for a negative `sub` and the subdialog's
// otherwise. Showing still respects each control's condition; hiding applies regardless of it.
void WxGUI::enableDialog(int, int sub, bool show) {
  if (frame_ == nullptr) return;
  VariableManager* variables = exchange() != nullptr ? exchange()->getVariableManager() : nullptr;
  std::vector<PageControl>& table = sub < 0 ? frame_->page().controls : frame_->page().subControls;
  for (PageControl& control : table) {
    const bool holds = control.condition.empty() || variables == nullptr ||
                       variables->evaluateCondition(control.condition.c_str()) != 0;
    const bool picture = control.kind == ControlDescription::kImage || control.kind == ControlDescription::kSlideShow;
    // A picture without a condition gets its window even while the dialog is being hidden. One
    // with a condition gets it only when it is about to be shown.
    if (picture && control.window == nullptr && (control.condition.empty() || (holds && show)))
      frame_->createStaticBitmap(control);
    if (control.window != nullptr) control.window->Show(show && holds);
  }
  frame_->focusDefault(false);
  frame_->Refresh();
  frame_->Update();
}

// Empties the frame's task table, the one setTaskState() works with; field controls are not
// touched.
void WxGUI::resetPendingFields() {
  if (frame_ != nullptr) frame_->tasks().clear();
}

// Moves the subdialog controls of this name to the kept list, from which the next buildSubdialog()
// takes them. Called after that build, it would come too late to save the window.
void WxGUI::retainField(const char* name) {
  if (frame_ == nullptr || name == nullptr) return;
  std::vector<PageControl>& sub = frame_->page().subControls;
  for (size_t i = 0; i < sub.size();) {
    if (!sameName(sub[i].name, name)) {
      ++i;
      continue;
    }
    frame_->keptControls().push_back(std::move(sub[i]));
    // The last row fills the gap, so the table's order changes. The index is not advanced, because
    // the row moved in has not been compared yet.
    sub[i] = std::move(sub.back());
    sub.pop_back();
  }
}

// Questions and messages.

bool WxGUI::showCancelInformation() {
  InstallExchangeInfo* ex = exchange();
  if (ex == nullptr) return true;
  const int state = ex->getInstallerState();
  KUtils::CharString message;
  int32_t skip = 0;
  ex->getAbortMessage(message, state, skip);
  const bool running = state == kStateInstalling || state == kStateBusy;
  // No box is shown in this case: cancelling is granted exactly when nothing is running.
  if (skip > 0) return !running;
  const char* text = message.ptr();
  if (text != nullptr && *text != '\0') {
    if (running) {
      messageBox(wxString::FromUTF8(text), "Cancel information", wxOK);
      return false;
    }
    return messageBox(wxString::FromUTF8(text), "Cancel information", wxYES_NO | wxICON_INFORMATION) == wxYES;
  }
  // From here on the exchange supplied no text, so built-in messages stand in for it.
  if (state == kStateInstalling) {
    messageBox("The installation is running and can not be aborted!", "Cancel information", wxOK);
    return false;
  }
  if (state == kStateBusy) {
    messageBox("The installer is busy and cannot be interrupted", "Cancel information", wxOK);
    return false;
  }
  char product[200] = {};
  ex->getFullName(product, int32_t(sizeof product));
  const wxString question =
      wxString("This will cancel the installation of\n") + wxString::FromUTF8(product) + "\nAre you sure?";
  return messageBox(question, "Cancel confirmation", wxYES_NO | wxICON_INFORMATION) == wxYES;
}

// Kinds 0 and 2 return the user's decision. Kind 1 and unknown kinds only inform, and answer true
// and false respectively whatever the user does.
bool WxGUI::askUser(const char* text, int kind) {
  const wxString message = wxString::FromUTF8(text != nullptr ? text : "");
  switch (kind) {
    case 0:
      return messageBox(message, "Installation", wxOK | wxCANCEL) == wxOK;
    case 1:
      messageBox(message, "Installation", wxOK);
      return true;
    case 2:
      return messageBox(message, "Installation", wxYES_NO) == wxYES;
    default:
      messageBox(message, "Installation", wxOK | wxCENTRE);
      return false;
  }
}

int WxGUI::showMessage(const char* text, const char* caption, int kind, int flags) {
  if (text == nullptr || *text == '\0') return 0;
  static constexpr const char* kCaptions[] = {"Morvo Group Installer Information", "Morvo Group Installer Warning",
                                              "Morvo Group Installer Error"};
  static constexpr long kIcons[] = {wxICON_INFORMATION, wxICON_WARNING, wxICON_ERROR};
  // Guards both array lookups. Kind 2 without a caption gets the error title and icon; with bit 0
  // of `flags` set it keeps the icon but has an empty title. Kind 7 gets neither.
  const bool known = kind >= 0 && kind <= 2;
  wxString title;
  if (caption != nullptr && *caption != '\0')
    title = wxString::FromUTF8(caption);
  else if ((flags & 1) == 0 && known)
    title = kCaptions[kind];
  messageBox(wxString::FromUTF8(text), title, wxOK | (known ? kIcons[kind] : 0));
  return 0;
}

void WxGUI::showHelp() {
  InstallExchangeInfo* ex = exchange();
  if (ex == nullptr) return;
  char address[4096] = {};
  // A non-zero result and an empty address both mean that there is no help to open.
  if (ex->getHelpUrl(address, int32_t(sizeof address)) != 0 || address[0] == '\0') {
    messageBox("Sorry, no help is available for this product", "Error", wxOK | wxICON_INFORMATION);
    return;
  }
  const wxString target = wxString::FromUTF8(address);
  // A set browser_ replaces the launch of the default browser, and its result is judged the same
  // way.
  const bool opened = browser_ ? browser_(target) : wxLaunchDefaultBrowser(target);
  if (!opened) messageBox("The help WebPage could not be opened.", "Error", wxOK | wxICON_ERROR);
}

// Progress from the workers.

int WxGUI::processEvents() {
  InstallExchangeInfo* ex = exchange();
  if (ex != nullptr && ex->getInstallerState() == kStateInstalling && !wxThread::IsMain()) return 0;
  if (!wxThread::IsMain()) return 0;
  const auto now = std::chrono::steady_clock::now();
  // Limits event handling to once per 64 ms, so that frequent calls from a long operation do not
  // spend their time here.
  if (now - yieldWatch_ <= std::chrono::milliseconds(64)) return 0;
  yieldWatch_ = now;
  // Handlers run by Yield() can call this method again; the flag keeps such a call from yielding a
  // second time inside the first.
  if (!yielding_ && wxTheApp != nullptr) {
    yielding_ = true;
    wxTheApp->Yield(true);
    yielding_ = false;
  }
  return 0;
}

int WxGUI::keepResponsive() {
  InstallExchangeInfo* ex = exchange();
  if (ex != nullptr && ex->getInstallerState() == kStateInstalling && !wxThread::IsMain()) return 0;
  processEvents();
  return 0;
}

// The progress calls go straight to progress_, which uses the controls last given to it by
// findProgressControlsOfPage().
void WxGUI::setProgress(int percent) { progress_.setProgress(percent); }
void WxGUI::setProgressTitle(const char* text) { progress_.setProgressTitle(text); }
int WxGUI::setDestinationText(const char* text) {
  progress_.setDestinationText(text);
  return 0;
}
int WxGUI::addProgressDetail(const char* text, bool flush) {
  progress_.addProgressDetail(text, flush);
  return 0;
}
void WxGUI::clearProgressDetails() { progress_.clearLog(); }
void WxGUI::setProgressSteps(int count) { progress_.setProgressSteps(count); }
void WxGUI::beginProgressStep() { progress_.beginProgressStep(); }
void WxGUI::endProgressStep() { progress_.endProgressStep(); }

// Window, tasks and languages.

void WxGUI::performWindowAction(int action) {
  if (frame_ == nullptr) return;
  switch (action) {
    case 1:
      frame_->Show();
      frame_->Update();
      frame_->Refresh();
      break;
    case 2:
      frame_->Hide();
      break;
    case 3:
      frame_->Iconize();
      break;
    case 4:
      frame_->Maximize();
      break;
    default:
      break;
  }
}

void WxGUI::setTaskState(const char* task, const char* text, int state) {
  if (frame_ == nullptr) return;
  InstallExchangeInfo* ex = exchange();
  // Keeps its default colours unless the theme has custom ones; entries 10 and 11 then give the
  // active and inactive text.
  TaskTextColours colours;
  if (ex != nullptr && ex->hasCustomColours()) {
    colours.active = ColourFromRgb(uint32_t(ex->getThemeColour(10)));
    colours.inactive = ColourFromRgb(uint32_t(ex->getThemeColour(11)));
  }
  // Kept controls are included, so a task list held over between two subdialogs does not miss a
  // change of state.
  for (std::vector<PageControl>* table :
       {&frame_->page().controls, &frame_->page().subControls, &frame_->keptControls()})
    for (PageControl& control : *table)
      if (auto* list = dynamic_cast<wxListCtrl*>(control.window);
          list != nullptr && control.kind == ControlDescription::kTaskLB)
        ::setTaskState(frame_->tasks(), *list, task, text, state, colours);
}

void WxGUI::showLanguageMenu(int kind, void* invoker) {
  if (frame_ == nullptr || kind != 1) return;
  InstallExchangeInfo* ex = exchange();
  LanguageMenu& menu = frame_->languageMenu();
  // Without an exchange the menu gets -1 in place of a language id.
  menu.enableFor(ex != nullptr ? ex->getLanguageId() : -1);
  // Attached before the menu opens, because PopupMenu() handles the user's choice before it
  // returns.
  menu.menu().SetClientData(invoker);
  frame_->PopupMenu(&menu.menu());
}

void WxGUI::updateLanguageTexts(int, int) {
  if (frame_ == nullptr) return;
  // The descriptions must be fetched again first, as the controls and buttons would otherwise be
  // refreshed from the texts of the previous language.
  renewDescriptions();
  for (std::vector<PageControl>* table :
       {&frame_->page().controls, &frame_->keptControls(), &frame_->page().subControls})
    for (PageControl& control : *table) frame_->refreshControlText(control);
  for (std::vector<PageButton>* table : {&frame_->page().buttons, &frame_->page().subButtons})
    for (PageButton& button : *table) frame_->refreshButtonText(button);
  updateFieldTexts();
}

// Replaces a description only when the row has an element index and the exchange returns a new
// one; otherwise the old one stays. Kept controls are left out, since their index belongs to the
// subdialog they came from.
void WxGUI::renewDescriptions() {
  InstallExchangeInfo* ex = exchange();
  const DialogManager* manager = getDialogManager();
  if (ex == nullptr || manager == nullptr) return;
  const int dialog = manager->currentDialog();
  const int sub = manager->currentSubDialog();
  MainFrame::PageTables& page = frame_->page();
  for (auto [table, s] : {std::pair{&page.buttons, -1}, std::pair{&page.subButtons, sub}})
    for (PageButton& button : *table)
      if (auto fresh = button.element >= 0 ? ex->getDialogButton(dialog, button.element, s) : nullptr)
        button.description = fresh;
  for (auto [table, s] : {std::pair{&page.controls, -1}, std::pair{&page.subControls, sub}})
    for (PageControl& control : *table)
      if (auto fresh = control.element >= 0 ? ex->getDialogControl(dialog, control.element, s) : nullptr)
        control.description = fresh;
}

// Splash screen.

void WxGUI::showSplashScreen(const void* data, int64_t size, int width, int height) {
  // The splash can be asked for before startUI() has run, and the scaled() calls below need the
  // scale.
  computeGuiScale();
  if (data == nullptr || size <= 0 || width <= 0 || height <= 0) return;
  const wxImage decoded = decodeImage(static_cast<const uint8_t*>(data), int(size));
  if (!decoded.IsOk() || decoded.GetWidth() <= 0 || decoded.GetHeight() <= 0) return;
  const wxImage fitted = scaleImageToFit(decoded, scaled(width), scaled(height));
  if (!fitted.IsOk()) return;
  auto* splash = new SplashScreen(wxBitmap(fitted), fitted.GetSize(), 0);
  // The previous splash is dropped only now, so a picture that fails to decode or scale leaves it
  // in place.
  if (splash_ != nullptr) splash_->Destroy();
  splash_ = splash;
  splash_->Show();
  splash_->SetFocus();
  splash_->Refresh(true);
  // Paints at once, without waiting for an event loop that may not be running yet.
  splash_->Update();
}

void WxGUI::closeSplashScreen() {
  if (splash_ != nullptr) {
    SplashScreen* splash = splash_;
    // The member is cleared before Destroy(), so that code reached from there finds no splash to
    // destroy again.
    splash_ = nullptr;
    splash->Destroy();
  }
  // The main loop is ended even when there was no splash to close.
  if (wxTheApp != nullptr) wxTheApp->ExitMainLoop();
}

// The leading :: selects the free function; the bare name would find this member first.
KUtils::ErrorCode WxGUI::createExitConfirmationControls() { return ::createExitConfirmationControls(frame_); }

KUtils::ErrorCode WxGUI::setExitConfirmationDialog() { return ::setExitConfirmationDialog(frame_); }

KUtils::ErrorCode WxGUI::returnFromExitConfirmation() { return ::returnFromExitConfirmation(frame_); }
