#pragma once
// What a dialog field reaches of the wizard's main frame: the page panel
// its controls live on, the page's size, the installer, the wizard's refresh
// of the current dialog, the table through which its controls' command
// events come back to it, and the text measurer.

#include <string>

#include <wx/event.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class DialogField;
class InstallExchangeInfo;
class wxWindow;

class FieldHost {
 public:
  virtual ~FieldHost() = default;

  // The parent of every field control.
  virtual wxWindow* pagePanel() = 0;
  virtual wxSize pageSize() const = 0;
  // The height of one line of the panel font.
  virtual int lineHeight() const = 0;
  // Null while the wizard has no installer: the fields then do nothing.
  virtual InstallExchangeInfo* installer() = 0;

  // Which parts of the current dialog (or sub-dialog) refer to the
  // variable: the engine's dependants answer, 0 for none.
  virtual int variableDependants(const std::string& variable) = 0;
  // The wizard's refresh of the current dialog with these flags; `force`
  // also moves the focus and the default button.
  virtual void refreshCurrentDialog(int flags, bool force) = 0;
  // Runs a button action of the dialog manager.
  virtual void runButtonAction(const std::string& action) = 0;

  // From now on the command event `type` of window `id` reaches
  // `field->onControlEvent(id)` (the frame binds it and keeps the pair in
  // its field id table until the page is rebuilt or cleared).
  virtual void addFieldId(int id, wxEventType type, DialogField* field) = 0;
  // The control whose action caused the coming refresh.
  virtual void setPressedButton(wxWindow* window) = 0;
  // While set, Enter moves the focus on instead of pressing the default
  // button.
  virtual void setEnterNavigates(bool on) = 0;

  // The size of `text` set in `font`, measured on the frame.
  virtual wxSize textExtent(const wxString& text, const wxFont& font) = 0;
};
