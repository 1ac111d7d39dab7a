#pragma once
// The wizard's one top-level window: a page panel on which every dialog's
// controls, fields and buttons are drawn, the page's working tables, the
// task pictures, the language menu, a one-second timer, and the handlers
// that turn clicks, Enter, Alt, closing, idle time and drags into calls of
// the front-end and the dialog manager.

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include "field_host.h"
#include "language_menu.h"
#include "page_items.h"
#include "progress_bars.h"
#include "task_list.h"

class DialogManager;
class InstallExchangeInfo;
class WxGUI;

class MainFrame : public wxFrame, public FieldHost {
 public:
  // Command ids of the frame.
  static constexpr int kEnterCommand = 400;
  static constexpr int kToggleMnemonics = 401;
  static constexpr int kTimerId = 403;
  static constexpr int kShowCommand = 405;
  static constexpr int kNextCommand = 406;
  // The first window id of a dialog's buttons.
  static constexpr int kFirstButtonId = 100;
  static constexpr const char* kProbeText = "The quick brown fox jumps over the lazy dog";

  // The page tables; the frame owns the tables, not the fields (the
  // front-end deletes them) nor the windows (the panel owns them).
  struct PageTables {
    std::vector<DialogField*> fields;
    std::vector<DialogField*> subFields;
    std::vector<FieldId> fieldIds;
    std::vector<PageControl> controls;
    std::vector<PageControl> subControls;
    std::vector<PageButton> buttons;
    std::vector<PageButton> subButtons;
  };

  // Not shown by the constructor; the front-end shows it.
  MainFrame(WxGUI* gui, const wxString& title, wxSize size, long style);
  ~MainFrame() override;

  // What fields and controls reach.
  wxWindow* pagePanel() override { return panel_; }
  wxPanel* panel() const { return panel_; }
  WxGUI* gui() const { return gui_; }
  // The front-end goes before the frame: nothing calls it afterwards.
  void detachGui() { gui_ = nullptr; }
  // The engine's exchange interface; null without an engine.
  InstallExchangeInfo* installer() override { return installer_; }
  DialogManager* dialogManager() const;
  int lineHeight() const override { return lineHeight_; }
  // The panel's client size, falling back on the size last read and then on
  // the current dialog's size.
  void getPageSize(int* width, int* height) const;
  wxSize pageSize() const override;
  int pageWidth() const { return pageSize().x; }
  int pageHeight() const { return pageSize().y; }
  // Which parts of the current (sub)dialog refer to the variable.
  int variableDependants(const std::string& variable) override;
  void refreshCurrentDialog(int flags, bool force) override;
  void runButtonAction(const std::string& action) override;
  // From now on the command event `type` of window `id` reaches the field.
  void addFieldId(int id, wxEventType type, DialogField* field) override;
  std::vector<FieldId>& fieldIds() { return page_.fieldIds; }
  // Empties the field id table; its events no longer reach the fields.
  void clearFieldIds();
  // Forgets the pairs of a field that goes.
  void removeFieldIds(const DialogField* field);
  wxWindow* pressedButton() const { return pressedButton_; }
  void setPressedButton(wxWindow* window) override { pressedButton_ = window; }
  bool enterNavigates() const { return enterNavigates_; }
  void setEnterNavigates(bool on) override { enterNavigates_ = on; }
  wxSize textExtent(const wxString& text, const wxFont& font) override;
  bool navigateForward() const { return navigateForward_; }
  int defaultButtonId() const { return defaultButtonId_; }
  void setDefaultButtonId(int id) { defaultButtonId_ = id; }
  bool mnemonicsShown() const { return mnemonicsShown_; }
  void setMnemonicsShown(bool shown) { mnemonicsShown_ = shown; }

  // The page's working tables.
  PageTables& page() { return page_; }
  std::vector<PageControl>& keptControls() { return keptControls_; }
  std::vector<TaskEntry>& tasks() { return tasks_; }
  // The exit confirmation's tables and the page set aside while it shows.
  std::vector<PageControl>& exitControls() { return exitControls_; }
  std::vector<PageButton>& exitButtons() { return exitButtons_; }
  PageTables& savedPage() { return savedPage_; }
  ProgressBarInterface* mainProgress() const { return mainProgress_; }
  void setMainProgress(ProgressBarInterface* control) { mainProgress_ = control; }
  const TaskIcons* taskIcons() const { return taskIcons_ ? &*taskIcons_ : nullptr; }
  void setTaskIcons(std::optional<TaskIcons> icons) { taskIcons_ = std::move(icons); }
  LanguageMenu& languageMenu() { return *languageMenu_; }
  bool hasIcon() const { return icon_.IsOk(); }

  // Builds one button into `out` with the id *nextId (then incremented).
  PageButton& createButton(PageButton& out, std::shared_ptr<const ButtonDescription> description, int* nextId);
  // First in the dialog's buttons, then in the sub-dialog's; null if none.
  PageButton* findButton(int windowId);
  // Makes the window of a picture control from its picture.
  void createStaticBitmap(PageControl& control);
  // Lets a left-button drag on `window` move the frame.
  void enableDragging(wxWindow* window);
  // Every field's isValid; fields with a validation variable get "1" or
  // "0". True when any is invalid.
  bool validateFields(const std::vector<DialogField*>& fields);
  // 4 when a field of the page is invalid, else the engine's state with 4
  // turned into 0.
  int computeInstallerState();

  // Page controls: builds one (hidden) with the id *nextId, then
  // increments it; places one on the page and moves its window.
  PageControl createPageControl(std::shared_ptr<const ControlDescription> description, int* nextId);
  void placeControl(const ControlDescription& description, PageControl& control);
  // Appends the current dialog's visible tasks to `tasks`; their count.
  int collectTaskEntries();
  // The text of a Text control, its place and options; false without
  // content.
  bool prepareControlText(const ControlDescription& description, const wxSize& size, wxString& text,
                          wxPoint& position, wxSize& outSize, int& alignment, int& fontFlags);
  // The task list's pictures over `background`; null without task icons.
  std::unique_ptr<wxImageList> createTaskImageList(const wxColour& background, int width, int height) const;

  // Services: the page's mnemonics as accelerators, the texts after a
  // language switch, and the focus when a page is shown.
  void buildAccelerators();
  void refreshButtonText(PageButton& button);
  void refreshControlText(PageControl& control);
  void focusDefault(bool force);

  // A field control's command event: the field that registered its id.
  void onFieldCommand(wxCommandEvent& event);
  // A window that must not keep the focus passes it on.
  void onPassFocus(wxFocusEvent& event);

 private:
  void onNextCommand(wxCommandEvent& event);
  void onShowCommand(wxCommandEvent& event);
  void onTimer(wxTimerEvent& event);
  void onActivate(wxActivateEvent& event);
  void onIdle(wxIdleEvent& event);
  void onButtonCommand(wxCommandEvent& event);
  void onToggleMnemonics(wxCommandEvent& event);
  void onClose(wxCloseEvent& event);
  void onNavigationKey(wxNavigationKeyEvent& event);
  void onLanguageChosen(int index);
  void onDragStart(wxMouseEvent& event);
  void onDragEnd(wxMouseEvent& event);
  void onDragMotion(wxMouseEvent& event);
  void loadIcon();

  int defaultButtonId_ = kFirstButtonId;
  int lineHeight_ = 0;
  bool navigateForward_ = true;
  bool mnemonicsShown_ = false;
  bool enterNavigates_ = false;
  wxWindow* pressedButton_ = nullptr;
  WxGUI* gui_;
  InstallExchangeInfo* installer_;
  wxIcon icon_;
  wxPanel* panel_ = nullptr;
  std::optional<TaskIcons> taskIcons_;
  std::unique_ptr<LanguageMenu> languageMenu_;
  wxTimer timer_;
  std::vector<TaskEntry> tasks_;
  PageTables page_;
  std::vector<PageControl> keptControls_;
  ProgressBarInterface* mainProgress_ = nullptr;
  std::vector<PageControl> exitControls_;
  std::vector<PageButton> exitButtons_;
  PageTables savedPage_;
  bool dragging_ = false;
  wxPoint dragOffset_;
  mutable std::optional<wxSize> rememberedPageSize_;
  // Shared by every idle check: the page's conditions are re-tested at most
  // once a second.
  std::optional<std::chrono::steady_clock::time_point> lastIdleRefresh_;
};
