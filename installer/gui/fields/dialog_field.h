#pragma once
// A field of a wizard page: one installer variable shown and edited through
// controls on the page panel. The wizard creates fields through
// `createField` and drives them only through the virtual operations below,
// in this order: create (page build), then on each refresh storeValue,
// layout, loadValue and setEnabled, with a validation pass (isValid) after
// the build and every refresh; storeValue when the page is stored,
// updateTexts on a language switch, setShown(false) when the page is put
// aside, destroyControls before the field is deleted.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <array>
#include <functional>
#include <initializer_list>

#include <wx/arrstr.h>
#include <wx/colour.h>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/gdicmn.h>

#include "description/dialog_description.h"
#include "field_host.h"
#include "field_rules.h"

class InstallExchangeInfo;
class VariableManager;
class wxStaticText;
class wxWindow;

class DialogField : public wxEvtHandler {
 public:
  // State bits.
  static constexpr uint8_t kShown = 1;
  static constexpr uint8_t kEnabled = 2;

  DialogField(int index, std::shared_ptr<const FieldDescription> description, const FieldLayout& layout, int spacing,
              int initialHeight = 0);
  ~DialogField() override;
  DialogField(const DialogField&) = delete;
  DialogField& operator=(const DialogField&) = delete;

  // A control that registered its window id reported a command event.
  virtual void onControlEvent(int windowId) = 0;
  // Builds the controls at x and the running y, taking window ids from
  // *nextWindowId upward; when shown, *y grows by the field's height.
  virtual void create(int x, int* y, int* nextWindowId, bool shown) = 0;
  virtual void destroyControls();
  // The language changed; true when the field has texts in languages.
  virtual bool updateTexts();
  virtual void setEnabled(bool enabled);
  virtual void raise();
  virtual void loadValue() = 0;
  virtual void storeValue() = 0;
  // Shows the field at the running y when its condition holds.
  virtual void layout(int* y) = 0;
  virtual bool isValid() = 0;
  virtual void setShown(bool shown) = 0;

  void setFrame(FieldHost* frame) { frame_ = frame; }
  FieldHost* frame() const { return frame_; }
  int index() const { return index_; }
  int spacing() const { return spacing_; }
  int height() const { return height_; }
  uint8_t state() const { return state_; }
  bool shown() const { return (state_ & kShown) != 0; }
  bool enabled() const { return (state_ & kEnabled) != 0; }
  wxWindow* mainControl() const { return mainControl_; }
  const FieldDescription& description() const { return *description_; }
  const FieldLayout& fieldLayout() const { return layout_; }

  // A positive layout x or y placed on the page (from the right or bottom
  // edge for that alignment); nothing without a frame.
  void computePosition(int* x, int* y) const;
  // The ';' items of `text` (empty ones dropped), each with its variable
  // references expanded and normalised as a path.
  int expandList(const char* text, wxArrayString& out) const;
  // A check-style control's size (layout width and height when set) and,
  // in the special style, its font and the size its label needs.
  void controlSizeAndFont(const wxString& label, wxSize& size, wxFont& font) const;

 protected:
  void setShownBit(bool shown);
  void setEnabledBit(bool enabled);
  void setHeight(int height) { height_ = height; }
  void setMainControl(wxWindow* control) { mainControl_ = control; }

  // The installer and its variables; null without a frame or installer.
  InstallExchangeInfo* installer() const;
  VariableManager* variables() const;
  // The bound variable read into a buffer of `size` bytes; nothing unless
  // the read found a stored value.
  std::optional<std::string> readVariable(int size) const;
  // The raw read: the lookup result, the value cut to the buffer.
  int readVariable(int size, std::string& value) const;
  void writeVariable(const std::string& value) const;
  // The field's `Condition` (an expression with errors counts as true).
  bool conditionHolds() const;
  bool evaluate(const std::string& expression) const;
  // Whether the installation uses a colour theme, and its colours.
  bool colourTheme() const;
  uint32_t themeColour(int index) const;
  // `Tooltip` when it is not empty, else `Description`.
  wxString toolTipText() const;
  // The top of the field's row: *y, or the aligned layout y.
  int rowTop(const int* y) const;
  // A static text of the widget set (custom with a colour theme).
  wxStaticText* makeStaticText(int id, const wxString& label, const wxPoint& position, const wxSize& size);
  // The field's label as a static text with the field's tool tip, in
  // `font` when one is given, shown when `shown`.
  wxStaticText* makeLabel(int id, const wxPoint& position, const wxSize& size, bool shown,
                          const wxFont* font = nullptr);
  // The size of a text in a font, measured on the frame.
  wxSize measure(const wxString& text, const wxFont& font) const;
  // Tells the wizard about a change of the bound variable made by the user;
  // `extraFlags` are added to the dependants' flags.
  void notifyChange(int extraFlags, bool force, wxWindow* pressed);

 private:
  int spacing_;
  int index_;
  uint8_t state_ = kEnabled;
  wxWindow* mainControl_ = nullptr;
  int height_;
  FieldHost* frame_ = nullptr;
  std::shared_ptr<const FieldDescription> description_;
  FieldLayout layout_;
};

// Theme colour slots the fields use.
enum ThemeColour : int {
  kThemeButtonsBackground = 6,
  kThemeButtonsText = 7,
  kThemeActiveButtonsBackground = 8,
  kThemeActiveButtonsText = 9,
  kThemeActiveText = 10,
  kThemeInactiveText = 11,
  kThemeDefaultButtonBackground = 20,
  kThemeDefaultButtonText = 21,
  kThemeDefaultActiveButtonBackground = 22,
  kThemeDefaultActiveButtonText = 23,
};

// The special style's colours from the theme: hover background, focus
// background, normal background, label colour while focused, label colour
// otherwise.
std::array<wxColour, 5> specialFieldColours(const std::function<uint32_t(int)>& theme);

// The two rows of a label and a box in the special style share a bottom
// line: the offsets by which the label and the box move down.
struct BaselineOffsets {
  int label = 0;
  int box = 0;
};
BaselineOffsets bottomAligned(int labelHeight, int boxHeight);

// Applies a set 0xBBGGRR colour as a window's foreground or background.
void applyForeground(wxWindow* window, int32_t colour);
void applyBackground(wxWindow* window, int32_t colour);
// The windows of a field's controls that exist: destroyed, enabled or
// disabled, raised, shown or hidden.
void destroyWindows(std::initializer_list<wxWindow*> windows);
void enableWindows(std::initializer_list<wxWindow*> windows, bool enable);
void raiseWindows(std::initializer_list<wxWindow*> windows);
void showWindows(std::initializer_list<wxWindow*> windows, bool show);
// Hides a window and lets the application delete it once the events
// already queued for it are handled.
void destroyLater(wxWindow* window);
// UTF-8 of a toolkit string and back.
std::string toUtf8(const wxString& text);
wxString fromUtf8(const std::string& text);

// The field factory: the class for the description's kind (and the
// installation's UI configuration), created on the frame's page at x and
// the running y; null for an unknown kind, which takes no window id.
std::unique_ptr<DialogField> createField(FieldHost* frame, std::shared_ptr<const FieldDescription> description, int x,
                                         int* y, int* nextWindowId, int index, bool shown);

// Lays the fields out again as a refresh does: the running y starts at 60
// units, and a field whose description gives a positive y starts there.
void layoutFields(const std::vector<DialogField*>& fields, const wxSize& page);

// The validation pass after a page build or refresh: every field's
// isValid, its validation variable set to "1" or "0", and the installer
// state 4 while any field is invalid (a state of 4 goes back to 0 when none
// is). Answers whether all fields are valid.
bool validateFields(const std::vector<DialogField*>& fields, InstallExchangeInfo& installer);
